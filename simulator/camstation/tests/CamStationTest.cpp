/*
 * Checks the client's framing byte by byte, then runs the built ZyCamStation program as a separate
 * process against an NCFileServer living in the test. Each fixture test starts with its own
 * temporary folder and server, calls run(), and compares the exit code, the printed text or the
 * stored files. Two tests first let another socket occupy the inbox under a shortened time-out, so
 * their results depend on how the waits of station and inbox compare.
 */
#include "CamStationClient.h"
#include "InboxTestUtil.h"
#include "InboxTiming.h"
#include "NCFileServer.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QLoggingCategory>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <gtest/gtest.h>

namespace {

TEST(CamStation, EncodesTheUploadFraming)
{
    // total 37 = 16 header + 16 name field + 5 content; name field = length 12, then UTF-16BE.
    EXPECT_EQ(camstation::encodeUpload("j/a.NC", "G0X1\n").toHex(),
              QByteArray("0000000000000025"
                         "0000000000000010"
                         "0000000c006a002f0061002e004e0043"
                         "473058310a"));
    // Length 4, then the characters "200" and their terminating zero.
    EXPECT_EQ(camstation::expectedReply().toHex(), QByteArray("0000000432303000"));
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    // A failed assertion leaves only this helper; the calling test carries on.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// The marker text stands in for a file that cannot be opened, so a comparison with real content
// fails visibly instead of matching an empty file.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

class CamStationProgram : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QLoggingCategory::setFilterRules(QStringLiteral("zy.inbox.debug=false"));
        cache_ = dir_.path() + "/cache";
        // Port 0 fixes no number in advance; run() asks the server for the port it actually got.
        server_ = std::make_unique<Zy3d::net::NCFileServer>(cache_, 0);
        QObject::connect(server_.get(), &Zy3d::net::NCFileServer::received,
                         [this](const QString& n) { received_ << n; });
        ASSERT_TRUE(server_->start());
    }
    // The time-out is set through a free function rather than on the server object, so a shortened
    // value would carry over into later tests if it were not reset here.
    void TearDown() override { Zy3d::net::timing::setUploadIdleTimeoutMs(0); }
    // Runs the program while the inbox is served here; returns its exit code.
    int run(const QStringList& args)
    {
        QProcess process;
        QString bin = qEnvironmentVariable("ZY_BIN_DIR");
        if (bin.isEmpty())
            bin = QCoreApplication::applicationDirPath() + "/../bin";
        process.start(bin + "/ZyCamStation",
                      QStringList{"--port", QString::number(server_->serverPort())} + args);
        // The server shares this thread, so the wait has to keep events flowing; blocking on the
        // process from the start would leave its uploads unanswered. A program still running after
        // 20 s is killed.
        if (!inboxtest::waitUntil([&] { return process.state() == QProcess::NotRunning; }, 20000))
            process.kill();
        process.waitForFinished();
        out_ = process.readAllStandardOutput();
        err_ = process.readAllStandardError();
        // A crash or kill gives -1, which cannot be confused with the program's own codes 0, 1 and
        // 2.
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    const QString samples_ = QStringLiteral(ZY_SOURCE_DIR "/resources/Samples/");
    QTemporaryDir dir_;
    QString cache_;
    std::unique_ptr<Zy3d::net::NCFileServer> server_;
    QStringList received_;
    QByteArray out_, err_;
};

TEST_F(CamStationProgram, PushesAJobAndChecksEveryReply)
{
    // 5000 lines of 14 bytes plus "M30" and its newline make 70004 bytes. With 48 bytes of
    // framing, pieces of 777 bytes split the upload into 91 writes, the last of 122 bytes, so the
    // server must reassemble it.
    const QByteArray program = QByteArray("G1 X1 Y2 F300\n").repeated(5000) + "M30\n";
    writeFile(dir_.path() + "/crown.NC", program);
    writeFile(dir_.path() + "/crown.ncd", "companion");
    EXPECT_EQ(run({"--piece", "777", dir_.path() + "/crown.NC", dir_.path() + "/crown.ncd"}), 0) << err_.constData();
    EXPECT_EQ(out_, QByteArray("crown/crown.NC: 200\ncrown/crown.ncd: 200\n"));
    EXPECT_EQ(readFile(cache_ + "/crown/crown.NC"), program);
    EXPECT_EQ(readFile(cache_ + "/crown/crown.ncd"), QByteArray("companion"));
    ASSERT_TRUE(inboxtest::waitUntil([this] { return !received_.isEmpty(); }));
    // Both files are stored, but only the .NC file is expected to be announced.
    EXPECT_EQ(received_, QStringList{"crown/crown.NC"});
}

// A silent peer holds the inbox for its time-out. The station's wait, derived from that time-out,
// outlasts it; the 10 s it once waited at a 60 s time-out gave up and left half a job behind.
TEST_F(CamStationProgram, PushesTheSamplesPastAPeerHoldingTheInbox)
{
    const int timeoutMs = 1000;
    Zy3d::net::timing::setUploadIdleTimeoutMs(timeoutMs);
    struct Case
    {
        const char* job;
        int waitMs;
        int code;
        QByteArray out, err;
        QStringList stored;
    };
    // The first case waits 1000 / 6 = 166 ms and gives up while the holder still has the slot. Its
    // first file was already sent and is stored later, while the second never leaves the station.
    // The second case waits 1500 ms and completes the job.
    const Case cases[] = {
        {"early", timeoutMs / 6, 1, "", "early/Crown.NC: no reply\n", {"Crown.NC"}},
        {"crown", camstation::waitOutlastingMs(timeoutMs), 0, "crown/Crown.NC: 200\ncrown/Crown.ncd: 200\n", "",
         {"Crown.NC", "Crown.ncd"}},
    };
    for (const Case& c : cases) {
        // Connected before the program starts, so that it gets the slot first; it never sends a
        // byte.
        QTcpSocket holder;
        holder.connectToHost(QStringLiteral("127.0.0.1"), server_->serverPort());
        ASSERT_TRUE(inboxtest::waitUntil([&] { return holder.state() == QAbstractSocket::ConnectedState; }));
        const int code = run({"--timeout", QString::number(c.waitMs), "--job", c.job, samples_ + "Crown.NC",
                              samples_ + "Crown.ncd"});
        EXPECT_EQ(code, c.code) << c.job;
        EXPECT_EQ(out_, c.out) << c.job;
        EXPECT_EQ(err_, c.err) << c.job;
        EXPECT_TRUE(inboxtest::waitUntil([&] { return holder.state() == QAbstractSocket::UnconnectedState; }));
        const QString job = cache_ + "/" + c.job;
        EXPECT_TRUE(inboxtest::waitUntil([&] { return inboxtest::tree(job) == c.stored; })) << c.job;
        // Repeats the check after the wait so that a failure prints the actual tree.
        EXPECT_EQ(inboxtest::tree(job), c.stored) << c.job;
    }
    EXPECT_EQ(readFile(cache_ + "/crown/Crown.NC"), readFile(samples_ + "Crown.NC"));
    EXPECT_EQ(readFile(cache_ + "/crown/Crown.ncd"), readFile(samples_ + "Crown.ncd"));
    ASSERT_TRUE(inboxtest::waitUntil([this] { return received_.contains("crown/Crown.NC"); }));
}

// The longest an inbox holds a peer that completes nothing: idle nearly the time-out, then a byte
// now and then. The station waits that out too, by default and at a shortened time-out.
TEST_F(CamStationProgram, PushesPastAPeerThatDripsAfterIdlingNearlyTheTimeOut)
{
    EXPECT_EQ(camstation::kDefaultTimeoutMs, 90000);
    EXPECT_EQ(camstation::kDefaultTimeoutMs,
              camstation::waitOutlastingMs(Zy3d::net::timing::kDefaultUploadIdleTimeoutMs));
    const int timeoutMs = 1000;
    Zy3d::net::timing::setUploadIdleTimeoutMs(timeoutMs);
    QTcpSocket holder;
    holder.connectToHost(QStringLiteral("127.0.0.1"), server_->serverPort());
    ASSERT_TRUE(inboxtest::waitUntil([&] { return holder.state() == QAbstractSocket::ConnectedState; }));
    // The framed upload is 16 + 22 + 1000 = 1038 bytes. At one byte every 100 ms it would need
    // over 100 s, so the holder cannot complete it during the test.
    const QByteArray bytes = camstation::encodeUpload("hold/x.NC", QByteArray(1000, 'G'));
    int sent = 0;
    QTimer drip;
    drip.setInterval(timeoutMs / 10);
    QObject::connect(&drip, &QTimer::timeout, [&] {
        if (holder.state() == QAbstractSocket::ConnectedState)
            holder.write(bytes.mid(sent++, 1));
    });
    // The timer starts after 800 ms and first fires 100 ms later, so the first byte comes at about
    // 900 ms, just inside the 1000 ms time-out.
    QTimer::singleShot(timeoutMs * 8 / 10, &drip, [&drip] { drip.start(); });
    const int code = run({"--timeout", QString::number(camstation::waitOutlastingMs(timeoutMs)), "--job", "crown",
                          samples_ + "Crown.NC", samples_ + "Crown.ncd"});
    EXPECT_EQ(code, 0) << err_.constData();
    EXPECT_EQ(out_, QByteArray("crown/Crown.NC: 200\ncrown/Crown.ncd: 200\n"));
    // Shows that the holder really dripped and was not dropped while still idle.
    EXPECT_GT(sent, 0);
    EXPECT_EQ(holder.state(), QAbstractSocket::UnconnectedState);
    // The exact list also proves that the holder's unfinished upload left no "hold" folder.
    EXPECT_EQ(inboxtest::tree(cache_), QStringList({"crown", "crown/Crown.NC", "crown/Crown.ncd"}));
}

TEST_F(CamStationProgram, ReportsARefusedUpload)
{
    writeFile(dir_.path() + "/x.NC", "M30");
    // The name climbs out of the cache folder; the server answers by closing the connection, which
    // the station reports as a failed upload with code 1.
    EXPECT_EQ(run({"--name", "../x.NC", dir_.path() + "/x.NC"}), 1);
    EXPECT_TRUE(err_.contains("connection closed without a reply")) << err_.constData();
    EXPECT_EQ(inboxtest::tree(dir_.path()), QStringList{"x.NC"});
}

TEST_F(CamStationProgram, RefusesBadArguments)
{
    EXPECT_EQ(run({}), 2);
    EXPECT_EQ(run({"--piece", "0", "a.NC"}), 2);
    // A missing file is not an argument error: it is noticed only when opened, after the
    // connection is made, hence 1 rather than 2.
    EXPECT_EQ(run({dir_.path() + "/missing.NC"}), 1);
}

}  // namespace
