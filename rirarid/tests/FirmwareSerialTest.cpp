// The serial port on a pty: time-outs, exclusive opening, line errors, the receive ring and the
// line reader.

#include "FirmwareTestSupport.h"
#include "SerialPort.h"

#include <chrono>
#include <thread>

using namespace FirmwareTest;

namespace {

using Clock = std::chrono::steady_clock;

// Joins a port to the slave side of a pty whose master the test drives as the device. A test that
// calls startReader has to end with stopReader, because destroying a std::thread that is still
// joinable terminates the process.
class SerialPortTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(pty.valid()); }
    // The probe is static and outlives the test's port. It is cleared because a test's lambda
    // refers to local variables that are gone by now.
    void TearDown() override { SerialPort::setLineErrorProbe(nullptr); }

    // Starts the reader loop on its own thread.
    void startReader()
    {
        reader = std::thread([this] { port.readerLoop(); });
        ASSERT_TRUE(waitFor([this] { return port.isReaderRunning(); }));
    }
    void stopReader()
    {
        // Closing is what makes the reader loop return, so it has to come before the join, which
        // would otherwise wait without end.
        port.close();
        if (reader.joinable())
            reader.join();
    }
    // Polls about once a millisecond and gives up after 5 seconds, so a condition that never comes
    // true fails the test instead of hanging it.
    static bool waitFor(const std::function<bool()>& pred)
    {
        const auto end = Clock::now() + std::chrono::seconds(5);
        while (!pred())
            if (Clock::now() > end)
                return false;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return true;
    }

    // Members are destroyed in reverse order, so the port goes before the pty it is connected to.
    Pty pty;
    SerialPort port;
    std::thread reader;
};

TEST_F(SerialPortTest, EmptyOneByteReadSucceedsWithNothingAfterItsTimeout)
{
    ASSERT_TRUE(port.open(pty.slave()));
    std::uint8_t b = 0;
    // Starts at a value the read cannot produce, so the 0 below proves that the call set it.
    std::uint32_t got = 99;
    const auto start = Clock::now();
    EXPECT_TRUE(port.read(&b, 1, &got));
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    EXPECT_EQ(got, 0u);
    // The limit is 100 * 1 + 50 = 150 ms; the 5 ms less leave room for timer rounding.
    EXPECT_GE(ms, 145);  // 100 per byte + 50
    EXPECT_LT(ms, 1000);
    EXPECT_EQ(port.readByte(), -1);
}

TEST_F(SerialPortTest, ReadEndsAfterTheGapBetweenBytes)
{
    ASSERT_TRUE(port.open(pty.slave()));
    pty.send("abc");
    char buf[100];
    std::uint32_t got = 0;
    const auto start = Clock::now();
    // 100 bytes are asked for and 3 arrive. By count alone the read could last 100 * 100 + 50 =
    // 10050 ms; the silence after "c" must end it sooner, and still as a success.
    EXPECT_TRUE(port.read(buf, sizeof buf, &got));
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    EXPECT_EQ(std::string(buf, got), "abc");
    EXPECT_LT(ms, 2000);  // far below the 10 s the byte count alone would allow
}

TEST_F(SerialPortTest, WritesReachTheDevice)
{
    ASSERT_TRUE(port.open(pty.slave()));
    std::uint32_t written = 0;
    EXPECT_TRUE(port.write("hello", 5, &written));
    EXPECT_EQ(written, 5u);
    EXPECT_EQ(pty.take(5), "hello");
}

TEST_F(SerialPortTest, OpenFlushesWhatWaitedBefore)
{
    pty.send("stale");
    // Gives the bytes time to reach the slave's input queue; if they came after the flush in open,
    // they would be read as new.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(port.open(pty.slave()));
    EXPECT_EQ(port.readByte(), -1);
}

TEST_F(SerialPortTest, IsExclusiveAndCanBeOpenedAgainAfterClose)
{
    ASSERT_TRUE(port.open(pty.slave()));
    SerialPort second;
    // Refused while the first port holds the device; the same call succeeds below once that port
    // has closed.
    EXPECT_FALSE(second.open(pty.slave()));
    EXPECT_EQ(port.close(), 0);
    EXPECT_FALSE(port.isOpen());
    EXPECT_TRUE(second.open(pty.slave()));
}

TEST_F(SerialPortTest, PortNumberIsTheNameEndingNumber)
{
    ASSERT_TRUE(port.open(pty.slave()));
    // For a slave named /dev/pts/7 both sides are "7".
    EXPECT_EQ(QString::number(port.portNumber()), pty.slave().section('/', -1));
}

TEST_F(SerialPortTest, ClosedPortRefusesEverything)
{
    std::uint8_t b = 0;
    std::uint32_t n = 0;
    EXPECT_FALSE(port.isOpen());
    EXPECT_FALSE(port.read(&b, 1, &n));
    EXPECT_FALSE(port.write(&b, 1, &n));
    EXPECT_FALSE(port.purge());
    EXPECT_FALSE(port.configure(115200, 8, 0, 0, 0));
    EXPECT_FALSE(port.open(QString()));
    ASSERT_TRUE(port.open(pty.slave()));
    // From here the port is open, so the refusals are due to the arguments: a length of zero and a
    // null buffer.
    EXPECT_FALSE(port.read(&b, 0, &n));
    EXPECT_FALSE(port.write(nullptr, 1, &n));
}

TEST_F(SerialPortTest, LineErrorFailsTheReadAndEmptiesTheInputOnly)
{
    // Set before the open so that the flush done by the open is reported and can be drained below,
    // leaving later flags to the line error alone.
    ASSERT_TRUE(pty.setPacketMode());
    ASSERT_TRUE(port.open(pty.slave()));
    int flushes = 0;
    pty.takePackets(0, flushes);  // the open's own flush
    const QString device = port.deviceName();
    bool pending = true;
    // Reports an error on its first call only, and only if that call is for this port.
    SerialPort::setLineErrorProbe([&](const QString& d) {
        const bool r = pending && d == device;
        pending = false;
        return r;
    });
    pty.send("xyz");
    // Lets "xyz" arrive first, so that the failed read has input to throw away.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::uint32_t written = 0;
    ASSERT_TRUE(port.write("\x04", 1, &written));  // on its way out when the error comes
    std::uint8_t buf[8];
    std::uint32_t got = 0;
    EXPECT_FALSE(port.read(buf, 3, &got));
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(port.inputQueued(), 0u);
    EXPECT_EQ(port.readByte(), -1);
    // The byte written before the error still reaches the device: dropping the input must not
    // touch the output queue.
    EXPECT_EQ(pty.takePackets(1, flushes), "\x04");
    EXPECT_EQ(flushes & TIOCPKT_FLUSHWRITE, 0);
    EXPECT_NE(flushes & TIOCPKT_FLUSHREAD, 0);
}

TEST_F(SerialPortTest, ConfigureSetsTheLineAndRefusesUnknownSpeeds)
{
    ASSERT_TRUE(port.open(pty.slave()));
    EXPECT_TRUE(port.configure(115200, 8, 0, 0, 0));
    EXPECT_FALSE(port.configure(12345, 8, 0, 0, 0));
    EXPECT_FALSE(port.isOpen());  // a failed set-up closes the port
}

TEST_F(SerialPortTest, ReadLineOnCarriageReturnAndLineFeed)
{
    ASSERT_TRUE(port.open(pty.slave()));
    startReader();
    pty.send("OK\r\n");
    ASSERT_TRUE(waitFor([this] { return port.bufferedCount() == 4; }));
    char line[SerialPort::kLineSize];
    ASSERT_TRUE(port.readLine(line, sizeof line));
    // The line feed ends the line and is removed, while the carriage return stays as part of the
    // text.
    EXPECT_EQ(std::string(line), "OK\r");
    EXPECT_FALSE(port.readLine(line, sizeof line));
    stopReader();
}

TEST_F(SerialPortTest, ReadLineWithoutLineFeedCompletesLater)
{
    ASSERT_TRUE(port.open(pty.slave()));
    startReader();
    pty.send("OK");
    ASSERT_TRUE(waitFor([this] { return port.bufferedCount() == 2; }));
    char line[SerialPort::kLineSize];
    EXPECT_FALSE(port.readLine(line, sizeof line));
    pty.send("!\n");
    // The count is 2 and not 4: the failed readLine had already taken "OK" out of the ring and the
    // port keeps it, so only "!" and the line feed are waiting.
    ASSERT_TRUE(waitFor([this] { return port.bufferedCount() == 2; }));
    ASSERT_TRUE(port.readLine(line, sizeof line));
    EXPECT_EQ(std::string(line), "OK!");
    stopReader();
}

TEST_F(SerialPortTest, ReadLineDropsALineLongerThanTheBuffer)
{
    ASSERT_TRUE(port.open(pty.slave()));
    startReader();
    pty.send(std::string(20, 'x') + "\nshort\n");
    // 20 + 1 for the long line and 5 + 1 for the short one make 27.
    ASSERT_TRUE(waitFor([this] { return port.bufferedCount() == 27; }));
    char line[8];
    // The 20 characters do not fit into 8 bytes. The same call drops them up to their line feed
    // and goes on to return the next line.
    ASSERT_TRUE(port.readLine(line, sizeof line));
    EXPECT_EQ(std::string(line), "short");
    stopReader();
}

TEST_F(SerialPortTest, RingWrapsAtItsEnd)
{
    ASSERT_TRUE(port.open(pty.slave()));
    startReader();
    const auto first = randomBytes(4990, 1);
    pty.send(std::string(first.begin(), first.end()));
    ASSERT_TRUE(waitFor([this] { return port.bufferedCount() == 4990; }));
    EXPECT_EQ(port.writeIndex(), 4990u);
    std::vector<std::uint8_t> popped;
    std::uint8_t b;
    // Emptying the ring moves the read index to 4990 as well, so the next 20 bytes have to cross
    // the end at 5000 on both sides.
    while (port.popByte(b))
        popped.push_back(b);
    EXPECT_EQ(popped, first);
    const auto second = randomBytes(20, 2);
    pty.send(std::string(second.begin(), second.end()));
    ASSERT_TRUE(waitFor([this] { return port.bufferedCount() == 20; }));
    EXPECT_EQ(port.writeIndex(), 10u);  // 10 up to the end, then 10 from the start
    popped.clear();
    while (port.popByte(b))
        popped.push_back(b);
    EXPECT_EQ(popped, second);
    EXPECT_EQ(port.readIndex(), 10u);
    stopReader();
}

// The reader loop and a consumer on two threads: every byte arrives once, in order, across many
// wraps of the ring and while it runs full.
TEST_F(SerialPortTest, RingUnderAReaderAndAConsumerKeepsEveryByte)
{
    ASSERT_TRUE(port.open(pty.slave()));
    startReader();
    const auto bytes = randomBytes(300000, 3);
    // Sends from its own thread because a write to the master can block once the queues are full,
    // and this thread has to keep emptying the ring. The pieces of 7000 bytes are larger than the
    // ring; the last one has 6000.
    std::thread writer([&] {
        for (std::size_t off = 0; off < bytes.size(); off += 7000)
            pty.send(std::string(bytes.begin() + off, bytes.begin() + std::min(bytes.size(), off + 7000)));
    });
    std::vector<std::uint8_t> got;
    got.reserve(bytes.size());
    const auto end = Clock::now() + std::chrono::seconds(20);
    std::uint8_t b;
    while (got.size() < bytes.size() && Clock::now() < end) {
        if (port.popByte(b))
            got.push_back(b);
        else if (got.size() % 3 == 0)
            std::this_thread::yield();
    }
    writer.join();
    // Checked apart from the content, so that lost or doubled bytes can be told from changed or
    // reordered ones.
    EXPECT_EQ(got.size(), bytes.size());
    EXPECT_TRUE(got == bytes);
    EXPECT_EQ(port.bufferedCount(), 0u);
    stopReader();
}

TEST_F(SerialPortTest, ReaderStopsWhenThePortCloses)
{
    ASSERT_TRUE(port.open(pty.slave()));
    startReader();
    stopReader();
    EXPECT_FALSE(port.isReaderRunning());
}

}  // namespace
