#include "BkWordReader.h"
#include "BkLocale.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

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

// Where strtof ends a plain decimal number at p (a sign, digits and one point, with a digit);
// null where it would read on or read otherwise: an exponent, "0x", blanks, inf or nan.
const char* plainNumberEnd(const char* p)
{
    if (*p == '+' || *p == '-')
        ++p;
    const char* const digitsFrom = p;
    int digits = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
        ++digits;
    // "0x" makes strtof read a hexadecimal number, only right after a first and only 0.
    const bool hexMark = (*p == 'x' || *p == 'X') && p == digitsFrom + 1 && *digitsFrom == '0';
    if (*p == '.')
        for (++p; *p >= '0' && *p <= '9'; ++p)
            ++digits;
    return digits > 0 && !hexMark && *p != 'e' && *p != 'E' ? p : nullptr;
}

} // namespace

// One word as next reads it, without its value.
bool WordReader::skipWord()
{
    skipBlanks();
    if (*cursor_ < 'A' || *cursor_ > 'Z')
        return false;
    if (const char* end = plainNumberEnd(cursor_ + 1)) {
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
    // A plain decimal: from_chars rounds it to the same float as strtof, many times faster.
    if (const char* end = plainNumberEnd(number)) {
        float f = 0.0f;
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
