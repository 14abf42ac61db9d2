#pragma once
// A gtest check of two points, printing both when they differ.
#include "mesh/Point3.h"
#include <gtest/gtest.h>

inline ::testing::AssertionResult samePoint(const core::Point3<float> &a, const core::Point3<float> &b,
                                            float tol = 1e-5f)
{
    if ((a - b).norm() <= tol)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a[0] << ", " << a[1] << ", " << a[2] << ") vs (" << b[0] << ", "
                                         << b[1] << ", " << b[2] << ")";
}
