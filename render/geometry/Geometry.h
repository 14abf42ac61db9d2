#pragma once
#include "foundation/RenderExport.h"
#include "mesh/Point3.h"
#include "renderers/DrawableRender.h"
#include "scene/Color4.h"
#include "scene/Drawable.h"
#include <memory>
#include <utility>
#include <vector>

namespace core {

// The base of the primitive geometries: the primitive kept as plain arrays and one GL
// primitive mode. Subclasses rebuild the arrays from their shape in generateNet.
class ZY_RENDER_EXPORT Geometry : public Drawable
{
    Q_OBJECT
public:
    using VertexArray = std::vector<Point3<float>>;
    using NormalArray = std::vector<Point3<float>>;
    using ColorArray = std::vector<Color4<float>>;
    using IndexArray = std::vector<int>;

    // (128, 128, 128, 255) as bytes.
    static Color4<float> defaultColor();

    // The colour array stays empty.
    explicit Geometry(int primitiveType);
    // Primitive type unset, one colour: the default grey.
    Geometry();
    Geometry(bool hasWrapper, bool enableDrawWrapper);
    ~Geometry() override;

    // Callers fill these in place, then call updateGeometryData.
    VertexArray &getVertexArray() { return *m_vertices; }
    NormalArray &getNormalArray() { return *m_normals; }
    ColorArray &getColorArray() { return *m_colors; }
    IndexArray &getIndexArray() { return *m_indices; }
    const VertexArray &getVertexArray() const { return *m_vertices; }
    const NormalArray &getNormalArray() const { return *m_normals; }
    const ColorArray &getColorArray() const { return *m_colors; }
    const IndexArray &getIndexArray() const { return *m_indices; }

    // The first colour, or the default grey when there is none.
    Color4<float> getFrontColor() const;
    int getPrimitiveType() const { return m_primitiveType; }
    bool primitiveTypeValid() const { return m_primitiveType != -1; }

    // Rebuilds the net, marks the bounds stale and the drawing for rebuilding.
    void updateGeometryData();

    void accept(PrimitiveFunctor &functor) override;
    void setColor(const Color4<float> &color) override;

protected:
    // The box of the wrappers while there are any, else of the vertices.
    Box3<float> computeBoundingBox() override;
    virtual void generateNet();

    void initArray();
    // Quads joining consecutive closed rings of ringSize vertices; only for GL_QUADS.
    void buildRingQuadIndex(int ringSize);
    void dirtyGeometryRender();
    // 2 pi / slices in double precision, rounded to float.
    static float angleStep(int slices);
    // Makes the render object of this geometry and binds it.
    template <typename R>
    void attachRender()
    {
        auto render = std::make_shared<R>();
        setRender(render);
        render->setDrawable(this);
    }
    // Stores a changed shape value and regenerates; an equal value changes nothing.
    template <typename T>
    bool changeShape(T &field, const T &value)
    {
        if (field == value)
            return false;
        field = value;
        updateGeometryData();
        return true;
    }

    std::shared_ptr<VertexArray> m_vertices;
    std::shared_ptr<NormalArray> m_normals;
    std::shared_ptr<ColorArray> m_colors;
    std::shared_ptr<IndexArray> m_indices;
    int m_primitiveType = -1;
};

// Rotates point by the rotation that turns direction from into direction to, then adds offset.
ZY_RENDER_EXPORT void rotateBetween(const Point3<float> &from, const Point3<float> &to,
                                    const Point3<float> &offset, Point3<float> &point);

// The first width on the GL line-width grid (from the minimum in steps of the granularity) that
// is not below the request; the minimum when the request is not above it. A granularity of 0
// or less has no grid: the request is clamped to the range.
ZY_RENDER_EXPORT float snapLineWidth(float request, float minWidth, float maxWidth, float granularity);
// The same on the ranges the GL information source reports.
ZY_RENDER_EXPORT float snapLineWidth(float request);

// Line segments or an open polyline of one width and colour.
class ZY_RENDER_EXPORT LineGeometry : public Geometry
{
    Q_OBJECT
public:
    enum LineType { LINES = 0, LINE_STRIP = 1 };

    // An empty set of segments, width 1, no wrappers.
    explicit LineGeometry(bool hasWrapper = false, bool enableDrawWrapper = false);
    // One segment; with the flag one wrapper cylinder from start to end.
    LineGeometry(const Point3<float> &start, const Point3<float> &end, const Color4<float> &color, float width,
                 bool hasWrapper);
    LineGeometry(LineType type, const Color4<float> &color, float width, bool hasWrapper);
    // LINES drops a trailing odd point. Wrappers reach a tenth of their segment further.
    LineGeometry(LineType type, const std::vector<Point3<float>> &points, const Color4<float> &color, float width,
                 bool hasWrapper);
    ~LineGeometry() override;

    // Appends segments (and their wrappers); the caller follows with updateGeometryData.
    void addVertexArray(const std::vector<Point3<float>> &points);
    // New points; wrapper k is moved onto segment k, and the wrappers are made again when the
    // number of segments changed.
    void resetLineGeo(const std::vector<Point3<float>> &points);

    void setLineType(LineType type) { m_lineType = type; }
    void setLineWidth(float width) { m_lineWidth = width; }
    LineType getLineType() const { return m_lineType; }
    float getLineWidth() const { return m_lineWidth; }
    // Segment k as indices into the vertex array, for this line type; -1, -1 past the end.
    std::pair<int, int> segment(int k) const;
    int segmentCount() const;
    // IPara "LineWrapperRadius" when set, else the drawable default.
    float wrapperRadius() const;

private:
    void init(LineType type, const Color4<float> &color, float width);
    void addWrapper(const Point3<float> &from, const Point3<float> &to);

    float m_lineWidth = 1.0f;
    LineType m_lineType = LINES;
};

// Unlit, blended lines at half alpha in the line's first colour.
class ZY_RENDER_EXPORT LineRender : public DrawableRender
{
public:
    LineRender();
    bool render(RenderInfo *info) override;

    // IPara "PolygonOffset" (0 when absent), "PolyOffsetFactor" (-1) and "PolyOffsetUnits" (0).
    static void polygonOffset(const IPara &para, int &mode, float &factor, float &units);
    // Turns every polygon offset off, then on for points (1), lines (2) or fill (3) with the
    // values; any other non-zero mode sets the values only.
    static void applyPolygonOffset(int mode, float factor, float units);
};

} // namespace core
