// The decoration filter without GL: which kinds apply to which meshes, the refusals and their
// log lines, names, shared copies, ruler tick placement and the camera text.
#include "mesh/Mesh.h"
#include "meshproc/DecorateMeshFilter.h"
#include "meshproc/LogStream.h"
#include "meshproc/MeshAnalyses.h"
#include "MeshFixtures.h"
#include <gtest/gtest.h>
#include <cmath>

using namespace core;

namespace {

using DmKind = DecorateMeshFilter::DecorateType;

// The bits that turn the plain triangle into the rich one. With them set, every row of the table
// below expects its kind to apply, so a kind that needs a further component needs its bit here
// too.
constexpr int kDmAllBits = 0x10 | 0x100 | 0x10000 | 0x100000;

// v vertices on a line and f faces over them; only the live counts matter here.
std::shared_ptr<Mesh> dmCountedMesh(int v, int f)
{
    std::vector<Point3f> points;
    for (int i = 0; i < v; ++i)
        points.emplace_back(float(i), float(i % 7), 0.0f);
    // Face i takes corners i, i + 1 and i + 2 modulo v, so the indices stay in range for any
    // number of faces. With v = 10, face 9 is (9, 0, 1) and 2000 faces run through the same ten
    // triangles 200 times. v must not be 0 when f is above 0, and must be at least 3 for three
    // different corners.
    std::vector<int> corners;
    for (int i = 0; i < f; ++i) {
        corners.push_back(i % v);
        corners.push_back((i + 1) % v);
        corners.push_back((i + 2) % v);
    }
    return meshtest::build(points, corners);
}

// Separates kinds that need faces from kinds that are content with vertices: the mesh is not
// empty, yet its face count is 0.
std::shared_ptr<Mesh> dmVerticesOnly()
{
    auto m = std::make_shared<Mesh>();
    m->addVertex(std::vector<Point3f>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    return m;
}

// Asks a temporary filter and drops the message, for tests that only want the yes or no. Nothing
// is started, so no analysis results are expected on the mesh.
bool dmApplicable(DmKind kind, Mesh *mesh)
{
    QString message;
    return DecorateMeshFilter(kind, mesh).isDecorationApplicable(message);
}

// One kind with the answer expected for each of the three meshes that the test builds.
struct DmApplicabilityRow
{
    DmKind kind;
    bool plain;         // a triangle with no optional components
    bool withoutFaces;  // vertices only
    bool withAll;       // a triangle with quality, curvature directions and wedge texture coordinates
};

class DecorateApplicability : public ::testing::TestWithParam<DmApplicabilityRow>
{
};

TEST_P(DecorateApplicability, FollowsTheMeshComponents)
{
    const DmApplicabilityRow &row = GetParam();
    auto plain = meshtest::triangle();
    auto bare = dmVerticesOnly();
    // The rich mesh comes from its own call, because updateMask changes it in place and the plain
    // triangle must keep its mask for the first check.
    auto rich = meshtest::triangle();
    rich->mask().updateMask(kDmAllBits);
    EXPECT_EQ(dmApplicable(row.kind, plain.get()), row.plain);
    EXPECT_EQ(dmApplicable(row.kind, bare.get()), row.withoutFaces);
    EXPECT_EQ(dmApplicable(row.kind, rich.get()), row.withAll);
}

using K = DecorateMeshFilter;
// The rows fall into three patterns. True, true, true asks for no component; true, false, true
// needs faces, as the two edge kinds built on face adjacency do; false, false, true needs an
// optional component. Face normals and face labels belong to the first pattern, so they are
// accepted even when there are no faces.
INSTANTIATE_TEST_SUITE_P(
    Kinds, DecorateApplicability,
    ::testing::Values(DmApplicabilityRow{K::ShowFaceNormals, true, true, true},
                      DmApplicabilityRow{K::ShowVertexNormals, true, true, true},
                      DmApplicabilityRow{K::ShowVertexDots, true, true, true},
                      DmApplicabilityRow{K::ShowNonFauxEdges, true, true, true},
                      DmApplicabilityRow{K::ShowBoundaryEdges, true, false, true},
                      DmApplicabilityRow{K::ShowNonManifoldEdges, true, false, true},
                      DmApplicabilityRow{K::ShowNonManifoldVertices, true, true, true},
                      DmApplicabilityRow{K::ShowCurvatureDirections, false, false, true},
                      DmApplicabilityRow{K::ShowBoxCorners, true, true, true},
                      DmApplicabilityRow{K::ShowBoxCornersAbs, true, true, true},
                      DmApplicabilityRow{K::ShowAxis, true, true, true},
                      DmApplicabilityRow{K::ShowQuotedBox, true, true, true},
                      DmApplicabilityRow{K::ShowVertexLabel, true, true, true},
                      DmApplicabilityRow{K::ShowEdgeLabel, true, true, true},
                      DmApplicabilityRow{K::ShowVertQualityHistogram, false, false, true},
                      DmApplicabilityRow{K::ShowFaceQualityHistogram, false, false, true},
                      DmApplicabilityRow{K::ShowFaceLabel, true, true, true},
                      DmApplicabilityRow{K::ShowCamera, true, true, true},
                      DmApplicabilityRow{K::ShowUVTexParam, false, false, true},
                      DmApplicabilityRow{K::ShowTextureSeams, false, false, true}),
    [](const ::testing::TestParamInfo<DmApplicabilityRow> &info) {
        // GoogleTest takes only letters, digits and underscores in a parameter name, and the names
        // must be unique within the suite. "Show Box Corners (Abs)" therefore becomes
        // ShowBoxCornersAbs, which still differs from the plain box corners. The name does not
        // depend on a mesh, so null is enough here.
        return DecorateMeshFilter(info.param.kind, nullptr).decorationName().remove(QRegExp("[^A-Za-z]")).toStdString();
    });

TEST(DecorateLabels, AreRefusedFromAThousandVerticesOrTwoThousandFaces)
{
    // Either limit refuses by itself. The first row is the largest accepted pair, the next two
    // cross one limit each with the other count far below its own, and the last crosses both.
    const struct { int vertices, faces; bool accepted; } rows[] = {
        {999, 1999, true}, {1000, 10, false}, {10, 2000, false}, {1000, 2000, false}};
    for (const auto &row : rows) {
        auto mesh = dmCountedMesh(row.vertices, row.faces);
        for (DmKind kind : {K::ShowVertexLabel, K::ShowFaceLabel}) {
            QString message;
            EXPECT_EQ(DecorateMeshFilter(kind, mesh.get()).isDecorationApplicable(message), row.accepted)
                << row.vertices << " vertices, " << row.faces << " faces";
            EXPECT_EQ(message.startsWith("Warning: the mesh contains many faces and vertices."), !row.accepted);
        }
        // Edge labels have no such limit and are accepted for each of these sizes.
        EXPECT_TRUE(dmApplicable(K::ShowEdgeLabel, mesh.get()));
    }
}

TEST(DecorateRefusal, StartIsRefusedWithALogLineAndTheAnalysisIsNotRun)
{
    const struct { DmKind kind; std::shared_ptr<Mesh> mesh; const char *reason; } rows[] = {
        {K::ShowVertexLabel, dmCountedMesh(1000, 10), "Warning: the mesh contains many faces"},
        {K::ShowVertQualityHistogram, meshtest::triangle(), "no vertex quality"},
        {K::ShowUVTexParam, meshtest::triangle(), "no texture coordinates"},
        {K::ShowBoundaryEdges, std::make_shared<Mesh>(), "no faces"},
    };
    for (const auto &row : rows) {
        // A new log for each row, so that the size check below counts the lines of this one start.
        LogStream log;
        DecorateMeshFilter filter(row.kind, row.mesh.get());
        filter.log = &log;
        EXPECT_FALSE(filter.startDecorate(nullptr, nullptr));
        // Fatal on purpose: the next checks read entry 0, which must exist.
        ASSERT_EQ(log.entries.size(), 1);
        EXPECT_EQ(log.entries[0].first, 1);
        // The line is built from the decoration name, the word "refused" and the reason, so the
        // prefix follows the name if that changes.
        EXPECT_TRUE(log.entries[0].second.startsWith(filter.decorationName() + " refused: "));
        EXPECT_TRUE(log.entries[0].second.contains(row.reason)) << qPrintable(log.entries[0].second);
        // Looks for the list that the boundary kind stores when it does start, as
        // LeavesTheKindsListsOnTheMesh shows. For the last row a null here means that the refusal
        // came before the analysis.
        EXPECT_EQ(MeshAnalyses::points(*row.mesh, "BoundaryVertVector"), nullptr);
    }
    // An empty mesh takes the kinds that apply to anything, but none of them draws.
    auto empty = std::make_shared<Mesh>();
    // Starting and drawing are answered separately: startDecorate succeeds on the empty mesh while
    // refusal() still gives a reason. The camera kind has no reason to refuse on the same mesh.
    DecorateMeshFilter dots(K::ShowVertexDots, empty.get());
    EXPECT_TRUE(dots.startDecorate(nullptr, nullptr));
    EXPECT_EQ(dots.refusal(), "the mesh is empty");
    EXPECT_TRUE(DecorateMeshFilter(K::ShowCamera, empty.get()).refusal().isEmpty());
}

TEST(DecorateStart, LeavesTheKindsListsOnTheMesh)
{
    auto fin = meshtest::fin();
    auto bowTie = meshtest::bowTie();
    // The filter is a temporary that is gone at the end of this statement, so the list read next
    // has to be kept by the mesh and not by the filter.
    EXPECT_TRUE(DecorateMeshFilter(K::ShowNonManifoldEdges, fin.get()).startDecorate(nullptr, nullptr));
    // Fatal, since the next line dereferences the pointer and a missing list is reported as null.
    ASSERT_NE(MeshAnalyses::coloredPoints(*fin, "NonManifEdgeVector"), nullptr);
    EXPECT_EQ(MeshAnalyses::coloredPoints(*fin, "NonManifEdgeVector")->size(), 2u);
    EXPECT_TRUE(DecorateMeshFilter(K::ShowNonManifoldVertices, bowTie.get()).startDecorate(nullptr, nullptr));
    ASSERT_NE(MeshAnalyses::coloredPoints(*bowTie, "NonManifVertVertVector"), nullptr);
    EXPECT_EQ(MeshAnalyses::coloredPoints(*bowTie, "NonManifVertVertVector")->size(), 1u);
    auto triangle = meshtest::triangle();
    EXPECT_TRUE(DecorateMeshFilter(K::ShowBoundaryEdges, triangle.get()).startDecorate(nullptr, nullptr));
    // Edges are stored as pairs of points: three border edges of the triangle with two ends each
    // give 6 entries.
    EXPECT_EQ(MeshAnalyses::points(*triangle, "BoundaryVertVector")->size(), 6u);
}

TEST(DecorateNames, NameAndHelpOfKindsAndOfAnUnknownKind)
{
    EXPECT_EQ(DecorateMeshFilter(K::ShowBoxCornersAbs, nullptr).decorationName(), "Show Box Corners (Abs)");
    EXPECT_EQ(DecorateMeshFilter(K::ShowBoxCornersAbs, nullptr).decorationInfo(), "Show Box Corners (Abs)");
    EXPECT_EQ(DecorateMeshFilter(K::ShowNonManifoldEdges, nullptr).decorationName(), "Show Non Manif Edges");
    // A value cast from outside the named kinds must still be answered: the name falls back to a
    // fixed text and the help stays empty.
    const DecorateMeshFilter unknown(DmKind(20), nullptr);
    EXPECT_EQ(unknown.decorationName(), "error!");
    EXPECT_TRUE(unknown.decorationInfo().isEmpty());
}

TEST(DecorateCopies, ShareTheCameraAndMovesTakeItOver)
{
    auto mesh = meshtest::triangle();
    DecorateMeshFilter first(K::ShowCamera, mesh.get());
    LogStream log;
    first.log = &log;
    // The copy shares its camera with the source instead of duplicating it, which is why the shot
    // set through the copy is read back through first.
    DecorateMeshFilter copy(first);
    Shotf shot;
    shot.Intrinsics.FocalMm = 35.0f;
    copy.setValue(QString(), shot);
    EXPECT_EQ(first.camera().Intrinsics.FocalMm, 35.0f);
    EXPECT_EQ(copy.log, &log);
    DecorateMeshFilter moved(std::move(copy));
    EXPECT_EQ(moved.camera().Intrinsics.FocalMm, 35.0f);
    EXPECT_EQ(moved.log, &log);
    // Reads the moved-from filter on purpose. The move clears its log pointer, so the target alone
    // keeps writing to that log.
    EXPECT_EQ(copy.log, nullptr);
}

// One ruler from aVal to bVal and the ticks expected on it. The labelled ticks are a subset of the
// major ones, and name becomes the test's suffix.
struct DmRulerRow
{
    const char *name;
    float aVal, bVal, spacing;
    std::vector<float> major, labelled;
    // The first multiple of spacing / 10 from aVal on: -0.37 with a step of 0.05 gives -0.35, and
    // 2.3 with a step of 0.2 gives 2.4. The test does not read it in rows without a usable
    // spacing.
    float firstMinor;
    int decimals;
    // True when 0 lies strictly between the two ends. It does not depend on the spacing: the row
    // from -1 to 1 without ticks still marks zero, and a ruler that starts at 0 does not.
    bool zero;
};

class DecorateRuler : public ::testing::TestWithParam<DmRulerRow>
{
};

TEST_P(DecorateRuler, TicksLabelsAndZeroPoint)
{
    const DmRulerRow &row = GetParam();
    const DecorateMeshFilter::RulerTicks t = DecorateMeshFilter::rulerTicks(row.aVal, row.bVal, row.spacing);
    // Fatal on a wrong count, because the loop indexes both lists with the expected size.
    ASSERT_EQ(t.major.size(), row.major.size());
    for (size_t i = 0; i < row.major.size(); ++i)
        EXPECT_NEAR(t.major[i], row.major[i], 1e-5f) << i;
    ASSERT_EQ(t.labelled.size(), row.labelled.size());
    for (size_t i = 0; i < row.labelled.size(); ++i)
        EXPECT_NEAR(t.labelled[i], row.labelled[i], 1e-5f) << i;
    EXPECT_EQ(t.decimals, row.decimals);
    EXPECT_EQ(t.zeroMarked, row.zero);
    // The same condition decides whether there can be ticks at all. A zero or infinite spacing
    // must give empty lists rather than an endless loop or a division gone wrong.
    if (std::isfinite(row.spacing) && row.spacing > 0) {
        ASSERT_FALSE(t.minor.empty());
        EXPECT_NEAR(t.minor.front(), row.firstMinor, 1e-5f);
        // Ten minor steps make one major step, and the last minor tick stays strictly below bVal.
        EXPECT_NEAR(t.minor[1] - t.minor[0], row.spacing / 10, 1e-5f);
        EXPECT_LT(t.minor.back(), row.bVal);
    } else {
        EXPECT_TRUE(t.minor.empty());
    }
}

// The two ends are treated differently. With spacing 0.5, the tick at 1.0 keeps its label when the
// ruler ends at 1.2 but loses it at 1.1, though the tick itself stays. Near the start the whole
// major tick goes: from 1.9 with spacing 2 the first one is 4, while the minor ticks still begin
// at 2.0. Decimals follow the spacing: 2 gives 0, 0.5 gives 1 and 0.01 gives 2.
INSTANTIATE_TEST_SUITE_P(
    Table, DecorateRuler,
    ::testing::Values(DmRulerRow{"AcrossZero", -0.37f, 1.2f, 0.5f, {0, 0.5f, 1.0f}, {0, 0.5f, 1.0f}, -0.35f, 1, true},
                      DmRulerRow{"LastTickTooNearTheEnd", -0.37f, 1.1f, 0.5f, {0, 0.5f, 1.0f}, {0, 0.5f}, -0.35f, 1, true},
                      DmRulerRow{"FromZeroStartsAtOneStep", 0, 1, 0.1f,
                                 {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f},
                                 {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f}, 0, 1, false},
                      DmRulerRow{"PositiveStart", 2.3f, 7.9f, 2, {4, 6}, {4, 6}, 2.4f, 0, false},
                      DmRulerRow{"FirstTickTooNearTheStart", 1.9f, 9.1f, 2, {4, 6, 8}, {4, 6, 8}, 2.0f, 0, false},
                      DmRulerRow{"HundredthsGiveTwoDecimals", 0, 0.035f, 0.01f, {0.01f, 0.02f, 0.03f},
                                 {0.01f, 0.02f, 0.03f}, 0, 2, false},
                      DmRulerRow{"NoSpacingNoTicks", -1, 1, 0, {}, {}, 0, 0, true},
                      DmRulerRow{"InfiniteSpacingNoTicks", 0, 1, INFINITY, {}, {}, 0, 0, false}),
    [](const ::testing::TestParamInfo<DmRulerRow> &info) { return std::string(info.param.name); });

TEST(DecorateRulerText, SpacingBelowTheValuesPrecisionStopsAtTheCap)
{
    // At 1e8 a float steps by 8: adding 0.05 never moves the tick on.
    const DecorateMeshFilter::RulerTicks t = DecorateMeshFilter::rulerTicks(1e8f - 1.0f, 1e8f + 64.0f, 0.05f);
    // The start, 1e8 - 1, rounds to 1e8 as a float, and the end lies eight float steps above it.
    // The running value therefore never reaches the end, and the limit of 10000 entries per list
    // is what stops each loop.
    EXPECT_EQ(t.major.size(), 10000u);
    EXPECT_EQ(t.minor.size(), 10000u);
}

TEST(DecorateRulerText, TickAndEndLabels)
{
    // Tick labels use exactly the decimals passed in and end with a space. End labels have no
    // trailing space and, in these cases, show three decimals where the ticks show one, so that an
    // end such as -0.37 is not rounded to -0.4.
    EXPECT_EQ(DecorateMeshFilter::tickLabel(0.5f, 1), "  0.5 ");
    EXPECT_EQ(DecorateMeshFilter::tickLabel(4.0f, 0), "   4 ");
    EXPECT_EQ(DecorateMeshFilter::endLabel(-0.37f, 1), " -0.370");
    EXPECT_EQ(DecorateMeshFilter::endLabel(1.2f, 1), "  1.200");
}

TEST(DecorateCamera, TextLinesBySourceAndType)
{
    Shotf invalid;
    // Only one pixel size is set and the rest keeps its defaults, which is not enough for a valid
    // camera. The answer is then a single line whose wording depends on the source number: 1 mesh,
    // 2 raster, 0 trackball.
    invalid.Intrinsics.PixelSizeMm[0] = 0.01f;
    EXPECT_EQ(DecorateMeshFilter::cameraInfoLines(invalid, 1), QStringList{"Current Mesh Has an invalid Camera"});
    EXPECT_EQ(DecorateMeshFilter::cameraInfoLines(invalid, 2), QStringList{"Current Raster Has an invalid Camera"});
    EXPECT_EQ(DecorateMeshFilter::cameraInfoLines(invalid, 0), QStringList{"Current TrackBall Has an invalid Camera"});

    Shotf shot;
    shot.Intrinsics.FocalMm = 1.0f;
    shot.Intrinsics.PixelSizeMm[0] = shot.Intrinsics.PixelSizeMm[1] = 0.5f;
    shot.Intrinsics.ViewportPx[0] = 6;
    shot.Intrinsics.ViewportPx[1] = 4;
    // Only the translation is set, so the view point reads 1 2 3 and the axes come out as the unit
    // axes of a camera that is not rotated.
    shot.Extrinsics.tra = Point3<float>(1, 2, 3);
    const QStringList lines = DecorateMeshFilter::cameraInfoLines(shot, 2);
    // Field of view 2 atan(4 * 0.5 / 2) = 90 degrees.
    EXPECT_EQ(lines, QStringList({"Camera Type: Perspective", "ViewPoint 1 2 3", "axis 0 - 1 0 0", "axis 1 - 0 1 0",
                                  "axis 2 - 0 0 1", "Fov 90 ( 6 x 4) ", "Focal Lenght 1 (pxsize 0.5 x 0.5) "}));
    // For this camera type the line with the type is left out, and the view point moves to the
    // front of the list.
    shot.Intrinsics.cameraType = 2;
    EXPECT_EQ(DecorateMeshFilter::cameraInfoLines(shot, 2).front(), "ViewPoint 1 2 3");
}

} // namespace
