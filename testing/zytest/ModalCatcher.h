#pragma once
#include <QDialog>
#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVector>
#include <functional>

namespace zytest {

// Answers message boxes and dialogs that open modally while it lives, so code under test that
// calls exec() (or QMessageBox::warning, ...) goes on instead of blocking. A timer looks for the
// active modal widget; each one is recorded and answered.
class ModalCatcher : public QObject
{
    Q_OBJECT

public:
    struct Seen
    {
        QString className;  // "QMessageBox", or the dialog's class
        QString title;
        QString text;       // a message box's text; empty for other dialogs
        QString answer;     // the text of the button clicked, or "accept" / "reject"
        QMessageBox::Icon icon = QMessageBox::NoIcon;
    };

    explicit ModalCatcher(QObject *parent = nullptr);
    ~ModalCatcher() override;

    // Message boxes: click this standard button when the box has it (default: the box's escape
    // button, else its default button, else its first button).
    void setButton(QMessageBox::StandardButton button);
    // Message boxes: click the button with this text when there is one.
    void setButtonText(const QString &text);
    // Other dialogs: accept (true) or reject (false, the default).
    void setAcceptDialogs(bool accept);
    // Handles every widget itself instead; it must close the widget.
    void setHandler(std::function<void(QWidget *)> handler);

    QVector<Seen> seen() const { return m_seen; }
    int count() const { return m_seen.size(); }
    const Seen &last() const { return m_seen.last(); }

private slots:
    void poll();

private:
    void answer(QWidget *modal);

    QTimer m_timer;
    QMessageBox::StandardButton m_button = QMessageBox::NoButton;
    QString m_buttonText;
    bool m_accept = false;
    std::function<void(QWidget *)> m_handler;
    QVector<Seen> m_seen;
    QWidget *m_answering = nullptr;
};

} // namespace zytest
