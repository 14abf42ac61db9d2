#include "NcProgram.h"
#include "foundation/ThreadSignalStack.h"

#include "DriverLog.h"
#include "TextNumbers.h"

#include "BkNURBS.h"
#include "BkWordReader.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

namespace ZyCNCLib {

namespace {

constexpr double kPi = 3.141592653589793;

bool isNumberChar(char c) { return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'; }

// The run of number characters after position i; returns its end.
std::size_t numberEnd(const char* line, std::size_t length, std::size_t i)
{
    while (i < length && isNumberChar(line[i]))
        ++i;
    return i;
}

// Read as a single-precision value, as the controller's own reader does. Plain decimals of up to
// 15 digits take a short way with the same result: one correctly rounded division gives the
// nearest double, and rounding that to float can only differ from rounding the decimal itself
// when the double lies exactly between two floats, which goes the long way.
double wordValue(const char* begin, const char* end)
{
    if (begin < end && *begin == '+')
        ++begin;
    static const double kPowers[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    const char* p = begin;
    const bool negative = p < end && *p == '-';
    if (negative)
        ++p;
    std::uint64_t m = 0;
    int digits = 0, decimals = 0;
    for (; p < end && *p >= '0' && *p <= '9'; ++p, ++digits)
        m = m * 10 + static_cast<unsigned>(*p - '0');
    if (p < end && *p == '.')
        for (++p; p < end && *p >= '0' && *p <= '9'; ++p, ++digits, ++decimals)
            m = m * 10 + static_cast<unsigned>(*p - '0');
    // Up to 7 digits and 10 decimals: the mantissa and the power of ten are exact floats, so one
    // float division is the correctly rounded value itself.
    static const float kPowersF[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
    if (digits > 0 && digits <= 7 && decimals <= 10) {
        const double back = static_cast<float>(m) / kPowersF[decimals];
        return negative ? -back : back;
    }
    if (digits > 0 && digits <= 15) {
        const double d = static_cast<double>(m) / kPowers[decimals];
        const float f = static_cast<float>(d);
        // Exactly between two floats: the 29 mantissa bits a float drops are 1 followed by zeros.
        std::uint64_t bits;
        std::memcpy(&bits, &d, sizeof bits);
        constexpr std::uint64_t kDropped = (std::uint64_t(1) << 29) - 1;
        if ((bits & kDropped) != (std::uint64_t(1) << 28)) {
            const double back = f;
            return negative ? -back : back;
        }
    }
    float v = 0.0f;
    if (std::from_chars(begin, end, v).ec != std::errc())
        return 0.0;
    return static_cast<double>(v);
}

// "%.3f" of v appended to out. Values well inside the range where v * 1000 is exact to a millionth
// and not near a rounding tie are formatted with integers; the rest as fixedText does.
void appendFixed3(std::string& out, double v)
{
    const double t = std::fabs(v) * 1000.0;
    if (t < 1e9) {
        const double whole = std::floor(t);
        const double frac = t - whole;
        if (std::fabs(frac - 0.5) > 1e-6) {
            const auto r = static_cast<std::uint64_t>(frac > 0.5 ? whole + 1 : whole);
            char buf[32];
            char* o = buf;
            if (std::signbit(v))
                *o++ = '-';
            o = std::to_chars(o, buf + sizeof buf, r / 1000).ptr;
            const auto milli = static_cast<unsigned>(r % 1000);
            *o++ = '.';
            *o++ = static_cast<char>('0' + milli / 100);
            *o++ = static_cast<char>('0' + milli / 10 % 10);
            *o++ = static_cast<char>('0' + milli % 10);
            out.append(buf, o);
            return;
        }
    }
    out += fixedText(v, 3);
}

int wordInt(const char* begin, const char* end)
{
    if (begin < end && *begin == '+')
        ++begin;
    int v = 0;
    std::from_chars(begin, end, v);
    return v;
}

// Cleans the next line of the source into line (without its line feed) and moves p behind it;
// false when no line is left. Empty lines are passed over; from is where the line kept begins.
// Letters are upper-cased: the planner and the controller read capital word letters only, so
// g0 x0 must reach them as G0X0 at every firmware level. Text after the last line feed is a line
// of its own (a final M30 must not be lost). With origins, each character kept is given its
// offset in the source line.
template <bool Track>
bool cleanLine(const char*& p, const char* end, std::string& line, const char*& from, std::vector<std::size_t>* origins)
{
    line.clear();
    while (p < end) {
        const char* feed = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
        const char* const stop = feed ? feed : end;
        from = p;
        if constexpr (Track)
            origins->clear();
        if (line.size() < static_cast<std::size_t>(stop - p))
            line.resize(static_cast<std::size_t>(stop - p));
        char* const first = line.data();
        char* o = first;
        // A byte-order mark where a line begins (two files joined) is no part of the program.
        if (stop - p >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0)
            p += 3;
        while (p < stop) {
            const char c = *p++;
            if (c == ';') {
                // Runs to the end of the line, whatever it holds (its line feed stays).
                p = stop;
                continue;
            }
            if (c == '(') {
                // Dropped up to and including its matching ")" (a comment may hold a pair of its
                // own) or up to the end of the line.
                for (int depth = 1; p < stop && depth > 0; ++p)
                    depth += *p == '(' ? 1 : *p == ')' ? -1 : 0;
                continue;
            }
            if (c == ' ' || c == '\t' || c == '\r')
                continue;
            if (c == '.' && !(p < end && *p >= '0' && *p <= '9'))
                continue;
            if constexpr (Track)
                origins->push_back(static_cast<std::size_t>(p - 1 - from));
            *o++ = (c >= 'a' && c <= 'z') ? static_cast<char>(c - ('a' - 'A')) : c;
        }
        if (feed)
            p = feed + 1;
        if (o > first) {
            line.resize(static_cast<std::size_t>(o - first));
            return true;
        }
    }
    line.clear();
    return false;
}

bool nextCleanLine(const char*& p, const char* end, std::string& line, const char*& from)
{
    return cleanLine<false>(p, end, line, from, nullptr);
}

// The whole file in one read; false when it cannot be read.
bool readWhole(const std::string& path, std::string& out)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    out.clear();
    bool ok = true;
    if (!ec) {
        out.resize(static_cast<std::size_t>(size));
        out.resize(std::fread(out.data(), 1, out.size(), f));
    }
    // A file that grows while it is read (or has no size) is read to its end.
    char more[65536];
    for (std::size_t n; (n = std::fread(more, 1, sizeof more, f)) > 0;)
        out.append(more, n);
    ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

std::atomic<unsigned> tempCounter{0};

}  // namespace

bool isToolWordAt(const char* line, std::size_t length, std::size_t i)
{
    if (i >= length || line[i] != 'T' || i + 1 >= length || line[i + 1] < '0' || line[i + 1] > '9')
        return false;
    if (i > 0 && ((line[i - 1] >= 'A' && line[i - 1] <= 'Z') || (line[i - 1] >= 'a' && line[i - 1] <= 'z')))
        return false;  // inside a word or a name, as in O<INCREMENT>
    int depth = 0;     // inside <...>: a name, as in O<T2>
    for (std::size_t k = 0; k < i; ++k)
        depth += line[k] == '<' ? 1 : line[k] == '>' && depth > 0 ? -1 : 0;
    return depth == 0;
}

std::size_t toolWordIn(const std::string& line)
{
    for (std::size_t i = line.find('T'); i != std::string::npos; i = line.find('T', i + 1))
        if (isToolWordAt(line.data(), line.size(), i))
            return i;
    return std::string::npos;
}

NcProgram::NcProgram(std::string sourcePath, const NcOptions& options)
    : source_(std::move(sourcePath)), options_(options)
{
    const double rad = options_.angleDegrees * kPi / 180.0;
    c_ = std::cos(rad);
    s_ = std::sin(rad);
}

NcProgram::~NcProgram()
{
    if (!tempPath_.empty()) {
        std::error_code ec;
        std::filesystem::remove(tempPath_, ec);
    }
}

// What one cleaned line sets, read without the modal context, so that lines can be read on
// several threads and applied in order afterwards.
struct NcProgram::LineWords {
    std::size_t offset = 0, length = 0;  // the cleaned line in its piece's text
    std::size_t source = 0;              // where its line begins in the source
    double value[7] = {};                // X, Y, Z, A, B, F, S: the last word of each
    int t = 0;
    unsigned given = 0;                  // bits 0 to 4 the axes, 5 F, 6 S, 7 T
    unsigned marks = 0;                  // axis bit: its last word came after a G53 of the line
    int spindle = -1, mist = -1, flood = -1, motion = -1, wcs = -1;  // -1: left as it was
    bool machineLine = false, hasX = false, hasY = false;
    // A line with one X and one Y word, both given: their compensated numbers, formatted ahead in
    // the piece's text at pre (X's first, xLength characters, then Y's).
    std::size_t xAt = 0, yAt = 0;  // the letters' positions
    int xWords = 0, yWords = 0;
    std::size_t pre = std::string::npos, xLength = 0, yLength = 0;
};

namespace {

void readWords(const char* line, std::size_t length, NcProgram::LineWords& w)
{
    for (std::size_t i = 0; i < length;) {
        const char letter = line[i];
        const std::size_t b = i + 1;
        const std::size_t e = numberEnd(line, length, b);
        const char* vb = line + b;
        const char* ve = line + e;
        int slot = -1;
        switch (letter) {
        case 'X': slot = 0; w.hasX = true; w.xAt = i; ++w.xWords; break;
        case 'Y': slot = 1; w.hasY = true; w.yAt = i; ++w.yWords; break;
        case 'Z': slot = 2; break;
        case 'A': slot = 3; break;
        case 'B': slot = 4; break;
        case 'F': slot = 5; break;
        case 'S': slot = 6; break;
        case 'T':
            if (isToolWordAt(line, length, i)) {
                w.t = wordInt(vb, ve);
                w.given |= 1u << 7;
            }
            break;
        case 'M': {
            const int m = wordInt(vb, ve);
            if (e > b) {
                if (m == 3) w.spindle = 1;
                else if (m == 5) w.spindle = 0;
                else if (m == 7) w.mist = 1;
                else if (m == 8) w.flood = 1;
                else if (m == 9) w.mist = w.flood = 0;
            }
            break;
        }
        case 'G': {
            if (e > b) {
                const double g = wordValue(vb, ve);
                if (g == 0.0) w.motion = 0;
                else if (g == 1.0) w.motion = 1;
                else if (g >= 53.0 && g <= 59.0 && g == std::floor(g)) {
                    w.wcs = static_cast<int>(g) - 53;
                    if (g == 53.0)
                        w.machineLine = true;
                }
            }
            break;
        }
        default: break;
        }
        if (slot >= 0) {
            w.value[slot] = wordValue(vb, ve);
            w.given |= 1u << slot;
            if (slot < 5) {
                if (w.machineLine)
                    w.marks |= 1u << slot;
                else
                    w.marks &= ~(1u << slot);
            }
        }
        i = e > b ? e : b;
    }
}

}  // namespace

void NcProgram::writeLine(const char* line, std::size_t length, const LineWords& w, const char* pre, std::string& out)
{
    ++lines_;
    char number[24] = {'N'};
    const auto written = std::to_chars(number + 1, number + sizeof number, lines_);
    out.append(number, static_cast<std::size_t>(written.ptr - number));

    double* const slots[7] = {&current_.x, &current_.y, &current_.z, &current_.a, &current_.b, &current_.f, &current_.s};
    for (int k = 0; k < 7; ++k) {
        if (!(w.given & (1u << k)))
            continue;
        *slots[k] = w.value[k];
        if (k < 5)
            current_.mark[k] = (w.marks & (1u << k)) ? 1.0 : 0.0;
    }
    if (w.given & (1u << 7))
        current_.t = w.t;
    if (w.spindle >= 0)
        current_.spindle = w.spindle;
    if (w.mist >= 0)
        current_.mist = w.mist;
    if (w.flood >= 0)
        current_.flood = w.flood;
    if (w.motion >= 0)
        current_.motion = w.motion;
    if (w.wcs >= 0)
        current_.wcs = w.wcs;
    const bool machineLine = w.machineLine;
    const bool hasX = w.hasX, hasY = w.hasY;

    const double rotary = options_.axis == 4 ? current_.a : current_.b;
    const bool compensate = (options_.angleComp || options_.yComp) && !machineLine && rotary > 135.0 && (hasX || hasY);
    if (compensate) {
        transformed_ = current_;
        if (options_.angleComp) {
            transformed_.x = current_.x * c_ + current_.y * s_;
            transformed_.y = -current_.x * s_ + current_.y * c_;
        }
        if (options_.yComp)
            transformed_.y += options_.yOffset;
        if (w.pre != std::string::npos) {
            // Both numbers were formatted with the line; put them in place in the line's order.
            const bool xFirst = w.xAt < w.yAt;
            const std::size_t first = xFirst ? w.xAt : w.yAt;
            const std::size_t second = xFirst ? w.yAt : w.xAt;
            const char* const xText = pre + w.pre;
            const char* const yText = xText + w.xLength;
            const std::size_t firstEnd = numberEnd(line, length, first + 1);
            const std::size_t secondEnd = numberEnd(line, length, second + 1);
            const std::size_t firstLength = xFirst ? w.xLength : w.yLength;
            const std::size_t secondLength = xFirst ? w.yLength : w.xLength;
            // One resize for the whole line: this runs for every line of a large program.
            const std::size_t at = out.size();
            out.resize(at + (first + 1) + firstLength + (second + 1 - firstEnd) + secondLength +
                       (length - secondEnd) + 1);
            char* o = &out[at];
            o = std::copy(line, line + first + 1, o);
            o = std::copy(xFirst ? xText : yText, (xFirst ? xText : yText) + firstLength, o);
            o = std::copy(line + firstEnd, line + second + 1, o);
            o = std::copy(xFirst ? yText : xText, (xFirst ? yText : xText) + secondLength, o);
            o = std::copy(line + secondEnd, line + length, o);
            *o = '\n';
            if (lines_ < startLine_)
                startContext_ = transformed_;
            return;
        }
        std::size_t copied = 0;
        for (std::size_t i = 0; i < length;) {
            const char letter = line[i];
            if (letter == 'X' || letter == 'Y') {
                out.append(line + copied, i + 1 - copied);
                appendFixed3(out, letter == 'X' ? transformed_.x : transformed_.y);
                i = copied = numberEnd(line, length, i + 1);
            } else {
                ++i;
            }
        }
        out.append(line + copied, length - copied);
    } else {
        out.append(line, length);
    }
    out.push_back('\n');
    if (lines_ < startLine_)
        startContext_ = compensate ? transformed_ : current_;
}

namespace {

// A run of whole source lines, cleaned and read.
struct Piece {
    std::string text;
    std::string pre;  // compensated numbers formatted ahead
    std::vector<NcProgram::LineWords> lines;
};

// The rotation and shift, applied as the line writer applies them.
struct Compensation {
    bool angle = false, y = false;
    double c = 1.0, s = 0.0, offset = 0.0;
};

void readPiece(const char* source, const char* p, const char* end, const Compensation& comp, Piece& piece)
{
    piece.text.clear();
    piece.pre.clear();
    piece.lines.clear();
    piece.text.reserve(static_cast<std::size_t>(end - p));
    std::string line;
    line.reserve(256);
    const char* from = p;
    while (nextCleanLine(p, end, line, from)) {
        NcProgram::LineWords w;
        w.source = static_cast<std::size_t>(from - source);
        w.offset = piece.text.size();
        w.length = line.size();
        readWords(line.data(), line.size(), w);
        if ((comp.angle || comp.y) && w.xWords == 1 && w.yWords == 1) {
            // Both coordinates come from this line: the numbers do not depend on the lines before.
            const double x = w.value[0], y = w.value[1];
            double tx = x, ty = y;
            if (comp.angle) {
                tx = x * comp.c + y * comp.s;
                ty = -x * comp.s + y * comp.c;
            }
            if (comp.y)
                ty += comp.offset;
            w.pre = piece.pre.size();
            appendFixed3(piece.pre, tx);
            w.xLength = piece.pre.size() - w.pre;
            appendFixed3(piece.pre, ty);
            w.yLength = piece.pre.size() - w.pre - w.xLength;
        }
        piece.text += line;
        piece.lines.push_back(w);
    }
}

constexpr std::size_t kPieceBytes = std::size_t(1) << 20;

}  // namespace

std::string NcProgram::prepare(const std::string& source, int startLine)
{
    sourceText_ = source;
    return prepareKept(startLine);
}

std::string NcProgram::prepareKept(int startLine)
{
    const std::string& source = sourceText_;
    sourceStarts_.clear();
    startLine_ = startLine;
    lines_ = 0;
    estimateMs_ = 0.0;
    current_ = previous_ = transformed_ = startContext_ = NcContext();
    std::string out;
    out.reserve(source.size() + source.size() / 4 + 16);

    // Cleaning and reading the words of a line does not depend on the lines before it: a large
    // program is cut into pieces of whole lines that worker threads read ahead, while this thread
    // applies them in order.
    Compensation comp;
    comp.angle = options_.angleComp;
    comp.y = options_.yComp;
    comp.c = c_;
    comp.s = s_;
    comp.offset = options_.yOffset;
    const char* const begin = source.data();
    const char* const end = source.data() + source.size();
    std::vector<std::pair<const char*, const char*>> ranges;
    for (const char* p = begin; p < end;) {
        const char* q = static_cast<std::size_t>(end - p) > kPieceBytes ? p + kPieceBytes : end;
        if (q < end) {
            const char* feed = static_cast<const char*>(std::memchr(q, '\n', static_cast<std::size_t>(end - q)));
            q = feed ? feed + 1 : end;
        }
        ranges.emplace_back(p, q);
        p = q;
    }
    const std::size_t workers =
        readAhead_ && ranges.size() > 1 ? std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 3) : 0;
    if (workers == 0) {
        Piece piece;
        for (const auto& r : ranges) {
            readPiece(begin, r.first, r.second, comp, piece);
            for (const LineWords& w : piece.lines)
                applyLine(piece.text.data() + w.offset, w, piece.pre.data(), out);
        }
        return out;
    }
    const std::size_t slots = 2 * workers;
    std::vector<Piece> pieces(slots);
    std::vector<long long> readyFor(slots, -1);  // the range a slot holds, once read
    std::size_t applied = 0;                     // ranges applied so far
    std::atomic<std::size_t> nextRange{0};
    bool failed = false;
    std::mutex mutex;
    std::condition_variable changed;
    auto work = [&] {
        for (;;) {
            const std::size_t i = nextRange++;
            if (i >= ranges.size())
                return;
            {
                std::unique_lock<std::mutex> lock(mutex);
                // The slot is free once the range before it in the slot has been applied.
                changed.wait(lock, [&] { return failed || applied + slots > i; });
                if (failed)
                    return;
            }
            bool ok = true;
            try {
                readPiece(begin, ranges[i].first, ranges[i].second, comp, pieces[i % slots]);
            } catch (...) {
                ok = false;
            }
            std::lock_guard<std::mutex> lock(mutex);
            readyFor[i % slots] = static_cast<long long>(i);
            failed = failed || !ok;
            changed.notify_all();
        }
    };
    std::vector<std::thread> threads;
    for (std::size_t k = 0; k < workers; ++k)
        threads.emplace_back([&work] { core::useOwnSignalStack(); work(); });
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [&] { return failed || readyFor[i % slots] == static_cast<long long>(i); });
            if (failed)
                break;
        }
        const Piece& piece = pieces[i % slots];
        for (const LineWords& w : piece.lines)
            applyLine(piece.text.data() + w.offset, w, piece.pre.data(), out);
        std::lock_guard<std::mutex> lock(mutex);
        ++applied;
        changed.notify_all();
    }
    for (std::thread& t : threads)
        t.join();
    if (failed)
        throw std::bad_alloc();
    return out;
}

void NcProgram::applyLine(const char* line, const LineWords& w, const char* pre, std::string& out)
{
    sourceStarts_.push_back(w.source);
    writeLine(line, w.length, w, pre, out);
    if (std::fabs(current_.f) >= 0.000001) {
        const double d = std::sqrt((current_.x - previous_.x) * (current_.x - previous_.x) +
                                   (current_.y - previous_.y) * (current_.y - previous_.y) +
                                   (current_.z - previous_.z) * (current_.z - previous_.z) +
                                   (current_.a - previous_.a) * (current_.a - previous_.a) +
                                   (current_.b - previous_.b) * (current_.b - previous_.b));
        estimateMs_ += d * 60000.0 / current_.f;
        if (current_.t != previous_.t)
            estimateMs_ += 70000.0;
    }
    previous_ = current_;
}

int NcProgram::load(int startLine)
{
    // The source stays with the prepared program: an end names its line as the file has it.
    if (!readWhole(source_, sourceText_) || sourceText_.empty())
        return 0;
    std::string prepared = prepareKept(startLine);

    // Two machines may start a job in the same second: each object its own file.
    tempPath_ = makeTempPath(true, "Temp__NC.NC");
    for (unsigned k = 1; std::filesystem::exists(tempPath_) && k < 1000; ++k)
        tempPath_ = makeTempPath(true, "Temp__NC_" + std::to_string(tempCounter++) + ".NC");
    {
        std::FILE* out = std::fopen(tempPath_.c_str(), "wb");
        if (!out)
            return 0;
        const bool written = std::fwrite(prepared.data(), 1, prepared.size(), out) == prepared.size();
        if (std::fclose(out) != 0 || !written)
            return 0;
    }
    // The file holds what is streamed; the text in memory is what was written to it.
    std::error_code ec;
    if (std::filesystem::file_size(tempPath_, ec) != prepared.size() || ec)
        return 0;
    text_ = std::move(prepared);

    readPos_ = 0;
    if (startLine > 1) {
        int feeds = 0;
        for (std::size_t i = 0; i < text_.size(); ++i) {
            if (text_[i] == '\n' && ++feeds == startLine - 1) {
                readPos_ = i + 1;
                break;
            }
        }
        if (readPos_ >= text_.size())
            readPos_ = 0;
    }
    return 1;
}

bool NcProgram::nextLine(std::string& line)
{
    if (readPos_ >= text_.size())
        return false;
    std::size_t end = text_.find('\n', readPos_);
    end = end == std::string::npos ? text_.size() : end + 1;
    line.assign(text_, readPos_, end - readPos_);
    readPos_ = end;
    return true;
}

// ---------------------------------------------------------------------------------------------
// How the machining thread hands lines to the planner, and what the planner does not take.

namespace {

enum PieceKind { kNumbers, kToolPiece, kBefore, kMotion, kAfter, kPieceKinds };

// Each word of a prepared line (a letter with its run of number characters) with the piece it
// goes to; add (kind, begin, end, toolWord). True when the line is a move with M or T words.
template <class Add>
bool eachSplitWord(const char* line, std::size_t n, Add add)
{
    bool axis = false, other = false;
    for (std::size_t i = 0; i < n;) {
        const std::size_t e = numberEnd(line, n, i + 1);
        int kind = kMotion;
        bool toolWord = false;
        switch (line[i]) {
        case 'N': kind = kNumbers; break;
        case 'T':
            if (isToolWordAt(line, n, i)) {
                kind = kToolPiece;
                toolWord = other = true;
            }
            break;
        case 'M': {
            other = true;
            const int m = e > i + 1 ? wordInt(line + i + 1, line + e) : -1;
            if (m == 6) {
                kind = kToolPiece;
                toolWord = true;
            } else if (m == 0 || m == 1 || m == 2 || m == 30) {
                kind = kAfter;
            } else {
                kind = kBefore;
            }
            break;
        }
        case 'S': kind = kBefore; break;
        case 'X': case 'Y': case 'Z': case 'A': case 'B': axis = true; break;
        default: break;
        }
        add(kind, i, e, toolWord);
        i = e;
    }
    return axis && other;
}

std::size_t lineLength(const std::string& line)
{
    return !line.empty() && line.back() == '\n' ? line.size() - 1 : line.size();
}

// Where the character at `at` of a piece of the prepared line stands in the line; npos when the
// piece is none of the line's.
std::size_t pieceOrigin(const std::string& line, const std::string& piece, std::size_t at)
{
    std::string text[kPieceKinds];
    std::vector<std::size_t> from[kPieceKinds];
    const std::size_t n = lineLength(line);
    if (!eachSplitWord(line.data(), n, [&](int kind, std::size_t b, std::size_t e, bool) {
            text[kind].append(line, b, e - b);
            for (std::size_t k = b; k < e; ++k)
                from[kind].push_back(k);
        }))
        return std::string::npos;
    const std::string wanted = piece.substr(0, lineLength(piece));
    for (int kind = kToolPiece; kind < kPieceKinds; ++kind) {
        if (text[kind].empty() || text[kNumbers] + text[kind] != wanted)
            continue;
        if (at < text[kNumbers].size())
            return from[kNumbers][at];
        at -= text[kNumbers].size();
        return at < from[kind].size() ? from[kind][at] : std::string::npos;
    }
    return std::string::npos;
}

// The offset in b of the character that stands where offset at stands in a: the same word (by
// its letter's order) and as far into it as it goes. a and b differ only in their numbers.
std::size_t sameWordOffset(const std::string& a, std::size_t at, const std::string& b)
{
    std::size_t start = at;
    while (start > 0 && isNumberChar(a[start]))
        --start;
    std::size_t letters = 0;
    for (std::size_t k = 0; k <= start && k < a.size(); ++k)
        letters += !isNumberChar(a[k]);
    for (std::size_t k = 0; k < b.size(); ++k) {
        if (!isNumberChar(b[k]) && --letters == 0) {
            const std::size_t wordEnd = numberEnd(b.data(), b.size(), k + 1);
            return std::min(k + (at - start), wordEnd - 1);
        }
    }
    return b.empty() ? 0 : b.size() - 1;
}

// The text as the operator is shown it: control characters as their pictures, cut to about
// 100 bytes on a character's boundary.
std::string shownText(const std::string& text)
{
    constexpr std::size_t kShown = 100;
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (out.size() >= kShown && (c & 0xC0) != 0x80) {
            out += "\xE2\x80\xA6";  // ...
            break;
        }
        if (c < 0x20 && c != '\t') {
            out += "\xE2\x90";  // U+2400 and on: the control pictures
            out += static_cast<char>(0x80 + c);
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

bool isPlannedG(int g)
{
    return g == 0 || g == 1 || g == 4 || g == 43 || g == 49 || (g >= 53 && g <= 59) || g == 90 || g == 91;
}

// The common line in one pass: letters each with a plain decimal (no exponent, short enough to be
// a finite float) and, on a move, only words the planner takes. False leaves it to the reader.
bool plainlyTaken(const char* line, std::size_t length)
{
    bool motion = false, handedBack = false, g43 = false, dropped = false, h = false;
    const std::size_t n = length > 0 && line[length - 1] == '\n' ? length - 1 : length;
    for (std::size_t i = 0; i < n;) {
        const char letter = line[i];
        if (letter < 'A' || letter > 'Z')
            return false;
        std::size_t j = i + 1;
        if (j < n && (line[j] == '+' || line[j] == '-')) {
            if (letter == 'G' && line[j] == '-')
                return false;
            ++j;
        }
        int whole = 0;
        std::size_t digits = 0, wholeDigits = 0;
        for (; j < n && line[j] >= '0' && line[j] <= '9'; ++j, ++digits, ++wholeDigits)
            if (wholeDigits < 6)
                whole = whole * 10 + (line[j] - '0');
        if (j < n && line[j] == '.')
            for (++j; j < n && line[j] >= '0' && line[j] <= '9'; ++j)
                ++digits;
        if (digits == 0 || wholeDigits > 30 || (j < n && (line[j] == 'E' || line[j] == 'e')))
            return false;
        switch (letter) {
        case 'X': case 'Y': case 'Z': case 'A': case 'B': case 'F': motion = true; break;
        case 'N': break;
        case 'G':
            if (wholeDigits > 6)
                return false;
            handedBack = handedBack || !isPlannedG(whole);
            g43 = g43 || whole == 43;
            break;
        case 'M': case 'T': handedBack = true; break;
        case 'H': h = true; break;
        default: dropped = true; break;
        }
        i = j;
    }
    return !motion || handedBack || (!dropped && (!h || g43));
}

}  // namespace

bool splitMixedLine(const std::string& line, LineParts& parts)
{
    std::string words[kPieceKinds], rest;
    const bool mixed = eachSplitWord(line.data(), lineLength(line), [&](int kind, std::size_t b, std::size_t e, bool tool) {
        words[kind].append(line, b, e - b);
        if (!tool)
            rest.append(line, b, e - b);
    });
    if (!mixed)
        return false;
    const std::string& numbers = words[kNumbers];
    auto piece = [&](const std::string& w) { return w.empty() ? std::string() : numbers + w + "\n"; };
    parts.tool = piece(words[kToolPiece]);
    parts.before = piece(words[kBefore]);
    parts.motion = numbers + words[kMotion] + "\n";
    parts.after = piece(words[kAfter]);
    parts.rest = rest + "\n";
    return true;
}

std::vector<std::string> plannerPieces(const std::string& line)
{
    LineParts parts;
    if (!splitMixedLine(line, parts))
        return {line};
    std::vector<std::string> pieces;
    for (const std::string* piece : {&parts.tool, &parts.before, &parts.motion, &parts.after})
        if (!piece->empty())
            pieces.push_back(*piece);
    return pieces;
}

int plannerRefusalAt(const char* line, std::size_t length)
{
    if (const void* nul = std::memchr(line, '\0', length))
        return static_cast<int>(static_cast<const char*>(nul) - line);
    if (plainlyTaken(line, length))
        return -1;
    const int unread = BkUnreadOffset(line);
    if (unread >= 0)
        return unread;
    // Read as addLine reads it: a G it does not plan, an M or a T word make the line one it hands
    // back (sent as it stands); on a line it plans, only the words it takes count.
    bk::WordReader reader(line);
    bool motion = false, handedBack = false, g43 = false;
    int dropped = -1, h = -1;
    for (;;) {
        const char* at = reader.where();
        while (*at == ' ' || *at == '\t' || *at == '%')
            ++at;
        const int offset = static_cast<int>(at - line);
        char letter = 0;
        double value = 0.0;
        if (!reader.next(letter, value))
            break;
        if (!std::isfinite(value))
            return offset;
        switch (letter) {
        case 'X': case 'Y': case 'Z': case 'A': case 'B': case 'F': motion = true; break;
        case 'N': break;
        case 'G': {
            const int g = bk::truncateWord(value);
            if (value < 0 || !isPlannedG(g))
                handedBack = true;
            g43 = g43 || (value >= 0 && g == 43);
            break;
        }
        case 'M': case 'T': handedBack = true; break;
        case 'H':
            if (h < 0)
                h = offset;
            break;
        default:
            if (dropped < 0)
                dropped = offset;
            break;
        }
    }
    if (!motion || handedBack)
        return -1;
    if (h >= 0 && !g43 && (dropped < 0 || h < dropped))
        return h;
    return dropped;
}

bool firstUnreadLine(const NcProgram& program, std::string& line, std::size_t& at, bool planned)
{
    const std::string& text = program.text();
    for (std::size_t pos = program.readPosition(); pos < text.size();) {
        if (!planned) {
            // The controller takes the text itself: only what is no program text stops it here.
            const void* nul = std::memchr(text.data() + pos, '\0', text.size() - pos);
            if (!nul)
                break;
            const std::size_t found = static_cast<std::size_t>(static_cast<const char*>(nul) - text.data());
            const std::size_t start = found == 0 ? 0 : text.rfind('\n', found - 1) + 1;
            std::size_t end = text.find('\n', found);
            end = end == std::string::npos ? text.size() : end + 1;
            line.assign(text, start, end - start);
            at = found - start;
            return true;
        }
        std::size_t end = text.find('\n', pos);
        end = end == std::string::npos ? text.size() : end + 1;
        const std::size_t start = pos;
        pos = end;
        const char* const begin = text.c_str() + start;
        const std::size_t length = end - start;
        // Only a line with an M or a T goes in pieces; each piece is read as the planner gets it.
        if (!std::memchr(begin, 'M', length) && !std::memchr(begin, 'T', length)) {
            const int offset = plannerRefusalAt(begin, length);
            if (offset < 0)
                continue;
            line.assign(text, start, length);
            at = static_cast<std::size_t>(offset);
            return true;
        }
        for (const std::string& piece : plannerPieces(text.substr(start, length))) {
            const int offset = plannerRefusalAt(piece.c_str(), piece.size());
            if (offset >= 0) {
                line = piece;
                at = static_cast<std::size_t>(offset);
                return true;
            }
        }
    }
    line.clear();
    return false;
}

bool NcProgram::sourceLine(int preparedLine, int& fileLine, std::string& text) const
{
    if (preparedLine <= 0 || static_cast<std::size_t>(preparedLine) > sourceStarts_.size())
        return false;
    const std::size_t start = sourceStarts_[static_cast<std::size_t>(preparedLine) - 1];
    if (start > sourceText_.size())
        return false;
    fileLine = 1 + static_cast<int>(std::count(sourceText_.begin(), sourceText_.begin() + static_cast<std::ptrdiff_t>(start), '\n'));
    std::size_t end = sourceText_.find('\n', start);
    end = end == std::string::npos ? sourceText_.size() : end;
    text.assign(sourceText_, start, end - start);
    if (!text.empty() && text.back() == '\r')
        text.pop_back();
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        text.erase(0, 3);
    return true;
}

void NcProgram::describeEnd(CNCJobEndInfo& info) const
{
    int fileLine = 0;
    std::string written;
    if (!sourceLine(info.line, fileLine, written))
        return;
    info.fileLine = fileLine;
    const std::string shown = shownText(written);
    const std::size_t n = std::min(shown.size(), sizeof info.fileText - 1);
    std::memcpy(info.fileText, shown.data(), n);
    info.fileText[n] = '\0';
    info.fileColumn = 0;
    if (info.column <= 0)
        return;

    // The prepared line: the driver's number, then the cleaned line (with compensated numbers).
    std::size_t from = 0;
    for (int k = 1; k < info.line; ++k) {
        from = text_.find('\n', from);
        if (from == std::string::npos)
            return;
        ++from;
    }
    const std::size_t to = text_.find('\n', from);
    const std::string prepared = text_.substr(from, to == std::string::npos ? std::string::npos : to - from);
    const std::string piece(info.text, strnlen(info.text, sizeof info.text));
    const std::size_t at = static_cast<std::size_t>(info.column - 1);
    // A piece that begins the line (or the line cut at a NUL) stands where it is in the line.
    std::size_t o = prepared.compare(0, piece.size(), piece) == 0 ? at : pieceOrigin(prepared, piece, at);
    const std::string number = "N" + std::to_string(info.line);
    if (o == std::string::npos || o >= prepared.size() || prepared.compare(0, number.size(), number) != 0)
        return;
    const std::string rest = prepared.substr(number.size());
    o = o < number.size() ? 0 : o - number.size();

    // The source line cleaned again, each character with its place in the line.
    const std::size_t lineStart = sourceStarts_[static_cast<std::size_t>(info.line) - 1];
    const char* p = sourceText_.data() + lineStart;
    const char* const lineEnd = sourceText_.data() + sourceText_.size();
    const char* begin = p;
    std::string cleaned;
    std::vector<std::size_t> origins;
    if (!cleanLine<true>(p, lineEnd, cleaned, begin, &origins) || cleaned.empty() || begin != sourceText_.data() + lineStart)
        return;
    const std::size_t c = cleaned == rest ? std::min(o, cleaned.size() - 1) : sameWordOffset(rest, o, cleaned);
    if (c >= origins.size())
        return;
    // Characters, not bytes, from the line's first (a byte-order mark is none).
    const std::size_t skip = sourceText_.compare(lineStart, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    int column = 1;
    for (std::size_t k = skip; k < origins[c]; ++k)
        column += (static_cast<unsigned char>(sourceText_[lineStart + k]) & 0xC0) != 0x80;
    info.fileColumn = column;
}

}  // namespace ZyCNCLib
