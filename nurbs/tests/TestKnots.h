#pragma once

#include "NqKnotVec.h"

#include <vector>

// A knot vector holding exactly these values.
inline NqKnotVec make(const std::vector<double>& k)
{
    NqKnotVec v;
    v.SetKnots(k);
    return v;
}
