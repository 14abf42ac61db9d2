/*
 * Separate start-up helpers that keep no state of their own between calls. The plugin folder is
 * worked out from the running executable, so it can be asked for before the application object
 * exists. The translation comes last, because it needs both that object and a loaded language.
 */
#include "Startup.h"

#include "appconfig/LanguageLoader.h"
#include "appconfig/ProgramFolder.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QSplashScreen>
#include <QTextCodec>

#include <clocale>

namespace ZyCNCApp {

QString pluginFolder()
{
    // The link leads to the running binary; resolving it makes a start through a symlink still
    // find the plugins beside the real file.
    const QFileInfo exe(QStringLiteral("/proc/self/exe"));
    return QDir(QFileInfo(exe.canonicalFilePath()).absolutePath()).filePath(QStringLiteral("plugins"));
}

void applyLocale()
{
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
    std::setlocale(LC_ALL, "");
    // LC_ALL covers numbers too, so this has to come second: under a German locale printf would
    // otherwise write 1.5 as 1,5.
    std::setlocale(LC_NUMERIC, "C");
}

QString splashPicture(const QString &programFolder, const QString &skinFile)
{
    const QString skin = skinFile.contains(QStringLiteral("classic"), Qt::CaseInsensitive) ? QStringLiteral("classic")
                                                                                         : QStringLiteral("default");
    return QDir(programFolder).filePath(design::resourceFolderName() + "/skins/" + skin + "/icon/splash.png");
}

void showSplashMessage(QSplashScreen &splash, const QString &text)
{
    splash.setFont(QFont(QStringLiteral("Times"), 12, 75, false));
    splash.showMessage(text, Qt::AlignLeft | Qt::AlignBottom, Qt::white);
}


QTranslator *installQtTranslation()
{
    const QString locale = LanguageLoader::instance()->lang(QStringLiteral("Locale"), QStringLiteral("Language"),
                                                            QStringLiteral("NullValue"));
    if (locale == QLatin1String("NullValue") || locale.isEmpty())
        return nullptr;
    auto translator = new QTranslator(QCoreApplication::instance());
    // For zh_CN this loads qtbase_zh_CN; without such a file nothing is installed.
    if (!translator->load(QStringLiteral("qtbase_") + locale, QLibraryInfo::location(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return nullptr;
    }
    QCoreApplication::installTranslator(translator);
    return translator;
}

} // namespace ZyCNCApp
