// Every decoration kind drawn by a GL widget viewer under Xvfb with llvmpipe: the scene pass draws
// nothing, so every lit pixel of the picture read back at the end of the frame is the overlay's.
#include "mesh/Mesh.h"
#include "mesh/MeshKernels.h"
#include "meshproc/DecorateMeshFilter.h"
#include "meshproc/LogStream.h"
#include "renderers/RenderDrawable.h"
#include "scene/Document.h"
#include "scene/Node.h"
#include "scene/RasterModel.h"
#include "viewer/IViewer.h"
#include "viewer/UGLViewer.h"
#include "MeshFixtures.h"
#include "ViewerFrameDoubles.h"
#include <GL/gl.h>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <functional>
#include <gtest/gtest.h>

using namespace core;

namespace {

using DgKind = DecorateMeshFilter::DecorateType;

// A square tent over [-1, 1]^2 with its apex at z = 0.8: open along the square, per-vertex
// quality and colour, face quality, curvature directions, wedge texture coordinates and two edges.
std::shared_ptr<Mesh> dgTent()
{
    // Points are stored row by row, so (x, y) has index (y + 1) * 3 + (x + 1). The apex at (0, 0)
    // is number 4.
    std::vector<Point3f> points;
    for (int y = -1; y <= 1; ++y)
        for (int x = -1; x <= 1; ++x)
            points.emplace_back(float(x), float(y), x == 0 && y == 0 ? 0.8f : 0.0f);
    // The outer vertices counter-clockwise as seen from +z, starting at (-1, -1). Joined to the
    // apex they give eight upward-facing triangles, the first being 4, 0, 1, and leave eight open
    // edges, the number the BoundaryEdges row expects in the log.
    const int ring[8] = {0, 1, 2, 5, 8, 7, 6, 3};
    std::vector<int> corners;
    for (int i = 0; i < 8; ++i) {
        corners.push_back(4);
        corners.push_back(ring[i]);
        corners.push_back(ring[(i + 1) % 8]);
    }
    auto m = meshtest::build(points, corners);
    // Declares the optional attributes that the loops below fill.
    m->mask().updateMask(0x10 | 0x100 | 0x10000 | 0x100000);
    for (size_t i = 0; i < m->vert.size(); ++i) {
        TVertex &v = m->vert[i];
        v.Q() = float(i);
        v.C() = Color4b(255, 40, 40, 255);
        v.CurvatureDir().maxDir = Point3f(40, 0, 0);
        v.CurvatureDir().minDir = Point3f(0, 40, 0);
    }
    for (size_t i = 0; i < m->face.size(); ++i) {
        TFace &f = m->face[i];
        // Gives the faces the qualities 0, 1, 2 in turn, so the values have a range.
        f.Q() = float(i % 3);
        for (int j = 0; j < 3; ++j) {
            // Maps positions from [-1, 1] to texture coordinates in [0, 1]: x = -1 gives 0, x = 0
            // gives 0.5 and x = 1 gives 1.
            f.WT(j).u = (f.P(j)[0] + 1) / 2;
            f.WT(j).v = (f.P(j)[1] + 1) / 2;
        }
    }
    // Returns the first of the two new edges, and the increment moves to the second. Edges hold
    // the addresses of vertices, so they are set once the vertex array is complete. Both run from
    // a corner to the apex.
    auto edge = MeshAllocator::AddEdges(*m, 2);
    edge->V(0) = &m->vert[0];
    edge->V(1) = &m->vert[4];
    ++edge;
    edge->V(0) = &m->vert[2];
    edge->V(1) = &m->vert[4];
    MeshKernels::faceNormalsNormalized(*m);
    MeshKernels::vertexNormals(*m);
    return m;
}

// A 24 x 24 grid over [-1, 1]^2 whose vertex and face qualities all differ, so that the 256
// histogram bins are nearly all filled.
std::shared_ptr<Mesh> dgQualityGrid()
{
    // 24 x 24 points make 576 vertices and 23 x 23 cells of two triangles make 1058 faces, so
    // either kind of quality has more distinct values than there are bins.
    const int n = 24;
    std::vector<Point3f> points;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            points.emplace_back(-1.0f + 2.0f * x / (n - 1), -1.0f + 2.0f * y / (n - 1), 0.0f);
    std::vector<int> corners;
    for (int y = 0; y + 1 < n; ++y)
        for (int x = 0; x + 1 < n; ++x) {
            // The lower left corner of the cell. Its two triangles share the diagonal from i to i
            // + n + 1; the first cell gives 0, 1, 25 and 0, 25, 24.
            const int i = y * n + x;
            corners.insert(corners.end(), {i, i + 1, i + n + 1, i, i + n + 1, i + n});
        }
    auto m = meshtest::build(points, corners);
    m->mask().updateMask(0x10 | 0x10000);
    for (size_t i = 0; i < m->vert.size(); ++i) {
        // Evenly spaced values, 0 to 575 here and 0 to 1057 for the faces, spread over the whole
        // range of the histogram, so its bars cover most of the panel.
        m->vert[i].Q() = float(i);
        m->vert[i].C() = Color4b(40, 220, 40, 255);
    }
    for (size_t i = 0; i < m->face.size(); ++i)
        m->face[i].Q() = float(i);
    return m;
}

// The part of the 160 x 120 picture where the overlay lands, and a part it must leave dark.
enum DgPlace { DgOnMesh, DgLeftPanel, DgTopLeftText, DgRightSquare };

// Rectangles are x, y, width and height from the top left of the picture. The default, used for
// overlays on the mesh, is a square of 100 pixels around the centre (80, 60). They hold for 160 x
// 120 only, which the test asserts before it counts.
QRect dgRegion(DgPlace place)
{
    switch (place) {
    case DgLeftPanel: return QRect(14, 14, 30, 92);
    case DgTopLeftText: return QRect(0, 0, 160, 18);
    case DgRightSquare: return QRect(100, 6, 56, 50);
    default: return QRect(30, 10, 100, 100);
    }
}

// An overlay on the mesh has no part it must keep clear of. It gets a null rectangle, whose bottom
// is -1, so the counting loop does not run and the result is 0.
QRect dgDarkRegion(DgPlace place)
{
    switch (place) {
    case DgLeftPanel: return QRect(80, 24, 80, 96);
    case DgTopLeftText: return QRect(0, 40, 160, 80);
    case DgRightSquare: return QRect(0, 0, 20, 120);
    default: return QRect();
    }
}

int dgLitPixels(const QImage &picture, const QRect &region)
{
    int lit = 0;
    // QRect's bottom() and right() are the last row and column inside the rectangle, hence the
    // inclusive comparisons.
    for (int y = region.top(); y <= region.bottom(); ++y)
        for (int x = region.left(); x <= region.right(); ++x) {
            const QColor c = picture.pixelColor(x, y);
            // Lit means that the three channels add up to more than 60: (20, 20, 20) is still
            // dark, (21, 20, 20) counts.
            lit += c.red() + c.green() + c.blue() > 60 ? 1 : 0;
        }
    return lit;
}

struct DgRow
{
    const char *name;
    DgKind kind;
    // A function rather than a mesh, so the mesh is built when the row runs and not when the tests
    // are registered.
    std::function<std::shared_ptr<Mesh>()> mesh;
    DgPlace place;
    const char *logId;    // a real-time entry the drawing writes, or null
    const char *logText;  // part of its text
};

// SetUp makes a black viewer whose render drawable reads the picture back, and show() puts a mesh
// and one decoration into it. A test calls show() first and then examines the picture and the log.
class DecorateDrawGL : public ::testing::TestWithParam<DgRow>
{
protected:
    void SetUp() override
    {
        // The static_cast is unchecked, so CreateViewer must really return a UGLViewer for these
        // arguments. The unique_ptr takes over its ownership.
        viewer.reset(static_cast<UGLViewer *>(IViewer::CreateViewer(0, 15)));
        ASSERT_TRUE(viewer);
        viewer->resize(160, 120);
        viewer->setClearColor(Color4<float>(0, 0, 0, 1));
        readBack = std::make_shared<viewertest::ReadBackDrawable>();
        viewer->setRenderDrawable(readBack);
    }
    // Shows the mesh fitted in a front view with the decoration and waits for a frame.
    ::testing::AssertionResult show(const std::shared_ptr<Mesh> &mesh, DgKind kind)
    {
        // The filter gets a plain pointer to the mesh. The node added below shares ownership,
        // which keeps the mesh alive for as long as the scene holds it.
        filter = std::make_shared<DecorateMeshFilter>(kind, mesh.get());
        // A log of the test's own: the viewer shows the real-time entries of its own log as
        // panels, one frame each, and empties them, which would hide what is checked here.
        log = std::make_unique<LogStream>();
        filter->log = log.get();
        auto node = std::make_shared<Node>();
        node->addDrawable(mesh);
        viewer->addChild(node);
        viewer->setManipulatorNode(node, VIEW_FRONT);
        viewer->addDecoration(filter);
        viewer->updateDecoration();
        // Noted before the viewer is shown, so the wait ends only with a frame drawn after the
        // decoration was added, and an earlier picture cannot be taken for the result. If no such
        // frame comes, the caller's ASSERT_TRUE gets the message below.
        const int before = readBack->frames;
        viewer->show();
        viewer->update();
        if (!viewertest::waitFor([&] { return readBack->frames > before; }))
            return ::testing::AssertionFailure() << "no frame was drawn";
        return ::testing::AssertionSuccess();
    }
    void save(const char *name) const
    {
        QDir().mkpath(ZY_SCREENSHOT_DIR);
        readBack->picture.save(QStringLiteral(ZY_SCREENSHOT_DIR "/decoration-%1.png").arg(name));
    }
    // Declared first and so destroyed last: the filter keeps a plain pointer to this log, and the
    // viewer may still hold the filter while it is being destroyed.
    std::unique_ptr<LogStream> log;
    std::unique_ptr<UGLViewer> viewer;
    std::shared_ptr<viewertest::ReadBackDrawable> readBack;
    std::shared_ptr<DecorateMeshFilter> filter;
};

TEST_P(DecorateDrawGL, LightsPixelsWhereTheOverlayBelongs)
{
    const DgRow &row = GetParam();
    // This row needs a raster in the document, and it has to be there before show() adds the
    // decoration.
    if (row.kind == DecorateMeshFilter::ShowCamera)
        viewer->getDocument()->addNewRaster(QStringLiteral("shot.png"));
    auto mesh = row.mesh();
    ASSERT_TRUE(show(mesh, row.kind));
    // Saved ahead of the checks, so a row that fails them still leaves its picture to look at.
    save(row.name);
    const QImage &picture = readBack->picture;
    ASSERT_EQ(picture.size(), QSize(160, 120));
    // The histogram's bars fill most of their panel; the other overlays need only show.
    EXPECT_GE(dgLitPixels(picture, dgRegion(row.place)), row.place == DgLeftPanel ? 1000 : 3) << row.name;
    // The 2D overlays keep to their own part of the view.
    EXPECT_EQ(dgLitPixels(picture, dgDarkRegion(row.place)), 0) << row.name;
    // Rows without an id skip the log. The contains() assertion separates a missing entry from one
    // with the wrong text.
    if (row.logId) {
        ASSERT_TRUE(log->realTimeEntries.contains(row.logId)) << row.logId;
        EXPECT_TRUE(log->realTimeEntries.value(row.logId).contains(row.logText))
            << qPrintable(log->realTimeEntries.value(row.logId));
    }
}

using F = DecorateMeshFilter;
// The row's name becomes part of the test's name, so it must be unique and made of letters, digits
// or underscores. The expected texts follow from the meshes; the tent's box, for instance, runs
// from (-1, -1, 0) to an x of 1.
INSTANTIATE_TEST_SUITE_P(
    Kinds, DecorateDrawGL,
    ::testing::Values(
        DgRow{"FaceNormals", F::ShowFaceNormals, dgTent, DgOnMesh, nullptr, nullptr},
        DgRow{"VertexNormals", F::ShowVertexNormals, dgTent, DgOnMesh, nullptr, nullptr},
        DgRow{"VertexDots", F::ShowVertexDots, dgTent, DgOnMesh, nullptr, nullptr},
        DgRow{"NonFauxEdges", F::ShowNonFauxEdges, dgTent, DgOnMesh, nullptr, nullptr},
        DgRow{"BoundaryEdges", F::ShowBoundaryEdges, dgTent, DgOnMesh, "Boundary", "<b>8</b> boundary edges"},
        DgRow{"NonManifoldEdges", F::ShowNonManifoldEdges, meshtest::fin, DgOnMesh, "Non Manifold Edges",
              " <b>1</b> non manifold edges<br> <b>3</b> faces over non manifold edges"},
        DgRow{"NonManifoldVertices", F::ShowNonManifoldVertices, meshtest::bowTie, DgOnMesh,
              "Non Manifold Vertices", "<b>1</b> non manifold vertices<br> <b>2</b> faces"},
        DgRow{"CurvatureDirections", F::ShowCurvatureDirections, dgTent, DgOnMesh, nullptr, nullptr},
        DgRow{"BoxCorners", F::ShowBoxCorners, dgTent, DgOnMesh, "Bounding Box",
              "<td>Min: </td><td width=70 align=right>-1.0000</td><td width=70 align=right> -1.0000</td><td "
              "width=70 align=right>  0.0000</td></tr><tr><td>Max: </td><td width=70 align=right> 1.0000</td>"},
        DgRow{"BoxCornersAbs", F::ShowBoxCornersAbs, dgTent, DgOnMesh, nullptr, nullptr},
        DgRow{"Axis", F::ShowAxis, dgTent, DgOnMesh, nullptr, nullptr},
        DgRow{"QuotedBox", F::ShowQuotedBox, dgTent, DgOnMesh, nullptr, nullptr},
        DgRow{"VertexLabel", F::ShowVertexLabel, dgTent, DgOnMesh, nullptr, nullptr},
        DgRow{"EdgeLabel", F::ShowEdgeLabel, dgTent, DgOnMesh, nullptr, nullptr},
        DgRow{"VertQualityHistogram", F::ShowVertQualityHistogram, dgQualityGrid, DgLeftPanel, nullptr, nullptr},
        DgRow{"FaceQualityHistogram", F::ShowFaceQualityHistogram, dgQualityGrid, DgLeftPanel, nullptr, nullptr},
        DgRow{"FaceLabel", F::ShowFaceLabel, dgTent, DgOnMesh, nullptr, nullptr},
        DgRow{"Camera", F::ShowCamera, dgTent, DgTopLeftText, nullptr, nullptr},
        DgRow{"UVTexParam", F::ShowUVTexParam, dgTent, DgRightSquare, nullptr, nullptr},
        DgRow{"TextureSeams", F::ShowTextureSeams, dgTent, DgOnMesh, nullptr, nullptr}),
    [](const ::testing::TestParamInfo<DgRow> &info) { return std::string(info.param.name); });

// Borrows SetUp() and show() for tests that walk their own table. A TEST_F has no parameter, so
// GetParam() must not be called here.
class DecorateBadInputGL : public DecorateDrawGL
{
};

TEST_F(DecorateBadInputGL, RefusedOrEmptyDecorationsDrawNothingAndSaySo)
{
    const struct {
        const char *name;
        DgKind kind;
        std::function<std::shared_ptr<Mesh>()> mesh;
        const char *why;
        // True when the analysis refuses the mesh and logs that; false when the filter starts and
        // finds nothing to draw only later. In both cases the reason appears as a real-time entry.
        bool refusedAtStart;
    } rows[] = {
        {"EmptyMesh", F::ShowVertexDots, [] { return std::make_shared<Mesh>(); }, "nothing drawn: the mesh is empty",
         false},
        {"NoTexture", F::ShowUVTexParam, meshtest::triangle, "nothing drawn: the mesh has no texture coordinates",
         true},
        {"NoQuality", F::ShowFaceQualityHistogram, meshtest::triangle, "nothing drawn: the mesh has no face quality",
         true},
        // Face quality but no faces: a histogram of no values has no range and no tallest bar.
        {"NoQualityValues", F::ShowFaceQualityHistogram, [] {
             auto m = std::make_shared<Mesh>();
             m->addVertex(std::vector<Point3f>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
             // Marks face quality as present although there are no faces, so the filter is not
             // refused and gets as far as collecting values, of which there are none.
             m->mask().updateMask(0x10000);
             return m;
         }, "nothing drawn: no quality values", false},
        {"HugeForLabels", F::ShowFaceLabel, [] {
             // 1100 points in rows of 40 and 1059 triangles. Some triangles span the end of a row,
             // such as 39, 40, 80, which does not matter because this row is about the number of
             // elements.
             std::vector<Point3f> points;
             std::vector<int> corners;
             for (int i = 0; i < 1100; ++i)
                 points.emplace_back(float(i % 40) * 0.05f, float(i / 40) * 0.05f, 0.0f);
             for (int i = 0; i + 41 < 1100; ++i)
                 corners.insert(corners.end(), {i, i + 1, i + 41});
             return meshtest::build(points, corners);
         }, "nothing drawn: Warning: the mesh contains many faces and vertices.", true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // The framework has already called this once before the body; calling it again gives each
        // row a fresh viewer. It comes before show() so that the previous viewer is gone before
        // the log its filter points to is replaced.
        SetUp();
        ASSERT_TRUE(show(row.mesh(), row.kind));
        // The whole picture is counted here, because a refused or empty decoration may not light a
        // pixel anywhere.
        EXPECT_EQ(dgLitPixels(readBack->picture, readBack->picture.rect()), 0);
        // A missing entry reads as an empty string, which does not start with the reason, so
        // silence fails the check as well.
        EXPECT_TRUE(log->realTimeEntries.value(filter->decorationName()).startsWith(row.why))
            << qPrintable(log->realTimeEntries.value(filter->decorationName()));
        // The refusal of the analysis is logged once, as a failure.
        bool logged = false;
        for (const LogStream::Entry &e : log->entries)
            logged = logged || (e.first == 1 && e.second.startsWith(filter->decorationName() + " refused: "));
        // Compared for equality, so a refusal logged for a row that should start is as wrong as a
        // missing one.
        EXPECT_EQ(logged, row.refusedAtStart);
    }
}

} // namespace
