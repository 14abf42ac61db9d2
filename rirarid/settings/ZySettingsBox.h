#pragma once
// Message boxes of the settings pages: the title is the company text of the application.
#include "MsgBox.h"
#include "settings/ZySettingsText.h"

namespace ZyCNC {
namespace settings {

inline QMessageBox::StandardButton box(MsgBoxRequest::Kind kind, QWidget *parent, const QString &text,
                                       QMessageBox::StandardButtons buttons = QMessageBox::Ok)
{
    return MsgBox::showTitled(kind, parent, lang("About.Company", "App"), text, buttons);
}

// Yes/No, no default button; true only for Yes.
inline bool askYes(QWidget *parent, const QString &text)
{
    return box(MsgBoxRequest::Warning, parent, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

} // namespace settings
} // namespace ZyCNC
