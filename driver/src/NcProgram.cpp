#include "NcProgram.h"
#include "foundation/ThreadSignalStack.h"

#include "DriverLog.h"
#include "TextNumbers.h"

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
// false when no line is left. Empty lines are passed over. Letters are upper-cased: the planner and
// the controller read capital word letters only, so g0 x0 must reach them as G0X0 at every
// firmware level. Text after the last line feed is a line of its own (a final M30 must not be lost).
bool nextCleanLine(const char*& p, const char* end, std::string& line)
{
    line.clear();
    while (p < end) {
        const char* feed = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
        const char* const stop = feed ? feed : end;
        if (line.size() < static_cast<std::size_t>(stop - p))
            line.resize(static_cast<std::size_t>(stop - p));
        char* const first = line.data();
        char* o = first;
        while (p < stop) {
            const char c = *p++;
            if (c == ';') {
                // Runs to the end of the line, whatever it holds (its line feed stays).
                p = stop;
                continue;
            }
            if (c == '(') {
                // Dropped up to and including ")" or up to the end of the line.
                while (p < stop && *p != ')')
                    ++p;
                if (p < stop)
                    ++p;
                continue;
            }
            if (c == ' ' || c == '\t' || c == '\r')
                continue;
            if (c == '.' && !(p < end && *p >= '0' && *p <= '9'))
                continue;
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

void readPiece(const char* p, const char* end, const Compensation& comp, Piece& piece)
{
    piece.text.clear();
    piece.pre.clear();
    piece.lines.clear();
    piece.text.reserve(static_cast<std::size_t>(end - p));
    std::string line;
    line.reserve(256);
    while (nextCleanLine(p, end, line)) {
        NcProgram::LineWords w;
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
    // A UTF-8 byte-order mark is no part of the program.
    const bool marked = source.size() >= 3 && source.compare(0, 3, "\xEF\xBB\xBF") == 0;
    const char* const begin = source.data() + (marked ? 3 : 0);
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
            readPiece(r.first, r.second, comp, piece);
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
                readPiece(ranges[i].first, ranges[i].second, comp, pieces[i % slots]);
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
    std::string source;
    if (!readWhole(source_, source) || source.empty())
        return 0;
    std::string prepared = prepare(source, startLine);
    source.clear();
    source.shrink_to_fit();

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

}  // namespace ZyCNCLib
