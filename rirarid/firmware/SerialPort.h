#pragma once
// The suite's own serial port over termios: raw 8N1, exclusive, with the read and write time-outs
// of the boot-loader link, and a receive ring with a reader loop and a line reader for callers
// that collect the incoming stream in the background.

#include "ZyFirmwareGlobal.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

class ZY_FIRMWARE_EXPORT SerialPort {
public:
    static constexpr std::uint32_t kRingSize = 5000;
    static constexpr std::uint32_t kLineSize = 256;

    // Time-outs in milliseconds, set on every open (a read of n bytes waits at most
    // readMultiplier*n + readConstant, and readInterval between two bytes once data flows).
    struct Timeouts {
        std::uint32_t readInterval = 100;
        std::uint32_t readMultiplier = 100;
        std::uint32_t readConstant = 50;
        std::uint32_t writeMultiplier = 100;
        std::uint32_t writeConstant = 100;
    };

    SerialPort();
    ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // name: a device path, or a name under /dev ("ttyACM0").
    bool open(const QString& name);
    int close();
    bool isOpen() const { return open_.load(); }
    // The decimal number that ends the name the port was opened with (ttyACM12: 12).
    std::uint16_t portNumber() const { return portNumber_; }
    QString deviceName() const;
    // The decimal number that ends a port name, 0 when there is none.
    static std::uint16_t numberOfName(const QString& name);

    bool write(const void* buffer, std::uint32_t count, std::uint32_t* written);
    // A time-out is a success with fewer bytes, possibly none. A line error pending on the device
    // empties the input queue (never the output) and fails the read.
    bool read(void* buffer, std::uint32_t count, std::uint32_t* received);
    bool purge();
    bool purgeInput();
    void lockTransfer() { transfer_.lock(); }
    void unlockTransfer() { transfer_.unlock(); }

    // parity: 0 none, 1 odd, 2 even, 3 mark, 4 space; stopBits: 0 one, 1 one and a half, 2 two.
    bool configure(std::uint32_t baud, std::uint8_t byteSize, std::uint8_t parity, std::uint8_t stopBits,
                   std::uint8_t parityCheck);
    bool setTimeouts(std::uint32_t interval, std::uint32_t readConstant, std::uint32_t readMultiplier,
                     std::uint32_t writeConstant, std::uint32_t writeMultiplier);
    bool setDefaultTimeouts();
    Timeouts timeouts() const;
    std::uint32_t inputQueued() const;
    // The byte read, or -1 when none arrived within the time-out.
    int readByte();

    // Runs until the port is closed; takes every incoming byte into the ring.
    void readerLoop();
    bool isReaderRunning() const { return readerRunning_.load(); }
    // Moves one line from the ring into buffer (capacity bytes, the terminating zero included),
    // without its line feed. An unfinished line stays in buffer for the next call with the same
    // buffer. A line that does not fit is dropped up to its line feed.
    bool readLine(char* buffer, std::uint32_t capacity);
    bool popByte(std::uint8_t& byte);
    std::uint32_t bufferedCount() const;
    std::uint32_t writeIndex() const { return writeIndex_.load(); }
    std::uint32_t readIndex() const { return readIndex_; }

    // Devices without line-status counters (a pty) can report line errors through this; it is asked
    // with the device path before every read. Process-wide; an empty function removes it.
    using LineErrorProbe = std::function<bool(const QString& device)>;
    static void setLineErrorProbe(LineErrorProbe probe);

private:
    bool lineErrorPending();
    // Reads up to count bytes; waits at most firstMs for the first byte and intervalMs between
    // bytes, and totalMs in all.
    bool readFor(std::uint8_t* buffer, std::uint32_t count, std::uint32_t* received, long long totalMs,
                 long long intervalMs);
    void closeDevice();

    std::uint16_t portNumber_ = 0;
    std::atomic<bool> open_{false};
    std::mutex transfer_;
    mutable std::mutex buffer_;
    std::atomic<bool> readerRunning_{false};
    std::condition_variable readerStopped_;
    std::mutex readerMutex_;
    int fd_ = -1;
    QString device_;
    std::unique_ptr<std::uint8_t[]> ring_;
    std::unique_ptr<char[]> line_;
    std::atomic<std::uint32_t> writeIndex_{0};
    std::uint32_t readIndex_ = 0;
    std::uint32_t count_ = 0;
    std::uint32_t lineLength_ = 0;
    bool droppingLine_ = false;
    Timeouts timeouts_;
    struct LineCounters {
        int frame = 0, overrun = 0, parity = 0, brk = 0, bufOverrun = 0;
        bool valid = false;
    } counters_;
};
