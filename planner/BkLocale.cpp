/*
 * Supplies the C locale that CNumericScope installs.
 */
#include "BkLocale.h"

namespace bk {

locale_t cLocale()
{
    // Built once, even with racing threads; never freed.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return c;
}

} // namespace bk
