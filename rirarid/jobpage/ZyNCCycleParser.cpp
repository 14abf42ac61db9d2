#include "jobpage/ZyNCCycleParser.h"
#include "foundation/ThreadSignalStack.h"
#include "settings/ZySettingsText.h"
#include <QFile>
#include <QFileInfo>
#include <QtDebug>
#include <algorithm>
#include <cstring>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ZyCNC {

namespace {

constexpr qint64 kScanChunk = 1 << 20;
constexpr qint64 kTailBytes = 64 << 10;

// "M30" in any case inside bytes; the text is UTF-8, whose multi-byte sequences never hold ASCII
// bytes, so a byte scan finds what a scan of the decoded text finds.
bool holdsM30(const char *data, qint64 size)
{
    // The letter is rare in G-code and memchr runs at memory speed: search it, then look behind.
    const char *end = data + size;
    for (const char letter : {'M', 'm'})
        for (const char *p = data; p + 2 < end; ++p) {
            p = static_cast<const char *>(std::memchr(p, letter, size_t(end - 2 - p)));
            if (!p)
                break;
            if (p[1] == '3' && p[2] == '0')
                return true;
        }
    return false;
}

QString complaint(const char *key)
{
    return settings::lang(key, "Msg");
}

bool isSegmentTitle(const QString &line)
{
    if (!line.startsWith(QLatin1Char('(')) || line.startsWith(QLatin1String("(Head"), Qt::CaseInsensitive))
        return false;
    for (const char *skip : {"DATE & TIME", "Go to safe", "Program end", "Programend"})
        if (line.contains(QLatin1String(skip), Qt::CaseInsensitive))
            return false;
    return true;
}

// The line without its first and last character.
QString inner(const QString &line)
{
    return line.size() < 2 ? QString() : line.mid(1, line.size() - 2);
}

// The lines the check looks at, collected in one streamed pass over the bytes; judged only once
// the program is known to be complete, in line order.
struct ScannedProgram
{
    struct Line
    {
        int number;
        QString text;
    };
    bool complete = false;
    int lineCount = 0;
    std::vector<Line> lines;
};

// How often the byte occurs in [p, end).
size_t countByte(const char *p, const char *end, char byte)
{
    size_t n = 0;
#if defined(__SSE2__)
    const __m128i needle = _mm_set1_epi8(byte);
    const __m128i zero = _mm_setzero_si128();
    auto matches = [&](const char *q) {
        return _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(q)), needle);
    };
    while (end - p >= 64) {
        // Each byte lane gains at most 2 a block, so 127 blocks stay below 256. Two sums, so
        // that the subtractions do not wait on each other.
        const ptrdiff_t blocks = std::min<ptrdiff_t>((end - p) / 64, 127);
        __m128i low = zero, high = zero;
        for (ptrdiff_t i = 0; i < blocks; ++i, p += 64) {
            low = _mm_sub_epi8(low, _mm_add_epi8(matches(p), matches(p + 16)));
            high = _mm_sub_epi8(high, _mm_add_epi8(matches(p + 32), matches(p + 48)));
        }
        const __m128i sums = _mm_add_epi64(_mm_sad_epu8(low, zero), _mm_sad_epu8(high, zero));
        n += size_t(_mm_cvtsi128_si32(sums)) + size_t(_mm_extract_epi16(sums, 4));
    }
#endif
    for (; p < end; ++p)
        n += *p == byte;
    return n;
}

// The first line in [p, end) that starts with '(', and the line ends before it. atLineStart
// tells whether p itself starts a line.
const char *nextTitleLine(const char *p, const char *end, bool atLineStart, size_t &lineEnds)
{
    const char *q = p;
    for (;; ++q) {
        q = static_cast<const char *>(std::memchr(q, '(', size_t(end - q)));
        if (!q) {
            q = end;
            break;
        }
        if (q == p ? atLineStart : q[-1] == '\n')
            break;
    }
    lineEnds = countByte(p, q, '\n');
    return q;
}

// Whether the last kTailBytes of the file hold M30; a program ends with it, so this mostly
// spares the stream the search. Read through a handle of its own, leaving the stream's alone.
bool tailHoldsM30(const QString &path, std::vector<char> &buffer)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(std::max<qint64>(0, file.size() - kTailBytes)))
        return false;
    return holdsM30(buffer.data(), std::max<qint64>(0, file.read(buffer.data(), kTailBytes)));
}

// Lines end at LF; one CR before it (or before the end of the file) is dropped and a UTF-8 byte
// order mark at the start is skipped, as a UTF-8 text stream reads them. Only the lines that are
// looked at are cut out and decoded; between them the line ends are only counted.
bool scanProgram(QFile &file, int axisNum, const QThread &thread, ScannedProgram &out)
{
    std::vector<char> buffer(static_cast<size_t>(kScanChunk));
    out.complete = tailHoldsM30(file.fileName(), buffer);
    QByteArray pending; // the start of a looked-at line that runs on into the next chunk
    bool inLine = false, keep = false, first = true;
    char tail[2] = {0, 0};
    int tailSize = 0;
    auto finishLine = [&](const char *begin, const char *end) {
        ++out.lineCount;
        if (!keep)
            return;
        if (begin != end)
            pending.append(begin, int(end - begin));
        if (pending.endsWith('\r'))
            pending.chop(1);
        out.lines.push_back({out.lineCount, QString::fromUtf8(pending)});
        pending.clear();
    };
    for (;;) {
        if (thread.isInterruptionRequested())
            return false;
        const qint64 got = file.read(buffer.data(), kScanChunk);
        if (got <= 0)
            break;
        const char *p = buffer.data();
        const char *end = p + got;
        if (!out.complete) {
            // A word across the chunk boundary, then the chunk itself.
            char edge[4];
            int n = 0;
            for (int i = 0; i < tailSize; ++i)
                edge[n++] = tail[i];
            for (const char *q = p; q < end && n < 4; ++q)
                edge[n++] = *q;
            out.complete = holdsM30(edge, n) || holdsM30(p, got);
            tailSize = int(std::min<qint64>(2, got));
            std::memcpy(tail, end - tailSize, size_t(tailSize));
        }
        if (first) {
            first = false;
            if (got >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0)
                p += 3;
        }
        while (p < end) {
            if (!inLine && axisNum == 5 && out.lineCount < 99) {
                // Every one of the first 99 lines is looked at for its A words.
                inLine = keep = true;
            } else if (!inLine || !keep) {
                size_t lineEnds = 0;
                const char *title = nextTitleLine(p, end, !inLine, lineEnds);
                out.lineCount += int(lineEnds);
                if (title == end) {
                    inLine = end[-1] != '\n';
                    keep = false;
                    break;
                }
                p = title;
                inLine = keep = true;
            }
            const char *lf = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)));
            if (!lf) {
                pending.append(p, int(end - p));
                break;
            }
            finishLine(p, lf);
            inLine = false;
            p = lf + 1;
        }
    }
    if (inLine)
        finishLine(nullptr, nullptr);
    return true;
}

} // namespace

class ZyParseNcFileThread::Imple
{
public:
    int axisNum = 4;
    QString message;
    QString path;
    QString currentCycle;
    bool result = false;
    int formatVersion = 0;
    QString expectedMachine;
    QString jigShape;
    QString jigDirection;
    QString headerInfo;
    NcCycleMap cycles;
};

ZyParseNcFileThread::ZyParseNcFileThread(QObject *parent) : QThread(parent), d(std::make_shared<Imple>()) {}

void ZyParseNcFileThread::setJob(int axisNum, QString path, QString jigShape, QString jigDirection)
{
    d->axisNum = axisNum;
    d->path = path;
    d->jigShape = jigShape;
    d->jigDirection = jigDirection;
    d->expectedMachine = axisNum == 4 ? QStringLiteral("P4") : QStringLiteral("P5");
}

void ZyParseNcFileThread::fieldValue(QString field, QString key, QString &value)
{
    value.clear();
    if (!field.contains(key, Qt::CaseInsensitive))
        return;
    const QStringList parts = field.split(QLatin1Char('='));
    if (parts.size() > 1)
        value = parts.at(1);
}

bool ZyParseNcFileThread::parseHeadLine(QString body, QString &message)
{
    const QStringList pieces = body.split(QLatin1Char(':'));
    if (body.startsWith(QLatin1String("Head1"), Qt::CaseInsensitive) && pieces.size() > 1) {
        QString value;
        fieldValue(pieces.at(1), QStringLiteral("NCVer"), value);
        if (!value.isEmpty()) {
            bool ok = false;
            const int version = value.toInt(&ok);
            d->formatVersion = ok ? version : 1;
        }
        qDebug("NCVer:[%s]", qPrintable(value));
    }
    if (d->formatVersion < 2)
        return true;
    const QStringList fields = pieces.size() > 1 ? pieces.at(1).split(QLatin1Char(' ')) : QStringList();
    auto field = [&](int index, const char *key) {
        QString value;
        fieldValue(fields.at(index), QString::fromLatin1(key), value);
        return value;
    };
    if (body.startsWith(QLatin1String("Head2")) && fields.size() > 1) {
        qDebug("ZyCAMVer:[%s], Date:[%s]", qPrintable(field(0, "ZyCAMVer")), qPrintable(field(1, "Date")));
    }
    if (body.startsWith(QLatin1String("Head3")) && fields.size() == 7) {
        qDebug("OrderId:[%s], Batch:[%s]", qPrintable(field(0, "OrderId")), qPrintable(field(1, "Batch")));
        const QString machine = field(2, "Machine");
        qDebug("Machine:[%s], expected:[%s]", qPrintable(machine), qPrintable(d->expectedMachine));
        if (machine != d->expectedMachine) {
            message = complaint("errorMachineTypeMsg");
            return false;
        }
        qDebug("Material:[%s], Thick:[%s]", qPrintable(field(3, "Material")), qPrintable(field(4, "Thick")));
        const QString clamp = field(5, "Clamp");
        if (clamp.compare(d->jigShape, Qt::CaseInsensitive) != 0) {
            message = complaint("errorJigShapeMsg");
            return false;
        }
        const QString clampDir = field(6, "ClampDir");
        qDebug("ClampDir:[%s], jig direction:[%s]", qPrintable(clampDir), qPrintable(d->jigDirection));
        if (clamp.compare(QLatin1String("C"), Qt::CaseInsensitive) == 0 &&
            clampDir.compare(d->jigDirection, Qt::CaseInsensitive) != 0) {
            message = complaint("errorJigDirMsg");
            return false;
        }
    }
    return true;
}

void ZyParseNcFileThread::result(NcCycleMap &cycles, QString &file, bool &result, QString &headerInfo,
                                 QString &message)
{
    cycles = d->cycles;
    file = d->path;
    result = d->result;
    headerInfo = d->headerInfo;
    message = d->message;
}

void ZyParseNcFileThread::run()
{
    core::useOwnSignalStack();
    Imple &s = *d;
    s.result = false;
    // Every check judges its own header: a version left by the previous file does not count.
    s.formatVersion = 0;
    if (!QFileInfo(s.path).isFile()) {
        s.message = complaint("ncInvalidFile");
        return;
    }
    QFile file(s.path);
    if (!file.open(QIODevice::ReadOnly)) {
        s.message = complaint("ncFileReadFailure");
        return;
    }
    // Streamed, so that a large program is never held whole.
    ScannedProgram scanned;
    if (!scanProgram(file, s.axisNum, *this, scanned))
        return;
    file.close();
    if (!scanned.complete) {
        s.message = complaint("ncFileIncompleteMsg");
        return;
    }

    s.cycles.clear();
    s.currentCycle.clear();
    s.headerInfo.clear();
    for (const ScannedProgram::Line &entry : scanned.lines) {
        const int lineNo = entry.number;
        const QString &line = entry.text;
        if (lineNo <= 3 && line.startsWith(QLatin1String("(Head"), Qt::CaseInsensitive)) {
            const QString body = inner(line);
            s.headerInfo += body + QLatin1Char('\n');
            if (!parseHeadLine(body, s.message))
                return;
            continue;
        }
        if (s.axisNum == 5 && lineNo <= 99) {
            for (const QStringRef &piece : line.splitRef(QLatin1Char(' '))) {
                if (piece.size() < 2 || (piece.at(0) != QLatin1Char('A') && piece.at(0) != QLatin1Char('a')))
                    continue;
                bool ok = false;
                const double a = piece.mid(1).toDouble(&ok);
                if (ok && (a > 50 || a < -50)) {
                    s.message = complaint("invalidAAxisGcode") + QString::number(lineNo);
                    return;
                }
            }
        }
        if (isSegmentTitle(line)) {
            QString name = inner(line);
            auto found = s.cycles.find(name);
            if (found != s.cycles.end()) {
                ++found->second.repeatCount;
                name += QString::number(found->second.repeatCount);
            }
            s.cycles.insert({name, NcCycle{name, lineNo, lineNo, 0}});
            auto current = s.cycles.find(s.currentCycle);
            if (current != s.cycles.end())
                current->second.endLine = lineNo - 1;
            s.currentCycle = name;
        }
    }
    auto current = s.cycles.find(s.currentCycle);
    if (current != s.cycles.end())
        current->second.endLine = scanned.lineCount;
    s.result = true;
}

class ZyNCCycleParser::Imple
{
public:
    NcCycleMap cycles;
    ZyParseNcFileThread *thread = nullptr;
    bool running = false; // from parse until its result has been handed over
};

ZyNCCycleParser::ZyNCCycleParser() : d(std::make_shared<Imple>())
{
    d->thread = new ZyParseNcFileThread(this);
    connect(d->thread, &QThread::finished, this, &ZyNCCycleParser::finishSlot);
}

ZyNCCycleParser::~ZyNCCycleParser()
{
    d->thread->requestInterruption();
    d->thread->wait();
}

void ZyNCCycleParser::parse(const QString &path, int axisNum, const QString &jigShape, const QString &jigDirection)
{
    if (d->running) {
        // The running check owns the thread's job until its result is out.
        qWarning("NC file check of [%s] refused: the check of another file is still running", qPrintable(path));
        return;
    }
    d->running = true;
    d->thread->setJob(axisNum, path, jigShape, jigDirection);
    d->thread->start(QThread::InheritPriority);
}

QString ZyNCCycleParser::cycleName(int line) const
{
    for (const auto &entry : d->cycles)
        if (entry.second.beginLine <= line && entry.second.endLine >= line)
            return entry.second.name;
    return QString();
}

void ZyNCCycleParser::finishSlot()
{
    QString file, headerInfo, message;
    bool result = false;
    d->thread->result(d->cycles, file, result, headerInfo, message);
    d->running = false;
    emit parseResultSignal(file, result, headerInfo, message);
}

} // namespace ZyCNC
