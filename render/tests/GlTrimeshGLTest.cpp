// The drawing routines of core::GlTrimesh in a GL context: what each draw mode and each data path
// (immediate, client arrays, buffer objects, display list) covers of a known triangle.
#include "GLScene.h"
#include "mesh/Mesh.h"
#include "renderers/GlTrimesh.h"
#include <GL/glext.h>

namespace {

using core::GlTrimesh;
using core::Mesh;

// One triangle on the left half of the view: (-0.9, -0.9), (-0.1, -0.9), (-0.1, 0.9); white
// vertex colours, normals towards the eye.
std::shared_ptr<Mesh> leftTriangle()
{
    auto m = std::make_shared<Mesh>();
    m->addVertex(std::vector<core::Point3f>{{-0.9f, -0.9f, 0}, {-0.1f, -0.9f, 0}, {-0.1f, 0.9f, 0}});
    m->addFace(std::vector<int>{0, 1, 2});
    for (core::TVertex &v : m->vert) {
        v.N() = core::Point3f(0, 0, 1);
        v.C() = core::Color4b(255, 255, 255, 255);
    }
    m->face[0].N() = core::Point3f(0, 0, 1);
    return m;
}

struct GlTrimeshCase
{
    const char *label;
    core::DrawMode mode;
    core::ColorMode colour;
    int hints;
    bool interior; // the inside of the triangle is lit
    bool edge;     // its bottom edge is lit
    bool corner;   // its right-angle corner is lit
};

void PrintTo(const GlTrimeshCase &c, std::ostream *os)
{
    *os << c.label;
}

class GlTrimeshModes : public gltest::OrthoScene, public ::testing::WithParamInterface<GlTrimeshCase>
{
};

TEST_P(GlTrimeshModes, CoversTheKnownSilhouette)
{
    const GlTrimeshCase &c = GetParam();
    auto m = leftTriangle();
    GlTrimesh drawer;
    drawer.mesh = m.get();
    drawer.hints = c.hints;
    drawer.pointAttenuation = 0;
    drawer.pointSize = 5;
    // Lighting is on for the wire of the hidden-line picture: one white light at the eye.
    glEnable(GL_LIGHT0);
    glColor3f(1, 1, 1);
    drawer.draw(c.mode, c.colour, core::TMNone);
    EXPECT_EQ(litNear(-0.35f, -0.5f), c.interior);
    EXPECT_EQ(litNear(-0.5f, -0.9f + 1.0f / float(gl->height())), c.edge);
    EXPECT_EQ(litNear(-0.1f - 1.0f / float(gl->width()), -0.9f + 1.0f / float(gl->height())), c.corner);
    EXPECT_FALSE(litNear(0.5f, 0.0f));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    drawer.releaseBuffers();
}

constexpr int kImmediate = GlTrimesh::HintDefault;
constexpr int kArrays = GlTrimesh::HintVertexArray;
constexpr int kBuffers = GlTrimesh::HintBufferObject;
constexpr int kList = GlTrimesh::HintDisplayList;

INSTANTIATE_TEST_SUITE_P(
    Table, GlTrimeshModes,
    ::testing::Values(GlTrimeshCase{"Smooth", core::DMSmooth, core::CMPerMesh, kImmediate, true, true, true},
                      GlTrimeshCase{"Flat", core::DMFlat, core::CMPerVert, kImmediate, true, true, true},
                      GlTrimeshCase{"Wire", core::DMWire, core::CMPerMesh, kImmediate, false, true, true},
                      GlTrimeshCase{"Hidden", core::DMHidden, core::CMPerMesh, kImmediate, false, true, true},
                      GlTrimeshCase{"FlatWire", core::DMFlatWire, core::CMPerMesh, kImmediate, true, true, true},
                      GlTrimeshCase{"Points", core::DMPoints, core::CMPerVert, kImmediate, false, false, true},
                      GlTrimeshCase{"ArraysSmooth", core::DMSmooth, core::CMPerMesh, kArrays, true, true, true},
                      GlTrimeshCase{"ArraysPerVertexDrawNothing", core::DMSmooth, core::CMPerVert, kArrays, false,
                                    false, false},
                      GlTrimeshCase{"BuffersSmooth", core::DMSmooth, core::CMPerMesh, kBuffers, true, true, true},
                      GlTrimeshCase{"BuffersWire", core::DMWire, core::CMPerMesh, kBuffers, false, true, true},
                      GlTrimeshCase{"ListSmooth", core::DMSmooth, core::CMPerMesh, kList, true, true, true},
                      GlTrimeshCase{"ListPoints", core::DMPoints, core::CMPerVert, kList, false, false, true}),
    [](const ::testing::TestParamInfo<GlTrimeshCase> &info) { return info.param.label; });

class GlTrimeshGL : public gltest::OrthoScene
{
};

// Face edges marked faux are left out of the edge wire.
TEST_F(GlTrimeshGL, EdgeWireLeavesFauxEdgesOut)
{
    auto m = leftTriangle();
    m->face[0].Flags() |= core::ElementFlags::FauxEdge1;
    GlTrimesh drawer;
    drawer.mesh = m.get();
    drawer.addHint(GlTrimesh::HintWireEdges);
    glColor3f(1, 1, 1);
    drawer.drawWire(0, core::CMNone);
    EXPECT_TRUE(litNear(-0.5f, -0.9f));
    EXPECT_TRUE(litNear(-0.5f, 0.0f));
    EXPECT_FALSE(litNear(-0.1f, 0.0f));
}

// A mesh of edges only: its edges are drawn in the current colour, lighting off.
TEST_F(GlTrimeshGL, EdgesOfAMeshWithoutFacesDrawUnlit)
{
    auto m = std::make_shared<Mesh>();
    m->addVertex(std::vector<core::Point3f>{{-0.9f, 0.5f, 0}, {0.9f, 0.5f, 0}});
    core::TEdge edge;
    edge.V(0) = &m->vert[0];
    edge.V(1) = &m->vert[1];
    m->edge.push_back(edge);
    GlTrimesh drawer;
    drawer.mesh = m.get();
    glEnable(GL_LIGHTING);
    glColor3f(1, 1, 1);
    drawer.drawWire(1, core::CMNone);
    EXPECT_TRUE(litNear(0.0f, 0.5f));
    EXPECT_FALSE(litNear(0.0f, 0.0f));
}

// The list is compiled for one pair of modes and compiled again for another, under the same name.
TEST_F(GlTrimeshGL, ListFollowsTheModes)
{
    auto m = leftTriangle();
    GlTrimesh drawer;
    drawer.mesh = m.get();
    drawer.addHint(GlTrimesh::HintDisplayList);
    drawer.draw(core::DMSmooth, core::CMPerMesh, core::TMNone);
    const int list = drawer.displayList;
    ASSERT_GT(list, 0);
    EXPECT_TRUE(drawer.listValid);
    drawer.draw(core::DMSmooth, core::CMPerMesh, core::TMNone);
    EXPECT_EQ(drawer.displayList, list);
    drawer.draw(core::DMSmooth, core::CMPerVert, core::TMNone);
    EXPECT_EQ(drawer.displayList, list);
    EXPECT_EQ(drawer.cachedColorMode, core::CMPerVert);
    glDeleteLists(GLuint(list), 1);
}

// The distance that points attenuate with: the box centre under the model-view matrix.
TEST_F(GlTrimeshGL, EyeDistanceOfTheBoxCentre)
{
    auto m = leftTriangle();
    GlTrimesh drawer;
    drawer.mesh = m.get();
    glPushMatrix();
    glLoadIdentity();
    glTranslatef(0.5f, 0.0f, -10.0f);
    EXPECT_NEAR(drawer.eyeDistance(), 10.0f, 1e-4f);
    glPopMatrix();
}

TEST(GlTrimeshSplitNormal, NearestOfTheListOrTheFaceNormal)
{
    const core::Point3f up(0, 0, 1);
    EXPECT_EQ(GlTrimesh::pickSplitNormal(up, {}), up);
    const core::Point3f side(1, 0, 0), tilted(0, 0.6f, 0.8f);
    EXPECT_EQ(GlTrimesh::pickSplitNormal(up, {side, tilted}), tilted);
}

} // namespace
