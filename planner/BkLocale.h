#pragma once

// Numbers in G-code and trace files are always read and written in the C locale,
// whatever LC_NUMERIC the hosting program has set.

#include <clocale>
#include <locale.h>

namespace bk {

locale_t cLocale();

// Switches the calling thread to the C locale for its lifetime.
class CNumericScope
{
public:
    CNumericScope() : previous_(uselocale(cLocale())) {}
    ~CNumericScope() { uselocale(previous_); }
    CNumericScope(const CNumericScope&) = delete;
    CNumericScope& operator=(const CNumericScope&) = delete;

private:
    locale_t previous_;
};

} // namespace bk
