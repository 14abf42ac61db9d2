// The NC file check against the line-by-line scan it replaced, kept here as the reference: the
// same result, header text, complaint and segments for random and degenerate programs.
#include "SettingsTestSupport.h"
#include "jobpage/ZyNCCycleParser.h"
#include "zytest/MessageCapture.h"
#include <QFile>
#include <cstring>
#include <random>
#include <vector>

using ZyCNC::NcCycleMap;
using ZyCNC::ZyParseNcFileThread;

namespace {

// Read size of the reference scan, 1 MiB. The generated programs place line ends, titles and M30
// around multiples of it, where a chunked reader has to carry state over.
constexpr int kChunk = 1 << 20;

// What one check reports. An early return leaves result false but keeps the header text and
// segments gathered up to that point, and these are compared too.
struct Answer
{
    bool result = false;
    QString headerInfo;
    QString message;
    NcCycleMap cycles;
};

// A segment as text, its name cut short: titles may be megabytes long.
std::string describe(const QString &key, const ZyCNC::NcCycle &c)
{
    return QStringLiteral("[%1|%2] %3-%4 x%5")
        .arg(key.left(40), c.name.left(40))
        .arg(c.beginLine)
        .arg(c.endLine)
        .arg(c.repeatCount)
        .toStdString();
}

// Walks both maps in step. The size check comes first because the loop is bounded by the expected
// map alone, and a shorter result would let g run past its end.
void expectSameCycles(const NcCycleMap &got, const NcCycleMap &expected, const std::string &where)
{
    ASSERT_EQ(got.size(), expected.size()) << where;
    auto g = got.begin();
    for (auto e = expected.begin(); e != expected.end(); ++e, ++g) {
        const bool same = g->first == e->first && g->second.name == e->second.name &&
                          g->second.beginLine == e->second.beginLine && g->second.endLine == e->second.endLine &&
                          g->second.repeatCount == e->second.repeatCount;
        ASSERT_TRUE(same) << where << ": " << describe(g->first, g->second) << " instead of "
                          << describe(e->first, e->second);
    }
}

// --- The reference: every line cut out with one memchr, as the check did before. ---

bool referenceHoldsM30(const char *data, qint64 size)
{
    const char *end = data + size;
    for (const char letter : {'M', 'm'})
        for (const char *p = data; p + 2 < end; ++p) {
            // The search stops two bytes before the end, so p[1] and p[2] can be read. For a
            // 3-byte block it looks at exactly one byte.
            p = static_cast<const char *>(std::memchr(p, letter, size_t(end - 2 - p)));
            if (!p)
                break;
            // A plain text match, not a parsed word: "(M30" counts, and so does "M300".
            if (p[1] == '3' && p[2] == '0')
                return true;
        }
    return false;
}

// lineCount covers the whole file, while lines holds just the kept ones, paired with their numbers
// counted from 1.
struct ReferenceScan
{
    bool complete = false;
    int lineCount = 0;
    std::vector<std::pair<int, QString>> lines;
};

// Reads the file in chunks and cuts it at line feeds. inLine and keep survive from one chunk to
// the next, and pending collects the text of a kept line that spans several.
void referenceScan(QFile &file, int axisNum, ReferenceScan &out)
{
    std::vector<char> buffer(kChunk);
    QByteArray pending;
    bool inLine = false, keep = false, first = true;
    // Last bytes of the previous chunk, needed for an M30 that is split between two reads. If one
    // chunk ends in " M" and the next begins with "30", edge becomes " M30" and the match is
    // found.
    char tail[2] = {0, 0};
    int tailSize = 0;
    auto finishLine = [&](const char *begin, const char *end) {
        ++out.lineCount;
        // Skipped lines are counted but not copied, so a huge line of G-code costs no memory
        // beyond the buffer.
        if (!keep)
            return;
        if (begin != end)
            pending.append(begin, int(end - begin));
        // Removed after the pieces are joined, so a carriage return that arrived in an earlier
        // chunk goes as well. Just one is taken off.
        if (pending.endsWith('\r'))
            pending.chop(1);
        // Bytes that are not valid UTF-8 become replacement characters, so odd titles still give
        // text that can be compared.
        out.lines.push_back({out.lineCount, QString::fromUtf8(pending)});
        pending.clear();
    };
    for (;;) {
        const qint64 got = file.read(buffer.data(), kChunk);
        if (got <= 0)
            break;
        const char *p = buffer.data();
        const char *end = p + got;
        if (!out.complete) {
            char edge[4];
            int n = 0;
            for (int i = 0; i < tailSize; ++i)
                edge[n++] = tail[i];
            for (const char *q = p; q < end && n < 4; ++q)
                edge[n++] = *q;
            out.complete = referenceHoldsM30(edge, n) || referenceHoldsM30(p, got);
            tailSize = int(std::min<qint64>(2, got));
            std::memcpy(tail, end - tailSize, size_t(tailSize));
        }
        if (first) {
            first = false;
            // The byte order mark is dropped at the very start of the file alone. Left in place,
            // it would hide a "(" that opens the first line.
            if (got >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0)
                p += 3;
        }
        while (p < end) {
            if (!inLine) {
                inLine = true;
                keep = *p == '(' || (axisNum == 5 && out.lineCount + 1 <= 99);
            }
            const char *lf = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)));
            if (!lf) {
                if (keep)
                    pending.append(p, int(end - p));
                break;
            }
            finishLine(p, lf);
            inLine = false;
            p = lf + 1;
        }
    }
    // Counts a last line that has no line feed: "(A)\nG1" has two lines, "(A)\n" has one.
    if (inLine)
        finishLine(nullptr, nullptr);
}

// A title begins with "(" and needs no closing parenthesis. Header lines and the four phrases
// below are excluded in whatever letter case.
bool referenceIsTitle(const QString &line)
{
    if (!line.startsWith(QLatin1Char('(')) || line.startsWith(QLatin1String("(Head"), Qt::CaseInsensitive))
        return false;
    for (const char *skip : {"DATE & TIME", "Go to safe", "Program end", "Programend"})
        if (line.contains(QLatin1String(skip), Qt::CaseInsensitive))
            return false;
    return true;
}

// Drops the first and last characters without looking at them: "(ROUGH)" gives "ROUGH", "(M30"
// gives "M3", and a lone "(" gives an empty name.
QString referenceInner(const QString &line)
{
    return line.size() < 2 ? QString() : line.mid(1, line.size() - 2);
}

// Looks the text up in the loaded language, so the comparison does not depend on which language
// that is.
QString complaint(const char *key)
{
    return LanguageLoader::instance()->lang(QString::fromLatin1(key), QStringLiteral("Msg"), "NullValue");
}

// The judging of the scanned lines is the check's own; the header rules come from a fresh thread
// object, whose format version starts at 0 as every check's does.
Answer referenceCheck(const QString &path, int axis, const QString &shape, const QString &direction)
{
    Answer a;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        a.message = complaint("ncFileReadFailure");
        return a;
    }
    ReferenceScan scanned;
    referenceScan(file, axis, scanned);
    // Comes before the lines are judged, so a file without M30 gets this complaint even if its
    // header or an A word is wrong too.
    if (!scanned.complete) {
        a.message = complaint("ncFileIncompleteMsg");
        return a;
    }
    // Used for parseHeadLine alone and not started. One object serves the whole file, so what it
    // learns from the first header line is there for the next.
    ZyParseNcFileThread header(nullptr);
    header.setJob(axis, path, shape, direction);
    QString currentCycle;
    for (const auto &entry : scanned.lines) {
        const int lineNo = entry.first;
        const QString &line = entry.second;
        // Header lines count in the first three lines. A later "(Head" line falls through, and
        // referenceIsTitle then rejects it as a title.
        if (lineNo <= 3 && line.startsWith(QLatin1String("(Head"), Qt::CaseInsensitive)) {
            const QString body = referenceInner(line);
            // Added before the line is parsed, so the header text includes the line that was
            // refused.
            a.headerInfo += body + QLatin1Char('\n');
            if (!header.parseHeadLine(body, a.message))
                return a;
            continue;
        }
        if (axis == 5 && lineNo <= 99) {
            for (const QStringRef &piece : line.splitRef(QLatin1Char(' '))) {
                // Words are split at spaces and must begin with A or a. A lone "A" is too short,
                // and "AXIS" fails the number conversion below, so both are ignored.
                if (piece.size() < 2 || (piece.at(0) != QLatin1Char('A') && piece.at(0) != QLatin1Char('a')))
                    continue;
                bool ok = false;
                const double value = piece.mid(1).toDouble(&ok);
                // The limits themselves are allowed: A50.0 and A-50 pass, A51 and a-50.001 are
                // refused.
                if (ok && (value > 50 || value < -50)) {
                    a.message = complaint("invalidAAxisGcode") + QString::number(lineNo);
                    return a;
                }
            }
        }
        if (referenceIsTitle(line)) {
            QString name = referenceInner(line);
            auto found = a.cycles.find(name);
            if (found != a.cycles.end()) {
                // The count stays with the first segment of that name and supplies the suffix.
                // Three "(S)" lines give "S", "S1" and "S2", and "S" ends with a repeatCount of 2.
                ++found->second.repeatCount;
                name += QString::number(found->second.repeatCount);
            }
            a.cycles.insert({name, ZyCNC::NcCycle{name, lineNo, lineNo, 0}});
            auto current = a.cycles.find(currentCycle);
            if (current != a.cycles.end())
                current->second.endLine = lineNo - 1;
            currentCycle = name;
        }
    }
    auto current = a.cycles.find(currentCycle);
    if (current != a.cycles.end())
        current->second.endLine = scanned.lineCount;
    a.result = true;
    return a;
}

// --- Programs ---

const char *const kLines[] = {
    "(Head1:NCVer=2)",
    "(Head1:NCVer=1)",
    "(head1:ncver=two)",
    "(Head2:ZyCAMVer=3.1 Date=2024-05-06)",
    "(Head3:OrderId=1 Batch=2 Machine=P5 Material=Z Thick=14 Clamp=C ClampDir=X)",
    "(Head3:OrderId=1 Batch=2 Machine=P4 Material=Z Thick=14 Clamp=Full ClampDir=Y)",
    "(HEAD3:OrderId=1 Batch=2 Machine=p5 Material=Z Thick=14 Clamp=c ClampDir=y)",
    "(Head3:OrderId=1 Batch=2  Machine=P9 Material=Z Thick=14 Clamp=C ClampDir=X)",
    "(ROUGH)",
    "(FINISH)",
    "(S)",
    "()",
    "(",
    "(\xC3\xA9tape 2)",
    "(bad \xFF\xFE utf)",
    "(DATE & TIME 2024)",
    "(go to SAFE)",
    "(Program End)",
    "(programend)",
    "G1 X1.5 Y-2 Z0",
    "G1 X1 (inline note)",
    "G0 A51",
    "G1 a-50.001 B3",
    "G1 A50.0",
    "G1 A-50",
    "G1 AXIS",
    "G1 A",
    "M30",
    "m30 (end)",
    "M3",
    "0",
    " (not a title)",
    "",
};

// Repeated entries act as weights: three in seven are a line feed and two in seven CR LF. A lone
// "\r" or nothing does not end a line for the scan, so two entries run together.
const char *const kEnds[] = {"\n", "\n", "\n", "\r\n", "\r\n", "\r", ""};

QByteArray randomLines(std::mt19937 &rng, int count)
{
    std::uniform_int_distribution<size_t> line(0, std::size(kLines) - 1), end(0, std::size(kEnds) - 1);
    std::uniform_int_distribution<int> odd(0, 19);
    QByteArray out;
    for (int i = 0; i < count; ++i) {
        // Three draws in twenty give odd bytes: a run of 1 to 20 NULs, a byte order mark away from
        // the file start, or one arbitrary byte. The rest take a line from the table.
        switch (odd(rng)) {
        case 0:
            out += QByteArray(1 + odd(rng), '\0');
            break;
        case 1:
            out += "\xEF\xBB\xBF";
            break;
        case 2:
            out += char(rng());
            break;
        default:
            out += kLines[line(rng)];
        }
        out += kEnds[end(rng)];
    }
    return out;
}

// Mostly small programs; some pad to just before a chunk boundary (with lines or with one huge
// line) so that the random lines straddle it, or carry a tail long enough to hide an early M30.
QByteArray randomProgram(std::mt19937 &rng)
{
    std::uniform_int_distribution<int> pick(0, 19), count(0, 120), near(0, 48);
    QByteArray out;
    if (pick(rng) < 6)
        out += "\xEF\xBB\xBF";
    out += randomLines(rng, count(rng));
    const int kind = pick(rng);
    if (kind == 1 || kind == 2) {
        // One or two chunks, less 0 to 48 bytes, so the lines added afterwards begin just before
        // the boundary.
        const int target = kChunk * (1 + pick(rng) % 2) - near(rng);
        if (kind == 2) {
            // Half of the huge lines begin with "(" and must be kept across chunks; the other half
            // are to be skipped.
            out += pick(rng) < 10 ? "(" : "G1 ";
            out += QByteArray(std::max(0, target - out.size()), 'x');
        } else {
            // Stops 16 bytes short because a filler line is 9 bytes long and could overshoot the
            // target. Spaces then fill the gap exactly.
            while (out.size() < target - 16)
                out += "G1 X1 Y2\n";
            out += QByteArray(std::max(0, target - out.size()), ' ');
        }
    }
    out += randomLines(rng, count(rng));
    if (kind == 0) {
        out += "M30\n";
        while (out.size() < 100000)
            out += "G1 X2\n";
    }
    return out;
}

struct Job
{
    int axis;
    const char *shape;
    const char *direction;
};

// The A word limit applies to the five-axis jobs only, so one program can be refused for these and
// accepted for the four-axis ones.
const Job kJobs[] = {{5, "C", "X"}, {5, "C", "Y"}, {4, "Full", ""}, {4, "C", "X"}, {5, "", ""}};

class NcCheckAgreement : public SettingsTest
{
protected:
    Answer check(const QString &file, const Job &job)
    {
        ZyParseNcFileThread thread(nullptr);
        thread.setJob(job.axis, file, QString::fromLatin1(job.shape), QString::fromLatin1(job.direction));
        thread.start();
        // The results are fetched after the thread has finished. A check that takes over a minute
        // is recorded as a failure.
        EXPECT_TRUE(thread.wait(60000));
        Answer a;
        QString path;
        thread.result(a.cycles, path, a.result, a.headerInfo, a.message);
        return a;
    }

    // Writes the program once and lets both sides read the same file for each job. The label
    // carries axis, shape and direction, since a mismatch may show up for a single job.
    void expectAgreement(const QByteArray &content, const std::string &label)
    {
        writeFile(QStringLiteral("job.NC"), content);
        const QString file = path(QStringLiteral("job.NC"));
        zytest::MessageCapture quiet;
        for (const Job &job : kJobs) {
            const Answer expected =
                referenceCheck(file, job.axis, QString::fromLatin1(job.shape), QString::fromLatin1(job.direction));
            const Answer got = check(file, job);
            const std::string where =
                label + " axis " + std::to_string(job.axis) + " " + job.shape + "/" + job.direction;
            EXPECT_EQ(got.result, expected.result) << where;
            EXPECT_EQ(got.headerInfo, expected.headerInfo) << where;
            EXPECT_EQ(got.message, expected.message) << where;
            expectSameCycles(got.cycles, expected.cycles, where);
        }
    }
};

struct Degenerate
{
    const char *name;
    QByteArray content;
};

// GoogleTest finds this through the namespace of Degenerate and prints the name in its place; some
// contents run to 2.5 MiB.
void PrintTo(const Degenerate &d, std::ostream *os)
{
    *os << d.name;
}

class NcCheckDegenerate : public NcCheckAgreement, public ::testing::WithParamInterface<Degenerate>
{
};

// size includes head and must not be smaller than it. padded(kChunk - 1, 'x', "(A)\n") followed by
// "\n" fills a chunk exactly, so the next title starts the second one.
QByteArray padded(int size, char fill, const QByteArray &head = QByteArray())
{
    return head + QByteArray(size - head.size(), fill);
}

QByteArray fillerLines(int lines)
{
    QByteArray out;
    for (int i = 0; i < lines; ++i)
        out += "G1 X1\n";
    return out;
}

} // namespace

TEST_P(NcCheckDegenerate, AgreesWithTheLineScan)
{
    expectAgreement(GetParam().content, GetParam().name);
}

// The boundary cases depend on exact sizes. In TitleSplitByAChunk the "(" is the last byte of the
// first chunk and "B" the first of the second. M30AcrossTheTailStart leaves the "M" just outside
// the last 64 KiB, which begin with "30". NulInTitle passes its length because the text would
// otherwise end at the first NUL; 15 also takes in the literal's closing NUL, which becomes a line
// of its own.
INSTANTIATE_TEST_SUITE_P(
    Files, NcCheckDegenerate,
    ::testing::Values(
        Degenerate{"Empty", ""}, Degenerate{"OnlyMark", "\xEF\xBB\xBF"}, Degenerate{"MarkAndLineEnd", "\xEF\xBB\xBF\n"},
        Degenerate{"MarkThenTitle", "\xEF\xBB\xBF(T)\nM30"}, Degenerate{"EmptyLines", "\n\n\n(T)\n\n\nM30\n\n"},
        Degenerate{"OnlyParenthesis", "(M30"}, Degenerate{"LastLineWithoutEnd", "(A)\nG1\n(B)\nM30 G1"},
        Degenerate{"LoneCarriageReturns", "(A)\rG1\r(B)\rM30\r"}, Degenerate{"CrLf", "(A)\r\nG1\r\n(B)\r\nM30\r\n"},
        Degenerate{"CrAtTheEnd", "(A)\nM30\n(B)\r"}, Degenerate{"NulInTitle", QByteArray("(A\0B)\nM30\n(\0)\n", 15)},
        Degenerate{"TitleOnLines99And100", fillerLines(98) + "(A) A60\n(B) A60\nM30\n"},
        Degenerate{"AWordOnLine99", fillerLines(98) + "G1 A60\nM30\n"},
        Degenerate{"TitleStartsAChunk", padded(kChunk - 1, 'x', "(A)\n") + "\n(B)\nM30\n"},
        Degenerate{"ParenthesisStartsAChunkMidLine", padded(kChunk, 'x', "(A)\n") + "(B)\n(C)\nM30\n"},
        Degenerate{"LineFeedEndsAChunk", padded(kChunk - 1, 'x', "(A)\n") + "\n" + "(B)\nM30\n"},
        Degenerate{"CrLfSplitByAChunk", padded(kChunk - 4, 'x', "(A)\n") + "\n(B)\r\nG1\nM30\n"},
        Degenerate{"TitleSplitByAChunk", padded(kChunk - 2, 'x', "G1\n") + "\n(B" + "C)\nM30\n"},
        Degenerate{"MarkOnlyAtTheStart", "\xEF\xBB\xBF\xEF\xBB\xBF(A)\n\xEF\xBB\xBF(B)\nM30\n"},
        Degenerate{"HugeTitle", "(" + padded(kChunk * 5 / 2, 'x') + ")\nG1\n(B)\nM30\n"},
        Degenerate{"HugeSkippedLine", "(A)\nG1 " + padded(kChunk * 5 / 2, 'x') + "\n(B)\nM30"},
        Degenerate{"M30OnlyFarFromTheEnd", "(A)\nM30\n" + fillerLines(40000) + "(B)\n"},
        Degenerate{"M30AcrossTheTailStart", "(A)\nM" + padded(64 << 10, '\n', "30")},
        Degenerate{"M30AcrossTheTailAndAChunk",
                   padded(kChunk - 1, ' ', "(A)\n") + "M" + padded(64 << 10, '\n', "30")},
        Degenerate{"NoM30", "(A)\nM3\n0\n" + fillerLines(30000)}),
    [](const ::testing::TestParamInfo<Degenerate> &info) { return std::string(info.param.name); });

TEST_F(NcCheckAgreement, RandomPrograms)
{
    // A fixed seed repeats the same programs from run to run, so the index in the label is enough
    // to find a failing one again.
    std::mt19937 rng(20261217);
    for (int i = 0; i < 300; ++i) {
        expectAgreement(randomProgram(rng), "program " + std::to_string(i));
        // One disagreement is enough to work on; going on would bury it under repeats from later
        // programs.
        if (HasFailure())
            break;
    }
}
