#pragma once
// The parts of the start-up sequence that do not need the console.
#include <QString>

class QSplashScreen;
class QTranslator;

namespace ZyCNCApp {

// <folder of the executable>/plugins, found before the application object exists.
QString pluginFolder();

// UTF-8 for the locale codec; the user's locale for everything but numbers, which stay in the C
// form so that G-code and files never change.
void applyLocale();

// The splash picture of a skin: the classic one when the style sheet's path names "classic" in
// any case, else the default one.
QString splashPicture(const QString &programFolder, const QString &skinFile);

// One splash message in the start-up style: white, left bottom, Times 12 bold.
void showSplashMessage(QSplashScreen &splash, const QString &text);

// Qt's own texts (the Yes and No of message boxes) in the language of the loaded language file:
// its "Zy3D.Language/Locale" names Qt's translation (zh_CN, ru). Returns the installed translator
// (owned by the application object), or null when there is none for the language.
QTranslator *installQtTranslation();

} // namespace ZyCNCApp
