// ZyCNC, the main program: run log, locale, keep-awake, settings, splash, the console.
#include "CrashDump.h"
#include "PowerKeeper.h"
#include "RunLog.h"
#include "SimulatedMachines.h"
#include "Startup.h"
#include "UApplication.h"

#include "appconfig/AppConfigParser.h"
#include "appconfig/LanguageLoader.h"
#include "foundation/ProgramFolder.h"
#include "jobpage/ZyCNCConsole.h"

#include <QDateTime>
#include <QDir>
#include <QIcon>
#include <QPixmap>
#include <QSplashScreen>
#include <QTimer>

#include <memory>

namespace {
constexpr design::ProductType kCncProduct = 2;
}

int main(int argc, char *argv[])
{
    QCoreApplication::addLibraryPath(ZyCNCApp::pluginFolder());
    auto app = std::make_unique<UApplication>(argc, argv);
    const QString programFolder = core::programFolder();
    const QDir dir(programFolder);
    if (dir.mkpath(QStringLiteral("Temp")))
        ZyCNCApp::openSessionLog(ZyCNCApp::sessionLogPath(dir.filePath(QStringLiteral("Temp")),
                                                          QDateTime::currentDateTime()));
    ZyCNCApp::applyLocale();
    QCoreApplication::setOrganizationName(QStringLiteral("ZyCNC"));
    QCoreApplication::setApplicationName(QStringLiteral("ZyCNC"));
    ZyCNCApp::PowerKeeper keepAwake;

    const ZyCNCApp::SimulatorSettings simulator = ZyCNCApp::simulatorSettingsFromEnvironment();
    if (simulator.machines > 0)
        qDebug("simulated controllers: %d plugged, speed %.3f",
               ZyCNCApp::plugSimulatedMachines(simulator, dir.filePath(QStringLiteral("Temp"))), simulator.speed);

    const auto config = design::AppConfigParser::getInstance();
    config->loadData(kCncProduct, false, QString());
    const QPixmap picture(ZyCNCApp::splashPicture(programFolder, config->getSkinFileName()));
    auto splash = new QSplashScreen(picture);

    auto console = std::make_unique<ZyCNC::ZyCNCConsole>(nullptr, Qt::WindowFlags());
    splash->show();
    QCoreApplication::processEvents();
    splash->setCursor(Qt::WaitCursor);
    const auto lang = LanguageLoader::instance();
    ZyCNCApp::showSplashMessage(*splash, " " + lang->lang("HintLoadingConfig", "App", "NullValue"));
    const QIcon icon(QStringLiteral(":/ZyCNC/Resources/app.png"));
    console->setWindowIcon(icon);
    QApplication::setWindowIcon(icon);
    ZyCNCApp::showSplashMessage(*splash, " " + lang->lang("HintLoadingOrders", "App", "NullValue"));
    console->setWindowTitle(lang->lang("AppName", "App", "NullValue") + " " +
                            lang->lang("About.Number", "App", "NullValue"));
    ZyCNCApp::showSplashMessage(*splash, " " + lang->lang("HintReady", "App", "NullValue"));
    splash->setCursor(Qt::ArrowCursor);
    splash->finish(console.get());
    delete splash;

    console->initData();
    console->show();

    const QString dumps = dir.filePath(QStringLiteral("dmp"));
    const QString lastCrash = ZyCNCApp::takeCrashNote(dumps);
    if (!lastCrash.isEmpty())
        QTimer::singleShot(0, console.get(),
                           [&console, dumps, lastCrash] { ZyCNCApp::showCrashNotice(console.get(), dumps, lastCrash); });
    ZyCNCApp::installCrashHandler(dumps);

    const int result = app->exec();
    console.reset();
    app.reset();
    return result;
}
