// The triangle-mesh render and its back-ends in a GL context: method choice, the buffer records
// and index triples, deleted faces.
#include "GLScene.h"
#include "KindRenderCases.h"
#include "TriMeshFixtures.h"
#include "mesh/CTriMesh.h"
#include "spatial/SpacePartition.h"
#include "renderers/TriMeshMethods.h"
#include "renderers/TriMeshRender.h"
#include "scene/Document.h"
#include "viewer/IViewer.h"
#include <GL/glext.h>
#include <QOpenGLContext>
#include <cstring>
#include <thread>

namespace {

using core::CTriMesh;

// Face 0 on the left half of the view, face 1 on the right; white vertex colours and normals.
std::shared_ptr<CTriMesh> twoTriFaces()
{
    // The six vertices are all distinct and no corner is shared, so the index lists the tests
    // expect are just the vertex numbers: 0, 1, 2 for face 0 and 3, 4, 5 for face 1. Changing the
    // order of the points or merging any of them breaks those lists.
    auto m = std::make_shared<CTriMesh>();
    const float p[6][2] = {{-0.9f, -0.9f}, {-0.1f, -0.9f}, {-0.1f, 0.9f}, {0.1f, -0.9f}, {0.9f, -0.9f}, {0.9f, 0.9f}};
    std::vector<OpenMesh::VertexHandle> v;
    for (const auto &xy : p)
        v.push_back(m->add_vertex(TriMeshF::Point(xy[0], xy[1], 0)));
    m->add_face(v[0], v[1], v[2]);
    m->add_face(v[3], v[4], v[5]);
    // OpenMesh stores these attributes only once they are requested, so the requests must come
    // before set_color and set_normal below and before the tests that mark a face deleted or
    // selected through its status.
    m->request_vertex_colors();
    m->request_vertex_normals();
    m->request_face_status();
    for (auto h : v) {
        m->set_color(h, TriMeshF::Color(1, 1, 1, 1));
        m->set_normal(h, TriMeshF::Normal(0, 0, 1));
    }
    return m;
}

// Gives null when the mesh's render is of another type. The pointer owns nothing, so the mesh has
// to outlive its use.
core::TriMeshRender *triRender(CTriMesh &m)
{
    return dynamic_cast<core::TriMeshRender *>(m.render().get());
}

class TriMeshRenderGL : public gltest::BufferScene
{
protected:
    std::vector<unsigned int> indices(core::RMVBO2 &vbo) { return indexData(vbo.indexBuffer()); }
    // Adds the channels, so a pure red, green or blue pixel counts as well as a white one. The sum
    // must exceed 60: (20, 20, 20) is still unlit.
    static bool lit(const QColor &c) { return c.red() + c.green() + c.blue() > 60; }
    // Reads the x of the first vertex record, as the position starts at byte 0 of a record. A
    // buffer shorter than one float gives 0, which matches none of the values the tests compare
    // with.
    float firstX(core::RMVBO2 &vbo)
    {
        const auto bytes = bufferBytes(GL_ARRAY_BUFFER, vbo.vertexBuffer());
        float x = 0;
        if (bytes.size() >= sizeof x)
            std::memcpy(&x, bytes.data(), sizeof x);
        return x;
    }
};

// Needs no GL scene, since nothing is drawn: it looks only at the state a render has right after
// its mesh is made. The ASSERT stops the test before the method object is dereferenced if there is
// none.
TEST(TriMeshRenderObject, NewRenderDrawsWithStreamedBuffersAndPerMeshColour)
{
    CTriMesh m;
    core::TriMeshRender *r = triRender(m);
    EXPECT_EQ(core::TriMeshRender::DefaultRenderMethod, core::RM_VBO);
    EXPECT_EQ(r->mode().colorMode, core::CMPerMesh);
    ASSERT_TRUE(r->hasRender());
    EXPECT_EQ(r->renderMethodObject()->getName(), QString("RMVBO2"));
    EXPECT_EQ(r->renderMethodObject()->triMesh(), &m);
}

using TriMethodCase = kindcase::MethodCase;

// Joins the GL scene with one row of the table below. A row names the method to select, the method
// name and colour mode that go with it, and the colour expected inside both faces.
class TriMeshRenderCoverage : public TriMeshRenderGL, public ::testing::WithParamInterface<TriMethodCase>
{
};

// RM_ARRAY has no method of its own for triangle meshes: it draws in immediate mode, also when
// it is chosen after the render was freed.
TEST_P(TriMeshRenderCoverage, BothFacesAndNothingElse)
{
    auto m = twoTriFaces();
    core::TriMeshRender *r = triRender(*m);
    const TriMethodCase &c = GetParam();
    kindcase::drawCase(*r, c);
    EXPECT_TRUE(near(at(-0.7f, -0.5f), c.rgb[0], c.rgb[1], c.rgb[2]));
    EXPECT_TRUE(near(at(0.7f, -0.5f), c.rgb[0], c.rgb[1], c.rgb[2]));
    // The faces end at x = -0.1 and start again at x = 0.1, so the centre of the view lies in the
    // gap between them.
    EXPECT_FALSE(lit(at(0.0f, 0.0f)));
    // Just above the slanted edge of the left face: that edge climbs 1.8 over a width of 0.8, so
    // at x = -0.2 it is at -0.9 + 0.7 * 2.25 = 0.675, below the probe's 0.8. A quad or a wrong
    // corner would light it.
    EXPECT_FALSE(lit(at(-0.2f, 0.8f)));
}

// Immediate mode and display lists draw the (white) vertex colours whatever the colour mode;
// buffers draw them for per-vertex colours and the material colour otherwise.
INSTANTIATE_TEST_SUITE_P(Table, TriMeshRenderCoverage,
                         ::testing::Values(
                             TriMethodCase{"Generic", core::RM_GENERIC, "RMGeneric2", core::CMPerVert, {255, 255, 255}},
                             TriMethodCase{"GenericPerMesh", core::RM_GENERIC, "RMGeneric2", core::CMPerMesh,
                                           {255, 255, 255}},
                             TriMethodCase{"DisplayList", core::RM_DISPLAYLIST, "RMDisplayList2", core::CMPerVert,
                                           {255, 255, 255}},
                             TriMethodCase{"Vbo", core::RM_VBO, "RMVBO2", core::CMPerVert, {255, 255, 255}},
                             TriMethodCase{"VboPerMesh", core::RM_VBO, "RMVBO2", core::CMPerMesh, {51, 153, 102}},
                             TriMethodCase{"VboDynamic", core::RM_VBO_DYNAMIC, "RMVBO2", core::CMPerVert,
                                           {255, 255, 255}},
                             TriMethodCase{"VboDynamicPerMesh", core::RM_VBO_DYNAMIC, "RMVBO2", core::CMPerMesh,
                                           {51, 153, 102}},
                             TriMethodCase{"Array", core::RM_ARRAY, "RMGeneric2", core::CMPerVert, {255, 255, 255}}),
                         kindcase::caseName);

TEST_F(TriMeshRenderGL, PerMeshColourUploadsOne24ByteRecordPerVertex)
{
    auto m = twoTriFaces();
    core::RMVBO2 vbo(true);
    vbo.setTriMesh(m.get());
    vbo.draw();
    GLint usage = 0;
    // 24 bytes are three floats of position and three of normal. The colour mode is left at its
    // per-mesh default, so no colour is stored although the mesh has vertex colours.
    EXPECT_EQ(bufferBytes(GL_ARRAY_BUFFER, vbo.vertexBuffer(), &usage).size(), 6u * 24u);
    EXPECT_EQ(usage, GL_STREAM_DRAW);
    EXPECT_EQ(indices(vbo), (std::vector<unsigned int>{0, 1, 2, 3, 4, 5}));
}

// One colour given to all vertices in float components. Both rows of the table must end up as the
// same four bytes.
struct TriColourCase
{
    const char *label;
    float r, g, b, a;
};

// GoogleTest finds this by argument-dependent lookup and prints the label instead of the raw bytes
// of the struct, so it has to stay in the namespace of the type.
void PrintTo(const TriColourCase &c, std::ostream *os)
{
    *os << c.label;
}

class TriMeshRenderColours : public TriMeshRenderGL, public ::testing::WithParamInterface<TriColourCase>
{
};

// Components outside [0, 1] saturate; truncated and cut to 8 bits 1.01 would give 1, -0.2 205.
TEST_P(TriMeshRenderColours, PerVertexColourUploads28ByteRecords)
{
    auto m = twoTriFaces();
    const TriColourCase &c = GetParam();
    for (auto v : m->vertices())
        m->set_color(v, TriMeshF::Color(c.r, c.g, c.b, c.a));
    // Set before the draw because the colour mode decides the record layout: per-vertex colours
    // add four bytes to the 24 of position and normal.
    triRender(*m)->setColorMode(core::CMPerVert);
    core::RMVBO2 vbo(false);
    vbo.setTriMesh(m.get());
    vbo.draw();
    GLint usage = 0;
    const auto bytes = bufferBytes(GL_ARRAY_BUFFER, vbo.vertexBuffer(), &usage);
    EXPECT_EQ(usage, GL_STREAM_DRAW);
    ASSERT_EQ(bytes.size(), 6u * 28u);
    for (int i = 0; i < 6; ++i) {
        // Skips i whole records, then the 12 bytes of position and 12 of normal, to reach the
        // colour.
        const unsigned char *rgba = bytes.data() + 28 * i + 24;
        // Compared as ints so that a failure prints numbers and not characters. The 0.5 component
        // gives 0.5 * 255 = 127.5, which is cut to 127 and not rounded to 128.
        EXPECT_EQ(std::vector<int>(rgba, rgba + 4), (std::vector<int>{255, 127, 0, 255})) << "vertex " << i;
    }
    EXPECT_EQ(indices(vbo), (std::vector<unsigned int>{0, 1, 2, 3, 4, 5}));
}

INSTANTIATE_TEST_SUITE_P(Table, TriMeshRenderColours,
                         ::testing::Values(TriColourCase{"InRange", 1.0f, 0.5f, 0.0f, 1.0f},
                                           TriColourCase{"OutOfRange", 1.01f, 0.5f, -0.2f, 1.5f}),
                         [](const ::testing::TestParamInfo<TriColourCase> &info) { return info.param.label; });

// With split normals each face corner gets a record of its own, in face order, with the normal
// of the side it belongs to; a deleted face keeps its new records and gives no triple.
TEST_F(TriMeshRenderGL, SplitNormalsGiveOneRecordPerFaceCorner)
{
    std::shared_ptr<CTriMesh> m = trimeshtest::triCube();
    m->request_face_normals();
    m->request_vertex_normals();
    m->request_vertex_colors();
    m->dirtyMesh(CTriMesh::DirtyNormals | CTriMesh::DirtyStatus);
    // The split is asked for in a second call, after the normals have been brought up to date.
    // With one record per vertex the cube would give 8 records; split, it gives 12 * 3 = 36.
    m->dirtyMesh(CTriMesh::DirtySplit);
    ASSERT_TRUE(m->hasSplitNormals());
    for (auto v : m->vertices())
        m->set_color(v, TriMeshF::Color(0, 1, 0.5f, 1));
    // The face is only marked and no garbage collection follows, so the remaining faces keep their
    // numbers and the record number 3 * face + corner stays valid.
    m->status(OpenMesh::FaceHandle(1)).set_deleted(true);
    triRender(*m)->setColorMode(core::CMPerVert);
    core::RMVBO2 vbo(true);
    vbo.setTriMesh(m.get());
    vbo.draw();
    const auto bytes = bufferBytes(GL_ARRAY_BUFFER, vbo.vertexBuffer());
    ASSERT_EQ(bytes.size(), 12u * 3u * 28u);
    std::vector<unsigned int> expected;
    for (auto f : m->faces()) {
        int j = 0;
        for (auto v : m->fv_range(f)) {
            const int record = 3 * f.idx() + j++;
            const unsigned char *rgba = bytes.data() + 28 * record + 24;
            if (f.idx() == 1) {
                EXPECT_EQ(floatsAt(bytes, 28, record, 0), (std::vector<float>{0, 0, 0}));
                EXPECT_EQ(std::vector<int>(rgba, rgba + 4), (std::vector<int>{255, 255, 255, 255}));
                continue;
            }
            expected.push_back(unsigned(record));
            const TriMeshF::Point p = m->point(v);
            // The expected normal is that of the face, not of the vertex: a cube vertex belongs to
            // three sides at right angles, and one normal shared between them could match none.
            const TriMeshF::Normal n = m->normal(f);
            EXPECT_EQ(floatsAt(bytes, 28, record, 0), (std::vector<float>{p[0], p[1], p[2]}));
            const std::vector<float> normal = floatsAt(bytes, 28, record, 12);
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(normal[size_t(k)], n[k], 1e-5f) << "face " << f.idx() << " corner " << j;
            EXPECT_EQ(std::vector<int>(rgba, rgba + 4), (std::vector<int>{0, 255, 127, 255}));
        }
    }
    EXPECT_EQ(indices(vbo), expected);
    // The count is in indices, not triangles: 12 faces less the deleted one leave 11 * 3 = 33.
    EXPECT_EQ(vbo.lastDrawCount(), 33);
}

// A deleted face leaves no triple, and the draw uses the count uploaded.
TEST_F(TriMeshRenderGL, DeletedFacesUploadOnlyLiveOnes)
{
    auto m = twoTriFaces();
    m->status(OpenMesh::FaceHandle(0)).set_deleted(true);
    core::RMVBO2 vbo(true);
    vbo.setTriMesh(m.get());
    // The per-mesh record carries no colour and the buffer method is drawn here without the render
    // around it, so the current GL colour is set to white for the live face to count as lit.
    glColor3f(1, 1, 1);
    vbo.draw();
    // The triple still names vertices 3 to 5: deleting face 0 does not renumber the vertices.
    EXPECT_EQ(indices(vbo), (std::vector<unsigned int>{3, 4, 5}));
    EXPECT_EQ(vbo.lastDrawCount(), 3);
    EXPECT_FALSE(lit(at(-0.7f, -0.5f)));
    EXPECT_TRUE(lit(at(0.7f, -0.5f)));
}

// A worker's dirtyRender makes no GL call; the next draw on the GUI thread frees the old list.
TEST_F(TriMeshRenderGL, ListDirtiedFromAWorkerIsFreedByTheNextDraw)
{
    auto m = twoTriFaces();
    core::IViewer viewer;
    viewer.setGLInitialized(true);
    m->setDocument(viewer.getDocument());
    core::TriMeshRender *r = triRender(*m);
    r->setRenderMethod(core::RM_DISPLAYLIST);
    auto list = std::dynamic_pointer_cast<core::RMDisplayList2>(r->renderMethodObject());
    ASSERT_NE(list, nullptr);
    core::RenderInfo info;
    // The first draw compiles the list, so its id can be read only afterwards.
    r->draw(&info);
    const int old = list->listId();
    ASSERT_GT(old, 0);
    std::thread worker([&] { m->render()->dirtyRender(); });
    // Joining first keeps the worker and the draws below from touching the render at the same
    // time. The old list must still exist then, as the worker has no current GL context to delete
    // it with.
    worker.join();
    EXPECT_TRUE(glIsList(GLuint(old)));
    r->draw(&info);
    // Holds only if the new list has another id. Were the old id freed and handed out again at
    // once, glIsList would find the new list under it.
    EXPECT_FALSE(glIsList(GLuint(old)));
    EXPECT_TRUE(glIsList(GLuint(list->listId())));
}

// A draw mode with the three places of the left face that it should light. Together they tell
// points, lines and filled faces apart.
struct TriModeCase
{
    const char *label;
    core::DrawMode mode;
    bool interior; // inside the left face
    bool edge;     // on its bottom edge
    bool corner;   // at its right-angle corner
};

void PrintTo(const TriModeCase &c, std::ostream *os)
{
    *os << c.label;
}

class TriMeshRenderModes : public TriMeshRenderGL, public ::testing::WithParamInterface<TriModeCase>
{
};

// The modes other than smooth draw through the debug method, whatever the smooth method is.
TEST_P(TriMeshRenderModes, CoverTheKnownSilhouette)
{
    const TriModeCase &c = GetParam();
    auto m = twoTriFaces();
    core::TriMeshRender *r = triRender(*m);
    r->setColorMode(core::CMPerVert);
    // Without attenuation the points stay 5 pixels wide whatever their distance, enough to be
    // found at the corner but too small to reach the middle of the edge.
    r->drawer().pointAttenuation = 0;
    r->drawer().pointSize = 5;
    r->mode().drawMode = c.mode;
    r->mode().lighting = false;
    glEnable(GL_LIGHT0);
    core::RenderInfo info;
    r->draw(&info);
    // The view is 2 units wide, so this is half a pixel. It moves the edge and corner probes just
    // inside the face, off the exact boundary where rasterization could go either way.
    const float px = 1.0f / float(gl->width());
    // Well away from all three edges: 0.4 above the bottom one, 0.25 left of the upright one, and
    // below the slanted one, which is at y = 0.3375 here. Lines alone therefore leave it dark.
    EXPECT_EQ(litNear(-0.35f, -0.5f), c.interior);
    EXPECT_EQ(litNear(-0.5f, -0.9f + px), c.edge);
    EXPECT_EQ(litNear(-0.1f - px, -0.9f + px), c.corner);
    EXPECT_FALSE(litNear(0.0f, 0.0f));
}

INSTANTIATE_TEST_SUITE_P(Table, TriMeshRenderModes,
                         ::testing::Values(TriModeCase{"Points", core::DMPoints, false, false, true},
                                           TriModeCase{"Wire", core::DMWire, false, true, true},
                                           TriModeCase{"Hidden", core::DMHidden, false, true, true},
                                           TriModeCase{"Flat", core::DMFlat, true, true, true},
                                           TriModeCase{"FlatWire", core::DMFlatWire, true, true, true}),
                         [](const ::testing::TestParamInfo<TriModeCase> &info) { return info.param.label; });

// The box is the lower x, y, z followed by the upper x, y, z, in the order the list constructor
// takes them.
struct TriBoxCase
{
    const char *label;
    float box[6];
    bool left, right;
};

void PrintTo(const TriBoxCase &c, std::ostream *os)
{
    *os << c.label;
}

class TriMeshRenderBox : public TriMeshRenderGL, public ::testing::WithParamInterface<TriBoxCase>
{
};

// Faces whose centre lies in the box, bounds included.
TEST_P(TriMeshRenderBox, DrawsTheFacesCentredInTheBox)
{
    const TriBoxCase &c = GetParam();
    auto m = twoTriFaces();
    triRender(*m)->setColorMode(core::CMPerVert);
    const float *b = c.box;
    core::RMDisplayList2 list(m.get(), b[0], b[1], b[2], b[3], b[4], b[5]);
    EXPECT_EQ(list.getName(), QString("RMDisplayList2-Box"));
    list.draw();
    // A chosen face is drawn whole and not clipped to the box. In CentreOnTheBound the box starts
    // at y = -0.3, yet this probe at y = -0.5 must be lit.
    EXPECT_EQ(lit(at(-0.35f, -0.5f)), c.left);
    EXPECT_EQ(lit(at(0.65f, -0.5f)), c.right);
}

// The left face's centre is (-11/30, -0.3, 0).
INSTANTIATE_TEST_SUITE_P(
    Table, TriMeshRenderBox,
    ::testing::Values(TriBoxCase{"LeftFace", {-1, -1, -1, 0, 1, 1}, true, false},
                      TriBoxCase{"BothFaces", {-1, -1, -1, 1, 1, 1}, true, true},
                      TriBoxCase{"CentreOnTheBound", {-11.0f / 30.0f, -0.3f, 0, 0, 0, 0}, true, false},
                      TriBoxCase{"NoCentre", {-0.05f, -1, -1, 0.05f, 1, 1}, false, false}),
    [](const ::testing::TestParamInfo<TriBoxCase> &info) { return info.param.label; });

// Points attenuate with the distance of the box centre from the eye.
TEST_F(TriMeshRenderGL, DrawerEyeDistanceOfTheBoxCentre)
{
    // The two faces span -0.9 to 0.9 in x and y at z = 0, so the box centre is the origin and the
    // shift by -10 alone gives the distance. The check is an EXPECT, so the matrix is popped even
    // when it fails.
    auto m = twoTriFaces();
    glPushMatrix();
    glTranslatef(0.0f, 0.0f, -10.0f);
    EXPECT_NEAR(triRender(*m)->drawer().eyeDistance(), 10.0f, 1e-4f);
    glPopMatrix();
}

// Only the overlay is drawn, over an empty view, so the unselected face must stay black. A render
// with no mesh has nothing to overlay and returns false.
TEST_F(TriMeshRenderGL, SelectedFaceOverlayIsBlendedRed)
{
    auto m = twoTriFaces();
    m->status(OpenMesh::FaceHandle(1)).set_selected(true);
    EXPECT_TRUE(triRender(*m)->renderSelectedFace());
    EXPECT_TRUE(near(at(0.65f, -0.5f), 204, 0, 0));
    EXPECT_TRUE(near(at(-0.35f, -0.5f), 0, 0, 0));
    core::TriMeshRender unbound;
    EXPECT_FALSE(unbound.renderSelectedFace());
}

// A space service for the tests: every triangle mesh has the test's spaces.
class TriSpaceService : public ISpacePartition
{
public:
    std::shared_ptr<SpaceMap> spaces = std::make_shared<SpaceMap>();
    // Ignores the mesh and hands out the shared map itself, so what a test changes in it
    // afterwards is seen by the code under test.
    std::shared_ptr<SpaceMap> FindSpaceMap(core::CTriMesh *) override { return spaces; }
    static void install(std::shared_ptr<ISpacePartition> service) { RegisterInstance(std::move(service)); }
};

class TriMeshRenderSpaces : public TriMeshRenderGL
{
protected:
    void SetUp() override
    {
        // The GL scene is set up before the service is installed, and TearDown goes the other way
        // round. Space 1 gets face 0 and space 2 gets face 1, each stored under its own id.
        TriMeshRenderGL::SetUp();
        TriSpaceService::install(service);
        for (int id : {1, 2}) {
            auto space = std::make_shared<SpaceInfo>();
            space->id = id;
            space->faceSet = {id - 1};
            (*spaces)[id] = space;
        }
    }
    void TearDown() override
    {
        TriSpaceService::install(nullptr);
        TriMeshRenderGL::TearDown();
    }
    std::shared_ptr<TriSpaceService> service = std::make_shared<TriSpaceService>();
    // Shares the service's map, so it must be declared after service: members are initialised in
    // declaration order, and the other way round this would read a service that does not exist
    // yet.
    std::shared_ptr<SpaceMap> spaces = service->spaces;
};

// Only the space marked dirty is built again, from the mesh as it is now; the other keeps its
// buffers. The worker that dirties makes no GL call.
TEST_F(TriMeshRenderSpaces, OnlyDirtySpacesAreRebuilt)
{
    auto m = twoTriFaces();
    m->addPara("BridgeId", "tri-spaces");
    // The parameters are put on the mesh before createRender, so that they are there when it
    // decides whether to build one buffer method per space.
    m->addPara("__UseRenderSpace__", true);
    core::IViewer viewer;
    viewer.setGLInitialized(true);
    m->setDocument(viewer.getDocument());
    core::TriMeshRender *r = triRender(*m);
    r->createRender(core::RM_VBO);
    auto spaced = r->spaceMethod();
    ASSERT_NE(spaced, nullptr);
    ASSERT_EQ(spaced->subMethods().size(), 2u);
    EXPECT_EQ(spaced->subMethods()[0]->getName(), QString("RMVBO2-Space"));
    core::RenderInfo info;
    r->draw(&info);
    EXPECT_TRUE(lit(at(-0.35f, -0.5f)));
    EXPECT_TRUE(lit(at(0.65f, -0.5f)));
    // References are enough because a partial rebuild refills the same method objects. The
    // recreate test below, which drops them, looks them up again.
    core::RMVBO2 &left = *spaced->subMethods()[0];
    core::RMVBO2 &right = *spaced->subMethods()[1];
    EXPECT_EQ(indices(left), (std::vector<unsigned int>{0, 1, 2}));
    // Indices count from 0 within each space: the right face uses mesh vertices 3, 4 and 5, but
    // they are records 0, 1 and 2 of its own buffer.
    EXPECT_EQ(indices(right), (std::vector<unsigned int>{0, 1, 2}));
    EXPECT_FLOAT_EQ(firstX(left), -0.9f);
    EXPECT_FLOAT_EQ(firstX(right), 0.1f);
    const unsigned int rightBuffer = right.vertexBuffer();

    // All vertices move, but only space 1 is marked. The left buffer must go from -0.9 to -0.85,
    // while the right one still starts at 0.1; 0.15 would show that it had been uploaded again.
    for (auto v : m->vertices())
        m->set_point(v, m->point(v) + TriMeshF::Point(0.05f, 0, 0));
    (*spaces)[1]->renderDirty = true;
    // With 3, dirtyRender keeps the methods and marks the spaces flagged renderDirty; the recreate
    // test passes 1, which drops them all.
    m->addPara("__DirtySpaceRender__", 3);
    std::thread worker([&] { m->render()->dirtyRender(); });
    worker.join();
    // The flag and the parameter are used up by dirtyRender itself, before any draw, so one
    // request causes one rebuild.
    EXPECT_FALSE((*spaces)[1]->renderDirty);
    EXPECT_FALSE(m->exist("__DirtySpaceRender__"));
    r->draw(&info);
    EXPECT_FLOAT_EQ(firstX(left), -0.85f);
    EXPECT_FLOAT_EQ(firstX(right), 0.1f);
    EXPECT_EQ(right.vertexBuffer(), rightBuffer);
}

// Recreating drops the methods on the worker; the next frame makes new ones from the spaces as
// they are then, and the one after draws them.
TEST_F(TriMeshRenderSpaces, RecreateMakesNewSpacesAtTheNextFrame)
{
    auto m = twoTriFaces();
    m->addPara("BridgeId", "tri-spaces");
    m->addPara("__UseRenderSpace__", true);
    core::IViewer viewer;
    viewer.setGLInitialized(true);
    m->setDocument(viewer.getDocument());
    core::TriMeshRender *r = triRender(*m);
    r->createRender(core::RM_VBO);
    core::RenderInfo info;
    r->draw(&info);
    const auto old = r->spaceMethod();
    ASSERT_NE(old, nullptr);
    m->addPara("__DirtySpaceRender__", 1);
    std::thread worker([&] { m->render()->dirtyRender(); });
    worker.join();
    EXPECT_FALSE(r->hasRender());
    EXPECT_EQ(r->spaceMethod(), nullptr);
    // Wipes the first frame, so the pixels checked at the end can come only from the new methods.
    clear();
    r->draw(&info);
    ASSERT_NE(r->spaceMethod(), nullptr);
    EXPECT_NE(r->spaceMethod(), old);
    r->draw(&info);
    EXPECT_TRUE(lit(at(-0.35f, -0.5f)));
    EXPECT_TRUE(lit(at(0.65f, -0.5f)));
}

// Split normals kept per space are the ones drawn: each cube corner gets a record of its own
// with the normal of the side it belongs to.
TEST_F(TriMeshRenderSpaces, PerSpaceSplitNormalsAreDrawn)
{
    std::shared_ptr<CTriMesh> m = trimeshtest::triCube();
    m->request_face_normals();
    m->request_vertex_normals();
    m->request_vertex_colors();
    m->dirtyMesh(CTriMesh::DirtyNormals | CTriMesh::DirtyStatus);
    // Replaces the one-face spaces from SetUp. Space 1 takes faces 0 to 5 and space 2 faces 6 to
    // 11; as the cube lists its sides in pairs of triangles, no side is divided between the two.
    spaces->clear();
    for (int id : {1, 2}) {
        auto space = std::make_shared<SpaceInfo>();
        space->id = id;
        for (int f = (id - 1) * 6; f < id * 6; ++f)
            space->faceSet.insert(f);
        (*spaces)[id] = space;
    }
    // Must be set, with the spaces already filled, before the split is requested on the next line.
    m->addPara("__UseMultiNormalSpace__", true);
    m->dirtyMesh(CTriMesh::DirtySplit);
    ASSERT_TRUE(m->hasSplitNormals());
    triRender(*m)->setColorMode(core::CMPerVert);
    core::RMVBO2 vbo(false);
    vbo.setTriMesh(m.get());
    vbo.draw();
    const auto bytes = bufferBytes(GL_ARRAY_BUFFER, vbo.vertexBuffer());
    ASSERT_EQ(bytes.size(), 12u * 3u * 28u);
    for (auto f : m->faces())
        for (int j = 0; j < 3; ++j) {
            float normal[3];
            // The records follow the face numbers of the whole mesh and not the spaces, so face 6,
            // the first of space 2, starts at record 18. The normal comes after 12 bytes of
            // position.
            std::memcpy(normal, bytes.data() + 28 * (3 * f.idx() + j) + 12, sizeof normal);
            const TriMeshF::Normal n = m->normal(f);
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(normal[k], n[k], 1e-5f) << "face " << f.idx() << " corner " << j;
        }
}

// This fixture installs no space service, so the mesh has no spaces and a single method covers it;
// its null spaceInfo and its name without the -Space suffix tell it from a per-space one.
TEST_F(TriMeshRenderGL, WithoutSpacesOneBufferForTheWholeMesh)
{
    auto m = twoTriFaces();
    core::TriVBOSpace spaced(m.get());
    ASSERT_EQ(spaced.subMethods().size(), 1u);
    EXPECT_EQ(spaced.subMethods()[0]->spaceInfo(), nullptr);
    EXPECT_EQ(spaced.subMethods()[0]->getName(), QString("RMVBO2"));
}

} // namespace
