/*
 * Asks for an access code and judges it in a separate step. OK keeps the typed text and accepts
 * the dialog; check() has to come after that, compares the text through the access functions,
 * records the result and warns on a refusal. The failure count and the wait live in the codes
 * file, so closing and reopening the dialog does not reset them.
 */
#include "settings/PasswordChecker.h"

#include "settings/ZyAccessCodes.h"
#include "settings/ZySettingsBox.h"
#include "settings/ZySkinButton.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

namespace ZyCNC {

using settings::lang;

class PasswordChecker::Imple
{
public:
    explicit Imple(PasswordChecker &o) : owner(o) {}

    void buildUi()
    {
        owner.setFixedSize(380, 240);
        owner.setWindowTitle(lang("PasswordChecker.Title", "RIRArid"));
        auto grid = new QGridLayout(&owner);
        grid->addWidget(new QLabel(lang("PasswordChecker.LabelInputPass", "RIRArid"), &owner), 0, 0, 1, 4);
        code = new QLineEdit(&owner);
        code->setEchoMode(QLineEdit::Password);
        code->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
        grid->addWidget(code, 0, 4, 1, 4);
        apply = settings::skinButton(&owner, "btnPwdApply", lang("ButtonOk", "Common"));
        auto cancel = settings::skinButton(&owner, "btnPwdCancel", lang("ButtonCancel", "Common"));
        grid->addWidget(apply, 1, 4, 1, 2);
        grid->addWidget(cancel, 1, 6, 1, 2);
        QObject::connect(apply, SIGNAL(clicked()), &owner, SLOT(apply_clicked()));
        QObject::connect(cancel, SIGNAL(clicked()), &owner, SLOT(cancel_clicked()));
    }

    // While a wait after wrong codes runs, OK stays off; it comes back when the wait is over.
    void holdWhileDelayed()
    {
        const qint64 wait = access::remainingDelayMs();
        apply->setEnabled(wait == 0);
        // Asks for the wait again instead of just enabling OK, so a timer that fires early or a
        // wait that has grown sets another one. The third wrong code in a row, for example, gives
        // 4000 ms. With the dialog as context the timer ends with it.
        if (wait > 0)
            QTimer::singleShot(int(wait), &owner, [this] { holdWhileDelayed(); });
    }

    PasswordChecker &owner;
    QLineEdit *code = nullptr;
    // Filled by apply_clicked and emptied by check(), so each entry is compared once.
    QString typed;
    QPushButton *apply = nullptr;
};

PasswordChecker::PasswordChecker(QWidget *parent) : QDialog(parent), d(std::make_shared<Imple>(*this))
{
    d->buildUi();
    d->holdWhileDelayed();
}

PasswordChecker::~PasswordChecker() = default;

void PasswordChecker::apply_clicked()
{
    d->typed = d->code->text();
    d->code->clear();
    accept();
}

void PasswordChecker::cancel_clicked() { reject(); }

bool PasswordChecker::check()
{
    // The typed text is compared as it stands (no trimming) and forgotten right after.
    const QString typed = d->typed;
    d->typed.clear();
    // Tested here as well as on the button, because holdWhileDelayed stops asking once the wait is
    // zero. A try refused here is not compared and does not count as another failure.
    if (access::remainingDelayMs() > 0) {
        qWarning("settings access: a try came during the wait after wrong codes");
        settings::box(MsgBoxRequest::Warning, nullptr, lang("MsgLicenseWait", "Msg"));
        return false;
    }
    switch (access::checkCode(typed)) {
    case access::CodeCheck::Match:
        access::noteSuccess();
        return true;
    // Not counted as a failure: the count is kept in the same file that could not be read.
    case access::CodeCheck::Damaged:
        settings::box(MsgBoxRequest::Warning, nullptr, lang("MsgLicenseDamaged", "Msg"));
        return false;
    case access::CodeCheck::NoMatch:
        break;
    }
    // Recorded before the log line, so the count and the wait it prints include this try.
    access::noteFailure();
    qWarning("settings access: wrong code (%d in a row), next try in %lld ms", access::failuresInARow(),
             static_cast<long long>(access::remainingDelayMs()));
    settings::box(MsgBoxRequest::Warning, nullptr, lang("MsgLicenseError", "Msg"));
    return false;
}

} // namespace ZyCNC
