#pragma once
// The firmware image that goes to the boot loader: a plain firmware file (".bin") is enciphered
// chunk by chunk with AES-128-CBC from a zero vector and written beside the source as ".bin2fs";
// a ".bin2fs" file is taken byte for byte. Both are filled with 0xFF up to a multiple of 1024.

#include "ZyFirmwareGlobal.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace ZyCNC {

constexpr std::uint32_t kFirmwareChunk = 1024;
constexpr std::uint8_t kFirmwareFill = 0xFF;
// Far above any controller's flash; keeps the image length a 32-bit number.
constexpr std::uint32_t kMaxFirmwareBytes = 16u * 1024u * 1024u;

enum class FirmwarePackaging { Ok, NotAFile, WrongSuffix, Empty, TooLarge, NoKey, ReadFailed, WriteFailed };

// L rounded up to the next multiple of 1024.
ZY_FIRMWARE_EXPORT std::uint32_t firmwareImageLength(std::uint32_t fileLength);
// Enciphers image in place, each 1024-byte chunk on its own from a zero vector.
ZY_FIRMWARE_EXPORT void encipherFirmwareImage(QByteArray& image, const QByteArray& key);
// key: the 16-byte packaging key (needed only for ".bin"). image receives the bytes to send.
ZY_FIRMWARE_EXPORT FirmwarePackaging packageFirmwareFile(const QString& path, const QByteArray& key, QByteArray& image);

// How a file is taken, when the caller (not the suffix) decides: a plain image is enciphered and
// saved beside the source with "2fs" appended, an enciphered one is taken byte for byte.
enum class FirmwareSource { BySuffix, Plain, Enciphered };
// As above, with the source kind and the byte that fills the image up to a multiple of 1024.
ZY_FIRMWARE_EXPORT FirmwarePackaging packageFirmwareFile(const QString& path, const QByteArray& key, QByteArray& image,
                                                         FirmwareSource source, std::uint8_t fill);

// The packaging key from an INI file (group "Firmware", key "PackagingKey": 16 characters whose
// 8-bit codes are the key bytes); empty when it is missing or malformed. Never logged.
ZY_FIRMWARE_EXPORT QByteArray readFirmwareKey(const QString& iniFile);

}  // namespace ZyCNC
