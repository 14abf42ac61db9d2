#pragma once
// Numbers in controller lines, independent of the process's locale: the controller always
// writes and reads a decimal point.

#include <charconv>
#include <cstdint>
#include <string>

namespace ZyCNCLib {

// Leading blanks and a plus sign are skipped; text that is no number gives 0, as atof does.
inline double textToDouble(const char* s)
{
    while (*s == ' ' || *s == '\t')
        ++s;
    if (*s == '+')
        ++s;
    double v = 0.0;
    const char* end = s;
    while (*end)
        ++end;
    if (std::from_chars(s, end, v).ec != std::errc())
        return 0.0;
    return v;
}

inline int textToInt(const char* s)
{
    while (*s == ' ' || *s == '\t')
        ++s;
    if (*s == '+')
        ++s;
    long long v = 0;
    const char* end = s;
    while (*end)
        ++end;
    if (std::from_chars(s, end, v).ec != std::errc())
        return 0;
    if (v > INT32_MAX)
        return INT32_MAX;
    if (v < INT32_MIN)
        return INT32_MIN;
    return static_cast<int>(v);
}

// "0x1a2b" or "1a2b"; the low 32 bits of a longer number.
inline std::uint32_t textToHexWord(const char* s)
{
    while (*s == ' ' || *s == '\t')
        ++s;
    if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X'))
        s += 2;
    unsigned long long v = 0;
    const char* end = s;
    while (*end)
        ++end;
    if (std::from_chars(s, end, v, 16).ec != std::errc())
        return 0;
    return static_cast<std::uint32_t>(v);
}

// printf's "%.<digits>f" in the C locale.
inline std::string fixedText(double v, int digits)
{
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, digits);
    return r.ec == std::errc() ? std::string(buf, r.ptr) : std::string("0");
}

}  // namespace ZyCNCLib
