/*
 * Reruns the current test binary under xvfb-run with a gtest filter, so the chosen tests get an X
 * display of their own, and judges the run by its exit state and printed result. The named
 * environment variable is set to 1 in the child, which lets a test tell the two runs apart.
 */
#include "OwnDisplay.h"
#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <cstdio>
#include <gtest/gtest.h>

namespace uitest {

void expectPassOnOwnDisplay(const char *envName, const QString &filter)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xvfb-run")).isEmpty())
        GTEST_SKIP() << "xvfb-run is not installed";
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(envName), QStringLiteral("1"));
    // An inherited value could keep the child off the virtual X display.
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QStringLiteral("xvfb-run"),
                {QStringLiteral("-a"), QStringLiteral("-s"), QStringLiteral("-screen 0 1280x1024x24"),
                 QCoreApplication::applicationFilePath(), QStringLiteral("--gtest_filter=") + filter});
    ASSERT_TRUE(child.waitForStarted(10000));
    ASSERT_TRUE(child.waitForFinished(120000));
    const QByteArray output = child.readAll();
    std::printf("%s\n", output.constData());
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0);
    // gtest exits with 0 for skipped tests too, so the output is searched as well.
    EXPECT_TRUE(output.contains("[  PASSED  ]"));
    EXPECT_FALSE(output.contains("[  FAILED  ]"));
    EXPECT_FALSE(output.contains("[  SKIPPED ]"));
}

} // namespace uitest
