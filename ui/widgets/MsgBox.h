#pragma once
#include "UIGlobal.h"
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QStringList>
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
    // The button-text form only: the buttons' texts in order, the default and the escape
    // button's index (-1: none).
    QStringList buttonTexts;
    int defaultIndex = -1;
    int escapeIndex = -1;
};

// Installs a hook through its setter for its lifetime and puts the previous one back afterwards.
template <typename Hook, Hook (*Install)(Hook)>
class MsgBoxScopedHook
{
public:
    explicit MsgBoxScopedHook(Hook hook) : m_previous(Install(std::move(hook))) {}
    ~MsgBoxScopedHook() { Install(std::move(m_previous)); }
    MsgBoxScopedHook(const MsgBoxScopedHook &) = delete;
    MsgBoxScopedHook &operator=(const MsgBoxScopedHook &) = delete;

private:
    Hook m_previous;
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
    using ScopedAnswerer = MsgBoxScopedHook<Answerer, &MsgBox::setAnswerer>;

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

    // The button-text form of the question: one button per text, in order. Returns the index of
    // the button chosen, or -1 when the box was closed without a choice (possible only without
    // an escape button).
    using ChoiceAnswerer = std::function<int(const MsgBoxRequest &)>;
    static ChoiceAnswerer setChoiceAnswerer(ChoiceAnswerer answerer);
    static int question(QWidget *parent, const QString &text, const QStringList &buttonTexts,
                        int defaultButton = 0, int escapeButton = -1);
    using ScopedChoiceAnswerer = MsgBoxScopedHook<ChoiceAnswerer, &MsgBox::setChoiceAnswerer>;

    // The title every box carries.
    static QString title();

    // A box of that kind under a title of the caller's, answered like the others.
    static QMessageBox::StandardButton showTitled(MsgBoxRequest::Kind kind, QWidget *parent, const QString &title,
                                                  const QString &text,
                                                  QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                                  QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);

private:
    static QMessageBox::StandardButton show(MsgBoxRequest::Kind kind, QWidget *parent, const QString &text,
                                            QMessageBox::StandardButtons buttons,
                                            QMessageBox::StandardButton defaultButton);
};
