#pragma once
// Helpers for inbox tests: the server runs in the test's event loop, so every wait spins it.
#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QEventLoop>
#include <QtCore/QLoggingCategory>
#include <QtCore/QRegularExpression>
#include <QtCore/QStringList>
#include <QtCore/QThread>
#include <QtNetwork/QTcpSocket>

#include "zytest/MessageCapture.h"

#include <functional>
#include <ostream>

// Readable QString values in test failures.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace inboxtest {

// Collects the inbox's messages (debug ones included) while it lives; the logging filter in place
// before comes back afterwards.
class LogCapture
{
public:
    LogCapture() { previousFilter() = QLoggingCategory::installFilter(&LogCapture::filter); }
    ~LogCapture()
    {
        QLoggingCategory::installFilter(previousFilter());
        previousFilter() = nullptr;
    }
    QStringList taken() const
    {
        QStringList out;
        for (const auto& m : capture_.messages())
            if (m.category == "zy.inbox")
                out << m.text;
        return out;
    }
    // The lines that start with prefix.
    QStringList starting(const QString& prefix) const
    {
        return taken().filter(QRegularExpression("^" + QRegularExpression::escape(prefix)));
    }

private:
    static QLoggingCategory::CategoryFilter& previousFilter()
    {
        static QLoggingCategory::CategoryFilter previous = nullptr;
        return previous;
    }
    static void filter(QLoggingCategory* category)
    {
        if (previousFilter())
            previousFilter()(category);
        if (qstrcmp(category->categoryName(), "zy.inbox") == 0)
            category->setEnabled(QtDebugMsg, true);
    }
    zytest::MessageCapture capture_;
};

// Spins the event loop until pred holds; limitMs only keeps a broken test from hanging.
inline bool waitUntil(const std::function<bool()>& pred, int limitMs = 5000)
{
    QDeadlineTimer deadline(limitMs);
    while (!pred()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Spins the event loop for a while, for checks that something does not happen.
inline void spin(int ms)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Runs fn in a worker thread while the event loop here serves the inbox.
inline void runBeside(const std::function<void()>& fn)
{
    QThread* thread = QThread::create(fn);
    thread->start();
    waitUntil([thread] { return thread->isFinished(); }, 30000);
    thread->wait();
    delete thread;
}

// Every file and folder below root, relative, sorted.
inline QStringList tree(const QString& root)
{
    QStringList out;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(root).relativeFilePath(it.next());
    out.sort();
    return out;
}

// A client socket driven from the test thread.
struct RawClient
{
    QTcpSocket socket;
    QByteArray got;

    bool connectTo(quint16 port)
    {
        socket.connectToHost(QStringLiteral("127.0.0.1"), port);
        return waitUntil([this] { return socket.state() == QAbstractSocket::ConnectedState; });
    }
    // Writes bytes in pieces, letting the server read each one before the next.
    void send(const QByteArray& bytes, int piece = 0)
    {
        const int step = piece > 0 ? piece : qMax(1, bytes.size());
        for (int at = 0; at < bytes.size(); at += step) {
            socket.write(bytes.mid(at, step));
            socket.flush();
            waitUntil([this] { return socket.bytesToWrite() == 0; });
            QCoreApplication::processEvents();
        }
    }
    bool waitForBytes(int n)
    {
        return waitUntil([this, n] {
            got += socket.readAll();
            return got.size() >= n;
        });
    }
    bool waitForClose()
    {
        return waitUntil([this] {
            got += socket.readAll();
            return socket.state() == QAbstractSocket::UnconnectedState;
        });
    }
};

}  // namespace inboxtest
