/*
 * Checks the toolkit's application object and its RegFilter path store. One TestApplication is
 * built before the first test and shared through g_app; the exception tests call notify on it with
 * a receiver that throws, and its override collects event types. The RegFilter tests swap the
 * process-wide store folder for a temporary one, seed or inspect its ini files through QSettings,
 * and compare them with what ReadAppPath and WriteAppPath do. A test that alters shared state has
 * to restore it.
 */
#include "foundation/UApplication.h"
#include "zytest/MessageCapture.h"
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <stdexcept>

// A program's own application class of the same name lives beside the toolkit's.
class UApplication
{
public:
    int value = 7;
};

namespace {
class TestApplication : public core::UApplication
{
public:
    using core::UApplication::UApplication;
    QList<int> seen;

protected:
    void processEvent(QEvent *event) override { seen << event->type(); }
};

// Qt's application classes take argc by reference and need argc and argv to outlive them, hence
// the static storage.
int g_argc = 1;
char g_arg0[] = "render_application_tests";
char *g_argv[] = {g_arg0, nullptr};
TestApplication *g_app = nullptr;

class AppEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        // Qt picks its platform plugin while the application is constructed, so this has to come
        // first; offscreen needs no display.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        g_app = new TestApplication(g_argc, g_argv);
    }
    void TearDown() override { delete g_app; }
};
const auto *g_env = ::testing::AddGlobalTestEnvironment(new AppEnvironment);

template <typename E>
class Thrower : public QObject
{
public:
    explicit Thrower(E e) : error(e) {}
    bool event(QEvent *) override { throw error; }
    E error;
};
} // namespace

TEST(UApplication, StandardExceptionFromHandlerIsLoggedAndSwallowed)
{
    Thrower<std::runtime_error> thrower(std::runtime_error("boom"));
    QEvent event(QEvent::User);
    zytest::MessageCapture capture;
    EXPECT_FALSE(g_app->notify(&thrower, &event));
    EXPECT_EQ(capture.lines(), QStringList({"UApplication, Exception thrown:boom"}));
}

TEST(UApplication, IgnoreErrorLetsExceptionsThrough)
{
    Thrower<std::logic_error> thrower(std::logic_error("bad"));
    QEvent event(QEvent::User);
    // The parameter sits on the shared application and must go again below. EXPECT_THROW does not
    // end the test on failure, so the removal is still reached.
    g_app->addPara("IgnoreError", true);
    EXPECT_THROW(g_app->notify(&thrower, &event), std::logic_error);
    g_app->removePara("IgnoreError");
}

TEST(UApplication, OtherExceptionsAreNeverCaught)
{
    Thrower<int> thrower(5);
    QEvent event(QEvent::User);
    // An int does not derive from std::exception, so it passes through even without IgnoreError.
    EXPECT_THROW(g_app->notify(&thrower, &event), int);
}

TEST(UApplication, ProcessEventSeesTheApplicationsEvents)
{
    QEvent event(static_cast<QEvent::Type>(QEvent::User + 3));
    QCoreApplication::sendEvent(g_app, &event);
    EXPECT_TRUE(g_app->seen.contains(QEvent::User + 3));
    EXPECT_EQ(::UApplication().value, 7);
}

namespace {
// Every registry test works on a store of its own.
class RegFilterTest : public ::testing::Test
{
protected:
    void SetUp() override { RegFilter::setStoreFolder(dir.path()); }
    void TearDown() override
    {
        RegFilter::setStoreFolder(QString());
        QCoreApplication::setApplicationName("render_application_tests");
    }
    QString read(const QString &file, const QString &key)
    {
        QSettings s(QDir(dir.path()).filePath(file), QSettings::IniFormat);
        return s.value(key + "/Default").toString();
    }
    void write(const QString &file, const QString &key, const QString &value)
    {
        // The QSettings destructor flushes to disk on return, so the next RegFilter call finds the
        // value.
        QSettings s(QDir(dir.path()).filePath(file), QSettings::IniFormat);
        s.setValue(key + "/Default", value);
    }
    QTemporaryDir dir;
};
} // namespace

TEST_F(RegFilterTest, ReadGivesTheExecutablesFolder)
{
    write("user.ini", "Software/Zy3D/Scanner", "/opt/zy/scan/Scanner.exe");
    EXPECT_EQ(RegFilter::ReadAppPath(3), "/opt/zy/scan/");
    EXPECT_EQ(RegFilter::ReadAppPath(2), "");
}

TEST_F(RegFilterTest, IdsWithoutEntryAreEmpty)
{
    for (int id : {0, 6, 7, 9, -1}) {
        RegFilter::WriteAppPath(id, "/x/y.exe");
        EXPECT_EQ(RegFilter::ReadAppPath(id), "") << id;
    }
    EXPECT_FALSE(QFile::exists(QDir(dir.path()).filePath("user.ini")));
}

TEST_F(RegFilterTest, ViewerFallsBackBesideTheCadProgram)
{
    // With neither a Viewer nor a CAD entry the result is empty. Once /opt/zy/CAD/cad.exe is
    // stored, Viewer takes the place of the CAD folder's name; an entry of its own then wins.
    EXPECT_EQ(RegFilter::ReadAppPath(5), "");
    write("user.ini", "Software/Zy3D/CAD", "/opt/zy/CAD/cad.exe");
    EXPECT_EQ(RegFilter::ReadAppPath(5), "/opt/zy/Viewer/");
    write("user.ini", "Software/Zy3D/Viewer", "/srv/view/viewer.exe");
    EXPECT_EQ(RegFilter::ReadAppPath(5), "/srv/view/");
}

TEST_F(RegFilterTest, WriteSkipsCaseOnlyChangesAndWritesMachineCopy)
{
    write("user.ini", "Software/Zy3D/CAM", "/opt/CAM/cam.exe");
    // Differs from the stored path by case alone, so user.ini keeps its text while machine.ini
    // takes the new spelling.
    RegFilter::WriteAppPath(2, "/OPT/cam/CAM.exe");
    EXPECT_EQ(read("user.ini", "Software/Zy3D/CAM"), "/opt/CAM/cam.exe");
    EXPECT_EQ(read("machine.ini", "System/Software/Zy3D/CAM"), "/OPT/cam/CAM.exe");
    RegFilter::WriteAppPath(2, "/new/cam.exe");
    EXPECT_EQ(read("user.ini", "Software/Zy3D/CAM"), "/new/cam.exe");
    EXPECT_EQ(read("machine.ini", "System/Software/Zy3D/CAM"), "/new/cam.exe");
}

TEST_F(RegFilterTest, ServiceHasNoMachineCopy)
{
    RegFilter::WriteAppPath(4, "/s/service.exe");
    EXPECT_EQ(read("user.ini", "Software/Zy3D/Service"), "/s/service.exe");
    EXPECT_FALSE(QFile::exists(QDir(dir.path()).filePath("machine.ini")));
    EXPECT_EQ(RegFilter::ReadAppPath(4), "/s/");
}

TEST_F(RegFilterTest, ProgramOneFollowsTheApplicationName)
{
    QCoreApplication::setApplicationName("Quorvin-Share");
    RegFilter::WriteAppPath(1, "/t/tessly.exe");
    EXPECT_EQ(read("user.ini", "Software/Zy3D/Tessly"), "/t/tessly.exe");
    EXPECT_EQ(read("machine.ini", "System/Software/Zy3D/Tessly"), "/t/tessly.exe");
    // Under this name id 1 means the CAD entry, which is still empty; the Tessly path written
    // above is not seen.
    QCoreApplication::setApplicationName("other");
    EXPECT_EQ(RegFilter::ReadAppPath(1), "");
    RegFilter::WriteAppPath(1, "/c/cad.exe");
    EXPECT_EQ(read("user.ini", "Software/Zy3D/CAD"), "/c/cad.exe");
}

TEST_F(RegFilterTest, StoreFolderDefaultsWhenReset)
{
    EXPECT_EQ(RegFilter::storeFolder(), dir.path());
    RegFilter::setStoreFolder(QString());
    EXPECT_FALSE(RegFilter::storeFolder().isEmpty());
    EXPECT_NE(RegFilter::storeFolder(), dir.path());
}
