#include "NcProgram.h"

#include "DriverLog.h"
#include "TextNumbers.h"

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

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

// Read as a single-precision value, as the controller's own reader does.
double wordValue(const char* begin, const char* end)
{
    if (begin < end && *begin == '+')
        ++begin;
    float v = 0.0f;
    if (std::from_chars(begin, end, v).ec != std::errc())
        return 0.0;
    return static_cast<double>(v);
}

int wordInt(const char* begin, const char* end)
{
    if (begin < end && *begin == '+')
        ++begin;
    int v = 0;
    std::from_chars(begin, end, v);
    return v;
}

// Cleans the source in place: returns the cleaned text, each line ended by a line feed.
std::string cleanSource(const std::string& src)
{
    std::string out;
    out.reserve(src.size());
    std::size_t lineStart = 0;
    bool comment = false;
    const std::size_t n = src.size();
    for (std::size_t i = 0; i < n; ++i) {
        const char c = src[i];
        if (c == '\n') {
            comment = false;
            if (out.size() > lineStart) {
                out.push_back('\n');
                lineStart = out.size();
            }
            continue;
        }
        if (comment) {
            if (c == ')')
                comment = false;
            continue;
        }
        if (c == ' ' || c == '\r')
            continue;
        if (c == '(' || c == ';') {
            comment = true;
            continue;
        }
        if (c == '.' && !(i + 1 < n && src[i + 1] >= '0' && src[i + 1] <= '9'))
            continue;
        out.push_back(c);
    }
    // Text after the last line feed is a line of its own (a final M30 must not be lost).
    if (out.size() > lineStart)
        out.push_back('\n');
    return out;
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
    char number[24];
    const int nlen = std::snprintf(number, sizeof number, "N%d", lines_);
    out.append(number, static_cast<std::size_t>(nlen));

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
        for (std::size_t i = 0; i < length;) {
            const char letter = line[i];
            if (letter == 'X' || letter == 'Y') {
                const std::size_t e = numberEnd(line, length, i + 1);
                out.push_back(letter);
                out += fixedText(letter == 'X' ? transformed_.x : transformed_.y, 3);
                i = e;
            } else {
                out.push_back(letter);
                ++i;
            }
        }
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
    const std::string cleaned = cleanSource(source);
    std::string out;
    out.reserve(cleaned.size() + cleaned.size() / 4 + 16);
    std::size_t pos = 0;
    while (pos < cleaned.size()) {
        const std::size_t end = cleaned.find('\n', pos);
        writeLine(cleaned.data() + pos, end - pos, out);
        pos = end + 1;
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
    {
        std::ifstream in(source_, std::ios::binary);
        if (!in)
            return 0;
        source.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    if (source.empty())
        return 0;
    const std::string prepared = prepare(source, startLine);
    source.clear();
    source.shrink_to_fit();

    // Two machines may start a job in the same second: each object its own file.
    tempPath_ = makeTempPath(true, "Temp__NC.NC");
    for (unsigned k = 1; std::filesystem::exists(tempPath_) && k < 1000; ++k)
        tempPath_ = makeTempPath(true, "Temp__NC_" + std::to_string(tempCounter++) + ".NC");
    {
        std::ofstream out(tempPath_, std::ios::binary | std::ios::trunc);
        if (!out)
            return 0;
        out.write(prepared.data(), static_cast<std::streamsize>(prepared.size()));
        out.flush();
        if (!out)
            return 0;
    }
    {
        std::ifstream in(tempPath_, std::ios::binary);
        if (!in)
            return 0;
        text_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    if (text_.size() != prepared.size())
        return 0;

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
