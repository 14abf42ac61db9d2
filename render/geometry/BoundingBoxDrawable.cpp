/*
 * Draws a box as a wireframe and prepares the texts for its extents. The constructors reduce a
 * box, a drawable or a node to m_refBox, and initRender then attaches and configures the render
 * object. On a frame, render reads that box afresh through refBox, draws two rectangles and the
 * four edges between them, and calls updateLabels if texts are shown.
 */
#include "geometry/BoundingBoxDrawable.h"
#include "scene/Node.h"
#include <GL/gl.h>
#include <limits>

namespace core {

BoundingBoxDrawable::BoundingBoxDrawable(const Box3<float> &box) : m_refBox(box)
{
    initRender();
}

BoundingBoxDrawable::BoundingBoxDrawable(Drawable *drawable)
    : m_refBox(worldBox(drawable->getBoundingBox(), drawable->getWorldMatrix())), m_paraDrawable(drawable)
{
    initRender();
}

BoundingBoxDrawable::BoundingBoxDrawable(Node *node) : m_refBox(node->getBoundingBox(false)), m_paraNode(node)
{
    initRender();
}

BoundingBoxDrawable::~BoundingBoxDrawable() = default;

void BoundingBoxDrawable::initRender()
{
    // Attaching comes first because the lines below go through m_render, and the render object's
    // constructor chooses RM_DISPLAYLIST, which has to be overridden here.
    attachRender<BoundingBoxRender>();
    // Redrawn from the current box every frame, never from a cached list.
    m_render->setRenderMethod(RM_GENERIC);
    m_render->mode().latePass = true;
    Geometry::setColor(Color4<float>(1, 1, 1, 1));
    addPara("ClassName", QString("BoundingBoxDrawable"));
}

void BoundingBoxDrawable::setShowText(bool show)
{
    // Hiding the texts leaves latePass as it is.
    m_showText = show;
    if (show && m_render)
        m_render->mode().latePass = true;
}

Box3<float> BoundingBoxDrawable::worldBox(const Box3<float> &box, const Matrix44<float> &m)
{
    // An inverted start lets the first corner replace all six bounds.
    const float big = std::numeric_limits<float>::max();
    Box3<float> out(Point3<float>(big, big, big), Point3<float>(-big, -big, -big));
    // Under a rotation a different corner can give each bound: a box from 0 to 1 turned 45 degrees
    // about Z has its lowest x, -0.707, at the corner (0, 1), so transforming min and max alone
    // would not do.
    for (unsigned int i = 0; i < 8; ++i) {
        const Point3<float> p = box.corner(i);
        const Point3<float> q = m * p;
        for (int k = 0; k < 3; ++k) {
            out.min[k] = std::min(out.min[k], q[k]);
            out.max[k] = std::max(out.max[k], q[k]);
        }
    }
    return out;
}

BoundingBoxRender::BoundingBoxRender()
{
    setRenderMethod(RM_DISPLAYLIST);
}

BoundingBoxRender::~BoundingBoxRender() = default;

void BoundingBoxRender::updateLabels(const BoundingBoxDrawable &drawable)
{
    const Box3<float> &b = drawable.refBox();
    const Point3<float> d = b.max - b.min;
    for (int i = 0; i < 3; ++i)
        m_labels[i].text = QString::asprintf("%.2fmm", double(d[i]));
    // Each anchor is the middle of an edge at the min corner, moved outwards by a thirtieth of the
    // box: from 0 to 30 on all axes the X text sits at (15, 0, -1).
    m_labels[0].position = Point3<float>(b.min[0] + 0.5f * d[0], b.min[1], b.min[2] - d[2] / 30.0f);
    m_labels[1].position = Point3<float>(b.min[0] - d[0] / 30.0f, b.min[1] + 0.5f * d[1], b.min[2]);
    m_labels[2].position = Point3<float>(b.min[0] - d[0] / 30.0f, b.min[1], b.min[2] + 0.5f * d[2]);
    Color4<float> color(1, 1, 1, 1);
    if (readTextColor(drawable, color)) {
        for (AnnotationLabel &label : m_labels)
            label.color = color;
    }
}

bool BoundingBoxRender::render(RenderInfo *)
{
    auto *drawable = dynamic_cast<BoundingBoxDrawable *>(m_drawable);
    if (!drawable)
        return true;
    const Box3<float> &b = drawable->refBox();
    const float x[2] = {b.min[0], b.max[0]};
    const float y[2] = {b.min[1], b.max[1]};
    const float z[2] = {b.min[2], b.max[2]};
    const Geometry::ColorArray &colors = drawable->getColorArray();
    glColor4fv((colors.empty() ? Geometry::defaultColor() : colors[0]).data());
    glLineWidth(1.0f);
    glPushAttrib(GL_ENABLE_BIT);
    glDisable(GL_LIGHTING);
    // Corners of one face in drawing order: (x0, y0), (x1, y0), (x1, y1), (x0, y1).
    static const int cx[4] = {0, 1, 1, 0};
    static const int cy[4] = {0, 0, 1, 1};
    for (int k = 0; k < 2; ++k) {
        glBegin(GL_LINE_STRIP);
        // The fifth vertex wraps round to the first and closes the strip.
        for (int i = 0; i <= 4; ++i)
            glVertex3f(x[cx[i % 4]], y[cy[i % 4]], z[k]);
        glEnd();
    }
    glBegin(GL_LINES);
    for (int i = 0; i < 4; ++i) {
        glVertex3f(x[cx[i]], y[cy[i]], z[0]);
        glVertex3f(x[cx[i]], y[cy[i]], z[1]);
    }
    glEnd();
    glPopAttrib();
    if (!drawable->isShowText())
        return true;
    updateLabels(*drawable);
    return true;
}

} // namespace core
