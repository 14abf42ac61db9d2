#pragma once
// The link to one controller: opens the device, keeps everything it sends in a 1024-byte ring
// filled by a reader thread of its own, and writes to it with retries.

#include "Tarn/UsbBackend.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

namespace ZyCNCLib {

class DriverLog;

class UsbLink {
public:
    static constexpr std::uint32_t kRingSize = 1024;
    static constexpr int kSerialSize = 33;  // 32 characters and the terminator
    static constexpr int kWriteAttempts = 5;
    // The reader waits this long per read, so that a close never waits on a read that does not
    // return; its time-outs are not errors.
    static constexpr unsigned kReadPollMs = 20;
    // A write that does not move in this time counts as timed out (and is retried).
    static constexpr std::chrono::milliseconds kWriteTimeout{5000};
    static constexpr std::chrono::milliseconds kRetryPause{10};

    explicit UsbLink(std::shared_ptr<UsbBackend> backend);
    ~UsbLink();
    UsbLink(const UsbLink&) = delete;
    UsbLink& operator=(const UsbLink&) = delete;

    // 1: the controller with this serial text is open; 0: none.
    int openBySerial(const char* serial);
    // 1: the first controller is open and its serial (index 3) is in serialOut (33 bytes).
    int openFirst(char* serialOut);
    // Returns once the reader has ended and the device is closed.
    void close();

    bool isOpen() const { return open_.load() != 0; }
    // From the open until the reader has ended (a failed read, a close).
    bool isReaderRunning() const { return readerRunning_.load(); }
    // A read or a write found the device gone since the open: nothing more goes to it or comes
    // from it, whether or not a removal notice ever arrives.
    bool deviceGone() const { return deviceGone_.load(); }

    // 1 when all count bytes went out; sent always receives the bytes moved.
    int write(const std::uint8_t* data, int count, int* sent, std::uint8_t endpoint);

    // Moves received bytes into line (capacity bytes, terminator included) until the ring is
    // empty or a line feed arrived. true: line holds a complete zero-terminated line of length
    // bytes. Bytes of an unfinished line stay in line for the next call; bytes beyond capacity-1
    // are dropped.
    bool takeLine(char* line, std::size_t capacity, std::size_t* length);
    std::uint32_t ringFill() const;
    // Bytes put into the ring and taken out of it since the link was opened.
    std::uint64_t bytesArrived() const;
    std::uint64_t bytesTaken() const;
    // Reads of the device that have ended since the link was opened, and those of them that
    // ended short of their buffer: the device had nothing more to send at that moment.
    std::uint64_t readsEnded() const;
    std::uint64_t readsEmptied() const;
    // Reads that waited their whole poll interval and brought nothing: the device had nothing to
    // send for that long, as seen by a reader that was running (a starved reader makes none).
    std::uint64_t readsIdle() const;
    // Returns once received bytes wait in the ring or after at most timeout: the receive thread
    // takes a line as soon as it is in, instead of finding it at its next look.
    void waitForBytes(std::chrono::microseconds timeout);

    void setLog(std::shared_ptr<DriverLog> log);

private:
    int openHandle(std::unique_ptr<UsbDeviceHandle> handle);  // under openMutex_
    void closeLocked();                                        // under openMutex_
    void readerLoop();
    int read(std::uint8_t* dst, int capacity, int* got, bool* idle);
    void log(const std::string& text);

    std::shared_ptr<UsbBackend> backend_;
    std::mutex openMutex_;    // one open or close at a time
    std::mutex writeMutex_;   // serialises writes; guards handle_ against close
    mutable std::mutex ringMutex_;
    std::condition_variable bytesArrived_;  // under ringMutex_
    std::mutex logMutex_;
    std::unique_ptr<UsbDeviceHandle> handle_;
    std::atomic<std::uint16_t> open_{0};
    std::atomic<bool> readerRunning_{false};
    std::atomic<bool> deviceGone_{false};
    std::thread reader_;
    int packetSize_ = 64;

    std::uint8_t ring_[kRingSize] = {};
    std::uint32_t writeIndex_ = 0;
    std::uint32_t readIndex_ = 0;
    std::uint32_t fill_ = 0;
    std::size_t lineLength_ = 0;
    std::uint64_t arrivedTotal_ = 0;
    std::uint64_t takenTotal_ = 0;
    std::uint64_t readsEnded_ = 0;
    std::uint64_t readsEmptied_ = 0;
    std::uint64_t readsIdle_ = 0;

    std::shared_ptr<DriverLog> log_;
};

}  // namespace ZyCNCLib
