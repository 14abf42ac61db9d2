#pragma once
// The XModem-1K sender to the controller's boot loader: holds the firmware image and the serial
// port the download uses, plus the boot loader's register exchange.

#include "SerialPort.h"
#include "ZyFirmwareGlobal.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace BrnModem {

constexpr std::uint8_t kStart = 'C';
constexpr std::uint8_t kStx = 0x02;
constexpr std::uint8_t kEot = 0x04;
constexpr std::uint8_t kAck = 0x06;
constexpr std::uint8_t kNak = 0x15;
constexpr std::uint32_t kBlockSize = 1024;
constexpr std::uint32_t kFrameSize = kBlockSize + 5;

class ZY_FIRMWARE_EXPORT XModemBrn {
public:
    XModemBrn();
    ~XModemBrn();
    XModemBrn(const XModemBrn&) = delete;
    XModemBrn& operator=(const XModemBrn&) = delete;

    // Keeps its own copy, replacing an earlier one; false for null bytes.
    bool setData(const std::uint8_t* bytes, std::uint32_t length);
    std::vector<std::uint8_t> data() const;
    std::uint32_t length() const;

    // The widget sets it when a download starts and clears it when the download ends.
    bool isBusy() const { return busy_.load(); }
    void setBusy(bool busy) { busy_ = busy; }

    bool openPort(const QString& name);
    bool reopen();
    bool testPort(const QString& name);
    bool closePort();
    QString portName() const;
    SerialPort& port() { return port_; }

    bool writeBytes(const void* buffer, std::uint32_t count);
    bool readBytes(void* buffer, std::uint32_t count);

    // CRC-16/XMODEM: polynomial 0x1021, initial 0, most significant bit first, no final XOR.
    static std::uint16_t crc16(const std::uint8_t* data, std::uint32_t length);
    // STX, block number, its complement, 1024 bytes, CRC high and low byte.
    static void buildFrame(std::uint8_t blockNumber, const std::uint8_t* block, std::uint8_t frame[kFrameSize]);

    // One request and its reply under the port's transfer lock; true when both were complete and
    // the reply starts with the request's first byte.
    bool transact(const std::uint8_t* request, std::uint8_t* reply, std::uint32_t requestLength,
                  std::uint32_t replyLength);
    bool writeRegister(std::uint8_t reg, std::uint32_t value);
    bool readRegister(std::uint8_t reg, std::uint32_t& value);

private:
    SerialPort port_;
    std::atomic<bool> busy_{false};
    mutable std::mutex imageMutex_;
    std::vector<std::uint8_t> image_;
    QString portName_;
};

}  // namespace BrnModem
