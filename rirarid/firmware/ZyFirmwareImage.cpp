/*
 * Turns a firmware file into the padded bytes to be sent. packageFirmwareFile checks the file,
 * reads it into a buffer already filled with the padding byte and, for a plain file, enciphers the
 * buffer and saves it beside the source. The caller's image is assigned only at the end, so a
 * failed run leaves it as it was. Enciphering holds a mutex from setting the shared AES key to the
 * last chunk, so two runs cannot mix their keys.
 */
#include "ZyFirmwareImage.h"

#include "ZyAes.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>

#include <mutex>

namespace ZyCNC {

namespace {
// The process-wide key schedule of aesInit is used by one packaging at a time.
std::mutex g_aesMutex;
}

// 1 gives 1024, 1024 stays and 1025 gives 2048; 0 stays 0. The sum is made in 64 bits so that
// adding 1023 cannot wrap.
std::uint32_t firmwareImageLength(std::uint32_t fileLength)
{
    return std::uint32_t((std::uint64_t(fileLength) + kFirmwareChunk - 1) / kFirmwareChunk * kFirmwareChunk);
}

void encipherFirmwareImage(QByteArray& image, const QByteArray& key)
{
    // The image stays as it is for a key of another size; packageFirmwareFile has already answered
    // NoKey in that case.
    if (key.size() != 16)
        return;
    const std::uint8_t zero[16] = {};
    std::lock_guard<std::mutex> lock(g_aesMutex);
    aesInit(reinterpret_cast<const std::uint8_t*>(key.constData()));
    auto* bytes = reinterpret_cast<std::uint8_t*>(image.data());
    for (int offset = 0; offset + int(kFirmwareChunk) <= image.size(); offset += int(kFirmwareChunk))
        aesEncrypt(bytes + offset, bytes + offset, kFirmwareChunk, zero, 1);
}

FirmwarePackaging packageFirmwareFile(const QString& path, const QByteArray& key, QByteArray& image)
{
    return packageFirmwareFile(path, key, image, FirmwareSource::BySuffix, kFirmwareFill);
}

FirmwarePackaging packageFirmwareFile(const QString& path, const QByteArray& key, QByteArray& image,
                                      FirmwareSource source, std::uint8_t fill)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isFile())
        return FirmwarePackaging::NotAFile;
    bool plain = source == FirmwareSource::Plain;
    if (source == FirmwareSource::BySuffix) {
        const QString suffix = info.suffix();
        plain = suffix.compare(QLatin1String("bin"), Qt::CaseInsensitive) == 0;
        if (!plain && suffix.compare(QLatin1String("bin2fs"), Qt::CaseInsensitive) != 0)
            return FirmwarePackaging::WrongSuffix;
    }
    const qint64 size = info.size();
    if (size <= 0)
        return FirmwarePackaging::Empty;
    // Checked before the size is narrowed to 32 bits and to the int that QByteArray takes.
    if (size > qint64(kMaxFirmwareBytes))
        return FirmwarePackaging::TooLarge;
    if (plain && key.size() != 16)
        return FirmwarePackaging::NoKey;

    const std::uint32_t length = firmwareImageLength(std::uint32_t(size));
    // Filling first means that only the file's bytes need copying in: 1500 bytes leave 548 fill
    // bytes at the end of 2048.
    QByteArray buffer(static_cast<int>(length), static_cast<char>(fill));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return FirmwarePackaging::ReadFailed;
    // Asks for the padded length, not for size, so bytes appended within the padding show up as a
    // larger count.
    const qint64 got = file.read(buffer.data(), length);
    file.close();
    // A file that changed between its size and its read is not the one checked: never pad it out.
    if (got != size)
        return FirmwarePackaging::ReadFailed;

    if (plain) {
        encipherFirmwareImage(buffer, key);
        // QSaveFile replaces the target only on commit, so a failed write leaves an earlier
        // container intact. "x.bin" becomes "x.bin2fs".
        QSaveFile container(path + QLatin1String("2fs"));
        if (!container.open(QIODevice::WriteOnly) || container.write(buffer) != buffer.size() || !container.commit())
            return FirmwarePackaging::WriteFailed;
    }
    image = buffer;
    return FirmwarePackaging::Ok;
}

QByteArray readFirmwareKey(const QString& iniFile)
{
    if (iniFile.isEmpty() || !QFileInfo(iniFile).isFile())
        return QByteArray();
    QSettings settings(iniFile, QSettings::IniFormat);
    settings.setIniCodec("UTF-8");
    const QVariant v = settings.value(QStringLiteral("Firmware/PackagingKey"));
    if (!v.canConvert<QString>())
        return QByteArray();
    const QString text = v.toString();
    if (text.size() != 16)
        return QByteArray();
    // toLatin1 cannot represent such a character and would put a substitute into the key, so the
    // whole key is refused.
    for (const QChar c : text)
        if (c.unicode() > 0xff)
            return QByteArray();
    return text.toLatin1();
}

}  // namespace ZyCNC
