#pragma once
#include "UIGlobal.h"
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <functional>

// One message box about to be shown.
struct ZY3D_UI_EXPORT MsgBoxRequest
{
    enum Kind { Critical, Information, Question, Warning };
    Kind kind = Information;
    QPointer<QWidget> parent;
    QString title;
    QString text;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
};

// The standard message boxes with the program's translated title.
class ZY3D_UI_EXPORT MsgBox : public QObject
{
    Q_OBJECT
public:
    MsgBox();
    virtual ~MsgBox();

    // Answers the boxes instead of showing them (tests); an empty function restores the modal
    // box. Returns the answerer that was installed before.
    using Answerer = std::function<QMessageBox::StandardButton(const MsgBoxRequest &)>;
    static Answerer setAnswerer(Answerer answerer);

    // Installs an answerer for its lifetime and puts the previous one back afterwards.
    class ScopedAnswerer
    {
    public:
        explicit ScopedAnswerer(Answerer answerer)
            : m_previous(MsgBox::setAnswerer(std::move(answerer)))
        {
        }
        ~ScopedAnswerer() { MsgBox::setAnswerer(std::move(m_previous)); }
        ScopedAnswerer(const ScopedAnswerer &) = delete;
        ScopedAnswerer &operator=(const ScopedAnswerer &) = delete;

    private:
        Answerer m_previous;
    };

    static QMessageBox::StandardButton critical(QWidget *parent, const QString &text,
                                                QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                                QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
    static QMessageBox::StandardButton critical(const QString &text,
                                                QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                                QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
    static QMessageBox::StandardButton information(QWidget *parent, const QString &text,
                                                   QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                                   QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
    static QMessageBox::StandardButton information(const QString &text,
                                                   QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                                   QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
    static QMessageBox::StandardButton question(QWidget *parent, const QString &text,
                                                QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No,
                                                QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
    static QMessageBox::StandardButton question(const QString &text,
                                                QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No,
                                                QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
    static QMessageBox::StandardButton warning(QWidget *parent, const QString &text,
                                               QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                               QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
    static QMessageBox::StandardButton warning(const QString &text,
                                               QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                               QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);

    // The title every box carries.
    static QString title();

private:
    static QMessageBox::StandardButton show(MsgBoxRequest::Kind kind, QWidget *parent, const QString &text,
                                            QMessageBox::StandardButtons buttons,
                                            QMessageBox::StandardButton defaultButton);
};
