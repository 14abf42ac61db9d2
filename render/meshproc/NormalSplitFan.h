#pragma once
#include "mesh/Point3.h"
#include <cstddef>
#include <vector>

// The face fan of one vertex as the normal splitters see it, and the grouping of its faces by
// creases. Shared by the splitters of the mesh models; not part of the library's interface.
namespace normalsplitfan {

// Radians; -1 when either normal is zero, so such a pair never makes a crease.
double angleBetween(const core::Point3<float> &a, const core::Point3<float> &b);

// Twice the face's area along its normal, from its corners in winding order.
inline core::Point3<float> areaVector(const core::Point3<float> &p0, const core::Point3<float> &p1,
                                      const core::Point3<float> &p2)
{
    return (p1 - p0).cross(p2 - p0);
}

class SplitFan
{
public:
    // A fan of more faces than this gets no split normals.
    static constexpr size_t kMaxFaces = 29;

    SplitFan();
    // Empties the fan for the next vertex, keeping the storage.
    void reset();
    // False, and nothing added, once the fan is full.
    bool add(const core::Point3<float> &normal, const core::Point3<float> &area);
    // Faces added from now on belong to the second walk direction.
    void beginSecondDirection() { m_secondBegin = m_normal.size(); }
    size_t size() const { return m_normal.size(); }

    // Labels the faces in walk order; returns the crease count. lastReference() then names the
    // face the last comparison was made against.
    int label(double featureAngle);
    size_t lastReference() const { return m_lastReference; }
    // For a fan that wraps round to its start face: when the wrap is smooth, the run of the
    // highest label at the end joins the start group.
    void mergeWrap(double featureAngle);
    // One normal per label in ascending order; appended to out.
    void appendGroupNormals(std::vector<core::Point3<float>> &out) const;

private:
    std::vector<core::Point3<float>> m_normal;
    std::vector<core::Point3<float>> m_area;
    std::vector<unsigned char> m_label;
    size_t m_secondBegin = 0;
    size_t m_lastReference = 0;
    int m_creases = 0;
};

// Steps shared by the splitters once the fan is walked: none for a vertex without creases.
// wraps tells whether the fan closes on its start face (asked after labelling).
template <typename WrapTest>
void splitWalkedFan(SplitFan &fan, double featureAngle, WrapTest wraps, std::vector<core::Point3<float>> &out)
{
    if (fan.size() == 0 || fan.label(featureAngle) == 0)
        return;
    if (wraps(fan.lastReference()))
        fan.mergeWrap(featureAngle);
    fan.appendGroupNormals(out);
}

} // namespace normalsplitfan
