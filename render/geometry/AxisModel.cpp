/*
 * Assembles scene nodes out of ready geometry and computes the matching label data. Both
 * createAxisModel forms reduce their input to a start point and three end points and leave the
 * rest to buildAxisNode, which adds the tubes first and the cones after them. The axisLabels
 * overloads repeat the same end-point arithmetic, so a change to the lengths in one has to be made
 * in the other. showPrecutAxis stands apart and adds line loops to a node the caller already has.
 */
#include "geometry/AxisModel.h"
#include "geometry/ConeGeometry.h"
#include "geometry/Geometry.h"
#include "geometry/TubeBuilder.h"
#include "mesh/Mesh.h"
#include "scene/Node.h"
#include <vector>

namespace core {

namespace {
const char *const kAxisModelNames[3] = {"X", "Y", "Z"};

Color4<float> axisModelColor(int axis)
{
    Color4<float> c(0, 0, 0, 1);
    c[axis] = 1.0f;
    return c;
}
} // namespace

QString AxisModel::getNodeName()
{
    return QStringLiteral("Axis");
}

std::shared_ptr<Node> AxisModel::buildAxisNode(const Point3<float> &origin, const Point3<float> ends[3])
{
    auto node = std::make_shared<Node>();
    node->setName(getNodeName());
    for (int axis = 0; axis < 3; ++axis) {
        auto tube = createLineTube(origin, ends[axis], 0.15f, axisModelColor(axis));
        tube->setName(QString::fromLatin1(kAxisModelNames[axis]) + "_L");
        node->addDrawable(tube, 1);
    }
    for (int axis = 0; axis < 3; ++axis) {
        Point3<float> unit(0, 0, 0);
        unit[axis] = 1.0f;
        // The cone's base sits on the tube's end, so the head adds its height of 2 to the axis:
        // with a length of 10 the X axis reaches 12.
        auto cone = std::make_shared<ConeGeometry>(ends[axis], unit, 0.5f, 2.0f, 0.0f);
        cone->setColor(axisModelColor(axis));
        cone->setName(QString::fromLatin1(kAxisModelNames[axis]) + "_R");
        node->addDrawable(cone, 1);
    }
    return node;
}

std::array<AnnotationLabel, 3> AxisModel::axisLabels(float length)
{
    std::array<AnnotationLabel, 3> labels;
    labels[0].position = Point3<float>(length, 1, 0);
    labels[1].position = Point3<float>(1, length, 0);
    labels[2].position = Point3<float>(1, 0, length);
    for (int axis = 0; axis < 3; ++axis)
        labels[axis].text = QString::fromLatin1(kAxisModelNames[axis]);
    return labels;
}

std::array<AnnotationLabel, 3> AxisModel::axisLabels(const Point3<float> &center, const Point3<float> &size,
                                                     float extra)
{
    const Point3<float> o = center - size * 0.5f;
    std::array<AnnotationLabel, 3> labels;
    // For centre 0, size (10, 20, 30) and extra 5, o is (-5, -10, -15) and the X label lands at
    // (10, -9, -15) reading "X:10.00"; the text gives the box size without extra.
    labels[0].position = o + Point3<float>(size[0] + extra, 1, 0);
    labels[1].position = o + Point3<float>(1, size[1] + extra, 0);
    labels[2].position = o + Point3<float>(1, 0, size[2] + extra);
    for (int axis = 0; axis < 3; ++axis)
        labels[axis].text = QString::fromLatin1(kAxisModelNames[axis]) + ":" + QString::number(size[axis], 'f', 2);
    return labels;
}

std::shared_ptr<Node> AxisModel::createAxisModel(const float &length, float, const bool &)
{
    const Point3<float> ends[3] = {Point3<float>(length, 0, 0), Point3<float>(0, length, 0),
                                   Point3<float>(0, 0, length)};
    return buildAxisNode(Point3<float>(0, 0, 0), ends);
}

std::shared_ptr<Node> AxisModel::createAxisModel(const Point3<float> &center, const Point3<float> &size,
                                                 const float &extra, float, const bool &)
{
    const Point3<float> o = center - size * 0.5f;
    const Point3<float> ends[3] = {o + Point3<float>(size[0] + extra, 0, 0), o + Point3<float>(0, size[1] + extra, 0),
                                   o + Point3<float>(0, 0, size[2] + extra)};
    return buildAxisNode(o, ends);
}

bool AxisModel::showPrecutAxis(std::shared_ptr<Node> node, const Point3<float> &d, float a, float b)
{
    if (!node)
        return false;
    // The width runs along Y when the X part of d is above 0.5, otherwise along X; d = (1, 0, 0),
    // a = 3 and b = 50 make FL span -2 to 50 in X and -3 to 3 in Y.
    const Point3<float> f = d[0] > 0.5f ? Point3<float>(0, a, 0) : Point3<float>(a, 0, 0);
    const Point3<float> g(0, 0, a);
    const Point3<float> back = d * -2.0f;
    const Point3<float> ahead = d * b;
    const Point3<float> offsets[2] = {f, g};
    static const char *const names[2] = {"FL", "SL"};
    for (int k = 0; k < 2; ++k) {
        const Point3<float> &o = offsets[k];
        // A line strip does not close itself, so the first corner is repeated as the fifth point.
        const std::vector<Point3<float>> loop{back - o, back + o, ahead + o, ahead - o, back - o};
        auto line = std::make_shared<LineGeometry>(LineGeometry::LINE_STRIP, loop, Color4<float>(0, 0, 1, 1), 1.0f,
                                                   false);
        line->setName(QString::fromLatin1(names[k]));
        node->addDrawable(line, 1);
    }
    return true;
}

} // namespace core
