/*
 * Feeds core::TriangleFunctor with vertex arrays, index lists, begin/vertex/end calls and a mesh,
 * and checks the triangles it hands out. A recording operator supplies the functor's callback and
 * stores the corners of each call as array offsets, as copied points and as a temporary flag,
 * which the tests then compare with expected lists. Tests that read offsets must set the
 * recorder's base to the start of the vertex data before drawing. Refusals are observed through a
 * notify handler installed around the call and put back straight afterwards, because handler and
 * level are global.
 */
#include "MeshFixtures.h"
#include "meshproc/TriangleFunctor.h"
#include <gtest/gtest.h>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using core::Point3f;
using TriCorners = std::array<int, 3>;

// Records each triangle as indices into a known vertex list, and the temporary flags.
struct TriangleRecorderOp
{
    const Point3f *base = nullptr;
    std::vector<TriCorners> triangles;
    // Holds the corner values themselves, because temporary corners have no place in a known array
    // and may be gone once the call returns.
    std::vector<std::array<Point3f, 3>> points;
    std::vector<bool> temporary;
    void operator()(const Point3f *a, const Point3f *b, const Point3f *c, bool tmp)
    {
        triangles.push_back({int(a - base), int(b - base), int(c - base)});
        points.push_back({*a, *b, *c});
        temporary.push_back(tmp);
    }
};
using RecordingTriangleFunctor = core::TriangleFunctor<TriangleRecorderOp>;

// One primitive call and the corner triples it must yield, in order. An empty list means the mode,
// or too small a count, gives no triangles.
struct ModeTableCase
{
    int mode, first, count;
    std::vector<TriCorners> expected;
};

class TriangleFunctorModeTable : public ::testing::TestWithParam<ModeTableCase>
{
};

// Vertex i is (i, i*i, 1), so the points are all different and a wrong corner cannot pass for the
// right one.
std::vector<Point3f> triFunctorVertices(int n)
{
    std::vector<Point3f> v;
    for (int i = 0; i < n; ++i)
        v.emplace_back(float(i), float(i * i), 1.0f);
    return v;
}

TEST_P(TriangleFunctorModeTable, DrawArraysAndElementsGiveTheDecomposition)
{
    const ModeTableCase &c = GetParam();
    // Twelve vertices cover the largest first + count in the table, which is 8, so no case here
    // meets the range check.
    const std::vector<Point3f> vertices = triFunctorVertices(12);

    RecordingTriangleFunctor arrays;
    arrays.base = vertices.data();
    arrays.setVertexArray(unsigned(vertices.size()), &vertices);
    arrays.drawArrays(c.mode, c.first, c.count);
    EXPECT_EQ(arrays.triangles, c.expected);
    // Corners taken from a caller's array must not be marked temporary.
    for (bool t : arrays.temporary)
        EXPECT_FALSE(t);

    // The same primitive through an index list that starts at `first`.
    std::vector<int> indices;
    // With first 2 and count 5 the list is 2, 3, 4, 5, 6, so the indexed draw must give the same
    // triples as drawArrays.
    for (int i = 0; i < c.count; ++i)
        indices.push_back(c.first + i);
    std::vector<unsigned short> shortIndices(indices.begin(), indices.end());
    RecordingTriangleFunctor elements;
    elements.base = vertices.data();
    elements.setVertexArray(unsigned(vertices.size()), &vertices);
    elements.drawElements(c.mode, c.count, &indices);
    EXPECT_EQ(elements.triangles, c.expected);
    RecordingTriangleFunctor shorts;
    shorts.base = vertices.data();
    shorts.setVertexArray(unsigned(vertices.size()), &vertices);
    shorts.drawElements(c.mode, c.count, shortIndices.data());
    EXPECT_EQ(shorts.triangles, c.expected);
}

// Leftover vertices are dropped: mode 4 with 7 vertices gives two triangles, mode 7 with 6 gives
// one quad's two. In modes 5 and 8 every second triangle is swapped, as in {1, 3, 2}, which keeps
// the winding the same along the strip.
INSTANTIATE_TEST_SUITE_P(
    Modes, TriangleFunctorModeTable,
    ::testing::Values(ModeTableCase{4, 0, 7, {{0, 1, 2}, {3, 4, 5}}},
                      ModeTableCase{5, 0, 5, {{0, 1, 2}, {1, 3, 2}, {2, 3, 4}}},
                      ModeTableCase{6, 2, 5, {{2, 3, 4}, {2, 4, 5}, {2, 5, 6}}},
                      ModeTableCase{7, 0, 6, {{0, 1, 2}, {0, 2, 3}}},
                      ModeTableCase{7, 0, 8, {{0, 1, 2}, {0, 2, 3}, {4, 5, 6}, {4, 6, 7}}},
                      ModeTableCase{8, 0, 6, {{0, 1, 2}, {1, 3, 2}, {2, 3, 4}, {3, 5, 4}}},
                      ModeTableCase{9, 0, 5, {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}}},
                      ModeTableCase{9, 0, 2, {}}, ModeTableCase{0, 0, 6, {}}, ModeTableCase{1, 0, 6, {}},
                      ModeTableCase{2, 0, 6, {}}, ModeTableCase{3, 0, 6, {}}, ModeTableCase{10, 0, 6, {}}));

TEST(TriangleFunctorTest, BeginVertexEndOffersTemporaryDividedCorners)
{
    RecordingTriangleFunctor f;
    f.begin(4);
    // The fourth value divides the other three, so (2, 4, 6, 2) must arrive as (1, 2, 3).
    f.vertex(2.0f, 4.0f, 6.0f, 2.0f);
    f.vertex(8.0f, 0.0f, 2.0f, 2.0f);
    f.vertex(0.0f, 2.0f, 4.0f, 2.0f);
    f.end();
    ASSERT_EQ(f.points.size(), 1u);
    EXPECT_EQ(f.points[0][0], Point3f(1, 2, 3));
    EXPECT_EQ(f.points[0][1], Point3f(4, 0, 1));
    EXPECT_EQ(f.points[0][2], Point3f(0, 1, 2));
    EXPECT_TRUE(f.temporary[0]);

    // An empty begin/end pair draws nothing.
    f.begin(4);
    // If begin kept the three earlier vertices, this end would offer a second triangle and the
    // count would become 2.
    f.end();
    EXPECT_EQ(f.points.size(), 1u);
}

class TriFunctorWarnings : public core::NotifyHandler
{
public:
    void notify(core::NotifySeverity severity, const char *message) override
    {
        // Other severities are dropped, so the tests can count warnings exactly.
        if (severity == core::WARN)
            lines.emplace_back(message);
    }
    std::vector<std::string> lines;
};

TEST(TriangleFunctorTest, RefusedVertexArrayKeepsThePreviousOne)
{
    const std::vector<Point3f> vertices = triFunctorVertices(3);
    RecordingTriangleFunctor f;
    const std::array<float, 2> flat[3] = {{0, 0}, {1, 0}, {0, 1}};
    auto warnings = std::make_shared<TriFunctorWarnings>();
    // Handler and level are restored before the assertions, so a failing ASSERT cannot leave this
    // handler installed for later tests.
    auto previousHandler = core::getNotifyHandler();
    const core::NotifySeverity previousLevel = core::getNotifyLevel();
    core::setNotifyHandler(warnings);
    core::setNotifyLevel(core::WARN);
    f.setVertexArray(3, flat);
    core::setNotifyHandler(previousHandler);
    core::setNotifyLevel(previousLevel);
    ASSERT_EQ(warnings->lines.size(), 1u);
    EXPECT_NE(warnings->lines[0].find("Triangle Functor does not support Vec2* vertex arrays"), std::string::npos);
    // No array has been accepted yet, so the draw must yield nothing.
    f.drawArrays(4, 0, 3);
    EXPECT_TRUE(f.triangles.empty());

    f.base = vertices.data();
    f.setVertexArray(3, &vertices);
    // This second refusal must leave the accepted array in place, and the next draw proves it by
    // still giving {0, 1, 2}.
    f.setVertexArray(3, flat);
    f.drawArrays(4, 0, 3);
    EXPECT_EQ(f.triangles, (std::vector<TriCorners>{{0, 1, 2}}));
}

TEST(TriangleFunctorTest, MeshFacesFlaggedDeletedAreNotOffered)
{
    auto mesh = meshtest::cube();
    auto &faces = mesh->getFaceList();
    mesh->deleteFace(&faces[3]);
    mesh->deleteFace(&faces[7]);
    ASSERT_EQ(faces.size(), 12u);  // still in the container until compacted

    RecordingTriangleFunctor f;
    f.base = &mesh->getVertexList()[0].P();
    mesh->accept(f);
    ASSERT_EQ(f.points.size(), 10u);
    // k counts offered triangles while i counts stored faces. They drift apart at each deleted
    // face: face 4 is triangle 3, and face 8 is triangle 6.
    std::size_t k = 0;
    for (std::size_t i = 0; i < faces.size(); ++i) {
        if (i == 3 || i == 7)
            continue;
        EXPECT_EQ(f.points[k][0], faces[i].P(0));
        EXPECT_EQ(f.points[k][2], faces[i].P(2));
        EXPECT_FALSE(f.temporary[k]);
        ++k;
    }
}

// Every index form and the plain range: a vertex past the array refuses the whole primitive with
// one warning, and nothing outside the array is read.
TEST(TriangleFunctorTest, VerticesOutsideTheArrayAreRefused)
{
    const std::vector<Point3f> vertices = triFunctorVertices(4);
    // Valid indices are 0 to 3. The first three here are good and the 4 at the end is the first
    // value out of range, so a check made triangle by triangle would already have drawn one.
    const std::vector<int> ints = {0, 1, 2, 2, 1, 4};
    const std::vector<int> negative = {0, 1, 2, 0, -1, 2};
    const unsigned int uints[] = {0, 1, 2, 3, 1, 7};
    const unsigned short shorts[] = {0, 1, 2, 1, 300, 2};
    const unsigned char chars[] = {0, 1, 2, 4, 1, 2};
    // The last case has no indices: first 2 with count 3 reaches vertex 4, one past the end.
    const struct { const char *name; std::function<void(RecordingTriangleFunctor &)> draw; } cases[] = {
        {"int past the end", [&](RecordingTriangleFunctor &f) { f.drawElements(4, 6, &ints); }},
        {"negative int", [&](RecordingTriangleFunctor &f) { f.drawElements(4, 6, &negative); }},
        {"unsigned int", [&](RecordingTriangleFunctor &f) { f.drawElements(5, 6, uints); }},
        {"unsigned short", [&](RecordingTriangleFunctor &f) { f.drawElements(6, 6, shorts); }},
        {"unsigned char", [&](RecordingTriangleFunctor &f) { f.drawElements(7, 6, chars); }},
        {"array range", [&](RecordingTriangleFunctor &f) { f.drawArrays(4, 2, 3); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new functor and a new handler for each case keep triangles and warnings from adding up
        // across cases.
        RecordingTriangleFunctor f;
        f.base = vertices.data();
        f.setVertexArray(4, &vertices);
        auto warnings = std::make_shared<TriFunctorWarnings>();
        auto previousHandler = core::getNotifyHandler();
        const core::NotifySeverity previousLevel = core::getNotifyLevel();
        core::setNotifyHandler(warnings);
        core::setNotifyLevel(core::WARN);
        c.draw(f);
        core::setNotifyHandler(previousHandler);
        core::setNotifyLevel(previousLevel);
        EXPECT_TRUE(f.triangles.empty());
        ASSERT_EQ(warnings->lines.size(), 1u);
        EXPECT_NE(warnings->lines[0].find("outside the vertex array"), std::string::npos);
    }
}

} // namespace
