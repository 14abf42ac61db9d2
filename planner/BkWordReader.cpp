#include "BkWordReader.h"
#include "BkLocale.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace bk {

// Tabs are blanks as spaces are; "%" only marks a program's start and end.
void WordReader::skipBlanks()
{
    while (*cursor_ == ' ' || *cursor_ == '\t' || *cursor_ == '%')
        ++cursor_;
}

bool WordReader::readToEnd()
{
    if (!cursor_)
        return true;
    char letter = 0;
    double value = 0;
    while (next(letter, value)) {
    }
    skipBlanks();
    if (*cursor_ == '\r')
        ++cursor_;
    return *cursor_ == '\0' || *cursor_ == '\n';
}

bool WordReader::skipToEnd()
{
    if (!cursor_)
        return true;
    while (skipWord()) {
    }
    skipBlanks();
    if (*cursor_ == '\r')
        ++cursor_;
    return *cursor_ == '\0' || *cursor_ == '\n';
}

namespace {

// A plain decimal number: a sign, digits and one point, with a digit.
struct PlainNumber
{
    const char* end = nullptr; // where strtof ends it; null where it would read on or read otherwise
    std::uint64_t digits = 0;  // all its digits as one integer, while they fit
    int fractionDigits = 0;
    bool negative = false;
    bool exact = true; // digits holds every digit
};

// Where strtof ends a plain decimal number at p, with its digits; no end where strtof would
// read on or read otherwise: an exponent, "0x", blanks, inf or nan.
PlainNumber plainNumber(const char* p)
{
    PlainNumber n;
    n.negative = *p == '-';
    if (*p == '+' || *p == '-')
        ++p;
    const char* const digitsFrom = p;
    int count = 0;
    const auto take = [&n](char c) {
        if (n.digits > (~std::uint64_t(0) - 9) / 10)
            n.exact = false;
        else
            n.digits = n.digits * 10 + static_cast<unsigned>(c - '0');
    };
    for (; *p >= '0' && *p <= '9'; ++p, ++count)
        take(*p);
    // "0x" makes strtof read a hexadecimal number, only right after a first and only 0.
    const bool hexMark = (*p == 'x' || *p == 'X') && p == digitsFrom + 1 && *digitsFrom == '0';
    if (*p == '.')
        for (++p; *p >= '0' && *p <= '9'; ++p, ++count, ++n.fractionDigits)
            take(*p);
    if (count > 0 && !hexMark && *p != 'e' && *p != 'E')
        n.end = p;
    return n;
}

// The float nearest to the number when its digits and its power of ten are both exact floats:
// one correctly rounded division then gives what strtof gives.
bool exactQuotient(const PlainNumber& n, float& value)
{
    static constexpr float kPowers[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
    if (!n.exact || n.digits > (std::uint64_t(1) << 24) || n.fractionDigits > 10)
        return false;
    const float quotient = static_cast<float>(n.digits) / kPowers[n.fractionDigits];
    // The sign bit set without a branch: signs of coordinates follow no pattern to predict. The
    // quotient is never negative, so this is its negation.
    std::uint32_t bits;
    std::memcpy(&bits, &quotient, sizeof bits);
    bits |= static_cast<std::uint32_t>(n.negative) << 31;
    std::memcpy(&value, &bits, sizeof value);
    return true;
}

} // namespace

// One word as next reads it, without its value.
bool WordReader::skipWord()
{
    skipBlanks();
    if (*cursor_ < 'A' || *cursor_ > 'Z')
        return false;
    if (const char* end = plainNumber(cursor_ + 1).end) {
        cursor_ = end;
        return true;
    }
    char letter = 0;
    double value = 0.0;
    return next(letter, value);
}

bool WordReader::next(char& letter, double& value)
{
    if (!cursor_)
        return false;
    skipBlanks();
    const char c = *cursor_;
    if (c < 'A' || c > 'Z')
        return false; // end of text, newline, lower case, tab, CR, brackets ...
    letter = c;
    const char* number = cursor_ + 1;
    // A plain decimal: one division or from_chars rounds it to the same float as strtof, many
    // times faster.
    const PlainNumber plain = plainNumber(number);
    if (const char* end = plain.end) {
        float f = 0.0f;
        if (exactQuotient(plain, f)) {
            value = static_cast<double>(f);
            cursor_ = end;
            return true;
        }
        const auto read = std::from_chars(number + (*number == '+' ? 1 : 0), end, f);
        if (read.ec == std::errc() && read.ptr == end) {
            value = static_cast<double>(f);
            cursor_ = end;
            return true;
        }
    }
    // G0X10: strtof would read "0X10" as a hexadecimal number.
    if (number[0] == '0' && number[1] == 'X') {
        value = 0.0;
        cursor_ = number + 1;
        return true;
    }
    char* after = nullptr;
    const float f = strtof_l(number, &after, cLocale());
    if (after == number)
        return false;
    value = static_cast<double>(f);
    cursor_ = after;
    return true;
}

int truncateWord(double v)
{
    if (std::isnan(v))
        return 0;
    constexpr double kLimit = 1e9;
    if (v > kLimit)
        v = kLimit;
    if (v < -kLimit)
        v = -kLimit;
    return static_cast<int>(v);
}

} // namespace bk
