#pragma once
#include "foundation/RenderExport.h"
#include "geometry/AnnotationLabel.h"
#include "mesh/Point3.h"
#include <QString>
#include <array>
#include <memory>

namespace core {

class Node;

// Builders of ready-made axis markers: three coloured tubes with cone heads (and, where text
// drawables are available, their labels), and the pre-cut axis outline.
class ZY_RENDER_EXPORT AxisModel
{
public:
    // From the origin, each axis length units long; the last two arguments are not used.
    static std::shared_ptr<Node> createAxisModel(const float &length, float, const bool &);
    // From the low corner of the box of centre and size, each axis extra units longer than the
    // box; the last two arguments are not used.
    static std::shared_ptr<Node> createAxisModel(const Point3<float> &center, const Point3<float> &size,
                                                 const float &extra, float, const bool &);
    static QString getNodeName();
    // Adds the outlines "FL" and "SL" to the node; false for a null node.
    static bool showPrecutAxis(std::shared_ptr<Node> node, const Point3<float> &direction, float halfWidth,
                               float length);

    // Label texts and anchors of the two forms, in the order X, Y, Z.
    static std::array<AnnotationLabel, 3> axisLabels(float length);
    static std::array<AnnotationLabel, 3> axisLabels(const Point3<float> &center, const Point3<float> &size,
                                                     float extra);

private:
    static std::shared_ptr<Node> buildAxisNode(const Point3<float> &origin, const Point3<float> ends[3]);
};

} // namespace core
