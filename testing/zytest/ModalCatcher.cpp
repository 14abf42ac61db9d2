/*
 * Finds the open modal widget from a timer and closes it, recording what it was and how it was
 * answered. The timer fires inside the nested event loop that exec() runs, which is how a blocked
 * caller gets going again. poll() picks the widget and answer() deals with it; the setters only
 * change what the next answer does.
 */
#include "zytest/ModalCatcher.h"
#include <QAbstractButton>
#include <QPushButton>
#include <QApplication>
#include <QPointer>

namespace zytest {

ModalCatcher::ModalCatcher(QObject *parent) : QObject(parent)
{
    connect(&m_timer, &QTimer::timeout, this, &ModalCatcher::poll);
    m_timer.start(5);
}

ModalCatcher::~ModalCatcher() = default;

void ModalCatcher::setButton(QMessageBox::StandardButton button)
{
    m_button = button;
}

void ModalCatcher::setButtonText(const QString &text)
{
    m_buttonText = text;
}

void ModalCatcher::setAcceptDialogs(bool accept)
{
    m_accept = accept;
}

void ModalCatcher::setHandler(std::function<void(QWidget *)> handler)
{
    m_handler = std::move(handler);
}

void ModalCatcher::poll()
{
    QWidget *modal = QApplication::activeModalWidget();
    if (!modal) {
        // Some platforms report no active modal widget for a window that is not yet exposed.
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (w->isVisible() && w->isModal() && qobject_cast<QDialog *>(w)) {
                modal = w;
                break;
            }
        }
    }
    // A handler or a click can run an event loop in which the timer fires again; m_answering keeps
    // the same widget from being answered twice, while a different one opened on top still is.
    if (modal && modal != m_answering)
        answer(modal);
}

void ModalCatcher::answer(QWidget *modal)
{
    // Answering may delete the widget, so the visibility check at the end goes through this guard
    // instead of the raw pointer.
    QPointer<QWidget> guard(modal);
    m_answering = modal;
    Seen seen;
    seen.className = modal->metaObject()->className();
    seen.title = modal->windowTitle();
    if (m_handler) {
        // With a handler set, just the class name and title are recorded, even for a message box.
        m_seen.push_back(seen);
        m_handler(modal);
    } else if (auto *box = qobject_cast<QMessageBox *>(modal)) {
        seen.text = box->text();
        seen.icon = box->icon();
        QAbstractButton *button = nullptr;
        if (!m_buttonText.isEmpty())
            for (QAbstractButton *b : box->buttons())
                if (b->text() == m_buttonText)
                    button = b;
        if (!button && m_button != QMessageBox::NoButton)
            button = box->button(m_button);
        if (!button)
            button = box->escapeButton();
        if (!button)
            button = box->defaultButton();
        if (!button && !box->buttons().isEmpty())
            button = box->buttons().first();
        seen.answer = button ? QString(button->text()).remove('&') : QString("reject");
        // Stored before the click, because slots run by the click may already read seen().
        m_seen.push_back(seen);
        if (button)
            button->click();
        else
            box->reject();
    } else if (auto *dialog = qobject_cast<QDialog *>(modal)) {
        seen.answer = m_accept ? "accept" : "reject";
        m_seen.push_back(seen);
        if (m_accept)
            dialog->accept();
        else
            dialog->reject();
    } else {
        seen.answer = "close";
        m_seen.push_back(seen);
        modal->close();
    }
    // The same widget may open again later (exec called twice): answer it again then.
    if (guard && guard->isVisible())
        return;
    m_answering = nullptr;
}

} // namespace zytest
