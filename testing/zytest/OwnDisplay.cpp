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
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
        GTEST_SKIP() << "Xvfb is not installed";
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(envName), QStringLiteral("1"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // with-xvfb lets the server choose a free display, so test programs running side by side
    // never share one.
    child.start(QStringLiteral("bash"), {QStringLiteral(ZY_SOURCE_DIR "/tools/with-xvfb"),
                                         QCoreApplication::applicationFilePath(),
                                         QStringLiteral("--gtest_filter=") + filter});
    ASSERT_TRUE(child.waitForStarted(10000));
    ASSERT_TRUE(child.waitForFinished(120000));
    const QByteArray output = child.readAll();
    std::printf("%s\n", output.constData());
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0);
    EXPECT_TRUE(output.contains("[  PASSED  ]"));
    EXPECT_FALSE(output.contains("[  FAILED  ]"));
    EXPECT_FALSE(output.contains("[  SKIPPED ]"));
}

} // namespace uitest
