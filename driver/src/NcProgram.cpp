#include "NcProgram.h"

#include "DriverLog.h"
#include "TextNumbers.h"

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>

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
            if (c == '(' || c == ';') {
                // Dropped up to and including ")" or up to the end of the line (its line feed stays).
                while (p < stop && *p != ')')
                    ++p;
                if (p < stop)
                    ++p;
                continue;
            }
            if (c == ' ' || c == '\r')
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

void NcProgram::writeLine(const char* line, std::size_t length, std::string& out)
{
    ++lines_;
    char number[24] = {'N'};
    const auto written = std::to_chars(number + 1, number + sizeof number, lines_);
    out.append(number, static_cast<std::size_t>(written.ptr - number));

    bool machineLine = false;
    bool hasX = false, hasY = false;
    for (std::size_t i = 0; i < length;) {
        const char letter = line[i];
        const std::size_t b = i + 1;
        const std::size_t e = numberEnd(line, length, b);
        const char* vb = line + b;
        const char* ve = line + e;
        double* axis = nullptr;
        int axisIndex = -1;
        switch (letter) {
        case 'X': axis = &current_.x; axisIndex = 0; hasX = true; break;
        case 'Y': axis = &current_.y; axisIndex = 1; hasY = true; break;
        case 'Z': axis = &current_.z; axisIndex = 2; break;
        case 'A': axis = &current_.a; axisIndex = 3; break;
        case 'B': axis = &current_.b; axisIndex = 4; break;
        case 'F': current_.f = wordValue(vb, ve); break;
        case 'S': current_.s = wordValue(vb, ve); break;
        case 'T': current_.t = wordInt(vb, ve); break;
        case 'M': {
            const int m = wordInt(vb, ve);
            if (e > b) {
                if (m == 3) current_.spindle = 1;
                else if (m == 5) current_.spindle = 0;
                else if (m == 7) current_.mist = 1;
                else if (m == 8) current_.flood = 1;
                else if (m == 9) current_.mist = current_.flood = 0;
            }
            break;
        }
        case 'G': {
            if (e > b) {
                const double g = wordValue(vb, ve);
                if (g == 0.0) current_.motion = 0;
                else if (g == 1.0) current_.motion = 1;
                else if (g >= 53.0 && g <= 59.0 && g == std::floor(g)) {
                    current_.wcs = static_cast<int>(g) - 53;
                    if (g == 53.0)
                        machineLine = true;
                }
            }
            break;
        }
        default: break;
        }
        if (axis) {
            *axis = wordValue(vb, ve);
            current_.mark[axisIndex] = machineLine ? 1.0 : 0.0;
        }
        i = e > b ? e : b;
    }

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

std::string NcProgram::prepare(const std::string& source, int startLine)
{
    startLine_ = startLine;
    lines_ = 0;
    estimateMs_ = 0.0;
    current_ = previous_ = transformed_ = startContext_ = NcContext();
    std::string out;
    out.reserve(source.size() + source.size() / 4 + 16);
    std::string line;
    line.reserve(256);
    const char* p = source.data();
    const char* const end = p + source.size();
    while (nextCleanLine(p, end, line)) {
        writeLine(line.data(), line.size(), out);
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
    return out;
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
