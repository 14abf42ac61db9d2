#pragma once
// With ZYCNC_WIDGET_MAP naming a file, the program writes the visible widgets of its windows into
// that file twice a second: where each one is on the screen, its object name, class and text.
// A test that drives the program from outside, with the real pointer, finds the buttons by it.
#include <QString>

namespace ZyCNCApp {

// The file of ZYCNC_WIDGET_MAP; empty when it is not set.
QString widgetMapFromEnvironment();
// Starts writing the map (GUI thread); nothing for an empty file name.
void startWidgetMap(const QString &file);
// One line per visible widget:
// "widget\t<class of its window>\t<objectName>\t<class>\t<x>\t<y>\t<w>\t<h>\t<enabled>\t<text>",
// per row of an item view the same with "item" and the row's text, per standard button of a
// message box the same with "boxbutton" and the QMessageBox::StandardButton value as text;
// the first line is "modal\t<class of the modal window or nothing>".
QString widgetMapText();

} // namespace ZyCNCApp
