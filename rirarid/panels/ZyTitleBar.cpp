/*
 * Lays out the window's top strip and runs the on-screen keyboard as a child process. Button
 * clicks go to the slots: close and restore are only passed on as signals, help opens a page that
 * blocks until it is closed, and the keyboard switch starts or ends the process by its checked
 * state. The program name and the grace period are shared by all title bars, while each bar tracks
 * its own QProcess. An ended process is handed to the application object, so it can finish
 * quitting after the bar is gone.
 */
#include "panels/ZyTitleBar.h"
#include "panels/ZyHelpPage.h"
#include "settings/ZyNumKeyboard.h"
#include "settings/ZySettingsText.h"
#include "settings/ZySkinButton.h"
#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>
#include <QtDebug>
#include <atomic>

namespace ZyCNC {

using settings::lang;

namespace {
constexpr int kDefaultGraceMs = 3000;
std::atomic<int> graceMs{kDefaultGraceMs};

QString &keyboardProgram()
{
    // Handed out by reference so that setSoftKeyboardProgram can assign to it. Unlike graceMs the
    // string is not synchronised, so reads and writes belong on one thread.
    static QString program = QStringLiteral("onboard");
    return program;
}
} // namespace

class ZyTitleBar::Imple
{
public:
    QLabel *title = nullptr;
    QPushButton *numKeyboard = nullptr;
    QPushButton *softKeyboard = nullptr;
    // Turns null by itself once the process object is deleted, so a keyboard that quit long ago
    // leaves no dangling pointer.
    QPointer<QProcess> keyboard; // the one this title bar started

    void startKeyboard(QObject *owner);
    void endKeyboard();
};

// Nothing here waits for the keyboard: its start, failure and end arrive as the process's signals.
void ZyTitleBar::Imple::startKeyboard(QObject *owner)
{
    // A keyboard still starting counts as running here. A finished one that only waits for its
    // deletion does not block a new start.
    if (keyboard && keyboard->state() != QProcess::NotRunning)
        return;
    // A bare name such as "onboard" becomes a full path, or an empty string when the PATH has no
    // such program. A name with a slash is taken as it is, so a wrong one shows up only later, as
    // FailedToStart.
    const QString program = keyboardProgram().contains(QLatin1Char('/'))
                                ? keyboardProgram()
                                : QStandardPaths::findExecutable(keyboardProgram());
    if (program.isEmpty()) {
        qWarning("title bar: the on-screen keyboard %s is not installed", qPrintable(keyboardProgram()));
        softKeyboard->setChecked(false);
        return;
    }
    auto process = new QProcess(owner);
    // A keyboard that quits by itself releases its process object.
    QObject::connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), process,
                     &QObject::deleteLater);
    // Guarded because the process can outlive the title bar and its button.
    QPointer<QPushButton> button = softKeyboard;
    QObject::connect(process, &QProcess::errorOccurred, process, [process, program, button](QProcess::ProcessError e) {
        // A crash is also followed by finished(), which releases the process. After FailedToStart
        // no finished() comes, so this handler has to delete it.
        if (e != QProcess::FailedToStart)
            return;
        qWarning("title bar: the on-screen keyboard %s did not start", qPrintable(program));
        if (button)
            button->setChecked(false);
        process->deleteLater();
    });
    keyboard = process;
    process->start(program, QStringList());
}

// Ends only the keyboard started here: a polite end first, a kill after the grace period. The
// process object outlives a closing title bar until its keyboard has ended.
void ZyTitleBar::Imple::endKeyboard()
{
    // Also the normal way out when the destructor runs and no keyboard was ever started.
    if (!keyboard || keyboard->state() == QProcess::NotRunning) {
        qDebug("find process failue");
        return;
    }
    qDebug("find process success");
    QProcess *process = keyboard;
    // Letting go first allows a new keyboard to start while the old one is still quitting.
    keyboard = nullptr;
    // As a child of the title bar the process would be destroyed with it, and destroying a
    // QProcess kills its running program without the polite end.
    process->setParent(QCoreApplication::instance());
    process->terminate();
    // With the process as context, the callback is dropped if the keyboard quits in time and its
    // object is deleted.
    QTimer::singleShot(graceMs.load(), process, [process] {
        if (process->state() != QProcess::NotRunning)
            process->kill();
    });
}

ZyTitleBar::ZyTitleBar(QWidget *parent, Qt::WindowFlags flags)
    : QWidget(parent, flags)
    , d(std::make_shared<Imple>())
{
    setObjectName(QStringLiteral("titleBar"));
    auto row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    auto logo = new QFrame(this);
    logo->setObjectName(QStringLiteral("main_logo"));
    row->addWidget(logo);
    row->addStretch();
    d->title = new QLabel(this);
    row->addWidget(d->title);
    row->addStretch();

    // The skin gives these buttons a glyph only; the tooltips say what they do.
    auto help = settings::skinButton(this, "help_bt", lang("BtnHelp", "UI"));
    d->numKeyboard = settings::skinButton(this, "btnNumKeyboard", lang("BtnNumKeyboard", "UI"));
    d->numKeyboard->setCheckable(true);
    d->numKeyboard->setChecked(ZyNumKeyboard::instance()->isEnabled());
    d->softKeyboard = settings::skinButton(this, "softKeyboard", lang("BtnSoftKeyboard", "UI"));
    d->softKeyboard->setCheckable(true);
    auto restore = settings::skinButton(this, "restoreBt", lang("BtnRestore", "UI"));
    auto close = settings::skinButton(this, "closeBt", lang("BtnClose", "UI"));
    for (QWidget *w : {help, static_cast<QPushButton *>(d->numKeyboard), d->softKeyboard, restore, close})
        row->addWidget(w);

    // These use clicked, which setChecked() does not emit, so resetting the switch after a failed
    // start does not call the slot again.
    connect(help, &QPushButton::clicked, this, &ZyTitleBar::slotHelp);
    connect(d->numKeyboard, &QPushButton::clicked, this, &ZyTitleBar::slotBtnNumKeyboardClicked);
    connect(d->softKeyboard, &QPushButton::clicked, this, &ZyTitleBar::slotShowHideSoftKeyboard);
    connect(restore, &QPushButton::clicked, this, &ZyTitleBar::slotRestore);
    connect(close, &QPushButton::clicked, this, &ZyTitleBar::slotClose);
}

ZyTitleBar::~ZyTitleBar()
{
    // The keyboard closes with the program.
    d->endKeyboard();
}

void ZyTitleBar::setTitle(const QString &title)
{
    d->title->setText(title);
}

void ZyTitleBar::setSoftKeyboardProgram(const QString &program)
{
    // Takes effect at the next start; a running keyboard is left as it is.
    keyboardProgram() = program.isEmpty() ? QStringLiteral("onboard") : program;
}

QString ZyTitleBar::softKeyboardProgram()
{
    return keyboardProgram();
}

void ZyTitleBar::setSoftKeyboardGraceMs(int ms)
{
    graceMs.store(ms > 0 ? ms : kDefaultGraceMs);
}

int ZyTitleBar::softKeyboardGraceMs()
{
    return graceMs.load();
}

bool ZyTitleBar::softKeyboardRunning() const
{
    // Turns false as soon as endKeyboard lets go, even if the program is still using its grace
    // period.
    return d->keyboard && d->keyboard->state() != QProcess::NotRunning;
}

void ZyTitleBar::slotClose()
{
    emit sinkClosed();
}

void ZyTitleBar::slotRestore()
{
    emit sinkRestore();
}

void ZyTitleBar::slotHelp()
{
    ZyHelpPage page;
    page.exec();
}

void ZyTitleBar::slotBtnNumKeyboardClicked()
{
    ZyNumKeyboard::instance()->setEnabled(d->numKeyboard->isChecked());
}

void ZyTitleBar::slotShowHideSoftKeyboard()
{
    // A checkable button toggles before it emits clicked, so this is already the state the user
    // asked for.
    if (d->softKeyboard->isChecked())
        d->startKeyboard(this);
    else
        d->endKeyboard();
}

} // namespace ZyCNC
