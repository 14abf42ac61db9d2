/*
 * Stores two endpoints with the difference and length derived from them, and answers rate and
 * distance queries. Interpolation works from the endpoints, while the line distance and remaining
 * length use the cached values.
 */
#include "NqSegment.h"

NqSegment::NqSegment() : m_length(0.0) {}

NqSegment::NqSegment(const NqPoint& start, const NqPoint& end) : m_length(0.0) { set(start, end); }

NqSegment::~NqSegment() = default;

NqSegment& NqSegment::operator=(const NqSegment& other)
{
    m_start = other.m_start;
    m_end = other.m_end;
    m_diff = other.m_diff;
    m_length = other.m_length;
    return *this;
}

void NqSegment::set(const NqPoint& start, const NqPoint& end)
{
    m_start = start;
    m_end = end;
    m_diff = m_end - m_start;
    m_length = m_end.DistanceToPoint(m_start);
}

bool NqSegment::getRatePoint(double rate, NqPoint& out) const
{
    // Tested before the rate, so a degenerate segment yields its end even for a rate out of range.
    if (m_end.DistanceToPoint(m_start) < 1e-7) {
        out = m_end;
        return false;
    }
    if (rate < 0.0 || rate > 1.0)
        return false;
    out = m_start + rate * (m_end - m_start);
    return true;
}

double NqSegment::getRatePointToEnd(double rate) const { return m_length - m_length * rate; }

double NqSegment::DistanceToPoint(const NqPoint& p) const
{
    if (!(m_length > 0.0))
        return p.DistanceToPoint(m_start);
    // The cross product's length is base times height; dividing by the base leaves the height.
    return ((p - m_start) * m_diff).Magnitude() / m_length;
}
