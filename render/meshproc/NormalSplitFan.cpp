/*
 * Groups the faces round one vertex by the creases between them and produces one area-weighted
 * normal per group. Faces are added in walk order, label numbers the groups, mergeWrap may join
 * the last group to the first, and appendGroupNormals sums the areas under each label. The labels
 * and the crease count carry over from step to step, so the steps must run in that order.
 */
#include "meshproc/NormalSplitFan.h"
#include <algorithm>
#include <array>
#include <cmath>

namespace normalsplitfan {

double angleBetween(const core::Point3<float> &a, const core::Point3<float> &b)
{
    const double p = double(a.norm()) * double(b.norm());
    if (p == 0.0)
        return -1.0;
    // Rounding can push the quotient slightly past 1 for parallel normals, where acos has no
    // result.
    const double c = std::max(-1.0, std::min(1.0, double(a.dot(b)) / p));
    return std::acos(c);
}

SplitFan::SplitFan()
{
    m_normal.reserve(kMaxFaces + 1);
    m_area.reserve(kMaxFaces + 1);
    m_label.reserve(kMaxFaces + 1);
}

void SplitFan::reset()
{
    m_normal.clear();
    m_area.clear();
    m_label.clear();
    m_secondBegin = 0;
    m_lastReference = 0;
    m_creases = 0;
}

bool SplitFan::add(const core::Point3<float> &normal, const core::Point3<float> &area)
{
    if (m_normal.size() >= kMaxFaces)
        return false;
    m_normal.push_back(normal);
    m_area.push_back(area);
    return true;
}

int SplitFan::label(double featureAngle)
{
    const size_t n = m_normal.size();
    // Zero means no second direction was begun, so the restart below is never reached.
    const size_t second = m_secondBegin == 0 ? n : m_secondBegin;
    m_label.assign(n, 0);
    m_creases = 0;
    size_t reference = 0;
    bool startGroup = true;
    for (size_t i = 1; i < n; ++i) {
        const bool inSecond = i >= second;
        // The second direction starts again from face 0, so its faces up to its first crease
        // belong to the start group: five faces, second 3, creases before faces 2 and 4 give
        // labels 0 0 1 0 2.
        if (i == second) {
            reference = 0;
            startGroup = true;
        }
        if (m_normal[reference].norm() == 0.0f) {
            m_label[i] = 0;
            reference = i;
        } else if (m_normal[i].norm() == 0.0f) {
            m_label[i] = (unsigned char)m_creases;
        } else {
            // A NaN angle compares false: no crease.
            if (angleBetween(m_normal[reference], m_normal[i]) > featureAngle) {
                ++m_creases;
                startGroup = false;
            }
            m_label[i] = (unsigned char)(inSecond && startGroup ? 0 : m_creases);
            reference = i;
        }
    }
    m_lastReference = reference;
    return m_creases;
}

void SplitFan::mergeWrap(double featureAngle)
{
    const size_t n = m_normal.size();
    size_t p = 0;
    while (p < n && m_normal[p].norm() == 0.0f)
        ++p;
    if (p == n)
        return;
    size_t q = p;
    for (size_t step = 1; step < n; ++step) {
        const size_t i = (p + n - step) % n;
        if (m_normal[i].norm() != 0.0f) {
            q = i;
            break;
        }
    }
    if (q == p || !(angleBetween(m_normal[p], m_normal[q]) <= featureAngle))
        return;
    // With two creases, labels 0 0 1 1 2 2 become 0 0 1 1 0 0.
    for (size_t i = n; i-- > 0;) {
        m_label[i] = 0;
        if (i == 0 || m_label[i - 1] != m_creases)
            break;
    }
}

void SplitFan::appendGroupNormals(std::vector<core::Point3<float>> &out) const
{
    std::array<core::Point3<float>, kMaxFaces + 1> sum{};
    std::array<bool, kMaxFaces + 1> used{};
    for (size_t i = 0; i < m_label.size(); ++i) {
        sum[m_label[i]] += m_area[i];
        used[m_label[i]] = true;
    }
    for (size_t g = 0; g < sum.size(); ++g) {
        // A label emptied by mergeWrap yields no normal.
        if (!used[g])
            continue;
        const float length = sum[g].norm();
        out.push_back(length > 0.0f ? sum[g] / length : sum[g]);
    }
}

} // namespace normalsplitfan
