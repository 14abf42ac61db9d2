// A 100 MB upload over loopback into the inbox, against a plain socket copy of the same bytes
// (read and written to a file, then the same 8-byte reply) measured in the same run.
#include "CamStationClient.h"
#include "NCFileServer.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr int kContentSize = 100 * 1000 * 1000;
constexpr int kPiece = 64 * 1024;

QCoreApplication& app()
{
    static int argc = 1;
    static char name[] = "inbox_bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication instance(argc, argv);
    return instance;
}

const QByteArray& uploadBytes()
{
    static const QByteArray bytes = [] {
        QByteArray content(kContentSize, Qt::Uninitialized);
        // The pattern is one 29-character G-code line, newline included, repeated without its
        // terminating zero. As 100,000,000 leaves a remainder of 25 when divided by 29, the
        // content ends within a line, after "F1".
        for (int i = 0; i < content.size(); ++i)
            content[i] = char("G1 X1.234 Y-5.678 Z0.5 F1200\n"[i % 29]);
        return camstation::encodeUpload(QStringLiteral("bench/part.NC"), content);
    }();
    return bytes;
}

// The inbox in a thread of its own, with its own event loop, as in the console.
class InboxThread
{
public:
    // Returns once the server has been started and its port is known. The thread captures the
    // local promise by reference, which works because the constructor waits in get() for the
    // value.
    explicit InboxThread(const QString& cache)
    {
        std::promise<quint16> port;
        auto ready = port.get_future();
        thread_.reset(QThread::create([this, cache, &port] {
            Zy3d::net::NCFileServer server(cache, 0);
            server.start();
            QEventLoop loop;
            // Set before the promise is fulfilled, so the pointer is in place when the constructor
            // returns and the destructor can rely on it.
            loop_ = &loop;
            port.set_value(server.serverPort());
            loop.exec();
        }));
        thread_->start();
        port_ = ready.get();
    }
    ~InboxThread()
    {
        // The loop belongs to the other thread, so quit is posted to it as an event. Posted before
        // exec() has begun, it still takes effect once the loop runs, whereas a direct quit() at
        // that point would be lost. The wait then lets the server be destroyed in its own thread.
        QMetaObject::invokeMethod(loop_, "quit", Qt::QueuedConnection);
        thread_->wait();
    }
    quint16 port() const { return port_; }

private:
    std::unique_ptr<QThread> thread_;
    QEventLoop* loop_ = nullptr;
    quint16 port_ = 0;
};

// The reference: accept one connection, copy what arrives into a file, answer the same reply.
class PlainCopyReceiver
{
public:
    // Binds to port 0, so the system picks a free port, which getsockname reads back. The socket
    // is listening before the thread starts, so a client can connect even if accept has not been
    // reached yet.
    PlainCopyReceiver(const QString& path, qint64 expected)
    {
        listenFd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(listenFd_, 1);
        socklen_t len = sizeof addr;
        ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        const QByteArray file = QFile::encodeName(path);
        thread_ = std::thread([this, file, expected] {
            const int fd = ::accept(listenFd_, nullptr, nullptr);
            const int out = ::open(file.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            std::vector<char> buf(256 * 1024);
            qint64 got = 0;
            // Stops on the byte count and not on end of stream: the sender keeps its connection
            // open while it waits for the reply, so waiting for the end would leave both sides
            // blocked.
            while (got < expected) {
                const ssize_t n = ::read(fd, buf.data(), buf.size());
                if (n <= 0 || ::write(out, buf.data(), size_t(n)) != n)
                    break;
                got += n;
            }
            ::close(out);
            const QByteArray reply = camstation::expectedReply();
            if (::write(fd, reply.constData(), size_t(reply.size())) != reply.size())
                got = -1;
            ::close(fd);
        });
    }
    ~PlainCopyReceiver()
    {
        // The thread finishes after serving one connection, so each receiver needs exactly one
        // client. Joining comes before the close because the thread accepts on that socket.
        thread_.join();
        ::close(listenFd_);
    }
    quint16 port() const { return port_; }

private:
    int listenFd_ = -1;
    quint16 port_ = 0;
    std::thread thread_;
};

// Times the whole exchange, from before the connection is made until after it is closed. The chain
// of && stops at the first step that fails, and ok tells the caller whether the time is usable.
double pushSeconds(quint16 port, const QByteArray& bytes, bool* ok)
{
    const auto start = std::chrono::steady_clock::now();
    camstation::Client client(60000);
    *ok = client.connectTo(QStringLiteral("127.0.0.1"), port) && client.sendRaw(bytes, kPiece) &&
          client.waitForReply();
    client.disconnectFrom();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_InboxUpload100MB(benchmark::State& state)
{
    // The application object has to exist before the inbox thread runs its event loop.
    app();
    // Discards Qt's log messages, so writing them out adds nothing to the measured time.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    // Encoded on the first call, ahead of the loop, so building the 100 MB is not measured.
    const QByteArray& bytes = uploadBytes();
    QTemporaryDir dir;
    const QString cache = dir.path() + "/cache";
    InboxThread inbox(cache);
    double inboxTotal = 0, plainTotal = 0;
    for (auto _ : state) {
        bool ok = false;
        double plain = 0;
        {
            // The block ends the receiver, and so joins its thread, before the inbox upload
            // starts. The two copies never compete for the disk or the processor, and the join
            // itself lies outside the measured time.
            PlainCopyReceiver reference(dir.path() + "/plain.bin", bytes.size());
            plain = pushSeconds(reference.port(), bytes, &ok);
        }
        if (!ok) {
            state.SkipWithError("plain copy failed");
            break;
        }
        const double seconds = pushSeconds(inbox.port(), bytes, &ok);
        if (!ok) {
            state.SkipWithError("inbox upload failed");
            break;
        }
        state.SetIterationTime(seconds);
        inboxTotal += seconds;
        plainTotal += plain;
        // Clears what both copies wrote, so 200 MB per iteration does not pile up in the temporary
        // folder.
        QDir(cache).removeRecursively();
        QFile::remove(dir.path() + "/plain.bin");
    }
    // Counts the encoded upload, whose size is that of the bytes sent and not just kContentSize.
    state.SetBytesProcessed(state.iterations() * qint64(bytes.size()));
    state.counters["plain_copy_ms"] = benchmark::Counter(plainTotal * 1000, benchmark::Counter::kAvgIterations);
    state.counters["ratio_vs_plain_copy"] = plainTotal > 0 ? inboxTotal / plainTotal : 0;
}
BENCHMARK(BM_InboxUpload100MB)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
