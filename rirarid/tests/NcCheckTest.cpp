// The NC file check: completeness, header against the machine, rotary range, segments.
#include "SettingsTestSupport.h"
#include "jobpage/ZyNCCycleParser.h"
#include "zytest/MessageCapture.h"
#include <QFile>
#include <QSignalSpy>
#include <unistd.h>

using ZyCNC::ZyNCCycleParser;

namespace {

// One finished check, filled from the four arguments of parseResultSignal. If no signal comes, the
// defaults stay, so a check that timed out looks like a failed one with an empty message.
struct Outcome
{
    QString file;
    bool result = false;
    QString headerInfo;
    QString message;
};

// n lines "G1 X1" so that the next line has number n + 1.
QByteArray filler(int n)
{
    QByteArray out;
    for (int i = 0; i < n; ++i)
        out += "G1 X1\n";
    return out;
}

// The version decides whether the third header is compared with the machine at all: with 2 it is,
// with 1 or with a text that is not a number it is not.
const QByteArray kHead1v2 = "(Head1:NCVer=2)\n";
// Optional for the verdict: a matching third header passes with or without this line. Its body
// does turn up in the header info.
const QByteArray kHead2 = "(Head2:ZyCAMVer=3.1 Date=2024-05-06)\n";
QByteArray head3(const char *fields)
{
    return QByteArray("(Head3:") + fields + ")\n";
}
// Seven fields parted by single blanks, the count the comparison needs. They fit a check with axis
// 5, shape C and direction X, so a case gets its mismatch by changing one field or one argument.
const char *kGoodFields = "OrderId=1 Batch=2 Machine=P5 Material=Z Thick=14 Clamp=C ClampDir=X";

struct CheckCase
{
    // Becomes the test's name through the generator at the end of the table, so it must be unique
    // and hold only letters, digits and underscores.
    const char *name;
    QByteArray content;
    // In the table 5 fits Machine=P5 and turns on the range check of A values; with 4 the same
    // header is a machine mismatch and A90 passes.
    int axis;
    const char *jigShape;
    const char *jigDirection;
    bool result;
    const char *messageKey; // empty: no complaint
    const char *suffix;     // appended to the complaint
};

class NcCheckTest : public SettingsTest
{
protected:
    // Runs one check to its end and unpacks the result. The parser belongs to the caller, so a
    // test can ask it for cycle names afterwards or run several checks on the same object.
    Outcome check(ZyNCCycleParser &parser, const QString &file, int axis = 5, const QString &shape = "C",
                  const QString &direction = "X")
    {
        // Connected before parse is called, so the result cannot arrive unseen.
        QSignalSpy spy(&parser, &ZyNCCycleParser::parseResultSignal);
        parser.parse(file, axis, shape, direction);
        // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot stand in a
        // function that returns an Outcome. The early return below then keeps takeFirst off an
        // empty list.
        EXPECT_TRUE(spy.wait(20000));
        Outcome o;
        if (spy.isEmpty())
            return o;
        const QList<QVariant> args = spy.takeFirst();
        o.file = args.at(0).toString();
        o.result = args.at(1).toBool();
        o.headerInfo = args.at(2).toString();
        o.message = args.at(3).toString();
        return o;
    }
    // Writes the program and returns its full path. The default name is the same each time, so a
    // second call overwrites the first file; tests that need two files at once pass their own
    // names.
    QString program(const QByteArray &content, const QString &name = QStringLiteral("job.NC"))
    {
        writeFile(name, content);
        return path(name);
    }
};

class NcCheckCases : public NcCheckTest, public ::testing::WithParamInterface<CheckCase>
{
};

} // namespace

TEST_P(NcCheckCases, Outcome)
{
    const CheckCase c = GetParam();
    ZyNCCycleParser parser;
    const QString file = program(c.content);
    const Outcome o = check(parser, file, c.axis, QString::fromLatin1(c.jigShape), QString::fromLatin1(c.jigDirection));
    EXPECT_EQ(o.file, file);
    EXPECT_EQ(o.result, c.result);
    // An empty key demands an empty message, so a check that passes but still complains fails the
    // case.
    if (*c.messageKey)
        EXPECT_EQ(o.message, text(c.messageKey, "Msg") + QString::fromLatin1(c.suffix));
    else
        EXPECT_TRUE(o.message.isEmpty()) << qPrintable(o.message);
}

INSTANTIATE_TEST_SUITE_P(
    Files, NcCheckCases,
    ::testing::Values(
        CheckCase{"NoM30", "G0 X0\nG1 X5\nM3\n0\n", 4, "", "", false, "ncFileIncompleteMsg", ""},
        CheckCase{"M30InAComment", "G0 X0\n(finish with m30 later)\nG1 X1\n", 4, "", "", true, "", ""},
        CheckCase{"LowerCaseM30", "G0 X0\nm30\n", 4, "", "", true, "", ""},
        CheckCase{"Empty", "", 4, "", "", false, "ncFileIncompleteMsg", ""},
        CheckCase{"Head3Matches", kHead1v2 + kHead2 + head3(kGoodFields) + "G0 A10\nM30\n", 5, "C", "X", true, "", ""},
        CheckCase{"Head3ShapeCaseIgnored", kHead1v2 + head3(kGoodFields) + "M30\n", 5, "c", "x", true, "", ""},
        CheckCase{"Head3OtherDirection", kHead1v2 + kHead2 + head3(kGoodFields) + "M30\n", 5, "C", "Y", false,
                  "errorJigDirMsg", ""},
        CheckCase{"Head3LowerCaseMachine",
                  kHead1v2 + head3("OrderId=1 Batch=2 Machine=p5 Material=Z Thick=14 Clamp=C ClampDir=X") + "M30\n", 5,
                  "C", "X", false, "errorMachineTypeMsg", ""},
        CheckCase{"Head3FourAxisMachine", kHead1v2 + head3(kGoodFields) + "M30\n", 4, "C", "X", false,
                  "errorMachineTypeMsg", ""},
        CheckCase{"Head3OtherClamp", kHead1v2 + head3(kGoodFields) + "M30\n", 5, "Full", "", false, "errorJigShapeMsg",
                  ""},
        CheckCase{"Head3FullClampIgnoresDirection",
                  kHead1v2 + head3("OrderId=1 Batch=2 Machine=P5 Material=Z Thick=14 Clamp=Full ClampDir=Y") + "M30\n",
                  5, "Full", "", true, "", ""},
        CheckCase{"Head3OfSixFields",
                  kHead1v2 + head3("OrderId=1 Batch=2 Machine=P9 Material=Z Thick=14 Clamp=C") + "M30\n", 5, "C", "X",
                  true, "", ""},
        CheckCase{"Head3TwoBlanksMakeEight",
                  kHead1v2 + head3("OrderId=1 Batch=2  Machine=P9 Material=Z Thick=14 Clamp=C ClampDir=X") + "M30\n", 5,
                  "C", "X", true, "", ""},
        CheckCase{"Head3UnderVersionOne", "(Head1:NCVer=1)\n" + head3("O=1 B=2 Machine=P9 M=Z T=1 Clamp=Q ClampDir=Q") +
                                              "M30\n",
                  5, "C", "X", true, "", ""},
        CheckCase{"VersionNotANumberCountsAsOne",
                  "(Head1:NCVer=two)\n" + head3("O=1 B=2 Machine=P9 M=Z T=1 Clamp=Q ClampDir=Q") + "M30\n", 5, "C", "X",
                  true, "", ""},
        CheckCase{"HeaderOnLineFourIsOrdinary", kHead1v2 + "G0 X0\nG0 Y0\n" +
                                                    head3("O=1 B=2 Machine=P9 M=Z T=1 Clamp=Q ClampDir=Q") + "M30\n",
                  5, "C", "X", true, "", ""},
        CheckCase{"A50OnLine99", filler(98) + "G1 A50.0\nM30\n", 5, "", "", true, "", ""},
        CheckCase{"A50001OnLine99", filler(98) + "G1 X0 A50.001\nM30\n", 5, "", "", false, "invalidAAxisGcode", "99"},
        CheckCase{"AMinus51OnLine99", filler(98) + "G1 a-51\nM30\n", 5, "", "", false, "invalidAAxisGcode", "99"},
        CheckCase{"AMinus51OnLine100", filler(99) + "G1 A-51\nM30\n", 5, "", "", true, "", ""},
        CheckCase{"AMinus50Passes", "G1 A-50\nG1 A50\nM30\n", 5, "", "", true, "", ""},
        CheckCase{"ALettersPass", "G1 AXIS\nM30\n", 5, "", "", true, "", ""},
        CheckCase{"FourAxisIgnoresA", "G1 A90\nM30\n", 4, "", "", true, "", ""},
        CheckCase{"ABeyondOnLineOne", "G1 A51\nM30\n", 5, "", "", false, "invalidAAxisGcode", "1"}),
    [](const ::testing::TestParamInfo<CheckCase> &info) { return std::string(info.param.name); });

TEST_F(NcCheckTest, MissingFileAndFolder)
{
    ZyNCCycleParser parser;
    Outcome o = check(parser, path("absent.NC"));
    EXPECT_FALSE(o.result);
    EXPECT_EQ(o.message, text("ncInvalidFile", "Msg"));
    // A folder whose name looks like a program must give the same message as a missing file, not
    // the one for a file that cannot be read.
    makeFolder("folder.NC");
    o = check(parser, path("folder.NC"));
    EXPECT_FALSE(o.result);
    EXPECT_EQ(o.message, text("ncInvalidFile", "Msg"));
}

TEST_F(NcCheckTest, UnreadableFile)
{
    // Permission bits do not stop root from reading, so the failure cannot be provoked there.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    ZyNCCycleParser parser;
    const QString file = program("G0 X0\nM30\n");
    // The file now exists but cannot be opened, which has its own message, apart from the one for
    // a missing file.
    QFile::setPermissions(file, QFileDevice::Permissions());
    const Outcome o = check(parser, file);
    QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_FALSE(o.result);
    EXPECT_EQ(o.message, text("ncFileReadFailure", "Msg"));
}

// The scan streams the file; an M30 split by a chunk boundary still counts.
TEST_F(NcCheckTest, M30AcrossAChunkBoundary)
{
    ZyNCCycleParser parser;
    // The number of bytes of "M30" that still fall into the first 1 MiB: "M" for 1, "M3" for 2.
    for (int split : {1, 2}) {
        QByteArray content(1 << 20, ' ');
        content[0] = '(';
        content[content.size() - 1 - (split == 2 ? 1 : 0)] = '\n';
        content.chop(split);
        content += QByteArray("M30").left(split) + QByteArray("M30").mid(split) + "\n";
        // Guards the construction: with split 2 the M sits at 1048574, so "M3" fills the last two
        // bytes of the first MiB and "0" opens the second. If the text moved, the test would pass
        // without testing the boundary.
        ASSERT_EQ(content.indexOf("M30"), (1 << 20) - split);
        EXPECT_TRUE(check(parser, program(content)).result) << split;
    }
    // The counterpart over several chunks: "M3 0" must not count as M30, because the blank parts
    // the digits.
    QByteArray without(3 << 20, 'x');
    without += "M3 0\n";
    EXPECT_FALSE(check(parser, program(without)).result);
}

TEST_F(NcCheckTest, HeaderInfoHoldsTheBodiesFound)
{
    ZyNCCycleParser parser;
    const Outcome o = check(parser, program(kHead1v2 + kHead2 + head3(kGoodFields) + "M30\n"));
    EXPECT_TRUE(o.result);
    // Each body appears without its parentheses and with a line feed after it, in file order. A
    // header that is absent, like Head2 in the second check, leaves no empty line behind.
    EXPECT_EQ(o.headerInfo, QStringLiteral("Head1:NCVer=2\nHead2:ZyCAMVer=3.1 Date=2024-05-06\nHead3:") +
                                QString::fromLatin1(kGoodFields) + "\n");
    // A failed check still delivers the header as far as it was read.
    const Outcome failed = check(parser, program(kHead1v2 + head3(kGoodFields) + "M30\n"), 5, "C", "Y");
    EXPECT_FALSE(failed.result);
    EXPECT_EQ(failed.headerInfo, QStringLiteral("Head1:NCVer=2\nHead3:") + QString::fromLatin1(kGoodFields) + "\n");
}

TEST_F(NcCheckTest, SegmentsAndCycleNames)
{
    QByteArray content = filler(9) + "(ROUGH)\n" + filler(9) + "(FINISH)\n" + filler(9) + "(ROUGH)\n" + filler(9) +
                         "M30\n";
    ASSERT_EQ(content.count('\n'), 40);
    ZyNCCycleParser parser;
    ASSERT_TRUE(check(parser, program(content)).result);
    // Lines before the first title belong to no cycle.
    EXPECT_EQ(parser.cycleName(5), QString());
    EXPECT_EQ(parser.cycleName(10), QStringLiteral("ROUGH"));
    // A segment begins on its title line and runs to the line before the next title, here 10 to
    // 19.
    EXPECT_EQ(parser.cycleName(19), QStringLiteral("ROUGH"));
    EXPECT_EQ(parser.cycleName(20), QStringLiteral("FINISH"));
    EXPECT_EQ(parser.cycleName(29), QStringLiteral("FINISH"));
    // The second ROUGH gets a number, so that the two segments can be told apart.
    EXPECT_EQ(parser.cycleName(30), QStringLiteral("ROUGH1"));
    EXPECT_EQ(parser.cycleName(40), QStringLiteral("ROUGH1"));
    EXPECT_EQ(parser.cycleName(41), QString());

    // Skipped titles, the empty name; a failed check replaces the segments too.
    ASSERT_TRUE(check(parser, program("(DATE & TIME 1)\n(go to SAFE)\n()\nG1\n(Program End)\nM30\n")).result);
    EXPECT_EQ(parser.cycleName(1), QString());
    EXPECT_EQ(parser.cycleName(3), QString());
    EXPECT_EQ(parser.cycleName(6), QString());
    ASSERT_FALSE(check(parser, program("(A)\nG1 A99\nM30\n"), 5).result);
    EXPECT_EQ(parser.cycleName(1), QStringLiteral("A"));
}

// Lines are read as a UTF-8 text stream reads them: CR LF ends, a byte order mark, and a title
// that runs across the scan's 1 MiB chunks.
TEST_F(NcCheckTest, LineEndsMarkAndTitlesAcrossChunks)
{
    ZyNCCycleParser parser;
    // The mark stands before the first parenthesis and must not hide the Head1 line. If it did,
    // the version would be missing from the header info below.
    const QByteArray head = "\xEF\xBB\xBF(Head1:NCVer=2)\r\n" + head3(kGoodFields).replace("\n", "\r\n");
    // The last line ends in a lone CR without LF, and M30 must still be found there.
    Outcome o = check(parser, program(head + "(ROUGH)\r\nG1 X1\r\nM30\r"));
    ASSERT_TRUE(o.result) << qPrintable(o.message);
    EXPECT_EQ(o.headerInfo, QStringLiteral("Head1:NCVer=2\nHead3:") + QString::fromLatin1(kGoodFields) + "\n");
    EXPECT_EQ(parser.cycleName(3), QStringLiteral("ROUGH"));
    EXPECT_EQ(parser.cycleName(5), QStringLiteral("ROUGH"));
    // The file has five lines: two headers, the title, the move and M30. The final CR must not
    // open a sixth.
    EXPECT_EQ(parser.cycleName(6), QString());

    QByteArray content(1 << 20, 'x');
    content[0] = '(';
    // Eleven bytes take the place of twelve, so the buffer is one byte short of 1 MiB and the
    // first T of the appended "TLE" completes the chunk. TITLE is thus cut after "TIT".
    content.replace((1 << 20) - 12, 12, ")\nG1 X1\n(TI"); // '(' and 'T' end the first chunk
    content += "TLE)\nM30";
    ASSERT_TRUE(check(parser, program(content), 4).result);
    // The first title is nearly a whole chunk long and must come back uncut: it runs from byte 1
    // up to the closing parenthesis at 1048564, which is 1048563 characters.
    EXPECT_EQ(parser.cycleName(1), QString::fromLatin1(content.mid(1, (1 << 20) - 13)));
    EXPECT_EQ(parser.cycleName(3), QStringLiteral("TITLE"));
    EXPECT_EQ(parser.cycleName(4), QStringLiteral("TITLE"));
}

TEST_F(NcCheckTest, RepeatedTitlesCountOnTheFirst)
{
    ZyNCCycleParser parser;
    ASSERT_TRUE(check(parser, program("(S)\nG1\n(S)\nG1\n(S)\nG1\nM30\n")).result);
    EXPECT_EQ(parser.cycleName(1), QStringLiteral("S"));
    EXPECT_EQ(parser.cycleName(2), QStringLiteral("S"));
    EXPECT_EQ(parser.cycleName(3), QStringLiteral("S1"));
    EXPECT_EQ(parser.cycleName(5), QStringLiteral("S2"));
    EXPECT_EQ(parser.cycleName(7), QStringLiteral("S2"));
}

// Each check judges its header on its own: a version 2 of the previous file does not make a
// header without version compared.
TEST_F(NcCheckTest, FormatVersionStartsAtZeroForEveryCheck)
{
    // One parser for both checks on purpose, since a fresh one could not carry a version over. The
    // second header fits neither machine nor clamp, so it passes only if it is not compared.
    ZyNCCycleParser parser;
    ASSERT_TRUE(check(parser, program(kHead1v2 + head3(kGoodFields) + "M30\n", "first.NC")).result);
    const Outcome o =
        check(parser, program(head3("O=1 B=2 Machine=P4 M=Z T=1 Clamp=Q ClampDir=Q") + "M30\n", "second.NC"));
    EXPECT_TRUE(o.result) << qPrintable(o.message);
}

// A second check asked for while one runs is refused; the running check's result arrives whole.
TEST_F(NcCheckTest, ASecondParseWhileRunningIsRefused)
{
    ZyNCCycleParser parser;
    // Four MiB of blanks keep the first check busy while the second call comes in. The second file
    // has no M30, so its result would differ from the first.
    const QString first = program(QByteArray(4 << 20, ' ') + "\nM30\n", "first.NC");
    const QString second = program("G1\n", "second.NC");
    QSignalSpy spy(&parser, &ZyNCCycleParser::parseResultSignal);
    zytest::MessageCapture capture;
    parser.parse(first, 4, QString(), QString());
    parser.parse(second, 4, QString(), QString());
    ASSERT_TRUE(spy.wait(20000));
    // Gives a second result that may still be queued the chance to arrive before the count is
    // taken.
    QCoreApplication::processEvents();
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toString(), first);
    EXPECT_TRUE(spy.at(0).at(1).toBool());
    EXPECT_TRUE(capture.contains(QStringLiteral("refused")));
    // Once the result is out, the next check runs.
    EXPECT_FALSE(check(parser, second).result);
}

TEST_F(NcCheckTest, CallersStringsAreCopiedAtTheCall)
{
    ZyNCCycleParser parser;
    QString shape = QStringLiteral("C");
    QString direction = QStringLiteral("X");
    const QString file = program(kHead1v2 + head3(kGoodFields) + "M30\n");
    QSignalSpy spy(&parser, &ZyNCCycleParser::parseResultSignal);
    parser.parse(file, 5, shape, direction);
    // The check may still be running here. If it saw this change, ClampDir=X would no longer match
    // and the check would fail.
    direction = QStringLiteral("Y");
    ASSERT_TRUE(spy.wait(20000));
    EXPECT_TRUE(spy.at(0).at(1).toBool());
}

TEST_F(NcCheckTest, FieldValue)
{
    // The helper is called directly; the thread is never started and needs no parser for this.
    ZyCNC::ZyParseNcFileThread thread(nullptr);
    QString value;
    // Names are compared without regard to case.
    thread.fieldValue(QStringLiteral("ncver=3"), QStringLiteral("NCVer"), value);
    EXPECT_EQ(value, QStringLiteral("3"));
    thread.fieldValue(QStringLiteral("Clamp=C=D"), QStringLiteral("Clamp"), value);
    // The value ends at the second equals sign.
    EXPECT_EQ(value, QStringLiteral("C"));
    // The same variable is passed again and still holds "C", so an entry without an equals sign
    // must clear it and not leave the old value standing.
    thread.fieldValue(QStringLiteral("Clamp"), QStringLiteral("Clamp"), value);
    EXPECT_EQ(value, QString());
    thread.fieldValue(QStringLiteral("Thick=14"), QStringLiteral("Clamp"), value);
    EXPECT_EQ(value, QString());
}
