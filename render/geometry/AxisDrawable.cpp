/*
 * Turns a reference box into an axis cross and draws it with immediate-mode OpenGL. Construction
 * stores the box and then runs init, which attaches the render object and has setOriginCenter
 * derive four vertices from that box: the start point and one end per axis. On a frame, render
 * draws the lines from those vertices and then refreshes the label data from the same array, so
 * both follow the drawable's current state.
 */
#include "geometry/AxisDrawable.h"
#include "scene/Node.h"
#include <GL/gl.h>

namespace core {

namespace {
// Extents are scaled in double and stored as float.
float scaledAxisExtent(float extent, double factor)
{
    return float(double(extent) * factor);
}
} // namespace

AxisDrawable::AxisDrawable(const Box3<float> &box)
{
    m_refBox = box;
    init();
}

AxisDrawable::AxisDrawable(Drawable *drawable)
{
    m_refBox = drawable->getBoundingBox();
    init();
}

AxisDrawable::AxisDrawable(Node *node)
{
    m_refBox = node->getBoundingBox(false);
    init();
}

AxisDrawable::~AxisDrawable()
{
    m_textList.clear();
}

std::array<Color4<float>, 3> AxisDrawable::defaultAxisColors()
{
    return {Color4<float>(1, 0, 0, 1), Color4<float>(0, 1, 0, 1), Color4<float>(0, 0, 1, 1)};
}

void AxisDrawable::init()
{
    attachRender<AxisDrawableRender>();
    setOriginCenter(false);
    const auto colors = defaultAxisColors();
    m_colors->assign(colors.begin(), colors.end());
    *m_indices = {0, 1, 0, 2, 0, 3};
}

void AxisDrawable::setOriginCenter(bool originCenter)
{
    m_vertices->clear();
    m_textList.clear();
    m_originCenter = originCenter;
    const Point3<float> &lo = m_refBox.min;
    const Point3<float> &hi = m_refBox.max;
    m_center = originCenter ? Point3<float>(0, 0, 0)
                            : Point3<float>((lo[0] + hi[0]) * 0.5f, (lo[1] + hi[1]) * 0.5f, (lo[2] + hi[2]) * 0.5f);
    const Point3<float> extent = hi - lo;
    m_vertices->push_back(m_center);
    for (int axis = 0; axis < 3; ++axis) {
        Point3<float> end = m_center;
        // The full extent is added to the centre, not half of it: a box from 0 to 10 has its
        // centre at 5 and its end at 5 + 11 = 16, while a start at the origin gives 11.
        end[axis] += scaledAxisExtent(extent[axis], 1.1);
        m_vertices->push_back(end);
    }
    static const char *const names[3] = {"X", "Y", "Z"};
    for (int axis = 0; axis < 3; ++axis) {
        Point3<float> at = m_center;
        at[axis] += scaledAxisExtent(extent[axis], 1.15);
        // The position is the key, so axes whose extent is 0 share the centre and the later name
        // replaces the earlier one.
        m_textList[at] = QString::fromLatin1(names[axis]);
    }
}

AxisDrawableRender::AxisDrawableRender() = default;
AxisDrawableRender::~AxisDrawableRender() = default;

std::array<Color4<float>, 3> AxisDrawableRender::lineColors(const Geometry::ColorArray &colors)
{
    if (colors.size() < 3)
        return AxisDrawable::defaultAxisColors();
    return {colors[0], colors[1], colors[2]};
}

void AxisDrawableRender::updateLabels(const AxisDrawable &axis)
{
    Color4<float> color(0, 0, 1, 1);
    readTextColor(axis, color);
    static const char *const names[3] = {"X", "Y", "Z"};
    const Geometry::VertexArray &v = axis.getVertexArray();
    for (int i = 0; i < 3; ++i) {
        m_labels[i].text = QString::fromLatin1(names[i]);
        // Labels sit on the line ends at 1.1 extents, not on the 1.15 positions of m_textList;
        // without that vertex the centre stands in.
        m_labels[i].position = size_t(i + 1) < v.size() ? v[i + 1] : axis.center();
        m_labels[i].color = color;
    }
}

bool AxisDrawableRender::render(RenderInfo *)
{
    auto *axis = dynamic_cast<AxisDrawable *>(m_drawable);
    if (!axis)
        return true;
    const Geometry::VertexArray &v = axis->getVertexArray();
    // The start and three ends have to be there before v[i + 1] may be read up to index 3.
    if (v.size() >= 4) {
        const auto colors = lineColors(axis->getColorArray());
        glPushAttrib(GL_ENABLE_BIT);
        glDisable(GL_LIGHTING);
        glDisable(GL_TEXTURE_2D);
        glPointSize(6.0f);
        glBegin(GL_POINTS);
        glVertex3fv(v[0].V());
        glEnd();
        glBegin(GL_LINES);
        for (int i = 0; i < 3; ++i) {
            glColor4fv(colors[i].data());
            glVertex3fv(v[0].V());
            glVertex3fv(v[i + 1].V());
        }
        glEnd();
        glPopAttrib();
    }
    updateLabels(*axis);
    return true;
}

} // namespace core
