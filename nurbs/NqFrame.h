#pragma once

#include "NqExport.h"
#include "NqMatrix.h"
#include "NqPoint.h"

#include <vector>

// A placed coordinate system: origin and three unit axis directions.
class NQ_EXPORT NqFrame
{
public:
    // Origin at zero, zero axes: not valid until the axes are set.
    NqFrame();
    // x and y normalized; z = x cross y, normalized. y is not made perpendicular to x.
    NqFrame(const NqPoint& origin, const NqVector& x, const NqVector& y);
    NqFrame(const NqFrame& other) = default;
    ~NqFrame();

    NqFrame& operator=(const NqFrame& other);
    bool operator==(const NqFrame& other) const;

    const NqPoint& GetOrigin() const { return m_origin; }
    void SetOrigin(const NqPoint& origin) { m_origin = origin; }
    const NqVector& DirX() const { return m_x; }
    const NqVector& DirY() const { return m_y; }
    const NqVector& DirZ() const { return m_z; }
    void SetFrame(const NqVector& x, const NqVector& y);
    bool IsValid() const { return !m_z.IsZero(); }

    // Moves the origin and axes by m; the axes are renormalized, z is not recomputed.
    void Transform(const NqMatrix& m);

    // 4x4 transform carrying this frame onto target. Both frames must have
    // independent axes; otherwise the result is an empty 0x0 matrix.
    NqMatrix GetTransformToNewFrame(const NqFrame& target) const;

    // Principal axes of a point cloud; null for fewer than 3 points or no convergence.
    // With sortAxes the x axis is the direction of least spread. Caller owns the frame.
    static NqFrame* CreateByPCA(const std::vector<NqPoint>& points, bool sortAxes);

private:
    NqPoint m_origin;
    NqVector m_x, m_y, m_z;
};
