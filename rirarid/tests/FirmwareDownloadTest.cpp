// Downloads to the simulated boot loader: the bytes on the wire, the statuses, the boot loader's
// faults, and the search for its port.

#include "FirmwareTestSupport.h"
#include "ZyAes.h"

#include <QRegularExpression>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>

#include "zytest/MessageCapture.h"

using namespace FirmwareTest;
using ZySim::BootLoader;
using ZySim::BootLoaderKnobs;

namespace {

class DownloadTest : public FirmwareFixture {
protected:
    // An image enciphered as the packaging does, so the boot loader's commit can be checked.
    static std::vector<std::uint8_t> imageOf(std::size_t blocks, unsigned seed, std::vector<std::uint8_t>* plain = nullptr)
    {
        // The size is a whole number of 1024-byte blocks, and the seed makes a failing image
        // repeatable.
        auto p = randomBytes(blocks * 1024, seed);
        // Copied before the loop below enciphers p in place.
        if (plain)
            *plain = p;
        ZyAes128 aes;
        aes.setKey(reinterpret_cast<const std::uint8_t*>(kTestKey));
        const std::uint8_t zero[16] = {};
        // One call for each block, each given the same sixteen-byte array, so no block takes its
        // start from the one before.
        for (std::size_t off = 0; off < p.size(); off += 1024)
            aes.encrypt(p.data() + off, p.data() + off, 1024, zero, 1);
        return p;
    }

    std::unique_ptr<BootLoader> startLoader(const BootLoaderKnobs& knobs)
    {
        auto l = std::make_unique<BootLoader>(kTestKey, knobs);
        // EXPECT rather than ASSERT, because ASSERT needs a function returning void. The loader is
        // returned even when the start failed.
        EXPECT_TRUE(l->start());
        return l;
    }
};

// The exact statuses of a download without a refusal. Downloading carries the running total of
// bytes, not the block's size: two blocks give Waiting 0, FindingSerial 0, Waiting 2048, Starting
// 0, Downloading 1024, Downloading 2048, Done 0.
std::vector<StatusRecord> successStatuses(int blocks)
{
    std::vector<StatusRecord> s = {{Waiting, 0}, {FindingSerial, 0}, {Waiting, blocks * 1024}, {Starting, 0}};
    for (int b = 1; b <= blocks; ++b)
        s.push_back({Downloading, b * 1024});
    s.push_back({Done, 0});
    return s;
}

TEST_F(DownloadTest, ThreeBlocksGoOutExactlyAndAreCommitted)
{
    auto loader = startLoader(fastKnobs());
    std::vector<std::uint8_t> plain;
    const auto image = imageOf(3, 1, &plain);
    EXPECT_EQ(download(image), successStatuses(3));
    // The sender can finish before the boot loader reaches its Committed state, so the image is
    // compared only after this wait.
    ASSERT_TRUE(loader->waitForState(BootLoader::State::Committed, std::chrono::seconds(2)));
    EXPECT_EQ(loader->received(), cleanTranscript(image));
    EXPECT_EQ(loader->committedImage(), plain);
    EXPECT_EQ(loader->eotsReceived(), 1);
    // Numbers 0, 1, 2 with complements 255, 254, 253.
    const auto rx = loader->received();
    // In each frame byte 0 comes before the number, byte 1 is the number and byte 2 its
    // complement; the two add up to 255.
    for (int b = 0; b < 3; ++b) {
        EXPECT_EQ(rx[b * BrnModem::kFrameSize + 1], b);
        EXPECT_EQ(rx[b * BrnModem::kFrameSize + 2], 255 - b);
    }
}

TEST_F(DownloadTest, BlockNumberWrapsAtTheTwoHundredFiftySeventhBlock)
{
    // 258 blocks carry the numbers 0 to 255, then 0 and 1, so the image goes two blocks past the
    // wrap of the one-byte number.
    auto loader = startLoader(fastKnobs());
    const auto image = imageOf(258, 2);
    const auto statuses = download(image);
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses.back(), (StatusRecord{Done, 0}));
    const auto rx = loader->received();
    // All frames plus one byte for the EOT. Asserted, because the lines below index far into the
    // transcript.
    ASSERT_EQ(rx.size(), 258 * BrnModem::kFrameSize + 1);
    EXPECT_EQ(rx[255 * BrnModem::kFrameSize + 1], 255);
    EXPECT_EQ(rx[256 * BrnModem::kFrameSize + 1], 0);
    EXPECT_EQ(rx[256 * BrnModem::kFrameSize + 2], 255);
    EXPECT_EQ(rx[257 * BrnModem::kFrameSize + 1], 1);
    EXPECT_EQ(rx, cleanTranscript(image));
}

TEST_F(DownloadTest, RetryCountsRunOverTheWholeDownload)
{
    BootLoaderKnobs k = fastKnobs();
    // Pairs of block and refusals: block 0 is refused twice, block 2 once. The number in Retry is
    // not set back for a new block, so the refusal of block 2 reports Retry 2 after the 0 and 1 of
    // block 0.
    k.naksForBlock = {{0, 2}, {2, 1}};
    auto loader = startLoader(k);
    const auto image = imageOf(3, 3);
    const std::vector<StatusRecord> expected = {{Waiting, 0},     {FindingSerial, 0}, {Waiting, 3072},
                                                {Starting, 0},    {Retry, 0},         {Retry, 1},
                                                {Downloading, 1024}, {Downloading, 2048}, {Retry, 2},
                                                {Downloading, 3072}, {Done, 0}};
    EXPECT_EQ(download(image), expected);
    // Three blocks plus three refused sends.
    EXPECT_EQ(loader->framesReceived(), 6);
    EXPECT_EQ(loader->eotsReceived(), 1);
}

TEST_F(DownloadTest, ThreeRefusalsOfTheLastBlockFailWithoutEot)
{
    BootLoaderKnobs k = fastKnobs();
    k.naksForBlock = {{1, 3}};
    auto loader = startLoader(k);
    const auto statuses = download(imageOf(2, 4));
    // The third refusal is still reported as Retry 2 before the failure follows; there is no
    // fourth send.
    const std::vector<StatusRecord> tail = {{Downloading, 1024}, {Retry, 0}, {Retry, 1}, {Retry, 2},
                                            {DownloadFailure, 0}};
    // Keeps the step of five back from the end within the vector.
    ASSERT_GE(statuses.size(), tail.size());
    EXPECT_EQ(std::vector<StatusRecord>(statuses.end() - 5, statuses.end()), tail);
    EXPECT_EQ(loader->eotsReceived(), 0);
    // Block 0 went out once and block 1 three times, which makes four frames and no EOT byte after
    // them.
    EXPECT_EQ(loader->received().size(), 4 * BrnModem::kFrameSize);
}

TEST_F(DownloadTest, ExtraStartCharacterBeforeTheFirstReplyIsNoReply)
{
    BootLoaderKnobs k = fastKnobs();
    // Start characters left over from the opening can sit in front of the first ACK. The sender
    // has to read past them; taking one as a reply would end the download or send the block again,
    // and the transcript would no longer match.
    k.extraStarts = 2;
    auto loader = startLoader(k);
    const auto image = imageOf(2, 5);
    EXPECT_EQ(download(image), successStatuses(2));
    EXPECT_EQ(loader->received(), cleanTranscript(image));
}

TEST_F(DownloadTest, AckSlowerThanTheReadTimeoutFailsTheDownload)
{
    BootLoaderKnobs k = fastKnobs();
    // Well past the one-byte read's 150 ms: the boot loader's delay starts when it has the frame,
    // the port's time-out when the sender begins to read, and a loaded machine parts the two.
    k.ackDelay = std::chrono::milliseconds(450);
    auto loader = startLoader(k);
    const auto statuses = download(imageOf(1, 6));
    // No Retry between Starting and the failure: silence, unlike a refusal, ends the download at
    // once.
    const std::vector<StatusRecord> expected = {{Waiting, 0}, {FindingSerial, 0}, {Waiting, 1024}, {Starting, 0},
                                                {DownloadFailure, 0}};
    EXPECT_EQ(statuses, expected);
    // The sender is done; the boot loader may still be taking in its one frame.
    for (int i = 0; i < 5000 && loader->framesReceived() < 1; ++i)
        QThread::msleep(1);
    EXPECT_EQ(loader->framesReceived(), 1);  // no second send after no reply
}

TEST_F(DownloadTest, AckWithinTheReadTimeoutPasses)
{
    BootLoaderKnobs k = fastKnobs();
    // Well under the 150 ms of the one-byte read, so both replies arrive in time.
    k.ackDelay = std::chrono::milliseconds(60);
    auto loader = startLoader(k);
    EXPECT_EQ(download(imageOf(2, 7)), successStatuses(2));
}

// A device answers on its own, whatever a loaded machine does with the simulator's thread: with
// that thread held from the first frame on, every later frame and the end are still answered
// within the sender's read time-out.
TEST_F(DownloadTest, AnswersDoNotWaitForTheBootLoadersThread)
{
    std::mutex m;
    std::condition_variable cv;
    bool released = false;
    // Stays null until startLoader returns, as the hook may run before the test has the pointer.
    // Atomic, since the test writes it while the loader's thread may be reading it.
    std::atomic<BootLoader*> held{nullptr};
    BootLoaderKnobs k = fastKnobs();
    k.threadHold = [&] {
        BootLoader* bl = held.load();
        // Lets the thread run freely until the first frame is in, so the port and the start
        // character come up as usual.
        if (!bl || bl->framesReceived() == 0)
            return;
        std::unique_lock<std::mutex> lock(m);
        // The predicate makes a release that came before the wait count too. The thirty seconds
        // bound the hold should the release never come.
        cv.wait_for(lock, std::chrono::seconds(30), [&] { return released; });
    };
    auto loader = startLoader(k);
    held = loader.get();
    std::vector<std::uint8_t> plain;
    const auto image = imageOf(3, 14, &plain);
    const auto statuses = download(image);
    {
        // Released before any check that could leave the test, as the commit waited for below and
        // the end of the loader need the thread running again.
        std::lock_guard<std::mutex> lock(m);
        released = true;
    }
    cv.notify_all();
    EXPECT_EQ(statuses, successStatuses(3));
    EXPECT_EQ(loader->received(), cleanTranscript(image));
    ASSERT_TRUE(loader->waitForState(BootLoader::State::Committed, std::chrono::seconds(5)));
    EXPECT_EQ(loader->committedImage(), plain);
}

// The boot loader gives a transfer up after the sender's silence only: its own late answer is
// none. The next frame arrives while it is still answering the first, far longer than it waits.
TEST_F(DownloadTest, BootLoaderTakesNoLateTurnOfItsOwnForSilence)
{
    BootLoaderKnobs k = fastKnobs();
    // The answer takes 1000 ms, twice the 500 ms of silence after which the boot loader starts
    // over. If it counted its own delay as the sender's silence, it would drop the transfer before
    // the second frame was handled.
    k.ackDelay = std::chrono::milliseconds(1000);
    k.restartAfter = std::chrono::milliseconds(500);
    auto loader = startLoader(k);
    // The test plays the sender by hand here, as the download would fail on so slow an answer.
    SerialPort port;
    ASSERT_TRUE(port.open(QString::fromStdString(loader->devicePath())));
    auto waitFor = [](const std::function<bool()>& done) {
        // Polls about once a millisecond, 10000 times at most. The value returned is that of one
        // more call after the loop, not of the call that ended it.
        for (int i = 0; i < 10000 && !done(); ++i)
            QThread::msleep(1);
        return done();
    };
    ASSERT_TRUE(waitFor([&] { return port.readByte() == BrnModem::kStart; }));
    const auto image = imageOf(2, 13);
    const auto frames = cleanTranscript(image);
    std::uint32_t written = 0;
    ASSERT_TRUE(port.write(frames.data(), BrnModem::kFrameSize, &written));
    // The second frame may go out only when the first has been counted, so that it arrives during
    // the delayed answer.
    ASSERT_TRUE(waitFor([&] { return loader->framesReceived() == 1; }));
    ASSERT_TRUE(port.write(frames.data() + BrnModem::kFrameSize, BrnModem::kFrameSize, &written));
    std::vector<int> replies;
    ASSERT_TRUE(waitFor([&] {
        const int b = port.readByte();
        // A negative value means no byte was read. Start characters are left out, so only real
        // replies are counted.
        if (b >= 0 && b != BrnModem::kStart)
            replies.push_back(b);
        return replies.size() == 2;
    }));
    // Two ACKs show that the second frame was taken as block 1 of the same transfer, not as the
    // beginning of a new one.
    EXPECT_EQ(replies, (std::vector<int>{BrnModem::kAck, BrnModem::kAck}));
}

TEST_F(DownloadTest, EmptyImageIsRefused)
{
    auto loader = startLoader(fastKnobs());
    const auto statuses = download({});
    ASSERT_FALSE(statuses.empty());
    // Only the last status is pinned; the ones before it are left open.
    EXPECT_EQ(statuses.back(), (StatusRecord{FirmwareError, 0}));
    EXPECT_EQ(loader->eotsReceived(), 0);
}

TEST_F(DownloadTest, ImageOfPartialChunkIsAFirmwareError)
{
    auto loader = startLoader(fastKnobs());
    // 1000 bytes do not fill one 1024-byte block. The error has to come before any byte is
    // written, hence the empty transcript below.
    const auto statuses = download(randomBytes(1000, 9));
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses.back(), (StatusRecord{FirmwareError, 0}));
    EXPECT_TRUE(loader->received().empty());
}

TEST_F(DownloadTest, WaitingBootLoaderTakesTheImageDirectly)
{
    auto loader = startLoader(fastKnobs());
    const auto image = imageOf(1, 10);
    // With the device path given there is no search, so FindingSerial is absent and the rest runs
    // as for any one-block image.
    const std::vector<StatusRecord> expected = {{Waiting, 0}, {Waiting, 1024}, {Starting, 0}, {Downloading, 1024},
                                                {Done, 0}};
    EXPECT_EQ(download(image, {}, QString::fromStdString(loader->devicePath())), expected);
}

// The boot loader's faults and how each download ends.
struct KnobCase {
    // Becomes part of the test's name, so it must be unique in the table and made of letters,
    // digits or underscores.
    const char* name;
    std::function<void(BootLoaderKnobs&)> set;
    FlushStatus final;
};

// GoogleTest finds this by argument lookup and prints the case's name in failures; without it the
// struct would appear as raw bytes.
void PrintTo(const KnobCase& c, std::ostream* os) { *os << c.name; }

class KnobTest : public DownloadTest, public ::testing::WithParamInterface<KnobCase> {};

TEST_P(KnobTest, EndsWithItsStatus)
{
    // Every case starts from the fast knobs and changes just its own fault.
    BootLoaderKnobs k = fastKnobs();
    GetParam().set(k);
    auto loader = startLoader(k);
    const auto statuses = download(imageOf(2, 11));
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses.back().status, GetParam().final);
    // A final status must come exactly once, whichever way the download ends, because a listener
    // may take it as the end.
    int finals = 0;
    for (const auto& s : statuses)
        finals += isFinalFlushStatus(s.status) ? 1 : 0;
    EXPECT_EQ(finals, 1);
    // The EOT is sent only after the last block is acknowledged, so a download that fails on these
    // faults must not have sent one.
    EXPECT_EQ(loader->eotsReceived(), GetParam().final == Done ? 1 : 0);
}

// The image has two blocks, 0 and 1. Two refusals for each block make four in all and still pass,
// so the limit of three holds for one block, not for the whole download. SlowAck's 200 ms lies
// past the 150 ms read. A start character is skipped before the first reply but fails the download
// as the answer to block 1. Noise before the start is passed over even when it holds ACK or NAK
// bytes.
const KnobCase kKnobCases[] = {
    {"Clean", [](BootLoaderKnobs&) {}, Done},
    {"OneNakPerBlock", [](BootLoaderKnobs& k) { k.naksPerBlock = 1; }, Done},
    {"TwoNaksPerBlock", [](BootLoaderKnobs& k) { k.naksPerBlock = 2; }, Done},
    {"ThreeNaksPerBlock", [](BootLoaderKnobs& k) { k.naksPerBlock = 3; }, DownloadFailure},
    {"SlowAck", [](BootLoaderKnobs& k) { k.ackDelay = std::chrono::milliseconds(200); }, DownloadFailure},
    {"CancelReply", [](BootLoaderKnobs& k) { k.oddReplyForBlock = {{1, 0x18}}; }, DownloadFailure},
    {"OddReply", [](BootLoaderKnobs& k) { k.oddReplyForBlock = {{0, 'x'}}; }, DownloadFailure},
    {"StartAsLaterReply", [](BootLoaderKnobs& k) { k.oddReplyForBlock = {{1, 'C'}}; }, DownloadFailure},
    {"NoStart", [](BootLoaderKnobs& k) { k.noStart = true; }, DownloadFailure},
    {"OnlyNoise", [](BootLoaderKnobs& k) { k.noStart = true; k.noise = "zq\x15"; }, DownloadFailure},
    {"NoiseThenStart", [](BootLoaderKnobs& k) { k.noise = "zq\x06\x15"; }, Done},
    {"ExtraStart", [](BootLoaderKnobs& k) { k.extraStarts = 1; }, Done},
    {"LatePort", [](BootLoaderKnobs& k) { k.portDelay = std::chrono::milliseconds(300); }, Done},
    {"MissingPort", [](BootLoaderKnobs& k) { k.portMissing = true; }, PortOpenFailure},
    {"BusyPort", [](BootLoaderKnobs& k) { k.portBusy = true; }, PortOpenFailure},
    {"TwoPorts", [](BootLoaderKnobs& k) { k.twoPorts = true; }, PortOpenFailure},
    {"LineError", [](BootLoaderKnobs& k) { k.lineErrorAtBlock = 1; }, DownloadFailure},
};

// Names the tests after their cases instead of by index, so one fault can be picked with a filter.
INSTANTIATE_TEST_SUITE_P(Knobs, KnobTest, ::testing::ValuesIn(kKnobCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The end of transmission: Done only on the boot loader's ACK to an EOT, which is sent again after
// a refusal, a line error or silence, kEotSends times at most.
struct EotCase {
    const char* name;
    std::function<void(BootLoaderKnobs&)> set;
    FlushStatus final;
    // Counts all EOTs on the wire, the first one included.
    int eotsSent;
    const char* logged;  // a diagnostic the download writes, or null
};

void PrintTo(const EotCase& c, std::ostream* os) { *os << c.name; }

class EotTest : public DownloadTest, public ::testing::WithParamInterface<EotCase> {};

TEST_P(EotTest, DoneOnlyOnTheAcknowledgedEnd)
{
    const EotCase& c = GetParam();
    BootLoaderKnobs k = fastKnobs();
    c.set(k);
    auto loader = startLoader(k);
    // Made before the download starts, so that diagnostics from all of it are recorded.
    zytest::MessageCapture log;
    const auto image = imageOf(2, 12);
    const auto statuses = download(image);
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses.back().status, c.final);
    EXPECT_EQ(std::count_if(statuses.begin(), statuses.end(), [](const StatusRecord& r) { return r.status == Done; }),
              c.final == Done ? 1 : 0);
    // A clean transcript already ends with one EOT, so only the repeats are added: a case with
    // eotsSent 2 gets one more byte, one with 1 gets none.
    auto expected = cleanTranscript(image);
    expected.insert(expected.end(), std::size_t(c.eotsSent - 1), BrnModem::kEot);
    // The boot loader may still be taking in the last EOT when the sender gives up on it.
    for (int i = 0; i < 5000 && loader->received().size() < expected.size(); ++i)
        QThread::msleep(1);
    // The whole transcript is compared, so a block sent again during the end phase would show as
    // well. If the wait above ran out, the missing bytes show here.
    EXPECT_EQ(loader->received(), expected);
    if (c.logged) {
        EXPECT_TRUE(log.contains(c.logged)) << c.logged;
    }
}

// Taken from the sender itself, so the cases follow when its limit changes.
constexpr int kEotSends = ZyCNC::ZyFlushFirmwareThread::kEotSends;

// In OneNakThenAck the first EOT is refused and the second acknowledged, hence two sends; the 21
// in its message is the NAK byte, 0x15, in decimal. Refusals to the end and silence to the end
// both fail after kEotSends, but leave different messages.
const EotCase kEotCases[] = {
    {"Acknowledged", [](BootLoaderKnobs&) {}, Done, 1, nullptr},
    {"OneNakThenAck", [](BootLoaderKnobs& k) { k.eotNaks = 1; }, Done, 2, "answered with 21"},
    {"NakToEveryEot", [](BootLoaderKnobs& k) { k.eotNaks = kEotSends; }, DownloadFailure, kEotSends,
     "not acknowledged"},
    // The ACK is worthless with the line error; the boot loader, done, answers no further EOT.
    {"LineErrorOnTheAck", [](BootLoaderKnobs& k) { k.lineErrorOnEotAck = true; }, DownloadFailure, kEotSends,
     "unconfirmed"},
    {"NoAnswer", [](BootLoaderKnobs& k) { k.ackEot = false; }, DownloadFailure, kEotSends, "unconfirmed"},
};

INSTANTIATE_TEST_SUITE_P(Eot, EotTest, ::testing::ValuesIn(kEotCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// The port search over a finder the test fills.
class ListFinder : public ZyCNC::SerialPortFinder {
public:
    // The tests change this list while the finder is installed; ports() hands out its current
    // content, so an added port is there at the next search.
    QList<ZyCNC::SerialPortEntry> list;
    QList<ZyCNC::SerialPortEntry> ports() const override { return list; }
    void add(const QString& location, const QString& serial, quint16 vid = ZyCNC::kBootLoaderVendorId,
             quint16 pid = ZyCNC::kBootLoaderProductId)
    {
        ZyCNC::SerialPortEntry e;
        e.systemLocation = location;
        // The part after the last slash: "/dev/ttyACM3" gives "ttyACM3".
        e.portName = location.section('/', -1);
        e.serialNumber = serial;
        // Marks the vendor and product ids as present; the defaults are the boot loader's own.
        e.hasIds = true;
        e.vendorId = vid;
        e.productId = pid;
        list.append(e);
    }
};

class PortSearchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Shared with the fixture, so a test can go on adding ports after the finder is installed.
        finder = std::make_shared<ListFinder>();
        previous = ZyCNC::setSerialPortFinder(finder);
    }
    // Puts the earlier finder back, since the setting outlives the fixture.
    void TearDown() override { ZyCNC::setSerialPortFinder(previous); }
    std::shared_ptr<ListFinder> finder;
    std::shared_ptr<ZyCNC::SerialPortFinder> previous;
};

TEST_F(PortSearchTest, EnumeratesOnlyTheBootLoadersIds)
{
    // Has the right serial number but foreign ids, so the boot loader's enumeration must not count
    // it.
    finder->add("/dev/ttyUSB0", "00000000001A", 0x1234, 0x5678);
    finder->add("/dev/ttyACM3", "XX00000000001AYY");
    finder->add("/dev/ttyACM4", "somethingelse");
    QString instance, friendly;
    // Index 0 is ttyACM3, as ttyUSB0 takes no place in this numbering. The result is 1 for a
    // match, 0 for a port with the ids but another serial number, and -1 past the end. A caller
    // must go on after 0 and stop only at -1. The serial number matches although other characters
    // stand around it.
    EXPECT_EQ(enumBootLoaderPort(0, instance, friendly), 1);
    EXPECT_EQ(instance, "XX00000000001AYY");
    EXPECT_EQ(friendly, "/dev/ttyACM3");
    EXPECT_EQ(enumBootLoaderPort(1, instance, friendly), 0);  // passed over
    EXPECT_EQ(enumBootLoaderPort(2, instance, friendly), -1);
    EXPECT_EQ(ZyCNC::bootLoaderPorts(), QStringList{"/dev/ttyACM3"});
    // The bare port name is accepted as well as the full path.
    EXPECT_TRUE(isBootLoaderPort("ttyACM3"));
    EXPECT_FALSE(isBootLoaderPort("/dev/ttyACM4"));
    QString name;
    // This enumeration takes in every port whatever its ids, so ttyUSB0 is index 0 and index 3 is
    // past the three entries.
    EXPECT_TRUE(enumComPortName(0, name));
    EXPECT_EQ(name, "/dev/ttyUSB0");
    EXPECT_FALSE(enumComPortName(3, name));
}

TEST_F(PortSearchTest, InstanceNameKeepsAtMostThirtyTwoCharacters)
{
    // 52 characters, with the matching part starting at position 40. The port is still found, so
    // the match has to look at the full serial number and the cut to 32 comes after it.
    const QString serial = QString(40, 'a') + "00000000001A";
    finder->add("/dev/ttyACM0", serial);
    QString instance, friendly;
    ASSERT_EQ(enumBootLoaderPort(0, instance, friendly), 1);
    EXPECT_EQ(instance, serial.left(32));
}

TEST_F(PortSearchTest, AcceptsExactlyOneNewPort)
{
    finder->add("/dev/ttyACM5", "00000000001A");
    // A snapshot taken before the new port appears; the search accepts only what is not in it.
    const QStringList known = ZyCNC::bootLoaderPorts();
    QString port;
    // Starts as true, so the check for false below proves that the search writes it even when it
    // finds nothing.
    bool ambiguous = true;
    EXPECT_FALSE(findBootLoaderPort(known, port, &ambiguous));  // only the old one
    EXPECT_FALSE(ambiguous);
    finder->add("/dev/ttyACM9", "00000000001A");
    ASSERT_TRUE(findBootLoaderPort(known, port, &ambiguous));
    EXPECT_EQ(port, "/dev/ttyACM9");
    // Now two ports are new. Neither is chosen, and ambiguous tells this result from the one where
    // nothing new was there.
    finder->add("/dev/ttyACM7", "00000000001A");
    EXPECT_FALSE(findBootLoaderPort(known, port, &ambiguous));
    EXPECT_TRUE(ambiguous);
}

TEST_F(PortSearchTest, NoPortWithinTheSearchIsAPortOpenFailure)
{
    ZyCNC::firmwareTiming::setTimeScale(0.002);  // 240 ms
    auto modem = std::make_shared<BrnModem::XModemBrn>();
    const std::uint8_t block[1024] = {};
    modem->setData(block, 1024);
    ZyCNC::ZyFlushFirmwareThread thread(0, modem);
    std::vector<FlushStatus> seen;
    // A direct connection runs the lambda on the emitting thread. The test runs no event loop, so
    // a queued call would not be delivered. The vector needs no lock because it is read only after
    // wait() has seen the thread end.
    QObject::connect(&thread, &ZyCNC::ZyFlushFirmwareThread::signalFlushStatus, &thread,
                     [&](FlushStatus s, int) { seen.push_back(s); }, Qt::DirectConnection);
    thread.start();
    ASSERT_TRUE(thread.wait(10000));
    // The scale is shared by the whole process, so it goes back to normal for the tests that
    // follow.
    ZyCNC::firmwareTiming::setTimeScale(1.0);
    // The finder's list is empty, so the search runs its full time and nothing is opened.
    EXPECT_EQ(seen, (std::vector<FlushStatus>{Waiting, FindingSerial, PortOpenFailure}));
}

TEST_F(PortSearchTest, AbortEndsTheSearchAtOnce)
{
    auto modem = std::make_shared<BrnModem::XModemBrn>();
    ZyCNC::ZyFlushFirmwareThread thread(0, modem);
    std::vector<FlushStatus> seen;
    QObject::connect(&thread, &ZyCNC::ZyFlushFirmwareThread::signalFlushStatus, &thread,
                     [&](FlushStatus s, int) { seen.push_back(s); }, Qt::DirectConnection);
    thread.start();
    // Gives the thread time to get into the search, so that the abort meets it there.
    QThread::msleep(50);
    thread.requestAbort();
    EXPECT_TRUE(thread.wait(2000));  // not the 120 s of the search
    ASSERT_FALSE(seen.empty());
    // An abort has no status of its own here; it ends like a search that found nothing.
    EXPECT_EQ(seen.back(), PortOpenFailure);
}

// ---------------------------------------------------------------------------------------------
TEST(RegisterTest, ExchangesRequestAndReply)
{
    Pty pty;
    ASSERT_TRUE(pty.valid());
    BrnModem::XModemBrn modem;
    ASSERT_TRUE(modem.openPort(pty.slave()));
    // The reply is queued before the request is made, as the call below waits for it on this same
    // thread. It holds the request code, the register number, the value with its low byte first,
    // and two more bytes. The length is passed because the text contains zero bytes.
    pty.send(std::string("\x84\x05\x78\x56\x34\x12\x00\x00", 8));
    std::uint32_t value = 0;
    ASSERT_TRUE(modem.readRegister(5, value));
    EXPECT_EQ(value, 0x12345678u);
    EXPECT_EQ(pty.take(2), std::string("\x84\x05", 2));
    // Takes the rest of the eight-byte request, so that the next take starts at the write request.
    pty.take(6);
    pty.send(std::string("\x83\x07\0\0\0\0\0\0", 8));
    EXPECT_TRUE(modem.writeRegister(7, 0xA1B2C3D4));
    // The value goes out low byte first: 0xA1B2C3D4 becomes D4 C3 B2 A1.
    EXPECT_EQ(pty.take(6), std::string("\x83\x07\xD4\xC3\xB2\xA1", 6));
    pty.take(2);
    // The first byte does not repeat the 0x84 of a read request, so the full-length reply is
    // refused.
    pty.send(std::string("\x99\0\0\0\0\0\0\0", 8));  // a reply to another request
    EXPECT_FALSE(modem.readRegister(1, value));
}

}  // namespace
