#pragma once
#include "foundation/RenderExport.h"
#include "mesh/Point3.h"
#include "scene/Color4.h"
#include <vector>

namespace core {

class Mesh;

// One element of the decoration lists that vertex arrays read: position, then colour bytes.
struct ColoredPoint
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    unsigned char r = 0;
    unsigned char g = 0;
    unsigned char b = 0;
    unsigned char a = 0;
};
static_assert(sizeof(ColoredPoint) == 16, "vertex arrays read 16-byte colored points");
static_assert(sizeof(Point3<float>) == 12, "vertex arrays read 12-byte points");

using ColoredPointList = std::vector<ColoredPoint>;
using DecorationPointList = std::vector<Point3<float>>;

// A histogram of floats that also sums the colours of the values in each bin. Bin edges are
// -FLT_MAX, n + 1 equal steps over [lo, hi], FLT_MAX; a value goes to the bin before the
// first edge not below it and is counted when that bin is 0 ... n.
class ZY_RENDER_EXPORT ColorHistogram
{
public:
    // n equal bins over [lo, hi]; counts, colour sums and statistics cleared.
    void reset(float lo, float hi, int bins);
    void add(float value, const Color4b &color, float weight = 1.0f);
    int binIndex(float value) const;

    int binCount() const { return m_bins; }
    float rangeMin() const { return m_lo; }
    float rangeMax() const { return m_hi; }
    // Count of bin i (0 ... n + 1), 0 outside.
    int count(int bin) const;
    // The largest count of the bins 0 ... n.
    int maxCount() const;
    // The mean colour of the values in the bin; false for an empty bin, which has none.
    bool meanColor(int bin, Color4b &out) const;
    // The bar length of the bin as a fraction of the largest count, 0 ... 1; 0 when every bin
    // is empty.
    float barFraction(int bin) const;

    float minAdded() const { return m_minAdded; }
    float maxAdded() const { return m_maxAdded; }
    int valueCount() const { return m_count; }
    double sum() const { return m_sum; }
    double sumSquares() const { return m_sumSquares; }
    const std::vector<float> &edges() const { return m_edges; }

private:
    std::vector<float> m_edges;
    std::vector<int> m_counts;
    std::vector<Color4<float>> m_colorSums;
    float m_lo = 0.0f;
    float m_hi = 0.0f;
    int m_bins = 0;
    float m_minAdded = 0.0f;
    float m_maxAdded = 0.0f;
    int m_count = 0;
    double m_sum = 0.0;
    double m_sumSquares = 0.0;
};

// What the decorations draw from, computed once and left on the mesh as named per-mesh
// attributes (found again by name and element size). Each list is emptied before it is filled.
namespace MeshAnalyses {

// "ExtraordinaryVertexVector": corner triangles at vertices whose non-faux edges are not
// four. Debug lines give the counts of valence 3 and 5; those counts are returned.
struct ValenceCounts
{
    int valence3 = 0;
    int valence5 = 0;
};
ZY_RENDER_EXPORT ValenceCounts computeExtraordinaryVertices(Mesh &mesh);

// "BoundaryVertVector" (two points per border edge) and "BoundaryFaceVector" (three per face on
// the border), border flags recomputed from the faces; the border edge count.
ZY_RENDER_EXPORT int computeBoundary(Mesh &mesh);

// "NonManifEdgeVector" (two points per distinct edge on three or more faces, red for three,
// magenta for four and more) and "NonManifFaceVector" (three points per face side on such an
// edge); the face-face adjacency is recomputed. The distinct edge count.
ZY_RENDER_EXPORT int computeNonManifoldEdges(Mesh &mesh);

// "NonManifVertVertVector" (one point per vertex that CleanFilter::countNonManifoldVertices
// finds) and "NonManifVertTriVector" (three points per face corner at such a vertex); the face-
// face adjacency is recomputed, the selection kept. The vertex count.
ZY_RENDER_EXPORT int computeNonManifoldVertices(Mesh &mesh);

// "BoundaryTexVector": two points per edge whose two sides carry different wedge texture
// coordinates, and per border edge. Needs wedge texture coordinates (false without them); the
// face-face adjacency is left as it was.
ZY_RENDER_EXPORT bool computeTextureSeams(Mesh &mesh, int *seamEdges = nullptr);

// "VertQualityHist" or "FaceQualityHist": 256 bins over the live elements' quality range. An
// empty mesh leaves an empty histogram over [0, 0]. Face quality needs the face quality
// component (false without it).
ZY_RENDER_EXPORT bool computeQualityHistogram(Mesh &mesh, bool faces);

// The lists and histograms as stored; null when missing.
ZY_RENDER_EXPORT ColoredPointList *coloredPoints(Mesh &mesh, const char *name);
ZY_RENDER_EXPORT DecorationPointList *points(Mesh &mesh, const char *name);
ZY_RENDER_EXPORT ColorHistogram *histogram(Mesh &mesh, const char *name);

} // namespace MeshAnalyses

} // namespace core
