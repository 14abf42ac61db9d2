#pragma once
// Exact rational arithmetic (GMP) as the reference for the robust geometry tests.
#include <gmpxx.h>

namespace exacttest {

inline int sgn(const mpq_class &v)
{
    const int s = ::sgn(v);
    return (s > 0) - (s < 0);
}

} // namespace exacttest
