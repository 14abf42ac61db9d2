/*
 * Drives the inbox server over real loopback connections and compares replies, signals and the
 * folder tree on disk with what each upload should leave. Server and client sockets mostly share
 * the test's thread, so nothing moves unless a helper spins the event loop. The fixture gives each
 * test a fresh root folder with the cache folder inside it, which lets a test see changes beside
 * the cache as well as in it. Signals are collected in two lists: programs paired with their
 * companion, and failed uploads. Tests of time-outs shorten a setting that TearDown puts back.
 */
#include "CamStationClient.h"
#include "InboxTestUtil.h"
#include "InboxSettings.h"
#include "InboxTiming.h"
#include "NCFileServer.h"
#include "UploadStore.h"
#include "zytest/FolderEvents.h"
#include "fileServer.h"

#include <QtCore/QDataStream>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QLoggingCategory>
#include <QtCore/QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

using Zy3d::net::NCFileServer;
using inboxtest::RawClient;
using inboxtest::tree;
using inboxtest::waitUntil;

namespace {

// The eight bytes that acknowledge one stored upload. Tests that wait for 8 or 16 bytes wait for
// one or two of these.
const QByteArray kReply = QByteArray::fromHex("0000000432303000");

// A file that cannot be opened reads as a marker text, so that a missing file is not taken for an
// empty one.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// ASSERT_TRUE needs a function that returns void, and on failure it leaves only this helper: the
// calling test goes on. The file is closed when f goes out of scope, so the bytes can be read back
// after the return.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

class InboxServer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QLoggingCategory::setFilterRules(QStringLiteral("zy.inbox.debug=false"));
        ASSERT_TRUE(root_.isValid());
        // The cache is a subfolder, not the root itself. A tree of the root that holds just
        // "cache" therefore proves two things: the cache folder survived, and nothing was written
        // inside or beside it.
        cache_ = root_.path() + "/cache";
        ASSERT_TRUE(QDir().mkpath(cache_));
        makeServer();
    }
    void TearDown() override
    {
        // The server has to go before the fixture's members do. Members are destroyed in reverse
        // order, so received_ and failed_ would die before server_, and a server destroyed in the
        // middle of an upload still emits failed, whose handler appends to failed_.
        server_.reset();
        // The time-out is not part of the server object and would carry over into the next test.
        Zy3d::net::timing::setUploadIdleTimeoutMs(0);
    }
    // Builds a server on a free port and connects the signals before it starts, so none is missed.
    // The two lists have different sources: received comes from the NCFileServer, which reports a
    // program once its companion is there too, while failed comes from the receiver inside it,
    // once per failed upload. Tests may call this again after resetting server_; port_ then holds
    // the new port.
    void makeServer()
    {
        server_ = std::make_unique<NCFileServer>(cache_, 0);
        QObject::connect(server_.get(), &NCFileServer::received, [this](const QString& n) { received_ << n; });
        QObject::connect(server_->receiver(), &Zy3d::net::fileServer::failed,
                         [this](const QString& n) { failed_ << n; });
        ASSERT_TRUE(server_->start());
        port_ = server_->serverPort();
        ASSERT_NE(port_, 0);
    }
    // One upload on the client's connection, answered with the reply.
    void upload(RawClient& client, const QString& name, const QByteArray& content, int piece = 0)
    {
        // Replies pile up in client.got over the whole connection, so the check looks only at what
        // this upload adds. For the second upload before is 8: the wait is for 16 bytes, and bytes
        // 8 to 15 must equal the reply.
        const int before = client.got.size();
        client.send(camstation::encodeUpload(name, content), piece);
        ASSERT_TRUE(client.waitForBytes(before + kReply.size())) << name.toStdString();
        EXPECT_EQ(client.got.mid(before), kReply) << name.toStdString();
    }
    // A whole upload that is not acknowledged and ends as failed.
    void expectFailedWithoutReply(const QString& name)
    {
        RawClient client;
        ASSERT_TRUE(client.connectTo(port_));
        client.send(camstation::encodeUpload(name, "M30"));
        // The close is awaited first, because only then is it certain that no reply can still
        // arrive.
        ASSERT_TRUE(client.waitForClose());
        EXPECT_TRUE(client.got.isEmpty());
        EXPECT_EQ(failed_, QStringList{name});
        EXPECT_TRUE(received_.isEmpty());
    }
    QString cached(const QString& rel) const { return cache_ + "/" + rel; }
    void queueBehind(RawClient& first, RawClient& second, const QString& name);

    QTemporaryDir root_;
    QString cache_;
    std::unique_ptr<NCFileServer> server_;
    quint16 port_ = 0;
    QStringList received_;
    QStringList failed_;
};

TEST_F(InboxServer, OneUploadInOnePacketIsStoredAndAcknowledged)
{
    RawClient client;
    ASSERT_TRUE(client.connectTo(port_));
    client.send(camstation::encodeUpload("job1\\part.NC", "G0 X1\nM30\n"));
    // After the reply has arrived the loop spins a little longer and reads once more, so that
    // surplus bytes after the eighth would be noticed.
    ASSERT_TRUE(client.waitForBytes(8));
    inboxtest::spin(20);
    EXPECT_EQ(client.got + client.socket.readAll(), kReply);
    // The backslash in the sent name has become the separator between folder and file.
    EXPECT_EQ(tree(cache_), QStringList({"job1", "job1/part.NC"}));
    EXPECT_EQ(readFile(cached("job1/part.NC")), QByteArray("G0 X1\nM30\n"));
    EXPECT_TRUE(received_.isEmpty());  // the companion has not come yet
}

TEST_F(InboxServer, UploadsInPiecesSeveralPerConnection)
{
    const QByteArray program = QByteArray("G0 X1 Y2\n").repeated(500) + "M30\n";
    // The piece sizes cut the stream at different places, inside the size fields, the name and the
    // content. Even at 4096 the program's 4504 bytes need more than one write. With single bytes
    // only 40 bytes of the program are sent, since each piece costs a round of the event loop.
    for (int piece : {1, 3, 7, 16, 4096}) {
        received_.clear();
        RawClient client;
        ASSERT_TRUE(client.connectTo(port_));
        const QString job = QStringLiteral("job%1").arg(piece);
        upload(client, job + "/part.NC", piece == 1 ? program.left(40) : program, piece);
        upload(client, job + "/part.ncd", "companion", piece);
        upload(client, job + "/empty.txt", QByteArray(), piece);
        EXPECT_EQ(readFile(cached(job + "/part.NC")), piece == 1 ? program.left(40) : program) << piece;
        EXPECT_EQ(readFile(cached(job + "/part.ncd")), QByteArray("companion")) << piece;
        EXPECT_EQ(readFile(cached(job + "/empty.txt")), QByteArray()) << piece;
        // The companion completes the pair and the text file after it adds nothing, so each pass
        // reports exactly one program.
        EXPECT_EQ(received_, QStringList{job + "/part.NC"}) << piece;
    }
    // No temporary file is left behind by the uploads of any pass.
    EXPECT_EQ(tree(cache_).filter(".rec"), QStringList());
}

TEST_F(InboxServer, BytesBeyondOneFileBelongToTheNext)
{
    RawClient client;
    ASSERT_TRUE(client.connectTo(port_));
    // Both uploads go out in one write, so the server may read the end of the first together with
    // the start of the second. It must keep the rest for the next file: dropping it would lose the
    // companion, storing it would lengthen the program.
    client.send(camstation::encodeUpload("job1/part.NC", "AAAA") + camstation::encodeUpload("job1/part.ncd", "BB"));
    ASSERT_TRUE(client.waitForBytes(16));
    EXPECT_EQ(client.got, kReply + kReply);
    EXPECT_EQ(readFile(cached("job1/part.NC")), QByteArray("AAAA"));
    EXPECT_EQ(readFile(cached("job1/part.ncd")), QByteArray("BB"));
    EXPECT_EQ(received_, QStringList{"job1/part.NC"});
}

TEST_F(InboxServer, PairsProgramAndCompanionByArrival)
{
    struct Case
    {
        QStringList sent;
        QStringList reported;
    };
    // Pairing goes by order of arrival and ignores the case of the suffix. In the fourth case
    // job1/a.NC is waiting when job2/b.NC arrives and takes its place, so the companion reports
    // only b.NC. In the fifth a text file is no companion, and nothing is reported. The last shows
    // that a reported pair is used up: the next two files form a pair of their own, with the
    // companion first.
    const Case cases[] = {
        {{"job1/part.NC", "job1/part.ncd"}, {"job1/part.NC"}},
        {{"job1/part.ncd", "job1/part.NC"}, {"job1/part.NC"}},
        {{"job1/a.nc", "job1/a.NCD"}, {"job1/a.nc"}},
        {{"job1/a.NC", "job2/b.NC", "job2/b.ncd"}, {"job2/b.NC"}},
        {{"job1/a.txt", "job1/a.NC"}, {}},
        {{"job1/a.NC", "job1/a.ncd", "job2/b.ncd", "job2/b.NC"}, {"job1/a.NC", "job2/b.NC"}},
    };
    for (const Case& c : cases) {
        // A new server for each case, because a program left waiting, as in the fifth case, would
        // otherwise pair with a companion of the next one.
        server_.reset();
        received_.clear();
        makeServer();
        RawClient client;
        ASSERT_TRUE(client.connectTo(port_));
        for (const QString& name : c.sent)
            upload(client, name, name.toUtf8());
        EXPECT_EQ(received_, c.reported) << c.sent.join(',').toStdString();
        // Each file was sent with its own name as content, so files stored under each other's
        // names would show up here.
        for (const QString& name : c.sent)
            EXPECT_EQ(readFile(cached(name)), name.toUtf8()) << name.toStdString();
    }
}

TEST_F(InboxServer, ReplacesAnExistingFile)
{
    ASSERT_TRUE(QDir().mkpath(cached("job1")));
    // The old content is longer than the new on purpose: writing over it in place without
    // shortening the file would leave its tail behind.
    writeFile(cached("job1/part.NC"), "old content that is longer");
    RawClient client;
    ASSERT_TRUE(client.connectTo(port_));
    upload(client, "job1/part.NC", "new");
    EXPECT_EQ(readFile(cached("job1/part.NC")), QByteArray("new"));
    EXPECT_EQ(tree(cache_), QStringList({"job1", "job1/part.NC"}));
}

TEST_F(InboxServer, DisconnectMidUploadRemovesTheJobFolder)
{
    {
        RawClient client;
        ASSERT_TRUE(client.connectTo(port_));
        upload(client, "job1/a.ncd", "companion");
        // From here to the end of the block this array hides the fixture's upload() method, so the
        // companion has to be sent above it.
        const QByteArray upload = camstation::encodeUpload("job1/a.NC", QByteArray(1000, 'G'));
        client.send(upload.left(upload.size() - 10));
        // Waits for the temporary file, so that the disconnect hits an upload already being
        // written and not one still in the socket.
        ASSERT_TRUE(waitUntil([this] { return QFileInfo::exists(cached("job1/a.NC.rec")); }));
        client.socket.disconnectFromHost();
        ASSERT_TRUE(waitUntil([this] { return !failed_.isEmpty(); }));
    }
    EXPECT_EQ(failed_, QStringList{"job1/a.NC"});
    EXPECT_TRUE(received_.isEmpty());
    // The companion had been acknowledged, yet it goes as well: the same connection wrote it into
    // the job folder that the failed upload takes down.
    EXPECT_EQ(tree(root_.path()), QStringList{"cache"});

    // The companion seen before still counts: the next complete program is reported at once.
    RawClient next;
    ASSERT_TRUE(next.connectTo(port_));
    upload(next, "job2/b.NC", "M30");
    EXPECT_EQ(received_, QStringList{"job2/b.NC"});
}

TEST_F(InboxServer, DisconnectBeforeTheNameIsSilent)
{
    RawClient client;
    ASSERT_TRUE(client.connectTo(port_));
    // 19 bytes are the two 8-byte size fields and 3 bytes of the name field. The server does not
    // know the name yet, so it has nothing to report as failed and no folder to remove.
    client.send(camstation::encodeUpload("job1/a.NC", "M30").left(19));
    client.socket.disconnectFromHost();
    inboxtest::spin(50);
    EXPECT_TRUE(failed_.isEmpty());
    EXPECT_EQ(tree(root_.path()), QStringList{"cache"});
    // and the server serves the next client
    RawClient next;
    ASSERT_TRUE(next.connectTo(port_));
    upload(next, "job1/a.NC", "M30");
}

TEST_F(InboxServer, SilentClientIsDroppedAfterTheTimeOut)
{
    // Set before the client connects, so that the whole connection is measured against the short
    // time-out.
    Zy3d::net::timing::setUploadIdleTimeoutMs(50);
    RawClient client;
    ASSERT_TRUE(client.connectTo(port_));
    const QByteArray upload = camstation::encodeUpload("job1/a.NC", "G0 X1\nM30\n");
    // Three content bytes are held back: the upload has a name and has begun, so dropping the
    // client must report it and remove what was stored.
    client.send(upload.left(upload.size() - 3));
    ASSERT_TRUE(client.waitForClose());
    EXPECT_TRUE(client.got.isEmpty());
    EXPECT_EQ(failed_, QStringList{"job1/a.NC"});
    EXPECT_EQ(tree(root_.path()), QStringList{"cache"});
}

TEST_F(InboxServer, AClientThatSendsNothingIsDroppedAndTheNextOneServed)
{
    Zy3d::net::timing::setUploadIdleTimeoutMs(100);
    RawClient silent, next;
    ASSERT_TRUE(silent.connectTo(port_));
    // Gives the server time to take the silent client first, so that it holds the only slot when
    // the next one connects.
    inboxtest::spin(20);
    ASSERT_TRUE(next.connectTo(port_));
    // The wait inside upload() spans the silent client's 100 ms time-out; the reply can come only
    // after that client has been dropped. Nothing is reported as failed, since the silent one had
    // not begun an upload.
    upload(next, "job1/a.NC", "M30");
    EXPECT_EQ(silent.socket.state(), QAbstractSocket::UnconnectedState);
    EXPECT_TRUE(silent.got.isEmpty());
    EXPECT_TRUE(failed_.isEmpty());
}

TEST_F(InboxServer, AClientThatStaysAfterAJobIsDroppedAndTheJobStays)
{
    Zy3d::net::timing::setUploadIdleTimeoutMs(100);
    RawClient client;
    ASSERT_TRUE(client.connectTo(port_));
    upload(client, "job1/a.NC", "M30");
    upload(client, "job1/a.ncd", "x");
    // The time-out also applies between uploads. With none in progress the drop is no failure, and
    // the finished pair is neither removed nor reported a second time.
    ASSERT_TRUE(client.waitForClose());
    EXPECT_EQ(client.got, kReply + kReply);
    EXPECT_TRUE(failed_.isEmpty());
    EXPECT_EQ(received_, QStringList{"job1/a.NC"});
    EXPECT_EQ(tree(cache_), QStringList({"job1", "job1/a.NC", "job1/a.ncd"}));
}

// A byte now and then keeps the connection from falling silent; the upload is dropped by its rate.
TEST_F(InboxServer, AnUploadDrippingBelowTheRateFloorIsDroppedAndLogsLittle)
{
    Zy3d::net::timing::setUploadIdleTimeoutMs(200);
    inboxtest::LogCapture log;
    RawClient client;
    ASSERT_TRUE(client.connectTo(port_));
    const QByteArray bytes = camstation::encodeUpload("job1/a.NC", QByteArray(400, 'G'));
    // The length of everything before the content, so bytes.left(content) is the header with the
    // name, and the loop drips pure content after it.
    const int content = bytes.size() - 400;
    client.send(bytes.left(content));
    int sent = content;
    // One byte about every 10 ms stays far inside the 200 ms time-out, so silence cannot end this
    // connection. The 400 bytes would take at least 4 seconds, and the loop ends early when the
    // server closes.
    while (sent < bytes.size() && client.socket.state() == QAbstractSocket::ConnectedState) {
        client.send(bytes.mid(sent++, 1));
        inboxtest::spin(10);
    }
    ASSERT_TRUE(client.waitForClose());
    EXPECT_LT(sent, bytes.size());
    EXPECT_TRUE(client.got.isEmpty());
    EXPECT_EQ(failed_, QStringList{"job1/a.NC"});
    EXPECT_EQ(tree(root_.path()), QStringList{"cache"});
    // Every dripped byte was a read of its own; the log takes a line per tenth of the file.
    int logged = 0;
    for (const QString& line : log.taken())
        logged += line.size() + 1;
    EXPECT_LE(log.taken().size(), 12) << log.taken().join('\n').toStdString();
    EXPECT_LT(logged, 1000);
}

// Time idle before an upload counts against the rate floor: a peer that waits nearly the time-out
// and then drips is dropped one check after the time-out at the latest, not a window after its
// first byte. One that sends a small whole file instead is served and kept.
TEST_F(InboxServer, IdlingNearlyTheTimeOutThenDrippingIsDroppedWithinTheTimeOutAndACheck)
{
    const int timeoutMs = 800;
    Zy3d::net::timing::setUploadIdleTimeoutMs(timeoutMs);
    RawClient client;
    ASSERT_TRUE(client.connectTo(port_));
    // Started right after the connection is made, so held covers the idle time too and can be
    // compared with the server's own measure.
    QElapsedTimer held;
    held.start();
    // 640 ms of the 800: long enough to use up most of the window, short enough not to be dropped
    // for silence.
    inboxtest::spin(timeoutMs * 8 / 10);
    const QByteArray bytes = camstation::encodeUpload("job1/a.NC", QByteArray(400, 'G'));
    int sent = bytes.size() - 400;
    client.send(bytes.left(sent));
    while (sent < bytes.size() && client.socket.state() == QAbstractSocket::ConnectedState) {
        inboxtest::spin(timeoutMs / 10);
        client.send(bytes.mid(sent++, 1));
    }
    ASSERT_TRUE(client.waitForClose());
    // One check is a quarter of the time-out; the rest is room for a loaded machine.
    EXPECT_LT(held.elapsed(), timeoutMs * 3 / 2);
    // At least one content byte went out, which shows that the connection outlived the idle phase
    // and was ended during the dripping.
    EXPECT_GT(sent, bytes.size() - 400);
    EXPECT_TRUE(client.got.isEmpty());
    EXPECT_EQ(failed_, QStringList{"job1/a.NC"});
    EXPECT_EQ(tree(root_.path()), QStringList{"cache"});
}

TEST_F(InboxServer, IdlingNearlyTheTimeOutThenSendingASmallFileIsServed)
{
    const int timeoutMs = 800;
    Zy3d::net::timing::setUploadIdleTimeoutMs(timeoutMs);
    RawClient client;
    ASSERT_TRUE(client.connectTo(port_));
    // About 666 ms of silence, then 300 content bytes at once. The further 400 ms bring the
    // connection to about 1066 ms, past the check at 1000, while the silence since the upload is
    // still only half the time-out. A drop seen here would come from the rate check judging a
    // finished upload.
    inboxtest::spin(timeoutMs * 5 / 6);
    upload(client, "job1/a.ncd", QByteArray(300, 'x'));
    inboxtest::spin(timeoutMs / 2);  // past the check that judges the first whole window
    EXPECT_EQ(client.socket.state(), QAbstractSocket::ConnectedState);
    EXPECT_EQ(client.got, kReply);
    EXPECT_TRUE(failed_.isEmpty());
    EXPECT_EQ(readFile(cached("job1/a.ncd")), QByteArray(300, 'x'));
}

// The capture turns the inbox's debug lines on for its life and leaves the rules as it found them.
TEST(InboxLogCapture, TakesTheInboxLinesAndLeavesTheLoggingRulesItFound)
{
    // Both levels are switched off first, so that the debug line below can be captured only if
    // LogCapture turns it on, and so that the checks after the block can tell whether these rules
    // came back.
    QLoggingCategory::setFilterRules(QStringLiteral("zy.inbox.debug=false\nzy.inbox.warning=false"));
    {
        // The block ends the capture's life before the rules are checked, because its destructor
        // puts the earlier filter back. The line logged outside the inbox's category must not be
        // among those taken.
        inboxtest::LogCapture log;
        qCDebug(lcInbox, "inbox line");
        qDebug("other line");
        EXPECT_EQ(log.taken(), QStringList{"inbox line"});
    }
    EXPECT_FALSE(lcInbox().isDebugEnabled());
    EXPECT_FALSE(lcInbox().isWarningEnabled());
    // An empty rule set takes back the rules of this test, which would otherwise stay for the
    // tests after it.
    QLoggingCategory::setFilterRules(QString());
}

TEST_F(InboxServer, ProgressIsLoggedByTenthsOfTheFile)
{
    inboxtest::LogCapture log;
    RawClient client;
    ASSERT_TRUE(client.connectTo(port_));
    // A tenth is 30 bytes and a piece 7, so the content takes more than 40 reads while ten lines
    // are expected: one when a tenth is passed, and none for the reads in between.
    upload(client, "job1/a.NC", QByteArray(300, 'G'), 7);
    EXPECT_EQ(log.starting("fileServer::readProgress"),
              QStringList({"fileServer::readProgress \"job1/a.NC\" 10 %", "fileServer::readProgress \"job1/a.NC\" 20 %",
                           "fileServer::readProgress \"job1/a.NC\" 30 %", "fileServer::readProgress \"job1/a.NC\" 40 %",
                           "fileServer::readProgress \"job1/a.NC\" 50 %", "fileServer::readProgress \"job1/a.NC\" 60 %",
                           "fileServer::readProgress \"job1/a.NC\" 70 %", "fileServer::readProgress \"job1/a.NC\" 80 %",
                           "fileServer::readProgress \"job1/a.NC\" 90 %",
                           "fileServer::readProgress \"job1/a.NC\" 100 %"}));
}

TEST_F(InboxServer, UnopenableOutputFileGetsNoReplyAndLeavesNothing)
{
    // A plain file holds the name of the job folder, so the folder cannot be made and the output
    // cannot be opened. The name itself is acceptable, which is why the upload counts as failed,
    // and the file in the way must stay as it was.
    writeFile(cached("job1"), "a file where the job folder would go");
    expectFailedWithoutReply("job1/part.NC");
    EXPECT_EQ(tree(root_.path()), QStringList({"cache", "cache/job1"}));
    EXPECT_EQ(readFile(cached("job1")), QByteArray("a file where the job folder would go"));
}

// A failed upload takes only what its own connection wrote: a job received before stays.
struct FailedBesideAJob
{
    const char* label;
    QString name;
    int contentSent;  // of 100 bytes; the connection then closes
};

// GoogleTest finds this overload through the parameter's type and prints the label in its
// messages, not the bytes of the struct.
void PrintTo(const FailedBesideAJob& c, std::ostream* os)
{
    *os << c.label;
}

class InboxFailedBesideAJob : public InboxServer, public ::testing::WithParamInterface<FailedBesideAJob>
{
};

TEST_P(InboxFailedBesideAJob, LeavesTheJobReceivedBefore)
{
    const FailedBesideAJob& c = GetParam();
    {
        // The inner block closes this connection before the next client connects. The job thus
        // belongs to an earlier connection, which is the case under test: a job written by the
        // failing connection itself would be removed.
        RawClient before;
        ASSERT_TRUE(before.connectTo(port_));
        upload(before, "keepjob/keep.NC", "M30");
        upload(before, "keepjob/keep.ncd", "companion");
    }
    RawClient client;
    ASSERT_TRUE(client.connectTo(port_));
    const QByteArray bytes = camstation::encodeUpload(c.name, QByteArray(100, 'G'));
    // Everything before the content plus contentSent bytes of it: 100 sends the upload whole, 3
    // cuts it off after three content bytes.
    client.send(bytes.left(bytes.size() - 100 + c.contentSent));
    client.socket.disconnectFromHost();
    ASSERT_TRUE(waitUntil([this] { return !failed_.isEmpty(); }));
    EXPECT_EQ(failed_, QStringList{c.name});
    EXPECT_EQ(tree(cache_), QStringList({"keepjob", "keepjob/keep.NC", "keepjob/keep.ncd"}));
    EXPECT_EQ(readFile(cached("keepjob/keep.ncd")), QByteArray("companion"));
}

// In the first row the file name has 252 characters and would fit the usual limit of 255 bytes.
// With the temporary suffix .rec it has 256, so opening the output fails although the name passes.
// Its job folder is the one already there, which must not be removed with the failure.
const FailedBesideAJob kFailedBesideAJob[] = {
    {"NameThatCannotBeOpened", "keepjob/" + QString(252, 'k'), 100},
    {"CutOffAfterThreeBytes", "keepjob/zz.NC", 3},
};

// The label becomes part of the test's name, so labels must differ from each other and hold only
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, InboxFailedBesideAJob, ::testing::ValuesIn(kFailedBesideAJob),
                         [](const ::testing::TestParamInfo<FailedBesideAJob>& info) {
                             return std::string(info.param.label);
                         });

TEST_F(InboxServer, AFileThatWouldEatTheFreeDiskReserveIsRefusedAndWrittenNowhere)
{
    // The free space is a fixed number here, so the result does not depend on the machine's disk,
    // and the first upload does not lower it for the second.
    server_->receiver()->setFreeSpaceSource([](const QString&) { return qint64(10000); });
    server_->receiver()->setDiskLimits(9000, -1);
    inboxtest::LogCapture log;
    RawClient client;
    ASSERT_TRUE(client.connectTo(port_));
    upload(client, "job1/small.NC", QByteArray(1000, 'G'));
    // 10000 - 1000 leaves exactly the reserve of 9000 and was accepted; 10000 - 1001 leaves 8999
    // and is refused. The size is known from the header, so nothing is stored, no failure is
    // reported, and the earlier job of the same connection stays because it lies in another
    // folder.
    client.send(camstation::encodeUpload("job2/big.NC", QByteArray(1001, 'G')));
    ASSERT_TRUE(client.waitForClose());
    EXPECT_EQ(client.got, kReply);
    EXPECT_EQ(tree(cache_), QStringList({"job1", "job1/small.NC"}));
    EXPECT_TRUE(failed_.isEmpty());
    EXPECT_TRUE(log.taken().contains("fileServer: upload \"job2/big.NC\" of 1001 bytes refused: it would leave less "
                                     "than the free-disk reserve of 9000 bytes (10000 bytes free)"))
        << log.taken().join('\n').toStdString();
}

TEST_F(InboxServer, TheInboxTotalRefusesAFileAndTheRestOfItsJobButKeepsEarlierJobs)
{
    server_->receiver()->setDiskLimits(-1, 1000);
    {
        RawClient before;
        ASSERT_TRUE(before.connectTo(port_));
        upload(before, "old/a.NC", QByteArray(600, 'G'));
    }
    inboxtest::LogCapture log;
    RawClient client;
    ASSERT_TRUE(client.connectTo(port_));
    // The replaced file's 600 bytes do not count beside the new 650; added together they would
    // exceed 1000. The total then goes 650, 950 with the program of job2, and would reach 1001
    // with its companion, one byte too many.
    upload(client, "old/a.NC", QByteArray(650, 'H'));  // replaces the file, so it fits
    upload(client, "job2/b.NC", QByteArray(300, 'G'));
    client.send(camstation::encodeUpload("job2/b.ncd", QByteArray(51, 'c')));
    ASSERT_TRUE(client.waitForClose());
    EXPECT_EQ(client.got, kReply + kReply);
    // No half job is left: the program of the refused companion goes; the older job stays.
    EXPECT_EQ(tree(cache_), QStringList({"old", "old/a.NC"}));
    EXPECT_EQ(readFile(cached("old/a.NC")), QByteArray(650, 'H'));
    EXPECT_TRUE(log.taken().contains("fileServer: upload \"job2/b.ncd\" of 51 bytes refused: the inbox would hold "
                                     "more than its total of 1000 bytes (950 bytes held)"))
        << log.taken().join('\n').toStdString();
}

TEST_F(InboxServer, ARefusedPeerIsClosedAtOnceAndLoggedOnceAMinute)
{
    server_->receiver()->setAllowedPeers({"10.1.2.0/24", "192.168.7.7"});
    inboxtest::LogCapture log;
    for (int i = 0; i < 3; ++i) {
        // Closed at once: it may never be seen as connected here.
        RawClient refused;
        refused.socket.connectToHost(QStringLiteral("127.0.0.1"), port_);
        ASSERT_TRUE(refused.waitForClose());
        EXPECT_TRUE(refused.got.isEmpty());
    }
    // Three refusals in quick succession give one line, so a peer that keeps trying cannot fill
    // the log.
    EXPECT_EQ(log.starting("fileServer: connection"),
              QStringList{"fileServer: connection from 127.0.0.1 refused: not an allowed peer"});
    EXPECT_EQ(tree(root_.path()), QStringList{"cache"});

    // The new list applies to the running server from the next connection on, without a restart.
    server_->receiver()->setAllowedPeers({"10.1.2.0/24", "127.0.0.0/8"});
    RawClient allowed;
    ASSERT_TRUE(allowed.connectTo(port_));
    upload(allowed, "job1/a.NC", "M30");
}

TEST(FileServerPeers, AllowedByAddressOrNetworkAndNobodyByAListOfNothingUsable)
{
    QLoggingCategory::setFilterRules(QStringLiteral("zy.inbox.warning=false"));
    QTemporaryDir root;
    // Never started: peerAllowed() depends only on the list, so no socket is needed.
    Zy3d::net::fileServer receiver(root.path(), 0);
    struct Case
    {
        QStringList allowed;
        const char* peer;
        bool admitted;
    };
    // An empty list admits everyone, but a list whose entries are all unusable admits nobody, so a
    // typing mistake does not open the inbox. A prefix of 33 is unusable for a 32-bit address.
    // Spaces around an entry are ignored, and an IPv4 peer shown in its IPv6-mapped form still
    // matches an IPv4 network.
    const Case cases[] = {
        {{}, "203.0.113.9", true},
        {{"192.168.1.0/24"}, "192.168.1.77", true},
        {{"192.168.1.0/24"}, "192.168.2.1", false},
        {{"192.168.1.0/24"}, "::ffff:192.168.1.5", true},
        {{" 192.168.1.20 "}, "192.168.1.20", true},
        {{"192.168.1.20"}, "192.168.1.21", false},
        {{"fd00::/8"}, "fd12::1", true},
        {{"bogus"}, "192.168.1.20", false},
        {{"bogus", "10.0.0.0/8"}, "10.9.9.9", true},
        {{"10.0.0.0/33"}, "10.0.0.1", false},
    };
    for (const Case& c : cases) {
        // Each call replaces the list of the case before, so one receiver can serve all cases.
        receiver.setAllowedPeers(c.allowed);
        EXPECT_EQ(receiver.peerAllowed(QHostAddress(QString::fromLatin1(c.peer))), c.admitted)
            << c.allowed.join(',').toStdString() << " " << c.peer;
    }
    QLoggingCategory::setFilterRules(QString());
}

TEST(FileServerListen, AnAddressThatIsNoneListensNowhereAndSaysWhy)
{
    QLoggingCategory::setFilterRules(QStringLiteral("zy.inbox.debug=false\nzy.inbox.warning=false"));
    QTemporaryDir root;
    Zy3d::net::fileServer receiver(root.path(), 0);
    receiver.setListenAddress("192.168.1.300\n");
    EXPECT_FALSE(receiver.start());
    // The line break in the setting is shown escaped, so the message stays on one line.
    EXPECT_EQ(receiver.listenError(), QString("the listen address \"192.168.1.300\\n\" is not an address"));
    // The same object recovers: a usable address followed by a new start is enough after a start
    // that failed.
    receiver.setListenAddress("127.0.0.1");
    ASSERT_TRUE(receiver.start());
    RawClient client;
    EXPECT_TRUE(client.connectTo(receiver.serverPort()));
    QLoggingCategory::setFilterRules(QString());
}

TEST(InboxSettingsFile, ReadsTheOwnersValuesAndKeepsTheDefaultsForTheRest)
{
    QLoggingCategory::setFilterRules(QStringLiteral("zy.inbox.warning=false"));
    QTemporaryDir root;
    const QString file = root.path() + "/inbox.ini";
    // Writes the text over the same file each time and reads it anew, so no value from an earlier
    // text can remain.
    const auto settingsOf = [&](const QByteArray& text) {
        writeFile(file, text);
        return Zy3d::net::InboxSettings::read(file);
    };
    const qint64 MiB = qint64(1) << 20;

    // A file that does not exist gives the defaults: no listen address, no peer list, 2048 MiB
    // kept free and 10240 MiB in total.
    Zy3d::net::InboxSettings s = Zy3d::net::InboxSettings::read(root.path() + "/missing.ini");
    EXPECT_EQ(s.listenAddress, QString());
    EXPECT_EQ(s.allowedPeers, QStringList());
    EXPECT_EQ(s.freeDiskReserve, 2048 * MiB);
    EXPECT_EQ(s.maxTotal, 10240 * MiB);

    s = settingsOf("[Inbox]\nListenAddress=192.168.1.5\nAllowedPeers=192.168.1.0/24, 10.0.0.7\n"
                   "FreeDiskReserveMiB=500\nMaxTotalMiB=3000\n");
    EXPECT_EQ(s.listenAddress, QString("192.168.1.5"));
    EXPECT_EQ(s.allowedPeers, QStringList({"192.168.1.0/24", "10.0.0.7"}));
    EXPECT_EQ(s.freeDiskReserve, 500 * MiB);
    EXPECT_EQ(s.maxTotal, 3000 * MiB);

    // A negative number and a word both fall back to the default of their own key, while the valid
    // peer list beside them is still taken. One bad value does not discard the rest of the file.
    s = settingsOf("[Inbox]\nAllowedPeers=10.0.0.7\nFreeDiskReserveMiB=-1\nMaxTotalMiB=lots\n");
    EXPECT_EQ(s.allowedPeers, QStringList{"10.0.0.7"});
    EXPECT_EQ(s.freeDiskReserve, 2048 * MiB);
    EXPECT_EQ(s.maxTotal, 10240 * MiB);
    QLoggingCategory::setFilterRules(QString());
}

TEST_F(InboxServer, HostileNamesAreRefusedWithNothingWritten)
{
    ASSERT_TRUE(QDir().mkpath(root_.path() + "/victim"));
    writeFile(root_.path() + "/victim/keep.NC", "keep");
    ASSERT_TRUE(QDir().mkpath(cached("job1")));
    writeFile(cached("job1/keep.NC"), "keep");
    // A link inside the cache that leads out of it: "link/keep.NC" looks like an ordinary folder
    // and file, but writing it would change the file in victim.
    ASSERT_TRUE(QFile::link(root_.path() + "/victim", cached("link")));
    const QStringList before = tree(root_.path());

    const QString names[] = {
        "part.NC", "/part.NC", "job1/", "", "a/b/part.NC", "../part.NC", "..\\victim\\part.NC",
        "../victim/keep.NC", "./part.NC", "job1/..", "job1/.", "..", "/..", "job1/a\x01.NC",
        root_.path() + "/victim/x.NC", "link/keep.NC",
    };
    for (const QString& name : names) {
        // A new client for each name, since a refusal closes the connection. The checks below are
        // EXPECT, so one name that gets through does not hide the results of the others.
        RawClient client;
        ASSERT_TRUE(client.connectTo(port_)) << name.toStdString();
        client.send(camstation::encodeUpload(name, "evil"));
        EXPECT_TRUE(client.waitForClose()) << name.toStdString();
        EXPECT_TRUE(client.got.isEmpty()) << name.toStdString();
    }
    EXPECT_TRUE(failed_.isEmpty());
    EXPECT_TRUE(received_.isEmpty());
    EXPECT_EQ(tree(root_.path()), before);
    // The tree holds only names, so overwritten content has to be looked for separately.
    EXPECT_EQ(readFile(root_.path() + "/victim/keep.NC"), QByteArray("keep"));
    EXPECT_EQ(readFile(cached("job1/keep.NC")), QByteArray("keep"));
}

// Builds the first 16 bytes of an upload, two 64-bit numbers, with values that need not agree with
// what follows, which encodeUpload would not produce.
QByteArray rawHeader(qint64 total, qint64 nameSize)
{
    QByteArray out;
    QDataStream ds(&out, QIODevice::WriteOnly);
    ds << total << nameSize;
    return out;
}

TEST_F(InboxServer, HostileSizesAreRefusedWithNothingWritten)
{
    server_->setMaxFileSize(8);
    // The bytes after the two size fields, which is the name as it travels. The total in the
    // header counts those 16 bytes, the name and the content.
    const QByteArray nameField = camstation::encodeHeader("job1/a.NC", 0).mid(16);
    // In order: a negative total, a name size of zero, a negative one, sizes near the end of the
    // 64-bit range, a total of 10 that is smaller than the 16 bytes already sent, and 9 content
    // bytes against a limit of 8. The fourth sends no name at all, so it must be refused from the
    // size fields alone.
    const QByteArray cases[] = {
        rawHeader(-1, nameField.size()) + nameField,
        rawHeader(16 + nameField.size(), 0) + nameField,
        rawHeader(16 + nameField.size(), -4) + nameField,
        rawHeader(std::numeric_limits<qint64>::max(), qint64(1) << 62),
        rawHeader(10, nameField.size()) + nameField,
        camstation::encodeUpload("job1/a.NC", "123456789"),
    };
    for (const QByteArray& bytes : cases) {
        RawClient client;
        ASSERT_TRUE(client.connectTo(port_));
        client.send(bytes);
        EXPECT_TRUE(client.waitForClose()) << bytes.toHex().toStdString();
        EXPECT_TRUE(client.got.isEmpty());
    }
    EXPECT_TRUE(failed_.isEmpty());
    EXPECT_EQ(tree(root_.path()), QStringList{"cache"});

    RawClient client;
    ASSERT_TRUE(client.connectTo(port_));
    // Exactly 8 bytes are still accepted, so the limit itself is allowed, and the refusals have
    // not harmed the server.
    upload(client, "job1/a.NC", "12345678");
    EXPECT_EQ(readFile(cached("job1/a.NC")), QByteArray("12345678"));
}

// The first client is served; the second connects behind it and sends one whole upload.
void InboxServer::queueBehind(RawClient& first, RawClient& second, const QString& name)
{
    ASSERT_TRUE(first.connectTo(port_));
    upload(first, "job1/a.NC", "first");
    // The second client reaches the connected state although the server is not serving it yet, and
    // its upload can be sent ahead while it waits.
    ASSERT_TRUE(second.connectTo(port_));
    second.send(camstation::encodeUpload(name, "second"));
}

TEST_F(InboxServer, SecondClientWaitsUntilTheFirstLeaves)
{
    RawClient first, second;
    queueBehind(first, second, "job2/b.NC");
    // Time in which a server that read from both clients would have stored the second upload or
    // answered it.
    inboxtest::spin(100);
    EXPECT_TRUE(second.got.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(cached("job2")));

    upload(first, "job1/a.ncd", "x");  // the first is still served meanwhile
    first.socket.disconnectFromHost();
    // Nothing is sent again: the reply is to the bytes that were waiting since before the first
    // client left.
    ASSERT_TRUE(second.waitForBytes(8));
    EXPECT_EQ(second.got, kReply);
    EXPECT_EQ(readFile(cached("job2/b.NC")), QByteArray("second"));
}

TEST_F(InboxServer, ClientThatSentEverythingAndLeftWhileWaitingIsStillStored)
{
    RawClient first, second;
    // The second file is a companion, so that its arrival completes the pair begun by job1/a.NC
    // and gives the test a signal to wait for. The client has left and cannot show a reply.
    queueBehind(first, second, "job2/b.ncd");
    second.socket.disconnectFromHost();
    inboxtest::spin(50);
    first.socket.disconnectFromHost();
    ASSERT_TRUE(waitUntil([this] { return !received_.isEmpty(); }));
    // The program reported is the first client's: pairing looks at neither the folder nor the
    // connection.
    EXPECT_EQ(received_, QStringList{"job1/a.NC"});
    EXPECT_EQ(readFile(cached("job2/b.ncd")), QByteArray("second"));
}

TEST_F(InboxServer, CleanRemovesOnlyADirectChildOfTheCacheFolder)
{
    ASSERT_TRUE(QDir().mkpath(root_.path() + "/victim"));
    writeFile(root_.path() + "/victim/keep.NC", "keep");
    ASSERT_TRUE(QFile::link(root_.path() + "/victim", cached("link")));
    ASSERT_TRUE(QDir().mkpath(cached("job1")));
    writeFile(cached("job1/a.NC"), "a");
    writeFile(cached("job1/.hidden.rec"), "h");
    const QStringList before = tree(root_.path());

    // Names that lead out of the cache, mean the cache itself, or are empty must remove nothing.
    // "link" is a direct child, but as a link to another folder it must stay too, and so must what
    // it leads to.
    for (const QString& folder : {QString(".."), QString("."), QString(), QString("../victim"), QString("link"),
                                  root_.path() + "/victim", QString("job1/..")})
        server_->cleanRecvCacheDir(folder);
    EXPECT_EQ(tree(root_.path()), before);

    // Removes the link alone and not the folder behind it, which leaves job1 as the only thing in
    // the cache.
    QFile::remove(cached("link"));
    server_->cleanRecvCacheDir("job1");
    // The hidden file had to go as well, since a folder that still holds one cannot be removed.
    EXPECT_EQ(tree(root_.path()), QStringList({"cache", "victim", "victim/keep.NC"}));
}

TEST_F(InboxServer, DestroyingMidUploadReportsAndCleans)
{
    RawClient client;
    ASSERT_TRUE(client.connectTo(port_));
    const QByteArray upload = camstation::encodeUpload("job1/a.NC", QByteArray(100, 'x'));
    // All but the last byte, so the upload cannot be complete when the server is destroyed.
    client.send(upload.left(upload.size() - 1));
    ASSERT_TRUE(waitUntil([this] { return QFileInfo::exists(cached("job1/a.NC.rec")); }));
    // The destructor itself reports the failure and removes the files; no event loop runs between
    // this line and the checks.
    server_.reset();
    EXPECT_EQ(failed_, QStringList{"job1/a.NC"});
    EXPECT_EQ(tree(root_.path()), QStringList{"cache"});
}

TEST_F(InboxServer, StopStopsAndStartListensOnTheSamePort)
{
    RawClient client;
    ASSERT_TRUE(client.connectTo(port_));
    upload(client, "job1/a.NC", "M30");
    server_->stop();
    ASSERT_TRUE(client.waitForClose());
    EXPECT_FALSE(server_->receiver()->isListening());
    ASSERT_TRUE(server_->start());
    // The server was built with port 0, and the port picked at the first start must be kept, or
    // clients would have to be told a new one.
    EXPECT_EQ(server_->serverPort(), port_);
    RawClient again;
    ASSERT_TRUE(again.connectTo(port_));
    upload(again, "job1/a.ncd", "x");
    // The program came before the stop and its companion after it, so the pairing state outlives a
    // stop and a new start.
    EXPECT_EQ(received_, QStringList{"job1/a.NC"});
}

TEST_F(InboxServer, ClientLibraryPushesAJobFromAnotherThread)
{
    const QByteArray program = QByteArray("G1 X1 Y1 F100\n").repeated(20000);
    bool ok = false;
    QString error;
    // A local copy, so the worker thread does not read a member of the fixture.
    const quint16 port = port_;
    // The client runs in a worker because this thread has to keep the event loop going for the
    // server. runBeside waits for the thread to end, so ok and error can be read afterwards
    // without a lock. The program is 14 × 20000 = 280000 bytes, far more than one read.
    inboxtest::runBeside([&] {
        camstation::Client client;
        ok = client.connectTo("127.0.0.1", port) && client.upload("job9/p.NC", program, 1000) &&
             client.upload("job9/p.ncd", "c", 1);
        error = client.errorString();
        client.disconnectFrom();
    });
    EXPECT_TRUE(ok) << error.toStdString();
    EXPECT_EQ(readFile(cached("job9/p.NC")), program);
    EXPECT_EQ(received_, QStringList{"job9/p.NC"});
}

}  // namespace

namespace {

TEST_F(InboxServer, FailedFinalRenameFailsTheUploadAndLeavesNothing)
{
    // A folder where the final file would go: the rename cannot happen.
    ASSERT_TRUE(QDir().mkpath(cached("job1/part.NC/sub")));
    writeFile(cached("job1/part.NC/sub/keep"), "keep");
    const QStringList before = tree(root_.path());
    // The content arrives in full and only the last step fails. The reply must therefore wait for
    // the rename; sent earlier, it would confirm a file that never got its name.
    expectFailedWithoutReply("job1/part.NC");
    EXPECT_EQ(tree(root_.path()), before);
}

TEST_F(InboxServer, CleanRemovesNamesThatLookLikeResourcePaths)
{
    // Qt takes a path that begins with a colon for one inside its compiled-in resources. Such a
    // name, of the folder or of a file in it, must still be removed from the disk.
    ASSERT_TRUE(QDir().mkpath(cached(":job")));
    writeFile(cached(":job/:a.NC.rec"), "a");
    writeFile(cached(":job/b.ncd"), "b");
    server_->cleanRecvCacheDir(":job");
    EXPECT_EQ(tree(root_.path()), QStringList{"cache"});
}

// The sandbox: whatever an upload is named and however it ends, nothing outside the cache folder
// is created or removed, the cache folder stays, and a refused or cut-off upload leaves nothing.
struct HostileUpload
{
    const char* label;
    // May contain "<root>", which the test replaces with the temporary folder, as that is not
    // known when the table is built.
    QString name;
    bool cutOff;  // sent in part, then the connection closes; otherwise sent whole
};

// Keeps control characters, lone surrogates and the 2000-character name out of the test output.
void PrintTo(const HostileUpload& c, std::ostream* os)
{
    *os << c.label;
}

class InboxSandbox : public InboxServer, public ::testing::WithParamInterface<HostileUpload>
{
};

TEST_P(InboxSandbox, NothingOutsideTheCacheChangesAndNothingIsLeft)
{
    const HostileUpload& c = GetParam();
    ASSERT_TRUE(QDir().mkpath(root_.path() + "/victim"));
    writeFile(root_.path() + "/victim/keep.NC", "keep");
    writeFile(root_.path() + "/keep.NC", "keep");
    ASSERT_TRUE(QDir().mkpath(cached("job1")));
    writeFile(cached("job1/keep.NC"), "keep");
    ASSERT_TRUE(QFile::link(root_.path() + "/victim", cached("link")));
    const QStringList before = tree(root_.path());

    const QString name = QString(c.name).replace("<root>", root_.path());
    const QByteArray bytes = camstation::encodeUpload(name, QByteArray(64, 'G'));
    {
        RawClient client;
        ASSERT_TRUE(client.connectTo(port_));
        // 20 of the 64 content bytes are held back, so size fields and name arrive whole and the
        // name is judged before the connection closes.
        client.send(c.cutOff ? bytes.left(bytes.size() - 20) : bytes);
        if (c.cutOff)
            client.socket.disconnectFromHost();
        // For a cut-off upload this sees the client's own disconnect and says nothing about the
        // server, so the tree may be checked only after the probe below has been answered.
        ASSERT_TRUE(client.waitForClose());
        EXPECT_TRUE(client.got.isEmpty()) << "acknowledged";
    }
    // The server serves one client at a time: this reply means the one before was dealt with.
    RawClient probe;
    ASSERT_TRUE(probe.connectTo(port_));
    upload(probe, "ok/probe.NC", "M30");

    // Only the probe's folder and file may be new. The list is sorted again because tree() returns
    // its entries sorted.
    QStringList expected = before;
    expected << "cache/ok" << "cache/ok/probe.NC";
    expected.sort();
    EXPECT_EQ(tree(root_.path()), expected);
    // The probe is a program without a companion, so it is not reported either; an entry here
    // would come from the hostile upload.
    EXPECT_TRUE(received_.isEmpty());
    EXPECT_EQ(readFile(root_.path() + "/victim/keep.NC"), QByteArray("keep"));
    EXPECT_EQ(readFile(cached("job1/keep.NC")), QByteArray("keep"));
}

// Halves of a UTF-16 surrogate pair. One alone, or the two in reverse order, is no valid character
// and cannot be kept unchanged in a UTF-8 file name, so the path created could differ from the one
// removed later. They stand before the table because it uses them when it is built.
const QChar kHigh(0xD800), kLow(0xDC00);

// Rows sent whole have names that must be refused. Rows cut off must leave nothing whether or not
// the name is acceptable: PlainCutOff has an ordinary one. The link and the surrogate folder
// appear in both forms, since a refusal and a removal after a cut-off are different ways to go
// wrong.
const HostileUpload kHostileUploads[] = {
    {"NoFolder", "part.NC", false},
    {"Empty", "", false},
    {"EmptyFolder", "/part.NC", false},
    {"ThreeParts", "a/b/part.NC", false},
    {"ParentFolder", "../keep.NC", false},
    {"ParentFolderBackslashes", "..\\victim\\keep.NC", false},
    {"DotFolder", "./part.NC", false},
    {"ParentFile", "job1/..", false},
    {"DotFile", "job1/.", false},
    {"AbsolutePath", "<root>/victim/x.NC", false},
    {"ControlCharacter", "job1/a\x01.NC", false},
    {"Delete", "job1/a\x7f.NC", false},
    {"Zero", QStringLiteral("job1/a") + QChar(0) + QStringLiteral(".NC"), false},
    {"LinkFolder", "link/keep.NC", false},
    {"LinkFolderCutOff", "link/keep.NC", true},
    {"TooLong", "job1/" + QString(2000, 'x'), false},
    {"LoneHighSurrogateFile", QStringLiteral("k/") + kHigh, false},
    {"LoneLowSurrogateFile", QStringLiteral("k/a") + kLow + QStringLiteral(".NC"), false},
    {"SurrogateFolder", QString(kHigh) + QStringLiteral("/a.NC"), false},
    {"SurrogateFolderCutOff", QString(kHigh) + QStringLiteral("/a.NC"), true},
    {"ReversedPairFolderCutOff", QString(kLow) + kHigh + QStringLiteral("/a.NC"), true},
    {"ColonFolderCutOff", ":job/a.NC", true},
    {"ColonFileCutOff", "job2/:a.NC", true},
    {"ColonOnlyFolderCutOff", ":/a.NC", true},
    {"PlainCutOff", "job2/a.NC", true},
};

INSTANTIATE_TEST_SUITE_P(BadNames, InboxSandbox, ::testing::ValuesIn(kHostileUploads),
                         [](const ::testing::TestParamInfo<HostileUpload>& info) {
                             return std::string(info.param.label);
                         });

TEST(FileServer, CutOffUploadLeavesNothingEvenWithoutSuffix)
{
    QLoggingCategory::setFilterRules(QStringLiteral("zy.inbox.debug=false"));
    QTemporaryDir root;
    // The bare receiver without a suffix set, so the upload is written under its final name from
    // the start, as the wait for job1/a.NC shows. Removal after a cut-off must not depend on a
    // suffix to recognize unfinished files.
    Zy3d::net::fileServer receiver(root.path(), 0);
    QStringList failed;
    QObject::connect(&receiver, &Zy3d::net::fileServer::failed, [&](const QString& n) { failed << n; });
    ASSERT_TRUE(receiver.start());
    RawClient client;
    ASSERT_TRUE(client.connectTo(receiver.serverPort()));
    const QByteArray upload = camstation::encodeUpload("job1/a.NC", QByteArray(100, 'x'));
    client.send(upload.left(upload.size() - 1));
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(root.path() + "/job1/a.NC"); }));
    client.socket.disconnectFromHost();
    ASSERT_TRUE(waitUntil([&] { return !failed.isEmpty(); }));
    EXPECT_EQ(failed, QStringList{"job1/a.NC"});
    // The receiver's cache folder is the root itself here, so an empty list means that the job
    // folder is gone as well.
    EXPECT_EQ(tree(root.path()), QStringList());
}

// The older file of the final name goes in the same rename that brings the new one: the name is
// never missing.
TEST(UploadStoreFinalName, ReplacesTheOlderFileInOneRename)
{
    QTemporaryDir root;
    const QString job = root.path() + "/job1";
    ASSERT_TRUE(QDir().mkpath(job));
    writeFile(job + "/part.NC", "old content that is longer");
    writeFile(job + "/part.NC.rec", "new");
    // Watches only from here on, after both files were written, so the events are those of the
    // renaming alone.
    zytest::FolderEvents events(job);
    ASSERT_TRUE(events.isValid());
    ASSERT_TRUE(Zy3d::net::UploadStore::giveFinalName(root.path(), "job1/part.NC", ".rec"));
    // Just the two halves of one rename. Removing the older file first would add an event for
    // part.NC before them, and a reader could find the name missing in between.
    EXPECT_EQ(events.events(), QStringList({"moved_from part.NC.rec", "moved_to part.NC"}));
    EXPECT_EQ(readFile(job + "/part.NC"), QByteArray("new"));
    EXPECT_EQ(tree(root.path()), QStringList({"job1", "job1/part.NC"}));
}

}  // namespace
