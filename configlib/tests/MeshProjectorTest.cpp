/*
 * Checks the projection of a point onto a triangle mesh against a slow search that tries every
 * face. A Shape, plain points and corner indices, is turned into either mesh kind with its
 * numbering kept, so face and vertex numbers from MeshProjector compare directly with those found
 * on the Shape. The projector aims at a face whose inside holds the foot of the perpendicular and
 * otherwise falls back to the nearest vertex. The tests cover both outcomes, a supplied search,
 * walking from a hint, and targets that cannot be used.
 */
#include "dental/MeshProjector.h"
#include "dental/AnnSearch.h"
#include "dental/SmartAnn.h"
#include "mesh/CTriMesh.h"
#include "mesh/Mesh.h"
#include "zytest/MessageCapture.h"
#include <cmath>
#include <random>
#include <gtest/gtest.h>

using core::MeshProjector;
using P = core::Point3<float>;

namespace {

// Face f owns corners[3 * f] to corners[3 * f + 2], each an index into points.
struct Shape
{
    std::vector<P> points;
    std::vector<int> corners;
};

// An n x n grid of squares over [x0, x0 + n*step]^2, each split by its diagonal from its
// lower-left to its upper-right corner; z from the height function.
template <class Height>
Shape grid(int n, float x0, float step, Height height)
{
    Shape s;
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i) {
            const float x = x0 + i * step, y = x0 + j * step;
            s.points.emplace_back(x, y, height(x, y));
        }
    // Rows hold n + 1 points, so in the 4 x 4 grid the point (1, 0) is number 1 and (1, 1) is
    // number 6, the two ends of the edge tested later.
    auto at = [n](int i, int j) { return j * (n + 1) + i; };
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i)
            for (int c : {at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j), at(i + 1, j + 1), at(i, j + 1)})
                s.corners.push_back(c);
    return s;
}

Shape flat()
{
    return grid(4, 0, 1, [](float, float) { return 0.0f; });
}

// A crown-like cap: a bump with cusps.
Shape crown()
{
    return grid(28, -1, 2.0f / 28, [](float x, float y) {
        return 0.6f * std::exp(-2 * (x * x + y * y)) + 0.08f * std::cos(5 * x) * std::cos(4 * y);
    });
}

std::shared_ptr<core::Mesh> editable(const Shape &s)
{
    auto m = std::make_shared<core::Mesh>();
    m->addVertex(s.points);
    m->addFace(s.corners);
    m->dirtyMesh(0x37);
    return m;
}

// OpenMesh numbers vertices and faces in the order they are added, which keeps handle numbers
// equal to the Shape's indices; the comparisons with bruteForce need that.
std::shared_ptr<core::CTriMesh> openMesh(const Shape &s)
{
    auto m = std::make_shared<core::CTriMesh>();
    std::vector<OpenMesh::VertexHandle> v;
    for (const P &p : s.points)
        v.push_back(m->add_vertex(TriMeshF::Point(p[0], p[1], p[2])));
    for (size_t i = 0; i + 2 < s.corners.size(); i += 3)
        m->add_face(v[size_t(s.corners[i])], v[size_t(s.corners[i + 1])], v[size_t(s.corners[i + 2])]);
    return m;
}

std::vector<P> triangleOf(const Shape &s, size_t face)
{
    return {s.points[size_t(s.corners[3 * face])], s.points[size_t(s.corners[3 * face + 1])],
            s.points[size_t(s.corners[3 * face + 2])]};
}

struct Projection
{
    int face = -1;
    P foot;
    float distance = 1e11f;
};

// Every face tried; the nearest one under the point, the lower index on a tie.
Projection bruteForce(const Shape &s, const P &q)
{
    Projection best;
    for (size_t f = 0; f < s.corners.size() / 3; ++f) {
        P foot;
        float d = 0;
        if (MeshProjector::projectToFace(q, triangleOf(s, f), foot, d) && d < best.distance) {
            best.face = int(f);
            best.foot = foot;
            best.distance = d;
        }
    }
    return best;
}

// Squared distances are enough for ranking. The strict comparison keeps the lower index on a tie,
// and the Shape must have at least one point.
int nearestVertex(const Shape &s, const P &q)
{
    int best = 0;
    for (size_t i = 1; i < s.points.size(); ++i)
        if ((s.points[i] - q).squaredNorm() < (s.points[size_t(best)] - q).squaredNorm())
            best = int(i);
    return best;
}

void expectNear(const P &a, const P &b)
{
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(a[c], b[c], 1e-5f) << c;
}

// Points just above random places on random faces, and points far off the cap.
std::vector<P> queries(const Shape &s, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(0.1f, 0.8f), side(3, 6), below(-2, -1);
    std::uniform_int_distribution<size_t> pick(0, s.corners.size() / 3 - 1);
    std::vector<P> out;
    for (int i = 0; i < 150; ++i) {
        const std::vector<P> t = triangleOf(s, pick(rng));
        // Weights inside the triangle: b takes its share of what a leaves, so a = 0.5 and a second
        // draw of 0.5 give b = 0.25 and leave 0.25 for the first corner. With draws between 0.1
        // and 0.8 no weight falls to 0, which keeps the foot off the edges.
        float a = u(rng), b = u(rng) * (1 - a);
        const P onFace = t[0] * (1 - a - b) + t[1] * a + t[2] * b;
        P n = (t[1] - t[0]) ^ (t[2] - t[0]);
        // Scaled to a length of 0.01, so the picked face lies well within the 0.05 that the tests
        // use as their limit.
        n = n * (0.01f / n.norm());
        out.push_back(onFace + n);
    }
    // These come after the 150 near points, and callers rely on that order. The remainders spread
    // the signs: i = 0 to 3 give (-, -), (+, +), (-, +) and (+, -).
    for (int i = 0; i < 30; ++i)
        out.emplace_back(side(rng) * (i % 2 ? 1 : -1), side(rng) * (i % 3 ? 1 : -1), below(rng));
    return out;
}

// The parameter picks the mesh kind, true for CTriMesh and false for Mesh, so each TEST_P runs on
// both behind the common Drawable pointer.
class ProjectorKinds : public ::testing::TestWithParam<bool>
{
protected:
    std::shared_ptr<core::Drawable> make(const Shape &s)
    {
        if (GetParam())
            return openMesh(s);
        return editable(s);
    }
};

TEST_P(ProjectorKinds, CrownAgainstBruteForce)
{
    const Shape s = crown();
    auto mesh = make(s);
    MeshProjector projector(mesh.get());
    int fallbacks = 0, faces = 0;
    for (const P &q : queries(s, 7u)) {
        SCOPED_TRACE(std::to_string(q[0]) + " " + std::to_string(q[1]) + " " + std::to_string(q[2]));
        const Projection expected = bruteForce(s, q);
        P out;
        const int face = projector.project(q, out);
        // These tell the two outcomes apart, which the return value cannot: after a face hit the
        // vertex is -1, after the fallback the face is -1 even though project still returns a face
        // of that vertex.
        int lastVertex = 0, lastFace = 0;
        projector.lastIndices(lastVertex, lastFace);
        if (expected.face >= 0 && expected.distance < 0.05f) {
            ++faces;
            EXPECT_EQ(face, expected.face);
            EXPECT_EQ(lastFace, expected.face);
            EXPECT_EQ(lastVertex, -1);
            expectNear(out, expected.foot);
            EXPECT_NEAR((out - q).norm(), expected.distance, 1e-5f);
        } else if (expected.face < 0) {
            ++fallbacks;
            const int v = nearestVertex(s, q);
            EXPECT_EQ(lastFace, -1);
            EXPECT_EQ(lastVertex, v);
            expectNear(out, s.points[size_t(v)]);
            EXPECT_GE(face, 0); // the vertex's first face
        }
    }
    // Each of the 150 lifted points has a foot on its own face at 0.01, so all of them must take
    // the face branch.
    EXPECT_EQ(faces, 150);
    EXPECT_GT(fallbacks, 0);
}

TEST_P(ProjectorKinds, FlatGridFaceAndEdgeFallback)
{
    const Shape s = flat();
    auto mesh = make(s);
    MeshProjector projector(mesh.get());
    P out;
    // In the first square y = 0.25 is less than x = 0.75, so the point is over the triangle below
    // the diagonal.
    const int face = projector.project(P(0.75f, 0.25f, 2), out);
    ASSERT_GE(face, 0);
    const std::vector<P> t = triangleOf(s, size_t(face));
    EXPECT_EQ(t, std::vector<P>({P(0, 0, 0), P(1, 0, 0), P(1, 1, 0)}));
    expectNear(out, P(0.75f, 0.25f, 0));

    // Above an edge shared by two triangles: no foot is inside, the nearest vertex is taken.
    const int onEdge = projector.project(P(1, 0.5f, 2), out);
    int lastVertex = 0, lastFace = 0;
    projector.lastIndices(lastVertex, lastFace);
    EXPECT_EQ(lastFace, -1);
    ASSERT_TRUE(lastVertex == 1 || lastVertex == 6) << lastVertex;
    expectNear(out, s.points[size_t(lastVertex)]);
    EXPECT_GE(onEdge, 0);
    bool incident = false;
    for (int c = 0; c < 3; ++c)
        incident = incident || s.corners[size_t(3 * onEdge + c)] == lastVertex;
    EXPECT_TRUE(incident);
}

TEST_P(ProjectorKinds, SuppliedAnnSearchIsUsed)
{
    const Shape s = crown();
    auto mesh = make(s);
    auto search = std::make_shared<core::AnnSearch>();
    search->build(mesh.get());
    MeshProjector projector(mesh.get());
    projector.setTarget(mesh.get(), search);
    for (const P &q : queries(s, 11u)) {
        const Projection expected = bruteForce(s, q);
        if (expected.face < 0 || expected.distance >= 0.05f)
            continue;
        P out;
        EXPECT_EQ(projector.project(q, out), expected.face);
    }
}

INSTANTIATE_TEST_SUITE_P(Meshes, ProjectorKinds, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return std::string(info.param ? "CTriMesh" : "Mesh");
                         });

TEST(MeshProjectorTest, PositionsAndTheWalkFromAHint)
{
    const Shape s = crown();
    auto mesh = editable(s);
    MeshProjector projector(mesh.get());
    const std::vector<P> points = queries(s, 3u);
    int walked = 0;
    // Takes the near points as 75 pairs and stops before the far ones, which start at index 150.
    for (size_t i = 0; i + 1 < 150; i += 2) {
        SCOPED_TRACE(i);
        core::face::Pos2 pos;
        bool onVertex = false;
        P out;
        const int first = projector.project(points[i], out, pos, onVertex);
        ASSERT_GE(first, 0);
        EXPECT_FALSE(pos.IsNull());
        // A hint from the last place finds the face under a point nearby.
        const P next = points[i] * 0.98f + points[i + 1] * 0.02f;
        const Projection expected = bruteForce(s, next);
        if (expected.face < 0 || expected.distance >= 0.05f)
            continue;
        // The hint is both input and output: it goes in at the old place and must come back on the
        // face that was found.
        core::face::Pos2 hint = pos;
        const int found = projector.projectNear(next, out, hint, onVertex);
        if (found == expected.face) {
            ++walked;
            expectNear(out, expected.foot);
            EXPECT_FALSE(hint.IsNull());
            EXPECT_TRUE(hint.F() == &mesh->getFaceList()[size_t(found)]);
        } else {
            // The walk takes the first face under the point it meets, not the nearest one.
            ASSERT_GE(found, 0);
            P foot;
            float d = 0;
            EXPECT_TRUE(MeshProjector::projectToFace(next, triangleOf(s, size_t(found)), foot, d));
            expectNear(out, foot);
        }
    }
    // Of the 75 pairs more than 30 must end on the nearest face, which keeps the test from passing
    // through the else branch alone.
    EXPECT_GT(walked, 30);
}

TEST(MeshProjectorTest, InvalidTargetsAndNonTriangles)
{
    zytest::MessageCapture capture;
    P out(7, 7, 7);
    MeshProjector none(nullptr);
    EXPECT_EQ(none.project(P(0, 0, 0), out), -1);
    core::Mesh empty;
    MeshProjector onEmpty(&empty);
    EXPECT_EQ(onEmpty.project(P(0, 0, 0), out), -1);
    core::CTriMesh emptyTri;
    MeshProjector onEmptyTri(&emptyTri);
    EXPECT_EQ(onEmptyTri.project(P(0, 0, 0), out), -1);
    core::face::Pos2 hint;
    bool onVertex = false;
    EXPECT_EQ(onEmpty.projectNear(P(0, 0, 0), out, hint, onVertex), -1);
    // One from each of the three project calls; projectNear also returns -1 but adds no such
    // message. The output keeps its 7s throughout.
    EXPECT_EQ(capture.count("Warning: Invalid Mesh set. MeshProjector::project() failed."), 3);
    expectNear(out, P(7, 7, 7));

    float distance = 5;
    EXPECT_FALSE(MeshProjector::projectToFace(P(0, 0, 0), {P(0, 0, 0), P(1, 0, 0)}, out, distance));
    EXPECT_EQ(distance, 5.0f);
    EXPECT_FALSE(MeshProjector::isPointInFace(P(0, 0, 0), {}));
    EXPECT_EQ(capture.count("Warning: Cannot project point to non-triangle faces. "
                            "MeshProjector::projectToFace() failed."), 1);
    EXPECT_EQ(capture.count("Waring: Cannot compute for non-triangle faces. "
                            "MeshProjector::isPointInFace() failed."), 1);

    // On an edge's line or a corner the point is outside.
    const std::vector<P> t = {P(0, 0, 0), P(1, 0, 0), P(0, 1, 0)};
    EXPECT_TRUE(MeshProjector::isPointInFace(P(0.2f, 0.2f, 0), t));
    EXPECT_FALSE(MeshProjector::isPointInFace(P(0.5f, 0, 0), t));
    EXPECT_FALSE(MeshProjector::isPointInFace(P(0, 0, 0), t));
    EXPECT_FALSE(MeshProjector::isPointInFace(P(0.8f, 0.8f, 0), t));

    // A nearest vertex without faces: -1, with the vertex's position.
    core::Mesh loose;
    loose.addVertex(std::vector<P>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 5, 5}});
    loose.addFace(std::vector<int>{0, 1, 2});
    loose.dirtyMesh(0x37);
    MeshProjector onLoose(&loose);
    // The loose vertex (5, 5, 5) is 1 away and no face holds the foot, so the fallback takes it.
    // Here -1 comes with a written output, unlike the invalid targets above, so -1 alone does not
    // mean that the output was left as it was.
    EXPECT_EQ(onLoose.project(P(5, 5, 6), out), -1);
    expectNear(out, P(5, 5, 5));
}

} // namespace
