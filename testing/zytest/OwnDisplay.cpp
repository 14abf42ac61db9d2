#include "OwnDisplay.h"
#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <cstdio>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

namespace uitest {

// Killing the with-xvfb shell alone would leave the server and the test program running.
class OwnDisplayChild::Process : public QProcess
{
protected:
    void setupChildProcess() override { ::setsid(); }
};

OwnDisplayChild::OwnDisplayChild(const char *envName, const QString &filter)
    : m_process(std::make_unique<Process>())
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(envName), QStringLiteral("1"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    m_process->setProcessEnvironment(env);
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    // with-xvfb lets the server choose a free display, so test programs running side by side
    // never share one.
    m_process->start(QStringLiteral("bash"), {QStringLiteral(ZY_SOURCE_DIR "/tools/with-xvfb"),
                                              QCoreApplication::applicationFilePath(),
                                              QStringLiteral("--gtest_filter=") + filter});
    m_started = m_process->waitForStarted(10000);
}

OwnDisplayChild::~OwnDisplayChild()
{
    end();
}

bool OwnDisplayChild::started() const
{
    return m_started;
}

bool OwnDisplayChild::waitForFinished(int timeoutMs)
{
    return m_process->state() == QProcess::NotRunning || m_process->waitForFinished(timeoutMs);
}

// TERM first: the test program and the server end, and the shell, once its command is gone, runs
// its clean-up and exits. KILL for whatever ignores that.
void OwnDisplayChild::end()
{
    if (m_process->state() == QProcess::NotRunning)
        return;
    const auto group = static_cast<pid_t>(m_process->processId());
    if (group > 0)
        ::kill(-group, SIGTERM);
    if (!m_process->waitForFinished(10000) && group > 0) {
        ::kill(-group, SIGKILL);
        m_process->waitForFinished(5000);
    }
}

int OwnDisplayChild::exitCode() const
{
    if (m_process->state() != QProcess::NotRunning || m_process->exitStatus() != QProcess::NormalExit)
        return -1;
    return m_process->exitCode();
}

QByteArray OwnDisplayChild::readAll()
{
    return m_process->readAll();
}

void expectPassOnOwnDisplay(const char *envName, const QString &filter)
{
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
        GTEST_SKIP() << "Xvfb is not installed";
    OwnDisplayChild child(envName, filter);
    ASSERT_TRUE(child.started());
    const bool finished = child.waitForFinished(120000);
    if (!finished)
        child.end();
    const QByteArray output = child.readAll();
    std::printf("%s\n", output.constData());
    ASSERT_TRUE(finished) << "not done in 120 s: ended, with its server";
    EXPECT_EQ(child.exitCode(), 0);
    EXPECT_TRUE(output.contains("[  PASSED  ]"));
    EXPECT_FALSE(output.contains("[  FAILED  ]"));
    EXPECT_FALSE(output.contains("[  SKIPPED ]"));
}

} // namespace uitest
