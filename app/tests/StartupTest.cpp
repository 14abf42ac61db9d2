/*
 * Checks the start-up helpers of the suite: the splash picture, the locale, the plugin folder, the
 * simulator settings, and what becomes of an exception thrown in an event handler. Much of this
 * depends on state shared by the whole process, so the tests change environment variables through
 * a guard object and put the locale back by hand. The simulator's settings are read first and then
 * passed to the function that reads the test job, which uses them to decide whether the job may
 * run. The exception test needs the program's application object to be a UApplication.
 */
#include "SimulatedMachines.h"
#include "Startup.h"
#include "UApplication.h"

#include "zytest/MessageCapture.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTextCodec>

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

using namespace ZyCNCApp;

namespace {

// A skin's style sheet path and the skin folder whose splash picture is expected for it.
struct SkinCase
{
    const char *name;
    const char *skinFile;
    const char *skin;
};

class SplashPicture : public ::testing::TestWithParam<SkinCase>
{
};

// Throws from its event handler on QEvent::User and leaves other events to QObject. The flag
// chooses between a std::runtime_error, which carries a text, and a plain int, which a handler for
// std::exception does not catch.
class Thrower : public QObject
{
public:
    bool standard = true;
protected:
    bool event(QEvent *e) override
    {
        if (e->type() != QEvent::User)
            return QObject::event(e);
        if (standard)
            throw std::runtime_error("boom");
        throw 7;
    }
};

// Keeps an environment variable for the test and puts it back afterwards.
class ScopedEnv
{
public:
    // The old value is read before the new one is written. A null value removes the variable,
    // which is not the same as setting it to an empty text.
    ScopedEnv(const char *name, const char *value) : m_name(name), m_had(qEnvironmentVariableIsSet(name))
    {
        m_old = qgetenv(name);
        if (value)
            qputenv(name, value);
        else
            qunsetenv(name);
    }
    ~ScopedEnv()
    {
        // qgetenv returns an empty array both for an unset and for an empty variable, so m_had is
        // needed to restore the right one of the two.
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char *m_name;
    bool m_had;
    QByteArray m_old;
};

} // namespace

// The skin is recognised by its path in any mix of case, but the result always uses the lower-case
// folder: ClAsSiC.qss gives skins/classic. An empty path falls back to default.
TEST_P(SplashPicture, ClassicInAnyCaseElseDefault)
{
    EXPECT_EQ(splashPicture("/opt/zy", QString::fromLatin1(GetParam().skinFile)),
              QString("/opt/zy/Resource/skins/%1/icon/splash.png").arg(GetParam().skin));
}

INSTANTIATE_TEST_SUITE_P(Skins, SplashPicture,
                         ::testing::Values(SkinCase{"Classic", "/opt/zy/Resource/skins/classic/classic.qss", "classic"},
                                           SkinCase{"MixedCase", "/opt/zy/Resource/skins/Classic/ClAsSiC.qss", "classic"},
                                           SkinCase{"Default", "/opt/zy/Resource/skins/default/default.qss", "default"},
                                           SkinCase{"Empty", "", "default"}),
                         [](const ::testing::TestParamInfo<SkinCase> &info) { return std::string(info.param.name); });

TEST(Locale, TheUsersLocaleForTextAndTheCFormForNumbers)
{
    // A null locale only asks for the current one. The answer is copied into a string because
    // later setlocale calls may overwrite the returned buffer.
    const std::string before = std::setlocale(LC_ALL, nullptr);
    {
        // LC_ALL outranks LANG and the other LC_ variables, so the result does not depend on the
        // settings of the machine running the test.
        ScopedEnv all("LC_ALL", "C.UTF-8");
        applyLocale();
        EXPECT_STREQ(std::setlocale(LC_CTYPE, nullptr), "C.UTF-8");
        EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
        char text[32];
        // In a locale with a decimal comma this would print "1,500"; the C form of numbers keeps
        // the point.
        std::snprintf(text, sizeof text, "%.3f", 1.5);
        EXPECT_STREQ(text, "1.500");
        EXPECT_EQ(QTextCodec::codecForLocale()->name(), QByteArray("UTF-8"));
    }
    std::setlocale(LC_ALL, before.c_str());
}

TEST(Notify, AnExceptionFromAnEventHandlerIsLoggedAndTheEventCountsAsNotHandled)
{
    // A plain QCoreApplication would let the exception out of sendEvent, so the type is checked
    // before anything is thrown.
    ASSERT_NE(dynamic_cast<UApplication *>(QCoreApplication::instance()), nullptr);
    Thrower thrower;
    zytest::MessageCapture capture;
    QEvent standard(QEvent::User);
    EXPECT_FALSE(QCoreApplication::sendEvent(&thrower, &standard));
    thrower.standard = false;
    QEvent other(QEvent::User);
    EXPECT_FALSE(QCoreApplication::sendEvent(&thrower, &other));
    // The int has no text to add, so the second line stops after the colon. Both lines are
    // expected in the order of the events.
    EXPECT_EQ(capture.lines(QtDebugMsg), (QStringList{"ZyCNC Exception thrown:boom", "ZyCNC Exception thrown:"}));
}

TEST(PluginFolder, BesideTheProgramNotTheWorkingDirectory)
{
    EXPECT_EQ(pluginFolder(), QCoreApplication::applicationDirPath() + "/plugins");
}

// The test hook answers every box and presses start: never with real machines.
TEST(Simulator, TheTestJobNeedsSimulatedMachines)
{
    ScopedEnv job("ZYCNC_TEST_JOB", "/p/Samples/Crown.NC");
    {
        ScopedEnv sim("ZYCNC_SIMULATOR", nullptr);
        zytest::MessageCapture capture;
        // The path is refused and a message says why, so a test job set by mistake does not vanish
        // silently.
        EXPECT_EQ(testJobFromEnvironment(simulatorSettingsFromEnvironment()), QString());
        EXPECT_TRUE(capture.contains("ZYCNC_TEST_JOB is ignored without ZYCNC_SIMULATOR"));
    }
    {
        // A count of 0 is treated like an unset variable: no simulated machines, hence no test
        // job.
        ScopedEnv sim("ZYCNC_SIMULATOR", "0");
        EXPECT_EQ(testJobFromEnvironment(simulatorSettingsFromEnvironment()), QString());
    }
    ScopedEnv sim("ZYCNC_SIMULATOR", "1");
    EXPECT_EQ(testJobFromEnvironment(simulatorSettingsFromEnvironment()), QString("/p/Samples/Crown.NC"));
    // Hides the outer value of the same variable. Guards are undone in reverse order, so the outer
    // one still restores what was there before the test.
    ScopedEnv none("ZYCNC_TEST_JOB", nullptr);
    EXPECT_EQ(testJobFromEnvironment(simulatorSettingsFromEnvironment()), QString());
}

TEST(Simulator, SettingsFromTheEnvironment)
{
    {
        ScopedEnv sim("ZYCNC_SIMULATOR", nullptr);
        EXPECT_EQ(simulatorSettingsFromEnvironment().machines, 0);
    }
    ScopedEnv sim("ZYCNC_SIMULATOR", "2");
    {
        ScopedEnv speed("ZYCNC_SIM_SPEED", nullptr);
        ScopedEnv transcript("ZYCNC_SIM_TRANSCRIPT", nullptr);
        const SimulatorSettings s = simulatorSettingsFromEnvironment();
        EXPECT_EQ(s.machines, 2);
        EXPECT_EQ(s.speed, kDefaultSimulatorSpeed);
        EXPECT_TRUE(s.transcript.isEmpty());
    }
    {
        ScopedEnv speed("ZYCNC_SIM_SPEED", "250");
        ScopedEnv transcript("ZYCNC_SIM_TRANSCRIPT", "sim.txt");
        const SimulatorSettings s = simulatorSettingsFromEnvironment();
        EXPECT_EQ(s.speed, 250.0);
        EXPECT_EQ(s.transcript, QString("sim.txt"));
        EXPECT_EQ(simulatorTranscriptPath("/p/Temp", s.transcript, 1), QString("/p/Temp/sim.txt"));
        // The first machine keeps the given file name; the second gets its number before the
        // extension, so their transcripts do not share a file.
        EXPECT_EQ(simulatorTranscriptPath("/p/Temp", s.transcript, 2), QString("/p/Temp/sim-2.txt"));
    }
    {
        // Unusable values are replaced rather than reported as errors: "many" still means one
        // machine, a speed of -3 becomes the default, and a transcript name that leads out of the
        // folder is dropped.
        ScopedEnv odd("ZYCNC_SIMULATOR", "many");
        ScopedEnv speed("ZYCNC_SIM_SPEED", "-3");
        ScopedEnv transcript("ZYCNC_SIM_TRANSCRIPT", "../outside.txt");
        const SimulatorSettings s = simulatorSettingsFromEnvironment();
        EXPECT_EQ(s.machines, 1);
        EXPECT_EQ(s.speed, kDefaultSimulatorSpeed);
        EXPECT_TRUE(s.transcript.isEmpty());
    }
}
