/*
 * Stores line vertices as separate pairs or as a connected strip, and draws them unlit, smoothed
 * and blended in immediate mode. With the wrapper flag, segments also get cylinders in m_wrappers
 * that name the line as their source. segmentCount() and segment() translate the vertex array into
 * segments and so tie cylinder k to segment k. LineRender::render() brings the cylinder radii up
 * to date before it sends the vertices.
 */
#include "geometry/CylinderGeometry.h"
#include "geometry/Geometry.h"
#include "renderers/MeshRender.h"
#include "scene/DrawableUtil.h"
#include <GL/gl.h>

namespace core {

namespace {
// Types other than these two map to -1; they have no segments, and render() sends no vertices for
// them.
int lineMode(LineGeometry::LineType type)
{
    return type == LineGeometry::LINES ? GL_LINES : (type == LineGeometry::LINE_STRIP ? GL_LINE_STRIP : -1);
}
} // namespace

LineGeometry::LineGeometry(bool hasWrapper, bool enableDrawWrapper) : Geometry(hasWrapper, enableDrawWrapper)
{
    init(LINES, defaultColor(), 1.0f);
}

LineGeometry::LineGeometry(const Point3<float> &start, const Point3<float> &end, const Color4<float> &color,
                           float width, bool hasWrapper)
    : Geometry(hasWrapper, false)
{
    // init() comes first because it empties m_wrappers; run after addWrapper() it would drop the
    // new cylinder.
    init(LINES, color, width);
    *m_vertices = {start, end};
    if (hasWrapper)
        addWrapper(start, end);
}

LineGeometry::LineGeometry(LineType type, const Color4<float> &color, float width, bool hasWrapper)
    : Geometry(hasWrapper, false)
{
    init(type, color, width);
}

LineGeometry::LineGeometry(LineType type, const std::vector<Point3<float>> &points, const Color4<float> &color,
                           float width, bool hasWrapper)
    : Geometry(hasWrapper, false)
{
    init(type, color, width);
    *m_vertices = points;
    // LINES needs whole pairs, so a last point without a partner is dropped: five points leave
    // four vertices and two segments.
    if (type == LINES && points.size() % 2 == 1)
        m_vertices->pop_back();
    if (!hasWrapper)
        return;
    // The wrappers reach a tenth of their segment past its end.
    for (int k = 0, n = segmentCount(); k < n; ++k) {
        const std::pair<int, int> s = segment(k);
        const Point3<float> &a = (*m_vertices)[size_t(s.first)], &b = (*m_vertices)[size_t(s.second)];
        addWrapper(a, b + (b - a) / 10.0f);
    }
}

LineGeometry::~LineGeometry() = default;

void LineGeometry::init(LineType type, const Color4<float> &color, float width)
{
    addPara("ClassName", QString("LineGeometry"));
    attachRender<LineRender>();
    m_colors->assign(1, color);
    m_lineWidth = width;
    m_lineType = type;
    m_primitiveType = lineMode(type);
    m_wrappers.clear();
}

float LineGeometry::wrapperRadius() const
{
    return exist("LineWrapperRadius") ? valueFloat("LineWrapperRadius") : DrawableUtil::LineWrapperThreshold;
}

// Five vertices make two segments as LINES and four as LINE_STRIP; a strip with fewer than two
// points has none.
int LineGeometry::segmentCount() const
{
    const int n = int(m_vertices->size());
    if (m_lineType == LINES)
        return n / 2;
    if (m_lineType == LINE_STRIP)
        return n > 1 ? n - 1 : 0;
    return 0;
}

// Segment 1 is vertices 2 and 3 for LINES but 1 and 2 for LINE_STRIP. A number out of range gives
// -1 twice, which must not be used as an index.
std::pair<int, int> LineGeometry::segment(int k) const
{
    if (k < 0 || k >= segmentCount())
        return {-1, -1};
    return m_lineType == LINES ? std::make_pair(2 * k, 2 * k + 1) : std::make_pair(k, k + 1);
}

void LineGeometry::addWrapper(const Point3<float> &from, const Point3<float> &to)
{
    auto cylinder = std::make_shared<CylinderGeometry>(from, to, wrapperRadius());
    cylinder->setWrapperSource(this);
    m_wrappers.push_back(cylinder);
}

void LineGeometry::addVertexArray(const std::vector<Point3<float>> &points)
{
    if (points.empty() || (m_lineType != LINES && m_lineType != LINE_STRIP))
        return;
    // Older cylinders take the current radius first, so that they share one value with the new
    // ones. render() relies on this when it stops at the first match.
    if (hasWrapper()) {
        const float w = wrapperRadius();
        for (const std::shared_ptr<Drawable> &d : m_wrappers)
            if (auto c = std::dynamic_pointer_cast<CylinderGeometry>(d))
                c->setRadius(w);
    }
    if (m_lineType == LINES) {
        for (size_t k = 0; k + 1 < points.size(); k += 2) {
            if (hasWrapper())
                addWrapper(points[k], points[k + 1]);
            m_vertices->push_back(points[k]);
            m_vertices->push_back(points[k + 1]);
        }
        return;
    }
    if (hasWrapper()) {
        // The gap between the old end and the first new point is a segment too: appending two
        // points to a strip of three adds two cylinders, four in all. This has to run before the
        // insert below, while back() is still the old end.
        if (!m_vertices->empty())
            addWrapper(m_vertices->back(), points.front());
        for (size_t k = 0; k + 1 < points.size(); ++k)
            addWrapper(points[k], points[k + 1]);
    }
    m_vertices->insert(m_vertices->end(), points.begin(), points.end());
}

void LineGeometry::resetLineGeo(const std::vector<Point3<float>> &points)
{
    *m_vertices = points;
    if (hasWrapper()) {
        const int n = segmentCount();
        // Cylinders are rebuilt only when their number no longer fits the segments; otherwise the
        // same objects are moved in place.
        if (int(m_wrappers.size()) != n) {
            m_wrappers.clear();
            for (int k = 0; k < n; ++k) {
                const std::pair<int, int> s = segment(k);
                addWrapper(points[size_t(s.first)], points[size_t(s.second)]);
            }
        } else {
            for (int k = 0; k < n; ++k) {
                auto c = std::dynamic_pointer_cast<CylinderGeometry>(m_wrappers[size_t(k)]);
                if (!c)
                    continue;
                const std::pair<int, int> s = segment(k);
                // d runs from the start of the segment to its end: from (1, 0, 0) to (4, 0, 0) it
                // is (3, 0, 0), which gives the axis (1, 0, 0) and the height 3.
                const Point3<float> a = points[size_t(s.first)], d = points[size_t(s.second)] - a;
                c->setCenter(a);
                c->setAxis(d.normalized());
                c->setHeight(d.norm());
                if (c->render())
                    c->render()->dirtyRender();
            }
        }
    }
    updateGeometryData();
}

LineRender::LineRender()
{
    setRenderMethod(RM_DISPLAYLIST);
}

void LineRender::polygonOffset(const IPara &para, int &mode, float &factor, float &units)
{
    mode = para.exist("PolygonOffset") ? para.valueInt("PolygonOffset") : 0;
    factor = para.exist("PolyOffsetFactor") ? para.valueFloat("PolyOffsetFactor") : -1.0f;
    units = para.exist("PolyOffsetUnits") ? para.valueFloat("PolyOffsetUnits") : 0.0f;
}

void LineRender::applyPolygonOffset(int mode, float factor, float units)
{
    // All three switches go off first, so at most the one picked by the mode is on. Mode 0 returns
    // before GL's factor and units are touched.
    glDisable(GL_POLYGON_OFFSET_POINT);
    glDisable(GL_POLYGON_OFFSET_LINE);
    glDisable(GL_POLYGON_OFFSET_FILL);
    if (mode == 0)
        return;
    if (mode == 1)
        glEnable(GL_POLYGON_OFFSET_POINT);
    else if (mode == 2)
        glEnable(GL_POLYGON_OFFSET_LINE);
    else if (mode == 3)
        glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(factor, units);
}

bool LineRender::render(RenderInfo *)
{
    auto *line = dynamic_cast<LineGeometry *>(drawable());
    if (!line)
        return false;
    if (line->hasWrapper()) {
        const float w = line->wrapperRadius();
        for (const std::shared_ptr<Drawable> &d : line->wrapperDrawableList()) {
            auto c = std::dynamic_pointer_cast<CylinderGeometry>(d);
            if (!c)
                continue;
            // One cylinder with the right radius means the rest have it too, so an unchanged
            // radius ends the loop early.
            if (c->getRadius() == w)
                break;
            c->setRadius(w);
        }
    }
    int offsetMode = 0;
    float factor = -1.0f, units = 0.0f;
    polygonOffset(*line, offsetMode, factor, units);

    glPushMatrix();
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_DEPTH_TEST);
    glDisable(GL_MULTISAMPLE);
    glLineWidth(line->getLineWidth());
    const Color4<float> c = line->getFrontColor();
    // The alpha is fixed at 0.5; the alpha of the line's own colour is not used.
    glColor4f(c[0], c[1], c[2], 0.5f);
    applyPolygonOffset(offsetMode, factor, units);
    if (!MeshRender::IsNvidia())
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_BLEND);
    glEnable(GL_LINE_SMOOTH);
    glHint(GL_LINE_SMOOTH_HINT, GL_FASTEST);
    const Geometry::VertexArray &v = line->getVertexArray();
    if (line->getLineType() == LineGeometry::LINES) {
        glBegin(GL_LINES);
        for (size_t i = 0; i + 1 < v.size(); i += 2) {
            glVertex3fv(v[i].V());
            glVertex3fv(v[i + 1].V());
        }
        glEnd();
    } else if (line->getLineType() == LineGeometry::LINE_STRIP) {
        glBegin(GL_LINE_STRIP);
        for (const Point3<float> &p : v)
            glVertex3fv(p.V());
        glEnd();
    }
    glPopAttrib();
    glPopMatrix();
    return true;
}

} // namespace core
