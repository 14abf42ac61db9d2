// The tester's INI class, the machine parameter file and the service access code.

#include "AccessCode.h"
#include "MachineParamsFile.h"
#include "TesterIni.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace tester;

namespace {

// Each test gets a fixture of its own, so also a temporary folder of its own, which QTemporaryDir
// deletes with the fixture. Until write() is called the folder is empty, and that is how tests get
// a missing file.
class FileTest : public ::testing::Test {
protected:
    QString path(const char *name = "ZyCNC_Config.ini") const { return QDir(dir.path()).filePath(QString::fromLatin1(name)); }
    void write(const QByteArray &bytes, const char *name = "ZyCNC_Config.ini") const
    {
        QFile f(path(name));
        // An ASSERT in a helper returns from the helper only; the calling test carries on. The
        // file is opened without the Text flag, so line ends reach the disk exactly as given, and
        // the QFile destructor flushes and closes it before the code under test opens it.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // A file that cannot be opened reads as "<missing>", so a comparison with expected content
    // fails with a telling text and an empty file is not confused with an absent one.
    QByteArray read(const char *name = "ZyCNC_Config.ini") const
    {
        QFile f(path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    QTemporaryDir dir;
};

// Every key with a value of our own, in the write order, lines joined with eol.
QByteArray fullSection(const QByteArray &eol, const QByteArray &value = "1.000")
{
    QByteArray out = "[CNC_Diamentions]" + eol;
    for (const QString &k : machineParamKeys())
        out += k.toLatin1() + '=' + value + eol;
    return out;
}

// ---- INI class ----

TEST_F(FileTest, IniMatchesSectionsAndKeysWithoutCaseAndReadsAtMost49Characters)
{
    // The header and first key are in lower case, with blanks around the equals sign and after the
    // value, so the lookup has to ignore case and trim. The second value is 60 digits long, of
    // which 49 come back.
    write("; comment\r\n[cnc_diamentions]\r\nspindlediameter = 11.5 \r\nLong=" + QByteArray(60, '7') + "\r\n");
    IniFile ini;
    ASSERT_EQ(ini.load(path()), IniFile::Load::Ok);
    QByteArray v;
    ASSERT_TRUE(ini.value("CNC_Diamentions", "SpindleDiameter", v));
    EXPECT_EQ(v, QByteArray("11.5"));
    ASSERT_TRUE(ini.value("CNC_DIAMENTIONS", "long", v));
    EXPECT_EQ(v, QByteArray(49, '7'));
    EXPECT_FALSE(ini.value("CNC_Diamentions", "Missing", v));
    EXPECT_FALSE(ini.value("Other", "SpindleDiameter", v));
}

TEST_F(FileTest, IniUpdatesInPlaceAppendsInWriteOrderAndCreatesAMissingSectionAtTheEnd)
{
    // The last line has no line end. Appending z to [B] must supply one first, otherwise the
    // result would read "y=2z=3".
    write("[A]\r\nx = 1\r\n; keep me\r\n\r\n[B]\r\ny=2");
    IniFile ini;
    ASSERT_EQ(ini.load(path()), IniFile::Load::Ok);
    ini.setValue("a", "X", "10");
    ini.setValue("A", "new1", "n1");
    ini.setValue("A", "new2", "n2");
    ini.setValue("b", "z", "3");
    ini.setValue("C", "k", "v");
    ASSERT_TRUE(ini.save(path()));
    // An updated line keeps its own spelling and spacing: "x = 1" becomes "x = 10" although the
    // key was given as X. New keys go after the last non-blank line of their section, so the blank
    // line before [B] stays where it was. Added lines take over the file's CR LF.
    EXPECT_EQ(read(), QByteArray("[A]\r\nx = 10\r\n; keep me\r\nnew1=n1\r\nnew2=n2\r\n\r\n[B]\r\ny=2\r\nz=3\r\n[C]\r\nk=v\r\n"));
}

TEST_F(FileTest, IniKeepsBracketsInKeyNamesAsTheyAre)
{
    IniFile ini;
    // Load::Missing leaves an object that can still be filled and saved, which is how a first file
    // comes about. With no existing line end to follow, it is written with plain line feeds.
    EXPECT_EQ(ini.load(path()), IniFile::Load::Missing);
    ini.setValue("CNC_Diamentions", "Cutter[0].x", "6.500");
    ASSERT_TRUE(ini.save(path()));
    EXPECT_EQ(read(), QByteArray("[CNC_Diamentions]\nCutter[0].x=6.500\n"));
}

TEST_F(FileTest, IniRefusesAHugeFile)
{
    // One byte over the limit is the smallest size that has to be refused.
    write(QByteArray(int(IniFile::kMaxFileBytes) + 1, 'a'));
    IniFile ini;
    EXPECT_EQ(ini.load(path()), IniFile::Load::TooLarge);
}

// ---- the parameter file ----

TEST(ParamKeys, AreTheNinetyTwoFieldsInWriteOrder)
{
    const QStringList keys = machineParamKeys();
    ASSERT_EQ(keys.size(), 92);
    EXPECT_EQ(keys.front(), "SpindleDiameter");
    EXPECT_EQ(keys[6], "Cutter[0].x");
    // The cutters fill places 6 to 37, which is 32 entries: an x and a y for each of 16 cutters. A
    // field added before or among them shifts every later index checked here.
    EXPECT_EQ(keys[37], "Cutter[15].y");
    EXPECT_EQ(keys[52], "g54.x");
    EXPECT_EQ(keys[56], "g54.b");
    EXPECT_EQ(keys.indexOf("AngleComp") + 1, keys.indexOf("Axis"));
    EXPECT_EQ(keys[77], "VelocityMax[0]");
    EXPECT_EQ(keys.back(), "MinToolLength");
}

TEST_F(FileTest, ANewFileListsEveryKeyInOrderWithThreeDecimals)
{
    _CNCMachineParams p;
    p.Axis = 5;
    // Seven decimals go in and three come out, rounded: 123.4567891 is written as 123.457. Axis is
    // a whole number but gets the same three decimals. The fields not set here show the record's
    // defaults, such as 22.000 for SpindleLength.
    p.SpindleDiameter = 123.4567891;
    ASSERT_TRUE(saveParamsToIni(path(), p));
    const QByteArray file = read();
    EXPECT_TRUE(file.startsWith("[CNC_Diamentions]\nSpindleDiameter=123.457\nSpindleLength=22.000\n"));
    EXPECT_TRUE(file.contains("\nAxis=5.000\n"));
    EXPECT_TRUE(file.endsWith("JunctionDec=0.030\nMinToolLength=0.000\n"));
    // One line end for the section header and one for each of the 92 keys make 93, so nothing
    // extra is written, not even a blank line.
    EXPECT_EQ(file.count('\n'), 93);
}

TEST_F(FileTest, ValuesLoadAtSinglePrecisionAndWholeFieldsDropTheirFraction)
{
    QByteArray file = fullSection("\n");
    file.replace("AngleComp=1.000", "AngleComp=12.7");
    file.replace("Axis=1.000", "Axis=-3.9");
    file.replace("SpindleDiameter=1.000", "SpindleDiameter=123.4567891");
    write(file);
    _CNCMachineParams p;
    // Set before the load to show that loading fills in fields one by one and does not reset the
    // whole record.
    p.Cutter[3].reserved = 42.0;
    ASSERT_EQ(loadParamsFromIni(path(), p).result, ParamsLoad::Ok);
    // Fractions are cut off toward zero, not rounded or floored: 12.7 gives 12 and -3.9 gives -3,
    // not -4. The cut value is also what a later save writes, so AngleComp ends up as 12.000 in
    // the file.
    EXPECT_EQ(p.AngleComp, 12.0);
    EXPECT_EQ(p.Axis, -3);
    // The value passes through a float before it reaches the double field, so it equals the
    // widened float and not the double 123.4567891.
    EXPECT_EQ(p.SpindleDiameter, double(123.4567891f));
    EXPECT_EQ(p.Cutter[3].reserved, 42.0);  // not in the file
    EXPECT_EQ(p.MinToolLength, 1.0);
    ASSERT_TRUE(saveParamsToIni(path(), p));
    EXPECT_TRUE(read().contains("\nAngleComp=12.000\n"));
    EXPECT_TRUE(read().contains("\nSpindleDiameter=123.457\n"));
}

// A technician's file: comments, another section, its own key order and case, CR LF. Saving
// changes only the values.
TEST_F(FileTest, RoundTripKeepsEveryOtherByte)
{
    // The SpindleDiameter under [Other] is a decoy: it must be neither loaded nor rewritten, even
    // though it comes before the real one.
    QByteArray file = "; saved on machine 17\r\n[Other]\r\nSpindleDiameter=99\r\n\r\n[cnc_diamentions]\r\n";
    QStringList keys = machineParamKeys();
    std::reverse(keys.begin(), keys.end());
    // Every value starts as 0.000, which is also how an unchanged field is written back. Only the
    // two fields set below can therefore differ after the save.
    for (const QString &k : keys)
        file += (k == "Axis" ? QByteArray("AXIS") : k.toLatin1()) + " = 0.000\r\n";
    file += "; end\r\n";
    write(file);
    _CNCMachineParams p;
    ASSERT_EQ(loadParamsFromIni(path(), p).result, ParamsLoad::Ok);
    p.SpindleDiameter = 12.5;
    p.Axis = 5;
    ASSERT_TRUE(saveParamsToIni(path(), p));
    QByteArray expected = file;
    // The spaces around the equals sign keep this replacement away from the decoy line, which has
    // none.
    expected.replace("\r\nSpindleDiameter = 0.000\r\n", "\r\nSpindleDiameter = 12.500\r\n");
    expected.replace("AXIS = 0.000", "AXIS = 5.000");
    EXPECT_EQ(read(), expected);
}

// The content is a function, so its bytes are built when the test runs and not while the cases are
// being registered. The expected keys are compared in order as well as by name.
struct RefusalCase {
    const char *name;
    std::function<QByteArray()> file;  // null: no file
    ParamsLoad::Result result;
    QStringList keys;
};
// GoogleTest finds this overload through the argument's namespace and prints the case name;
// without it the raw bytes of the struct would be shown.
void PrintTo(const RefusalCase &c, std::ostream *os) { *os << c.name; }

class ParamsRefusal : public FileTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(ParamsRefusal, LeavesTheRecordAsItWasAndNamesWhatIsWrong)
{
    const RefusalCase &c = GetParam();
    if (c.file)
        write(c.file());
    _CNCMachineParams p;
    // The files hold 1.000 for these fields, so 77 and 3 reveal any overwriting. In the NotANumber
    // case SpindleDiameter itself is valid and precedes the bad Axis; a load that stored values as
    // it went would already have changed it to 1.
    p.SpindleDiameter = 77.0;
    p.Axis = 3;
    const ParamsLoad r = loadParamsFromIni(path(), p);
    EXPECT_EQ(r.result, c.result);
    EXPECT_EQ(r.keys, c.keys);
    EXPECT_EQ(p.SpindleDiameter, 77.0);
    EXPECT_EQ(p.Axis, 3);
}

QByteArray without(const char *key)
{
    QByteArray f = fullSection("\r\n");
    // Removes the line end before the key together with the key's text. The key's own line end
    // stays behind and closes the previous line, so no blank line is left.
    f.replace(QByteArray("\r\n") + key + "=1.000", "");
    return f;
}

// Infinite uses 1e39, which a double can hold but a float, ending near 3.4e38, cannot.
// WholeOutOfRange uses 3e9, a fine float but above 2147483647, the largest 32-bit int.
// TwoKeysMissing expects both names in write order. Without a file or section no keys are listed.
INSTANTIATE_TEST_SUITE_P(
    Files, ParamsRefusal,
    ::testing::Values(
        RefusalCase{"NoFile", nullptr, ParamsLoad::NoFile, {}},
        RefusalCase{"NoSection", [] { return QByteArray("[Other]\nAxis=1\n"); }, ParamsLoad::NoSection, {}},
        RefusalCase{"OneKeyMissing", [] { return without("JunctionDec"); }, ParamsLoad::MissingKeys, {"JunctionDec"}},
        RefusalCase{"TwoKeysMissing", [] { return without("Cutter[2].y").replace("\r\nAxis=1.000", ""); },
                    ParamsLoad::MissingKeys, {"Cutter[2].y", "Axis"}},
        RefusalCase{"NotANumber", [] { return fullSection("\n").replace("Axis=1.000", "Axis=five"); },
                    ParamsLoad::BadValues, {"Axis"}},
        RefusalCase{"EmptyValue", [] { return fullSection("\n").replace("CaliRingX=1.000", "CaliRingX="); },
                    ParamsLoad::BadValues, {"CaliRingX"}},
        RefusalCase{"TrailingText", [] { return fullSection("\n").replace("CaliRingY=1.000", "CaliRingY=1.5mm"); },
                    ParamsLoad::BadValues, {"CaliRingY"}},
        RefusalCase{"Infinite", [] { return fullSection("\n").replace("CaliRingZ=1.000", "CaliRingZ=1e39"); },
                    ParamsLoad::BadValues, {"CaliRingZ"}},
        RefusalCase{"WholeOutOfRange", [] { return fullSection("\n").replace("Axis=1.000", "Axis=3e9"); },
                    ParamsLoad::BadValues, {"Axis"}}),
    [](const ::testing::TestParamInfo<RefusalCase> &i) { return std::string(i.param.name); });

// A save that succeeds loads back with the saved values; one that cannot leaves the file as it was.
struct SaveBackCase {
    const char *name;
    // Called for every case, so unlike in RefusalCase it must not be null.
    std::function<QByteArray()> file;
    bool saved;
};
void PrintTo(const SaveBackCase &c, std::ostream *os) { *os << c.name; }

class ParamsSaveBack : public FileTest, public ::testing::WithParamInterface<SaveBackCase> {};

TEST_P(ParamsSaveBack, LoadsBackWhatWasSavedOrLeavesTheFile)
{
    const SaveBackCase &c = GetParam();
    const QByteArray before = c.file();
    write(before);
    _CNCMachineParams p;
    p.SpindleDiameter = 12.5;
    p.Axis = 5;
    if (!c.saved) {
        EXPECT_FALSE(saveParamsToIni(path(), p));
        EXPECT_EQ(read(), before);
        return;
    }
    ASSERT_TRUE(saveParamsToIni(path(), p));
    _CNCMachineParams back;
    // The load accepts only a complete section, so an Ok here also proves that the save added each
    // key the file lacked. A failure prints the last 200 bytes, where appended lines end up.
    ASSERT_EQ(loadParamsFromIni(path(), back).result, ParamsLoad::Ok) << read().right(200).constData();
    // 12.5 survives both three decimals and single precision unchanged, so an exact comparison is
    // right.
    EXPECT_EQ(back.SpindleDiameter, 12.5);
    EXPECT_EQ(back.Axis, 5);
    EXPECT_FALSE(read().contains("\r[")) << "a line end of its own for every line";
}

// Comment lines up to `bytes` in all.
QByteArray commentsOf(int bytes)
{
    // Each line is 2 + 97 + 1 = 100 bytes. What is left over is filled with line feeds, so the
    // result has exactly the size asked for: 250 gives two lines and 50 line feeds.
    const QByteArray line = "; " + QByteArray(97, '-') + '\n';
    QByteArray out;
    while (out.size() + line.size() <= bytes)
        out += line;
    return out + QByteArray(bytes - out.size(), '\n');
}

// The bare CR cases check that appended text starts on a line of its own. JustUnderTheCap leaves
// 100 bytes free, while 92 keys need at least 7 bytes each for "=0.000" and a line feed, 644
// before any key name is counted.
INSTANTIATE_TEST_SUITE_P(
    Files, ParamsSaveBack,
    ::testing::Values(
        SaveBackCase{"LineFeeds", [] { return QByteArray("[Other]\nx=1\n"); }, true},
        SaveBackCase{"LastLineEndsInABareCr", [] { return QByteArray("[Other]\r\nx=1\r"); }, true},
        SaveBackCase{"OnlyLineEndsInABareCr", [] { return QByteArray("x=1\r"); }, true},
        SaveBackCase{"SectionEndsInABareCr", [] { return QByteArray("[CNC_Diamentions]\r\nSpindleDiameter=1\r"); },
                     true},
        SaveBackCase{"FullSectionUnderTheCap", [] { return commentsOf(int(IniFile::kMaxFileBytes) - 4000) + fullSection("\n"); },
                     true},
        // Every key appended would carry it past the size a load takes.
        SaveBackCase{"JustUnderTheCap", [] { return commentsOf(int(IniFile::kMaxFileBytes) - 100); }, false}),
    [](const ::testing::TestParamInfo<SaveBackCase> &i) { return std::string(i.param.name); });

TEST(DataFolder, IsTheProgramFolderWhenWritable)
{
    QTemporaryDir dir;
    EXPECT_EQ(testerDataFolder(dir.path()), dir.path());
    // Nothing can be created under /proc, so another folder has to be returned. Which one is left
    // open here.
    EXPECT_NE(testerDataFolder(QStringLiteral("/proc/no-such-folder")), QStringLiteral("/proc/no-such-folder"));
}

// ---- the access code ----

TEST(AccessCode, Pbkdf2MatchesTheKnownVectors)
{
    EXPECT_EQ(pbkdf2Sha256("password", "salt", 1, 32).toHex(),
              QByteArray("120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b"));
    // The second vector matters because one iteration never reaches the step that combines
    // successive rounds.
    EXPECT_EQ(pbkdf2Sha256("password", "salt", 2, 32).toHex(),
              QByteArray("ae4d0c95af6b46d32d0adff928f06dd02a303f8ef3c251dfd6e2d85a95474c43"));
}

TEST(AccessCode, OnlyTheSetCodeVerifiesAndEachHashHasItsOwnSalt)
{
    const QByteArray a = hashAccessCode("4711", 1000);
    const QByteArray b = hashAccessCode("4711", 1000);
    // The same code and count give different records, so verifying has to take the salt from the
    // record; comparing two freshly made hashes would fail.
    EXPECT_NE(a, b);
    EXPECT_FALSE(a.contains("4711"));
    EXPECT_TRUE(verifyAccessCode("4711", a));
    EXPECT_TRUE(verifyAccessCode("4711", b));
    EXPECT_FALSE(verifyAccessCode("4712", a));
    EXPECT_FALSE(verifyAccessCode("", a));
}

TEST(AccessCode, NothingVerifiesWithoutAWellFormedRecord)
{
    // Fields are scheme, iteration count, salt and hash, separated by dollar signs. The bare
    // "9274" is tried against the code 9274, so a record is not accepted as plain text. The record
    // with an empty hash must fail too: comparing zero bytes with zero bytes would match any code.
    for (const QByteArray &record :
         {QByteArray(), QByteArray("9274"), QByteArray("pbkdf2-sha256$1000$c2FsdHNhbHQ=$"),
          QByteArray("pbkdf2-sha256$1$c2FsdHNhbHQ=$") + QByteArray(32, 'a').toBase64(),
          QByteArray("md5$1000$c2FsdHNhbHQ=$") + QByteArray(32, 'a').toBase64()})
        for (const char *code : {"", "9274", "0000"})
            EXPECT_FALSE(verifyAccessCode(code, record)) << record.constData() << " " << code;
}

// Checked on the GUI thread: a record asking for more iterations than the cap is damaged, even
// for the right code.
TEST(AccessCode, AnIterationCountOverTheCapIsRefused)
{
    EXPECT_TRUE(verifyAccessCode("4711", hashAccessCode("4711")));
    EXPECT_TRUE(verifyAccessCode("4711", hashAccessCode("4711", kMaxAccessCodeIterations)));
    // hashAccessCode still makes a record above the cap; the refusal happens in verifyAccessCode.
    EXPECT_FALSE(verifyAccessCode("4711", hashAccessCode("4711", kMaxAccessCodeIterations + 1)));
}

TEST(AccessCode, FourDigitsOnly)
{
    // The code is text, not a number, so leading zeros count. "12a4" and " 123" have the right
    // length and must fail on their characters.
    EXPECT_TRUE(isValidAccessCode("0042"));
    for (const char *bad : {"", "123", "12345", "12a4", " 123"})
        EXPECT_FALSE(isValidAccessCode(bad)) << bad;
}

TEST(AccessCode, ConstantTimeEqualsComparesWholeArrays)
{
    EXPECT_TRUE(constantTimeEquals("abc", "abc"));
    EXPECT_FALSE(constantTimeEquals("abc", "abd"));
    // A common beginning is not enough; the lengths must agree as well.
    EXPECT_FALSE(constantTimeEquals("abc", "ab"));
}

TEST(AccessCode, StoredInTheStoreFolderAndReadBack)
{
    QTemporaryDir dir;
    const QString file = accessCodeFile(dir.path());
    EXPECT_EQ(QFileInfo(file).fileName(), "tester.ini");
    // Reading before anything is stored gives an empty record, and an empty record verifies no
    // code.
    EXPECT_TRUE(storedAccessCodeHash(file).isEmpty());
    const QByteArray record = hashAccessCode("1234", 1000);
    ASSERT_TRUE(storeAccessCodeHash(file, record));
    EXPECT_EQ(storedAccessCodeHash(file), record);
}

} // namespace
