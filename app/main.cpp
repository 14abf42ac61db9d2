// ZyCNC, the main program: run log, locale, keep-awake, settings, splash, the console.
#include "CrashDump.h"
#include "PowerKeeper.h"
#include "OperatorFolder.h"
#include "RunLog.h"
#include "SimulatedMachines.h"
#include "Startup.h"
#include "UApplication.h"
#include "WidgetMap.h"

#include "appconfig/AppConfigParser.h"
#include "appconfig/LanguageLoader.h"
#include "MsgBox.h"
#include "jobpage/ZyCNCConsole.h"
#include "jobpage/ZyRIRArid.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QPixmap>
#include <QPointer>
#include <QSplashScreen>
#include <QTimer>

#include <memory>

namespace {
constexpr design::ProductType kCncProduct = 2;

// End-to-end test hook, inert unless ZYCNC_TEST_JOB names an NC file and the machines are
// simulated (ZYCNC_SIMULATOR). It goes as a person would: the first machine page checks that
// file once the page is enabled (it is disabled until its controller's parameters are read) and
// the file is there; start is pressed once the check passed and the page is enabled. Every
// message box is answered with its Yes/OK (its text goes to the run log).
void runTestJob(const QString &file)
{
    // Stays in force after this function returns, so boxes raised during the check and the run are
    // answered too. A box offering Yes and No gets Yes; one without Yes gets Ok.
    MsgBox::setAnswerer([](const MsgBoxRequest &request) {
        qInfo("test job: message box answered: %s", qPrintable(request.text.simplified()));
        return request.buttons.testFlag(QMessageBox::Yes) ? QMessageBox::Yes : QMessageBox::Ok;
    });
    struct Job
    {
        // Becomes null by itself if the page is destroyed, so a tick never calls into a dead page.
        QPointer<ZyCNC::ZyRIRArid> page;
        bool opened = false;
        bool checked = false;
    };
    // Shared by the timer's handler and the page's signal handler, both of which run long after
    // this function has returned.
    auto job = std::make_shared<Job>();
    // The ticks only look at the page's state; they time nothing.
    auto *poll = new QTimer(qApp);
    QObject::connect(poll, &QTimer::timeout, [poll, job, file] {
        // Each tick passes the gates below in order and returns at the first one still closed, so
        // the wait has no time limit: page found, page enabled, file present and opened, check
        // passed.
        if (!job->page) {
            for (QWidget *w : QApplication::allWidgets())
                if (auto *page = qobject_cast<ZyCNC::ZyRIRArid *>(w)) {
                    job->page = page;
                    // Connected when the page is found, before the file is opened, so a result
                    // reported during slotOpenFile itself is not missed. A later state other than
                    // 1 takes the pass back. The timer is the context object, so the connection
                    // ends with it.
                    QObject::connect(page, &ZyCNC::ZyRIRArid::sinkStatu, poll,
                                     [job](int state) { job->checked = state == 1; });
                    break;
                }
            if (!job->page)
                return;
        }
        if (!job->page->isEnabled())
            return;
        if (!job->opened) {
            if (!QFileInfo::exists(file))
                return;
            // Set before the call: if opening the file lets events through, another tick must not
            // open it a second time.
            job->opened = true;
            qInfo("test job: parameters read, checking the file");
            job->page->slotOpenFile(file);
            return;
        }
        if (!job->checked)
            return;
        // Stopped first for the same reason, so that start is pressed once only.
        poll->stop();
        qInfo("test job: file checked, starting");
        job->page->slotStart();
    });
    poll->start(200);
}
} // namespace

int main(int argc, char *argv[])
{
    // Has to come before the application object, whose constructor already loads the platform
    // plugin.
    QCoreApplication::addLibraryPath(ZyCNCApp::pluginFolder());
    auto app = std::make_unique<UApplication>(argc, argv);
    const QString programFolder = ZyCNCApp::chooseOperatorProgramFolder();
    const QDir dir(programFolder);
    // The run log opens as early as the folder is known, so the steps below can write to it. If
    // Temp cannot be made, the run goes on without opening one.
    if (dir.mkpath(QStringLiteral("Temp")))
        ZyCNCApp::openSessionLog(ZyCNCApp::sessionLogPath(dir.filePath(QStringLiteral("Temp")),
                                                          QDateTime::currentDateTime()));
    if (programFolder != QCoreApplication::applicationDirPath())
        qInfo("%s is installed or not writable: this run keeps its files in %s",
              qPrintable(QCoreApplication::applicationDirPath()), qPrintable(programFolder));
    // Comes after the application object because Qt's constructor sets the process locale itself
    // on Unix and would undo the C number format.
    ZyCNCApp::applyLocale();
    QCoreApplication::setOrganizationName(QStringLiteral("ZyCNC"));
    QCoreApplication::setApplicationName(QStringLiteral("ZyCNC"));
    ZyCNCApp::PowerKeeper keepAwake;

    // Read once and used twice: here to plug the machines, and near the end to decide whether the
    // test job may run.
    const ZyCNCApp::SimulatorSettings simulator = ZyCNCApp::simulatorSettingsFromEnvironment();
    if (simulator.machines > 0)
        qDebug("simulated controllers: %d plugged, speed %.3f",
               ZyCNCApp::plugSimulatedMachines(simulator, dir.filePath(QStringLiteral("Temp"))), simulator.speed);

    const auto config = design::AppConfigParser::getInstance();
    // The skin's file name is asked for below, so the settings must be loaded by then.
    config->loadData(kCncProduct, false, QString());
    ZyCNCApp::installQtTranslation();
    const QPixmap picture(ZyCNCApp::splashPicture(programFolder, config->getSkinFileName()));
    auto splash = new QSplashScreen(picture);

    auto console = std::make_unique<ZyCNC::ZyCNCConsole>(nullptr, Qt::WindowFlags());
    splash->show();
    // The event loop is not running yet; without this call the splash window would get no chance
    // to be painted.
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
    ZyCNCApp::startWidgetMap(ZyCNCApp::widgetMapFromEnvironment());

    const QString dumps = dir.filePath(QStringLiteral("dmp"));
    // Taken before this run's handler is installed, so the note can only come from an earlier run.
    // Taking it also uses it up, and the same crash is not reported at the next start.
    const QString lastCrash = ZyCNCApp::takeCrashNote(dumps);
    // A zero timer puts the notice off until the event loop runs, with the console already shown
    // as its parent. The captured reference stays valid because main does not leave exec before
    // then.
    if (!lastCrash.isEmpty())
        QTimer::singleShot(0, console.get(),
                           [&console, dumps, lastCrash] { ZyCNCApp::showCrashNotice(console.get(), dumps, lastCrash); });
    ZyCNCApp::installCrashHandler(dumps);
    const QString testJob = ZyCNCApp::testJobFromEnvironment(simulator);
    if (!testJob.isEmpty())
        runTestJob(testJob);

    const int result = app->exec();
    // Widgets must be destroyed while the application object still exists. The object goes next,
    // and its destructor closes the run log, so messages from the console's destruction can still
    // reach it.
    console.reset();
    app.reset();
    return result;
}
