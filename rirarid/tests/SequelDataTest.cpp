/*
 * Checks how ZySequelData keeps a line number in a machine's .bin file, a ring of five slots with
 * three 32-bit words each, 60 bytes in all. A save goes to the slot after the newest usable one,
 * with a sequence one higher, and wraps from the fifth slot to the first. A slot is usable only if
 * its valid word is 1 and its sequence is above 0. Tests place bytes with setBin, act through the
 * object, and compare the raw file with what ring builds.
 */
#include "StoreTestSupport.h"
#include "machinestore/ZySequelData.h"

#include <QtEndian>
#include <vector>

using ZyCNC::ZySequelData;

namespace {

struct Slot
{
    qint32 sequence, line, valid;
};

// Slots left out stay zero. The list may hold at most five, since slot k starts at byte 12 * k and
// the buffer ends at 60.
QByteArray ring(const std::vector<Slot> &list)
{
    QByteArray bytes(60, '\0');
    for (size_t k = 0; k < list.size(); ++k) {
        qToLittleEndian<qint32>(list[k].sequence, bytes.data() + 12 * k);
        qToLittleEndian<qint32>(list[k].line, bytes.data() + 12 * k + 4);
        qToLittleEndian<qint32>(list[k].valid, bytes.data() + 12 * k + 8);
    }
    return bytes;
}

} // namespace

class SequelDataTest : public StoreFolderTest
{
protected:
    void SetUp() override
    {
        StoreFolderTest::SetUp();
        // Made beforehand because the store does not create the folder itself, as the last test
        // shows.
        makeFolder("config/machines");
    }
    QByteArray bin() const { return readFile("config/machines/M1.bin"); }
    void setBin(const QByteArray &bytes) const { writeFile("config/machines/M1.bin", bytes); }
};

TEST_F(SequelDataTest, NewFileIsSixtyZeroBytesAndTheFirstSaveGoesToSlotZero)
{
    ZySequelData s;
    s.setMachine("M1");
    EXPECT_EQ(bin(), QByteArray(60, '\0'));
    EXPECT_EQ(s.currentLine(), 0);
    ASSERT_TRUE(s.saveCurrentLine(120));
    EXPECT_EQ(bin(), ring({{1, 120, 1}}));
    EXPECT_EQ(s.currentLine(), 120);
}

TEST_F(SequelDataTest, SixSavesWrapAroundTheRing)
{
    ZySequelData s;
    s.setMachine("M1");
    for (int line : {11, 22, 33, 44, 55, 66})
        ASSERT_TRUE(s.saveCurrentLine(line));
    // The sixth save finds the newest entry in slot 4 and wraps to slot 0, replacing {1, 11, 1};
    // the seventh then goes to slot 1.
    EXPECT_EQ(bin(), ring({{6, 66, 1}, {2, 22, 1}, {3, 33, 1}, {4, 44, 1}, {5, 55, 1}}));
    EXPECT_EQ(s.currentLine(), 66);
    s.saveCurrentLine(77);
    EXPECT_EQ(bin(), ring({{6, 66, 1}, {7, 77, 1}, {3, 33, 1}, {4, 44, 1}, {5, 55, 1}}));
}

TEST_F(SequelDataTest, SlotCases)
{
    const struct {
        const char *what;
        QByteArray file;
        int current;
        QByteArray afterSave; // after saveCurrentLine(500)
    } cases[] = {
        {"59 bytes", QByteArray(59, '\x01'), 0, ring({{1, 500, 1}})},
        {"61 bytes", QByteArray(61, '\0'), 0, ring({{1, 500, 1}})},
        {"valid but sequence 0 or negative", ring({{0, 5, 1}, {-3, 6, 1}}), 0,
         ring({{1, 500, 1}, {-3, 6, 1}})},
        {"valid word 2 ignored", ring({{4, 5, 2}, {1, 9, 1}}), 9,
         ring({{4, 5, 2}, {1, 9, 1}, {2, 500, 1}})},
        {"equal sequences: lower offset wins", ring({{0, 0, 0}, {3, 30, 1}, {0, 0, 0}, {3, 31, 1}}), 30,
         ring({{0, 0, 0}, {3, 30, 1}, {4, 500, 1}, {3, 31, 1}})},
        {"newest in last slot wraps to 0", ring({{1, 1, 1}, {2, 2, 1}, {3, 3, 1}, {4, 4, 1}, {5, 5, 1}}), 5,
         ring({{6, 500, 1}, {2, 2, 1}, {3, 3, 1}, {4, 4, 1}, {5, 5, 1}})},
        {"newest sequence cannot grow: the ring restarts",
         ring({{2147483646, 7, 1}, {2147483647, 8, 1}, {5, 9, 1}}), 8, ring({{1, 500, 1}})},
        {"largest sequence in the last slot", ring({{3, 1, 1}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {2147483647, 2, 1}}),
         2, ring({{1, 500, 1}})},
    };
    // Each row gets a fresh object, with the file in place before setMachine. In the row with
    // valid word 2, {4, 5, 2} is passed over, so 9 is current and the save lands in slot 2 with
    // sequence 2.
    for (const auto &c : cases) {
        setBin(c.file);
        ZySequelData s;
        s.setMachine("M1");
        EXPECT_EQ(s.currentLine(), c.current) << c.what;
        ASSERT_TRUE(s.saveCurrentLine(500)) << c.what;
        EXPECT_EQ(bin(), c.afterSave) << c.what;
    }
}

TEST_F(SequelDataTest, SavesAfterTheLargestSequenceAreAllKept)
{
    // The restart has to clear the old slot: left in place, 2147483647 would stay the highest
    // sequence and currentLine would go on giving 8.
    setBin(ring({{2147483647, 8, 1}}));
    ZySequelData s;
    s.setMachine("M1");
    for (int line : {10, 20, 30}) {
        ASSERT_TRUE(s.saveCurrentLine(line));
        EXPECT_EQ(s.currentLine(), line);
    }
    EXPECT_EQ(bin(), ring({{1, 10, 1}, {2, 20, 1}, {3, 30, 1}}));
}

TEST_F(SequelDataTest, NegativeLineResetAndExistingFile)
{
    setBin(ring({{2, 40, 1}}));
    ZySequelData s;
    s.setMachine("M1");
    EXPECT_EQ(bin(), ring({{2, 40, 1}}));
    // A negative line is stored like any other; only the sequence and valid words decide whether a
    // slot counts.
    s.saveCurrentLine(-1);
    EXPECT_EQ(s.currentLine(), -1);
    ASSERT_TRUE(s.reset());
    EXPECT_EQ(bin(), QByteArray(60, '\0'));
    EXPECT_EQ(s.currentLine(), 0);
    s.saveCurrentLine(8);
    EXPECT_EQ(bin(), ring({{1, 8, 1}}));
}

TEST_F(SequelDataTest, TextDump)
{
    setBin(ring({{1, 120, 1}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {-1, 7, 2}}));
    ZySequelData s;
    s.setMachine("M1");
    EXPECT_EQ(s.parseLastLineFile(), "\r\n1\t120\t1\t\r\n0\t0\t0\t\r\n0\t0\t0\t\r\n0\t0\t0\t\r\n-1\t7\t2\t");
    setBin(QByteArray(64, '\0'));
    const QString dump = s.parseLastLineFile();
    EXPECT_TRUE(dump.startsWith("File error\r\n\r\n0\t")) << qPrintable(dump);
    // 64 bytes are 16 words, each ended by a tab. One line break follows the error text and one
    // stands before words 0, 3, 6, 9, 12 and 15, which makes 7.
    EXPECT_EQ(dump.count('\t'), 16);
    EXPECT_EQ(dump.count("\r\n"), 7);
}

TEST_F(SequelDataTest, NothingHappensWithoutAMachine)
{
    ZySequelData s;
    EXPECT_EQ(s.currentLine(), 0);
    EXPECT_FALSE(s.saveCurrentLine(5));
    EXPECT_FALSE(s.reset());
    EXPECT_EQ(s.parseLastLineFile(), QString());
    EXPECT_TRUE(QDir(path("config/machines")).isEmpty());
}

TEST_F(SequelDataTest, UnsafeIdentifierLeavesTheObjectWithoutAFile)
{
    ZySequelData s;
    s.setMachine("../M1");
    EXPECT_TRUE(s.filePath().isEmpty());
    EXPECT_FALSE(s.saveCurrentLine(5));
    EXPECT_FALSE(QFile::exists(path("config/M1.bin")));
}

TEST_F(SequelDataTest, MissingFolderFailsWithoutAFile)
{
    QTemporaryDir other;
    core::setProgramFolder(other.path());
    ZySequelData s;
    s.setMachine("M1");
    EXPECT_EQ(s.currentLine(), 0);
    EXPECT_FALSE(s.saveCurrentLine(5));
    EXPECT_FALSE(QFileInfo::exists(QDir(other.path()).filePath("config")));
}
