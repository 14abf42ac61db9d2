#pragma once

#include "NqExport.h"
#include "NqMatrix.h"
#include "NqPoint.h"

// Replaces the corner of a polyline by a tangent arc that passes within a
// tolerance of the corner, and walks along that arc by arc length.
class NQ_EXPORT NqArcFitFilter
{
public:
    NqArcFitFilter();
    NqArcFitFilter(const NqPoint& first, const NqPoint& corner, const NqPoint& third);
    NqArcFitFilter(const NqArcFitFilter& other) = default;
    NqArcFitFilter& operator=(const NqArcFitFilter& other) = default;
    ~NqArcFitFilter();

    // The results stay as they are until the next doFitArc.
    void SetPoint(const NqPoint& first, const NqPoint& corner, const NqPoint& third);

    // False, with the previous results kept, when there is no proper corner to
    // round: a zero leg, legs along one line (straight or folded back), or a
    // tolerance that gives no finite positive radius.
    bool doFitArc(double tolerance);

    const NqPoint& getCenter() const { return m_center; }
    double getRadius() const { return m_radius; }
    void getTangentPoint(NqPoint& first, NqPoint& second) const;
    void getp1(NqPoint& out) const { out = m_tangent1; }
    void getp2(NqPoint& out) const { out = m_tangent2; }
    double getArcLength() const;

    // Walks distance along the arc from a point on it. Running past the end sets
    // out to that end's tangent point and returns false.
    bool interpolate(const NqPoint& from, double distance, NqPoint& out, bool towardSecond) const;

private:
    NqPoint m_first;
    NqPoint m_corner;
    NqPoint m_third;
    NqPoint m_center;
    double m_radius;
    NqPoint m_tangent1;
    NqPoint m_tangent2;
    double m_cornerAngle;
    NqVector m_radiusDir1;
    NqVector m_radiusDir2;
    NqMatrix m_arcToWorld;
};
