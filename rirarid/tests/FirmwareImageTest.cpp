// AES-128 against the published vectors and OpenSSL, the CRC of the frames, and the packaging of
// firmware files into the enciphered image.

#include "FirmwareTestSupport.h"
#include "ZyAes.h"
#include "ZyFirmwareImage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

#include <openssl/evp.h>

#include <cstring>

using namespace FirmwareTest;

namespace {

// The three data fields are hex text of 32 digits, one 16-byte block apiece. The name becomes the
// end of the test's name, where gtest accepts only letters, digits and underscores.
struct EcbVector {
    const char* name;
    const char* key;
    const char* plain;
    const char* cipher;
};

// gtest finds this by argument-dependent lookup, so it has to stay in the struct's own namespace.
// Without it a failure would show the struct's raw bytes, which are mere pointers.
void PrintTo(const EcbVector& v, std::ostream* os) { *os << v.name; }

// FIPS-197 appendix C.1 and appendix B.
const EcbVector kEcbVectors[] = {
    {"Fips197_C1", "000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
     "69c4e0d86a7b0430d8cdb78070b4c55a"},
    {"Fips197_B", "2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e0370734",
     "3925841d02dc09fbdc118597196a0b32"},
};

class AesEcbTest : public ::testing::TestWithParam<EcbVector> {};

TEST_P(AesEcbTest, EncryptsAndDecryptsTheVector)
{
    const auto key = fromHex(GetParam().key);
    const auto plain = fromHex(GetParam().plain);
    const std::uint8_t zero[16] = {};
    std::uint8_t out[16];
    // The later calls take no key: they work with the one set here, so this has to come first and
    // a test with another key must call it again.
    aesInit(key.data());
    // The last argument picks the mode, 0 for ECB and 1 for CBC. The vector is passed in both
    // modes.
    aesEncrypt(plain.data(), out, 16, zero, 0);
    EXPECT_EQ(toHex(out, 16), GetParam().cipher);
    // CBC from a zero vector gives the same first block.
    aesEncrypt(plain.data(), out, 16, zero, 1);
    EXPECT_EQ(toHex(out, 16), GetParam().cipher);
    std::uint8_t back[16];
    // The destination comes first here, while aesEncrypt takes the source first. Swapping the two
    // would overwrite the cipher text.
    aesDecrypt(back, out, 16, zero, 1);
    EXPECT_EQ(toHex(back, 16), GetParam().plain);
}

INSTANTIATE_TEST_SUITE_P(Vectors, AesEcbTest, ::testing::ValuesIn(kEcbVectors),
                         [](const auto& info) { return std::string(info.param.name); });

// SP 800-38A F.2.1, CBC-AES128.Encrypt; the iv buffer is not changed.
TEST(AesCbcTest, MatchesSp80038aF21)
{
    const auto key = fromHex("2b7e151628aed2a6abf7158809cf4f3c");
    const auto iv = fromHex("000102030405060708090a0b0c0d0e0f");
    const auto plain = fromHex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
                               "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
    const std::string cipher = "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
                               "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7";
    std::vector<std::uint8_t> out(plain.size());
    // Keeps a copy because an implementation could chain by writing the last cipher block back
    // into the caller's vector; the comparison below would show that.
    const auto ivBefore = iv;
    aesInit(key.data());
    // The 64 bytes are four blocks, so the last three check the chaining: block two is XORed with
    // the cipher text of block one before it is enciphered, and so on.
    aesEncrypt(plain.data(), out.data(), std::uint32_t(plain.size()), iv.data(), 1);
    EXPECT_EQ(toHex(out.data(), out.size()), cipher);
    EXPECT_EQ(iv, ivBefore);
    // In place, and back again.
    std::vector<std::uint8_t> inPlace = plain;
    aesEncrypt(inPlace.data(), inPlace.data(), std::uint32_t(inPlace.size()), iv.data(), 1);
    EXPECT_EQ(inPlace, out);
    // Deciphering in place is the harder direction: a cipher block is still needed to recover the
    // block after it, so it must be kept before the plain text replaces it.
    aesDecrypt(inPlace.data(), inPlace.data(), std::uint32_t(inPlace.size()), iv.data(), 1);
    EXPECT_EQ(inPlace, plain);
}

TEST(AesCbcTest, ATailShorterThanABlockStaysAsCopied)
{
    const auto key = fromHex("000102030405060708090a0b0c0d0e0f");
    // 21 bytes are one whole block and a tail of 5. Bytes 0 to 15 must change, bytes 16 to 20 must
    // come out as they went in.
    const auto plain = randomBytes(21, 7);
    const std::uint8_t zero[16] = {};
    // Starts as zeros, so a matching tail shows that the call copied it and did not merely skip
    // it.
    std::vector<std::uint8_t> out(21, 0);
    aesInit(key.data());
    aesEncrypt(plain.data(), out.data(), 21, zero, 1);
    EXPECT_TRUE(std::equal(plain.begin() + 16, plain.end(), out.begin() + 16));
    EXPECT_NE(std::vector<std::uint8_t>(out.begin(), out.begin() + 16),
              std::vector<std::uint8_t>(plain.begin(), plain.begin() + 16));
}

// Each 1024-byte chunk enciphered by OpenSSL on its own, from a zero vector, without padding.
QByteArray opensslImage(const QByteArray& plain, const QByteArray& key)
{
    QByteArray out(plain.size(), '\0');
    const unsigned char zero[16] = {};
    // The size of plain must be a multiple of 1024, since the last round also reads and writes a
    // full chunk. Both callers see to that, one by its choice of sizes, the other by filling up
    // first.
    for (int off = 0; off < plain.size(); off += 1024) {
        // A fresh context per chunk restarts the chaining from the zero vector. One context for
        // the whole image would tie each chunk to the one before it.
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        EVP_EncryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, reinterpret_cast<const unsigned char*>(key.constData()),
                           zero);
        // With padding off, the 1024 bytes are exactly 64 blocks and the update call delivers them
        // all, so no final call is needed.
        EVP_CIPHER_CTX_set_padding(ctx, 0);
        int n = 0;
        EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()) + off, &n,
                          reinterpret_cast<const unsigned char*>(plain.constData()) + off, 1024);
        EVP_CIPHER_CTX_free(ctx);
    }
    return out;
}

TEST(AesCbcTest, PackagingMatchesOpenSslOnRandomImages)
{
    for (unsigned seed = 1; seed <= 8; ++seed) {
        // Gives images of 3 chunks for seed 1 up to 24 chunks (24576 bytes) for seed 8. The key
        // seeds start at 101, so key and data never share a random sequence.
        const auto bytes = randomBytes(1024 * (seed * 3), seed);
        const auto key = randomBytes(16, 100 + seed);
        const QByteArray k(reinterpret_cast<const char*>(key.data()), 16);
        QByteArray image(reinterpret_cast<const char*>(bytes.data()), int(bytes.size()));
        // Must be computed before the next call, which enciphers image in place.
        const QByteArray expected = opensslImage(image, k);
        ZyCNC::encipherFirmwareImage(image, k);
        EXPECT_EQ(image, expected) << "seed " << seed;
    }
}

TEST(Crc16Test, CheckValueOfTheNineDigits)
{
    const char* digits = "123456789";
    // 0x31C3 is the known check value of the XMODEM CRC: polynomial 0x1021, start value 0, no bit
    // reflection. A start value of 0xFFFF would give 0x29B1 instead.
    EXPECT_EQ(BrnModem::XModemBrn::crc16(reinterpret_cast<const std::uint8_t*>(digits), 9), 0x31C3);
    EXPECT_EQ(BrnModem::XModemBrn::crc16(nullptr, 0), 0);
}

TEST(FrameTest, HoldsNumberComplementDataAndCrcHighByteFirst)
{
    const auto block = randomBytes(1024, 3);
    std::uint8_t frame[BrnModem::kFrameSize];
    BrnModem::XModemBrn::buildFrame(2, block.data(), frame);
    // The CRC covers the 1024 data bytes alone, not the three header bytes before them.
    const std::uint16_t crc = BrnModem::XModemBrn::crc16(block.data(), 1024);
    EXPECT_EQ(frame[0], 0x02);
    EXPECT_EQ(frame[1], 2);
    // 255 - 2 = 253: the number and its complement always add up to 0xFF.
    EXPECT_EQ(frame[2], 253);
    EXPECT_EQ(0, std::memcmp(frame + 3, block.data(), 1024));
    // The CRC follows the data at 3 + 1024 = 1027, which makes the frame 1029 bytes long.
    EXPECT_EQ(frame[1027], crc >> 8);
    EXPECT_EQ(frame[1028], crc & 0xff);
}

// ---------------------------------------------------------------------------------------------
class PackagingTest : public ::testing::Test {
protected:
    // Returns the full path for the call under test. The file is closed when f goes out of scope,
    // so the bytes are on disk by then. EXPECT is used because ASSERT cannot stand in a function
    // that returns a value.
    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = QDir(dir.path()).filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    // A file that cannot be opened reads as empty, so comparing the result with a non-empty image
    // also proves that the file exists.
    static QByteArray readAll(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static QByteArray bytes(int n, unsigned seed)
    {
        const auto v = randomBytes(std::size_t(n), seed);
        return QByteArray(reinterpret_cast<const char*>(v.data()), n);
    }
    // The plain image: the file filled with 0xFF, each chunk enciphered alone.
    static QByteArray expectedImage(QByteArray plain)
    {
        // A plain file of 1500 bytes has an image of 2048, so 548 bytes of 0xFF are added. The
        // argument is taken by value and the caller's array keeps its size.
        plain.append(QByteArray(int(ZyCNC::firmwareImageLength(std::uint32_t(plain.size()))) - plain.size(), '\xff'));
        return opensslImage(plain, testKey());
    }
    // gtest builds a new fixture for each test, so no test sees a container left by another, and
    // the folder goes away with its fixture.
    QTemporaryDir dir;
};

// Sizes in bytes, of the file and of its image. The cases sit around the chunk limit: 2048 must
// not gain an extra chunk, and 2049 must grow to 3072.
struct LengthCase {
    const char* name;
    int file;
    int image;
};

void PrintTo(const LengthCase& c, std::ostream* os) { *os << c.name; }

// Uses WithParamInterface because TestWithParam brings its own Test base, which would clash with
// the one inherited through PackagingTest.
class PackagingLengthTest : public PackagingTest, public ::testing::WithParamInterface<LengthCase> {};

TEST_P(PackagingLengthTest, RoundsUpToWholeChunksFilledWithFF)
{
    const QByteArray plain = bytes(GetParam().file, 11);
    const QString path = write("fw.bin", plain);
    QByteArray image;
    ASSERT_EQ(ZyCNC::packageFirmwareFile(path, testKey(), image), ZyCNC::FirmwarePackaging::Ok);
    EXPECT_EQ(image.size(), GetParam().image);
    EXPECT_EQ(image, expectedImage(plain));
    // The image is also stored beside its source, with "2fs" added to the full name: fw.bin gives
    // fw.bin2fs.
    EXPECT_EQ(readAll(path + "2fs"), image);
}

INSTANTIATE_TEST_SUITE_P(Lengths, PackagingLengthTest,
                         ::testing::Values(LengthCase{"OneByte", 1, 1024}, LengthCase{"Exact2048", 2048, 2048},
                                           LengthCase{"Over2049", 2049, 3072}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PackagingTest, IdenticalChunksEncipherIdentically)
{
    const QByteArray chunk = bytes(1024, 5);
    QByteArray image;
    ASSERT_EQ(ZyCNC::packageFirmwareFile(write("twice.bin", chunk + chunk), testKey(), image),
              ZyCNC::FirmwarePackaging::Ok);
    // Holds because chaining restarts at byte 1024. As mid() runs to the end, this also requires
    // the image to be exactly 2048 bytes.
    EXPECT_EQ(image.left(1024), image.mid(1024));
    EXPECT_NE(image.left(1024), chunk);
}

// The suffix is compared without regard to case: an upper-case ".BIN" is enciphered like ".bin".
TEST_F(PackagingTest, UpperCaseSuffixIsEnciphered)
{
    const QByteArray plain = bytes(1500, 6);
    const QString path = write("FW.BIN", plain);
    QByteArray image;
    ASSERT_EQ(ZyCNC::packageFirmwareFile(path, testKey(), image), ZyCNC::FirmwarePackaging::Ok);
    EXPECT_EQ(image, expectedImage(plain));
    EXPECT_EQ(readAll(path + "2fs"), image);
}

TEST_F(PackagingTest, ContainerIsSentAsItIsAndNeedsNoKey)
{
    const QByteArray container = bytes(2000, 8);
    QByteArray image;
    // The empty key would be refused for a .bin file; it passes here because a container is not
    // enciphered again.
    ASSERT_EQ(ZyCNC::packageFirmwareFile(write("old.bin2fs", container), QByteArray(), image),
              ZyCNC::FirmwarePackaging::Ok);
    EXPECT_EQ(image.left(2000), container);
    // 2000 bytes round up to 2048, and the 48 added bytes stay plain 0xFF.
    EXPECT_EQ(image.mid(2000), QByteArray(48, '\xff'));
}

TEST_F(PackagingTest, ReplacesAnExistingContainer)
{
    // Differs from the new image in length and content, so appending to it or leaving it in place
    // would fail the last check.
    write("fw.bin2fs", "old contents");
    const QString path = write("fw.bin", bytes(1024, 9));
    QByteArray image;
    ASSERT_EQ(ZyCNC::packageFirmwareFile(path, testKey(), image), ZyCNC::FirmwarePackaging::Ok);
    EXPECT_EQ(readAll(path + "2fs"), image);
}

struct RefusalCase {
    const char* name;
    const char* file;  // empty: no file at all
    int size;
    bool withKey;
    ZyCNC::FirmwarePackaging result;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class PackagingRefusalTest : public PackagingTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(PackagingRefusalTest, RefusesAndWritesNothing)
{
    const RefusalCase& c = GetParam();
    // This name has an accepted suffix but is never written, so the case without a file can fail
    // only on the missing file.
    QString path = QDir(dir.path()).filePath("missing.bin");
    if (*c.file)
        path = write(c.file, bytes(c.size, 12));
    // A marker instead of an empty array, so that a refusal which clears the output is noticed
    // too.
    QByteArray image("untouched");
    EXPECT_EQ(ZyCNC::packageFirmwareFile(path, c.withKey ? testKey() : QByteArray(), image), c.result);
    EXPECT_EQ(image, QByteArray("untouched"));
    EXPECT_FALSE(QFile::exists(path + "2fs"));
}

// Each row breaks one condition and meets the others, so the result tells which check refused the
// file.
INSTANTIATE_TEST_SUITE_P(
    Refusals, PackagingRefusalTest,
    ::testing::Values(RefusalCase{"NoFile", "", 0, true, ZyCNC::FirmwarePackaging::NotAFile},
                      RefusalCase{"OtherSuffix", "fw.hex", 1024, true, ZyCNC::FirmwarePackaging::WrongSuffix},
                      RefusalCase{"NoSuffix", "firmware", 1024, true, ZyCNC::FirmwarePackaging::WrongSuffix},
                      RefusalCase{"EmptyBin", "empty.bin", 0, true, ZyCNC::FirmwarePackaging::Empty},
                      RefusalCase{"EmptyContainer", "empty.bin2fs", 0, true, ZyCNC::FirmwarePackaging::Empty},
                      RefusalCase{"NoKey", "fw.bin", 1024, false, ZyCNC::FirmwarePackaging::NoKey}),
    [](const auto& info) { return std::string(info.param.name); });

// A file that reads shorter than its size, as one that shrank after its size was taken (a sysfs
// attribute always does): refused, never filled up and flashed.
TEST_F(PackagingTest, FileShorterThanItsSizeIsRefused)
{
    const QString shrunk = QStringLiteral("/sys/devices/system/cpu/online");
    // sysfs reports a whole page as the size of an attribute whose text is a few bytes. Where the
    // file is missing both sides are 0 and the test is skipped.
    if (QFileInfo(shrunk).size() <= readAll(shrunk).size())
        GTEST_SKIP() << "no file here reads shorter than its size";
    QByteArray image("untouched");
    // The source kind is passed explicitly because the name "online" has no suffix to derive it
    // from.
    EXPECT_EQ(ZyCNC::packageFirmwareFile(shrunk, QByteArray(), image, ZyCNC::FirmwareSource::Enciphered, 0xFF),
              ZyCNC::FirmwarePackaging::ReadFailed);
    EXPECT_EQ(image, QByteArray("untouched"));
}

TEST_F(PackagingTest, RefusesAFolder)
{
    // The folder's name ends in .bin, so the suffix cannot be the reason for the refusal.
    QDir(dir.path()).mkdir("folder.bin");
    QByteArray image;
    EXPECT_EQ(ZyCNC::packageFirmwareFile(QDir(dir.path()).filePath("folder.bin"), testKey(), image),
              ZyCNC::FirmwarePackaging::NotAFile);
}

TEST_F(PackagingTest, KeyComesFromItsSettingOnlyWhenWellFormed)
{
    const QString ini = QDir(dir.path()).filePath("firmware.ini");
    EXPECT_TRUE(ZyCNC::readFirmwareKey(ini).isEmpty());
    {
        // The inner scope matters: QSettings writes its changes out at the latest when it is
        // destroyed, before the key is read back.
        QSettings s(ini, QSettings::IniFormat);
        s.setValue("Firmware/PackagingKey", QString::fromLatin1(kTestKey));
    }
    EXPECT_EQ(ZyCNC::readFirmwareKey(ini), testKey());
    {
        QSettings s(ini, QSettings::IniFormat);
        s.setValue("Firmware/PackagingKey", "short");
    }
    // 5 characters instead of 16 give an empty key, the same answer as a missing file and the
    // value that packaging refuses with NoKey.
    EXPECT_TRUE(ZyCNC::readFirmwareKey(ini).isEmpty());
}

}  // namespace
