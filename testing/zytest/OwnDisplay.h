#pragma once
// Runs tests of this program again on a private X server (tools/with-xvfb), so that no parallel test
// comes between them and the server's pointer and keyboard focus.
#include <QByteArray>
#include <QString>
#include <memory>

namespace uitest {

// This program under tools/with-xvfb with the environment variable set to 1 and the gtest filter,
// started at construction. The child leads a process group of its own: ending it (or destroying
// it while it runs) ends the server and the test program with it, so nothing of it stays behind.
class OwnDisplayChild
{
public:
    OwnDisplayChild(const char *envName, const QString &filter);
    ~OwnDisplayChild();
    OwnDisplayChild(const OwnDisplayChild &) = delete;
    OwnDisplayChild &operator=(const OwnDisplayChild &) = delete;

    bool started() const;
    bool waitForFinished(int timeoutMs);
    void end();
    // The exit code of a child that exited by itself; -1 otherwise.
    int exitCode() const;
    QByteArray readAll();

private:
    class Process;
    std::unique_ptr<Process> m_process;
    bool m_started = false;
};

// Runs the child and expects every selected test to pass (none failed, none skipped) within 120 s.
// Skips without Xvfb.
void expectPassOnOwnDisplay(const char *envName, const QString &filter);

} // namespace uitest
