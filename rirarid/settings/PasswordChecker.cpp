#include "settings/PasswordChecker.h"
#include <QLineEdit>

namespace ZyCNC {

class PasswordChecker::Imple
{
public:
    QLineEdit *code = nullptr;
    QString typed;
};

PasswordChecker::PasswordChecker(QWidget *parent) : QDialog(parent), d(std::make_shared<Imple>())
{
    d->code = new QLineEdit(this);
    d->code->setEchoMode(QLineEdit::Password);
}

PasswordChecker::~PasswordChecker() = default;

void PasswordChecker::apply_clicked()
{
    d->typed = d->code->text();
    accept();
}

void PasswordChecker::cancel_clicked() { reject(); }

// No code is configured yet, so nothing opens the settings.
bool PasswordChecker::check() { return false; }

} // namespace ZyCNC
