#pragma once
// Eigen as the reference for the toolkit's matrix algebra.
#include "mesh/Matrix44.h"
#include <Eigen/Dense>

namespace scenetest {

inline Eigen::Matrix4d toEigen(const core::Matrix44<float> &m)
{
    Eigen::Matrix4d e;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            e(r, c) = m(r, c);
    return e;
}

} // namespace scenetest
