/*
 * Keeps a firmware image in memory and talks to a device through its own serial port. The image
 * has its own mutex and is copied in and out, so callers never share its storage. Register access
 * goes through transact, which sends a fixed-size request and waits for the reply under the port's
 * transfer lock, while buildFrame and crc16 prepare the blocks of a transfer.
 */
#include "XModemBrn.h"

#include <cstring>

namespace BrnModem {

XModemBrn::XModemBrn() = default;

XModemBrn::~XModemBrn() { port_.close(); }

bool XModemBrn::setData(const std::uint8_t* bytes, std::uint32_t length)
{
    if (!bytes)
        return false;
    std::lock_guard<std::mutex> lock(imageMutex_);
    image_.assign(bytes, bytes + length);
    return true;
}

std::vector<std::uint8_t> XModemBrn::data() const
{
    std::lock_guard<std::mutex> lock(imageMutex_);
    return image_;
}

std::uint32_t XModemBrn::length() const
{
    std::lock_guard<std::mutex> lock(imageMutex_);
    return std::uint32_t(image_.size());
}

bool XModemBrn::openPort(const QString& name)
{
    // Stored even when the open fails, so reopen can try the same name again.
    portName_ = name;
    return port_.open(name);
}

bool XModemBrn::reopen() { return openPort(portName_); }

// Uses the one port object: a port that was open before is closed, and the tested name becomes the
// one that reopen uses.
bool XModemBrn::testPort(const QString& name)
{
    const bool ok = openPort(name);
    port_.close();
    return ok;
}

bool XModemBrn::closePort()
{
    port_.close();
    return true;
}

QString XModemBrn::portName() const { return portName_; }

bool XModemBrn::writeBytes(const void* buffer, std::uint32_t count)
{
    std::uint32_t written = 0;
    // A write that timed out part way counts as a failure here.
    return port_.write(buffer, count, &written) && written == count;
}

bool XModemBrn::readBytes(void* buffer, std::uint32_t count)
{
    std::uint32_t received = 0;
    return port_.read(buffer, count, &received) && received == count;
}

std::uint16_t XModemBrn::crc16(const std::uint8_t* data, std::uint32_t length)
{
    // Starts at zero and works from the highest bit down. Bits pushed above bit 15 do not affect
    // the test and are masked off at the end. The single byte 0x01 starts as 0x0100, reaches
    // 0x8000 after seven shifts, and the eighth gives 0x1021.
    std::uint32_t crc = 0;
    for (std::uint32_t i = 0; i < length; ++i) {
        crc ^= std::uint32_t(data[i]) << 8;
        for (int b = 0; b < 8; ++b)
            crc = (crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1;
    }
    return std::uint16_t(crc & 0xffff);
}

// The number is followed by its complement, 1 by 254, and the checksum covers only the block and
// goes high byte first. The block must hold kBlockSize bytes.
void XModemBrn::buildFrame(std::uint8_t blockNumber, const std::uint8_t* block, std::uint8_t frame[kFrameSize])
{
    frame[0] = kStx;
    frame[1] = blockNumber;
    frame[2] = std::uint8_t(255 - blockNumber);
    std::memcpy(frame + 3, block, kBlockSize);
    const std::uint16_t crc = crc16(block, kBlockSize);
    frame[kBlockSize + 3] = std::uint8_t(crc >> 8);
    frame[kBlockSize + 4] = std::uint8_t(crc & 0xff);
}

bool XModemBrn::transact(const std::uint8_t* request, std::uint8_t* reply, std::uint32_t requestLength,
                         std::uint32_t replyLength)
{
    if (!request || !reply || requestLength == 0 || replyLength == 0)
        return false;
    // Held across both halves, so another thread's request cannot slip in and take this reply.
    port_.lockTransfer();
    const bool ok = writeBytes(request, requestLength) && readBytes(reply, replyLength);
    port_.unlockTransfer();
    // A reply counts only when it repeats the request's first byte.
    return ok && reply[0] == request[0];
}

bool XModemBrn::writeRegister(std::uint8_t reg, std::uint32_t value)
{
    // The value goes low byte first: 0x12345678 is sent as 78 56 34 12.
    std::uint8_t request[8] = {0x83, reg, std::uint8_t(value), std::uint8_t(value >> 8), std::uint8_t(value >> 16),
                               std::uint8_t(value >> 24), 0, 0};
    std::uint8_t reply[8] = {};
    return transact(request, reply, sizeof request, sizeof reply);
}

bool XModemBrn::readRegister(std::uint8_t reg, std::uint32_t& value)
{
    std::uint8_t request[8] = {0x84, reg, 0, 0, 0, 0, 0, 0};
    std::uint8_t reply[8] = {};
    if (!transact(request, reply, sizeof request, sizeof reply))
        return false;
    // Put together low byte first, as writeRegister sends it; after a failure value keeps its old
    // content.
    value = std::uint32_t(reply[2]) | std::uint32_t(reply[3]) << 8 | std::uint32_t(reply[4]) << 16 |
            std::uint32_t(reply[5]) << 24;
    return true;
}

}  // namespace BrnModem
