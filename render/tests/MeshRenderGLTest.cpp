// The mesh render and its back-ends in a GL context: method choice, the dirty gate, the buffer
// records and index triples, part rendering, display lists dirtied from a worker thread.
#include "GLScene.h"
#include "mesh/Mesh.h"
#include "spatial/SpacePartition.h"
#include "meshproc/MeshFilter.h"
#include "meshproc/NormalSplit.h"
#include "renderers/GlTrimesh.h"
#include "renderers/MeshRender.h"
#include "renderers/RMVBO.h"
#include "renderers/RenderMethod.h"
#include "scene/Document.h"
#include "viewer/IViewer.h"
#include <GL/glext.h>
#include <QCoreApplication>
#include <QImage>
#include <QOpenGLContext>
#include <QProcess>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <limits>
#include <thread>

namespace {

using core::Mesh;
using core::MeshRender;
using core::Point3f;

// Two triangles side by side: face 0 on the left half of the view, face 1 on the right.
std::shared_ptr<Mesh> twoFaces()
{
    // Six separate vertices, with none shared by the faces, so vertex i is also corner i % 3 of
    // face i / 3. The strip from x = -0.1 to 0.1 stays empty.
    auto m = std::make_shared<Mesh>();
    m->addVertex(std::vector<Point3f>{{-0.9f, -0.9f, 0}, {-0.1f, -0.9f, 0}, {-0.1f, 0.9f, 0},
                                      {0.1f, -0.9f, 0}, {0.9f, -0.9f, 0}, {0.9f, 0.9f, 0}});
    // The list is read three at a time: 0, 1, 2 make face 0 and 3, 4, 5 make face 1.
    m->addFace(std::vector<int>{0, 1, 2, 3, 4, 5});
    return m;
}

// The mesh's render seen as a MeshRender, or null when it is of another class. The pointer owns
// nothing, so use it only while the mesh lives.
MeshRender *meshRender(Mesh &m)
{
    return dynamic_cast<MeshRender *>(m.render().get());
}

// Fixture for the tests that need a current GL context. A test either builds a back-end directly
// on a mesh and draws it, or goes through the mesh's own render; what reached GL is then read back
// from the buffers, the list names or the pixels.
class MeshRenderGL : public gltest::BufferScene
{
protected:
    void SetUp() override
    {
        gltest::BufferScene::SetUp();
        // A failed ASSERT in the base SetUp only returns from that function, so it has to be
        // checked here before the context is used.
        if (HasFatalFailure())
            return;
        ctx = QOpenGLContext::currentContext();
        // Without this flag the render does not pass a dirty call on to its back-end, even for a
        // mesh that is in the document.
        viewer.setGLInitialized(true);
    }
    // The mesh joins the viewer's document, so that its changes reach the render.
    void show(Mesh &m) { m.setDocument(viewer.getDocument()); }

    // The usage hint of a buffer, which bufferBytes writes through its third argument; the bytes
    // it returns are dropped.
    GLint usage(GLenum target, unsigned int name)
    {
        GLint value = 0;
        bufferBytes(target, name, &value);
        return value;
    }
    std::vector<unsigned int> indices(core::RMVBO &vbo) { return indexData(vbo.indexBuffer()); }
    // Sum of the three channels, 0 to 765, against a threshold: a pure red of 204 counts as lit,
    // the black background does not.
    static bool lit(const QColor &c) { return c.red() + c.green() + c.blue() > 60; }
    void drawMesh(Mesh &m)
    {
        core::RenderInfo info;
        // Lighting is off so that a pixel's brightness does not depend on the normals or on a
        // light.
        m.render()->mode().lighting = false;
        m.render()->draw(&info);
    }

    QOpenGLContext *ctx = nullptr;
    // Lives as long as the fixture, so a mesh made in a test body and given to show() is gone
    // before the viewer is.
    core::IViewer viewer;
};

// Prepared uploads go up in pieces of the size given while the test runs.
struct PieceBytes
{
    // The piece size is static and so shared by all RMVBO objects. The destructor puts back 0,
    // with which a prepared upload goes up whole, also when an ASSERT leaves the test early;
    // otherwise the size would carry over into later tests.
    explicit PieceBytes(size_t bytes) { core::RMVBO::setUploadPieceBytes(bytes); }
    ~PieceBytes() { core::RMVBO::setUploadPieceBytes(0); }
};

// ---- the mesh render without GL ----

TEST(MeshRenderObject, NewRenderDrawsWithBuffersAndPerMeshColour)
{
    Mesh m;
    MeshRender *r = meshRender(m);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(MeshRender::DefaultRenderMethod, core::RM_VBO);
    EXPECT_EQ(r->mode().renderMethod, core::RM_VBO);
    EXPECT_EQ(r->mode().colorMode, core::CMPerMesh);
    ASSERT_TRUE(r->hasRender());
    EXPECT_EQ(r->renderMethodObject()->getName(), QString("RMVBO"));
    // The value is the number of the enumerator, so 2 stands for RM_VBO here; reordering
    // RenderMethod would break this line.
    EXPECT_EQ(r->valueInt("RenderMethod"), 2);
    EXPECT_EQ(r->debugMethod()->renderMode().drawMode, core::DMPoints);
}

// One row for a render method, used by two tables. The back-end table fills in all the fields; the
// coverage table reads only the label and the method.
struct MethodCase
{
    const char *label;
    core::RenderMethod method;
    const char *name;
    // The expected value of the hint bits 0x2000, 0x800 and 4 taken together, not of the whole
    // hints word.
    int hint;
};

// GoogleTest finds this overload through the argument's type and prints the label in messages in
// place of the raw bytes of the struct.
void PrintTo(const MethodCase &c, std::ostream *os)
{
    *os << c.label;
}

class MeshRenderMethods : public ::testing::TestWithParam<MethodCase>
{
};

TEST_P(MeshRenderMethods, BackEndAndDrawingHints)
{
    Mesh m;
    MeshRender *r = meshRender(m);
    // Choosing the method already in use keeps the back-end, so without this step the RM_VBO row
    // would not test a switch at all.
    r->setRenderMethod(core::RM_DISPLAYLIST);  // leave the default first
    r->setRenderMethod(GetParam().method);
    EXPECT_EQ(r->renderMethodObject()->getName(), QString(GetParam().name));
    // The mask 0x2804 is 0x2000 + 0x800 + 4. A switch must also clear the bit of the method before
    // it: coming from display lists to buffers, 0x2004 would fail where 0x2000 is expected.
    EXPECT_EQ(r->glTrimesh()->hints & 0x2804, GetParam().hint);
    EXPECT_EQ(r->valueInt("RenderMethod"), int(GetParam().method));
    EXPECT_EQ(r->renderMethodObject()->mesh(), &m);
}

// Both buffer methods share the class RMVBO and its hint bit. The array method has a back-end
// object too, one with an empty name that still knows its mesh.
INSTANTIATE_TEST_SUITE_P(Table, MeshRenderMethods,
                         ::testing::Values(MethodCase{"Generic", core::RM_GENERIC, "RMGeneric", 0},
                                           MethodCase{"DisplayList", core::RM_DISPLAYLIST, "RMDisplayList", 4},
                                           MethodCase{"Vbo", core::RM_VBO, "RMVBO", 0x2000},
                                           MethodCase{"VboDynamic", core::RM_VBO_DYNAMIC, "RMVBO", 0x2000},
                                           MethodCase{"Array", core::RM_ARRAY, "", 0x800}),
                         [](const ::testing::TestParamInfo<MethodCase> &info) { return info.param.label; });

TEST(MeshRenderObject, SpacesMakeThePerSpaceDisplayLists)
{
    Mesh m;
    // Set before the method is chosen, because setRenderMethod is what picks between RMDisplayList
    // and DisplayListSpace.
    m.addPara("__UseRenderSpace__", true);
    meshRender(m)->setRenderMethod(core::RM_DISPLAYLIST);
    EXPECT_EQ(meshRender(m)->renderMethodObject()->getName(), QString("DisplayListSpace"));
}

TEST(MeshRenderObject, SameMethodKeepsTheBackEnd)
{
    Mesh m;
    // Holding the shared pointer keeps the old object alive, so a new back-end could not turn up
    // at the same address and pass for the same one.
    auto before = meshRender(m)->renderMethodObject();
    meshRender(m)->setRenderMethod(core::RM_VBO);
    EXPECT_EQ(meshRender(m)->renderMethodObject(), before);
}

TEST(MeshRenderObject, DirtyingReachesTheBackEndOnlyInADocumentWithGL)
{
    auto m = twoFaces();
    MeshRender *r = meshRender(*m);
    auto method = r->renderMethodObject();
    // Cleared by hand, since a new back-end starts out dirty and the calls below would then show
    // nothing.
    method->dirty = false;
    r->dirtyRender();
    EXPECT_FALSE(method->dirty);  // no document
    core::IViewer viewer;
    m->setDocument(viewer.getDocument());
    r->dirtyRender();
    EXPECT_FALSE(method->dirty);  // GL not initialised yet
    viewer.setGLInitialized(true);
    r->dirtyRender();
    EXPECT_TRUE(method->dirty);
    // The render counts each call, including the two that did not reach the back-end.
    EXPECT_EQ(r->dirtyCount(), 3);
}

// ---- buffer records ----

TEST_F(MeshRenderGL, PerMeshColourUploadsOne24ByteRecordPerVertexAndStreams)
{
    auto m = twoFaces();
    // The back-end is built straight on the mesh, apart from the one the mesh's render owns, so
    // the test can draw it without the rest of the render.
    core::RMVBO vbo(m.get(), true);
    EXPECT_TRUE(vbo.dirty);
    vbo.draw();
    EXPECT_FALSE(vbo.dirty);
    EXPECT_TRUE(vbo.ready);
    EXPECT_EQ(vbo.uploadedStride(), 24);
    const auto bytes = bufferBytes(GL_ARRAY_BUFFER, vbo.vertexBuffer());
    // A record is six floats, position then normal: 6 * 4 = 24 bytes, and 144 bytes for the six
    // vertices.
    ASSERT_EQ(bytes.size(), 6u * 24u);
    // The second record starts at byte 24; its floats 0 to 2 are the position of vertex 1 and
    // floats 3 to 5 its normal.
    float second[6];
    std::memcpy(second, bytes.data() + 24, sizeof second);
    EXPECT_FLOAT_EQ(second[0], -0.1f);
    EXPECT_FLOAT_EQ(second[1], -0.9f);
    EXPECT_FLOAT_EQ(second[5], m->vert[1].N()[2]);
    EXPECT_EQ(indices(vbo), (std::vector<unsigned int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(usage(GL_ARRAY_BUFFER, vbo.vertexBuffer()), GL_STREAM_DRAW);
    EXPECT_EQ(usage(GL_ELEMENT_ARRAY_BUFFER, vbo.indexBuffer()), GL_STREAM_DRAW);
}

TEST_F(MeshRenderGL, DynamicBuffersStreamToo)
{
    auto m = twoFaces();
    // The second argument is false here and true in the test above; the usage hint has to come out
    // the same.
    core::RMVBO vbo(m.get(), false);
    vbo.draw();
    EXPECT_EQ(usage(GL_ARRAY_BUFFER, vbo.vertexBuffer()), GL_STREAM_DRAW);
}

// One colour given to all six vertices. Both rows of the table must produce the same four bytes.
struct ColourCase
{
    const char *label;
    float r, g, b, a;
};

void PrintTo(const ColourCase &c, std::ostream *os)
{
    *os << c.label;
}

class MeshRenderColours : public MeshRenderGL, public ::testing::WithParamInterface<ColourCase>
{
};

// Out-of-range components saturate instead of wrapping (1.01 would give 1, -0.2 would give 205).
TEST_P(MeshRenderColours, PerVertexColourUploads28ByteRecords)
{
    auto m = twoFaces();
    // The colour mode fixes the record layout, so it is set before the draw builds the records.
    m->render()->setColorMode(core::CMPerVert);
    const ColourCase &c = GetParam();
    for (int i = 0; i < 6; ++i)
        m->setVertexColor(i, core::Color4<float>(c.r, c.g, c.b, c.a));
    core::RMVBO vbo(m.get(), true);
    vbo.draw();
    ASSERT_EQ(vbo.uploadedStride(), 28);
    const auto bytes = bufferBytes(GL_ARRAY_BUFFER, vbo.vertexBuffer());
    ASSERT_EQ(bytes.size(), 6u * 28u);
    for (int i = 0; i < 6; ++i) {
        // The four colour bytes follow the 24 bytes of position and normal, which makes the stride
        // 28.
        const unsigned char *rgba = bytes.data() + 28 * i + 24;
        // The conversion truncates: 0.5 * 255 = 127.5 gives 127, not 128. In the second row 1.01
        // and 1.5 are held at 255 and -0.2 at 0.
        EXPECT_EQ(std::vector<int>(rgba, rgba + 4), (std::vector<int>{255, 127, 0, 255})) << "vertex " << i;
    }
    EXPECT_EQ(indices(vbo), (std::vector<unsigned int>{0, 1, 2, 3, 4, 5}));
}

INSTANTIATE_TEST_SUITE_P(Table, MeshRenderColours,
                         ::testing::Values(ColourCase{"InRange", 1.0f, 0.5f, 0.0f, 1.0f},
                                           ColourCase{"OutOfRange", 1.01f, 0.5f, -0.2f, 1.5f}),
                         [](const ::testing::TestParamInfo<ColourCase> &info) { return info.param.label; });

TEST_F(MeshRenderGL, SplitNormalsGiveOneRecordPerFaceCorner)
{
    auto m = twoFaces();
    m->render()->setColorMode(core::CMPerVert);
    m->getNormalSplit()->setSplitNormals(1, {{0, 0, -1}, {0, 0, 1}});
    core::RMVBO vbo(m.get(), true);
    vbo.draw();
    const auto bytes = bufferBytes(GL_ARRAY_BUFFER, vbo.vertexBuffer());
    // With split normals the records go by face and corner, record 3 * face + corner, giving 2 * 3
    // * 28 = 168 bytes.
    ASSERT_EQ(bytes.size(), 2u * 3u * 28u);
    EXPECT_EQ(indices(vbo), (std::vector<unsigned int>{0, 1, 2, 3, 4, 5}));
}

// A corner without a vertex gives a record of zero bytes, colour included, and its face no triple.
TEST_F(MeshRenderGL, ACornerWithoutVertexGivesAZeroRecordAndNoTriple)
{
    auto m = twoFaces();
    m->render()->setColorMode(core::CMPerVert);
    m->getNormalSplit()->setSplitNormals(1, {{0, 0, -1}, {0, 0, 1}});
    m->face[0].V(1) = nullptr;
    core::RMVBO vbo(m.get(), true);
    vbo.draw();
    const auto bytes = bufferBytes(GL_ARRAY_BUFFER, vbo.vertexBuffer());
    ASSERT_EQ(bytes.size(), 2u * 3u * 28u);
    // Corner 1 of face 0 is record 1, bytes 28 to 55.
    EXPECT_EQ(std::vector<unsigned char>(bytes.begin() + 28, bytes.begin() + 56), std::vector<unsigned char>(28, 0));
    // Byte 108 is the red of face 1's first corner. It shows that colours do get written, so the
    // zeros above come from the absent vertex and not from a mesh without colours.
    EXPECT_NE(bytes[3 * 28 + 24], 0);
    // The zero record keeps its slot, so the numbers of the later corners do not shift.
    EXPECT_EQ(indices(vbo), (std::vector<unsigned int>{3, 4, 5}));
}

// While split normals are recomputed a dirtied back-end keeps drawing its last upload and
// rebuilds once they are done.
TEST_F(MeshRenderGL, BusySplitNormalsKeepTheLastBuffersDrawn)
{
    auto m = twoFaces();
    core::RMVBO vbo(m.get(), true);
    vbo.draw();
    const unsigned int buffer = vbo.vertexBuffer();
    // Deleting a face takes the index count from 6 to 3, which lets the counts below tell the old
    // upload from a rebuilt one.
    m->deleteFace(&m->face[0]);
    vbo.dirtyRender();
    m->getNormalSplit()->setBusy(true);
    vbo.draw();
    EXPECT_TRUE(vbo.dirty);
    // Still both faces: the draw used the old buffers and left the dirty flag set, so that a later
    // draw does the rebuild.
    EXPECT_EQ(vbo.lastDrawCount(), 6);
    m->getNormalSplit()->setBusy(false);
    vbo.draw();
    EXPECT_FALSE(vbo.dirty);
    // The rebuild fills the same buffer object again instead of making a new one.
    EXPECT_EQ(vbo.vertexBuffer(), buffer);
    EXPECT_EQ(vbo.lastDrawCount(), 3);
}

// Records built on a worker before the mesh is shown are what the next draw uploads: the vertex
// moved afterwards without a dirty call is still at its old place in the buffer.
TEST_F(MeshRenderGL, UploadPreparedOnAWorkerIsWhatTheNextDrawUploads)
{
    auto m = twoFaces();
    // This has to be the render's own back-end, because MeshRender::prepareUpload works on that
    // one.
    auto vbo = std::dynamic_pointer_cast<core::RMVBO>(meshRender(*m)->renderMethodObject());
    ASSERT_TRUE(vbo);
    bool prepared = false;
    // The worker has no GL context, so preparing may only build records in memory. The plain bool
    // is enough because it is read after the join.
    std::thread worker([&] { prepared = meshRender(*m)->prepareUpload(); });
    worker.join();
    EXPECT_TRUE(prepared);
    // Moves vertex 1 from x = -0.1 to 0.5 without telling anyone; finding -0.1 in the buffer then
    // proves that the prepared records were used.
    m->vert[1].P() = Point3f(0.5f, -0.9f, 0);
    vbo->draw();
    EXPECT_FALSE(vbo->dirty);
    const auto bytes = bufferBytes(GL_ARRAY_BUFFER, vbo->vertexBuffer());
    ASSERT_EQ(bytes.size(), 6u * 24u);
    float second[3];
    std::memcpy(second, bytes.data() + 24, sizeof second);
    EXPECT_FLOAT_EQ(second[0], -0.1f);
    EXPECT_EQ(indices(*vbo), (std::vector<unsigned int>{0, 1, 2, 3, 4, 5}));
    EXPECT_FALSE(vbo->prepareUpload()) << "uploaded: nothing left to prepare";
}

// One way of making prepared records stale, with the stride that the rebuilt records must have.
struct StaleCase
{
    const char *label;
    std::function<void(Mesh &, core::RMVBO &)> change;
    int stride;
};

void PrintTo(const StaleCase &c, std::ostream *os)
{
    *os << c.label;
}

class MeshRenderStalePreparation : public MeshRenderGL, public ::testing::WithParamInterface<StaleCase>
{
};

// A change after the preparation that the render hears of, or one between two pieces of its
// upload, makes the draw build from the mesh and upload it whole.
TEST_P(MeshRenderStalePreparation, TheDrawBuildsAnew)
{
    for (const bool inPieces : {false, true}) {
        SCOPED_TRACE(inPieces ? "between pieces" : "before the upload");
        // Six records of 24 bytes and six indices of 4 are 168 bytes, so with pieces of 50 the
        // first draw leaves three pieces to go. With 0 the upload is not split.
        const PieceBytes piece(inPieces ? 50 : 0);
        auto m = twoFaces();
        core::RMVBO vbo(m.get(), true);
        ASSERT_TRUE(vbo.prepareUpload());
        if (inPieces) {
            vbo.draw();
            ASSERT_TRUE(vbo.uploadingInPieces());
            // Ends the turn of the event loop, so the next draw would be free to send the next
            // piece if the records were still good.
            QCoreApplication::processEvents();
        }
        // The move alone goes unnoticed, as the test above shows; it is the change on the next
        // line that must make the draw build again.
        m->vert[1].P() = Point3f(0.5f, -0.9f, 0);
        GetParam().change(*m, vbo);
        vbo.draw();
        EXPECT_FALSE(vbo.uploadingInPieces());
        EXPECT_EQ(vbo.lastDrawCount(), 6);
        ASSERT_EQ(vbo.uploadedStride(), GetParam().stride);
        const auto bytes = bufferBytes(GL_ARRAY_BUFFER, vbo.vertexBuffer());
        ASSERT_EQ(bytes.size(), 6u * size_t(GetParam().stride));
        float second[3];
        std::memcpy(second, bytes.data() + GetParam().stride, sizeof second);
        // 0.5 comes from the mesh as it is now; -0.1 would mean that the stale records were
        // uploaded.
        EXPECT_FLOAT_EQ(second[0], 0.5f);
    }
}

// The first row dirties the mesh's render, which neither owns this back-end nor is in a document,
// so the back-end has to notice the change by itself. Only the colour mode row changes the layout,
// from 24 to 28 bytes.
INSTANTIATE_TEST_SUITE_P(
    Table, MeshRenderStalePreparation,
    ::testing::Values(StaleCase{"RenderDirtied", [](Mesh &m, core::RMVBO &) { m.render()->dirtyRender(); }, 24},
                      StaleCase{"BackEndDirtied", [](Mesh &, core::RMVBO &b) { b.dirtyRender(); }, 24},
                      StaleCase{"SplitNormalsChanged",
                                [](Mesh &m, core::RMVBO &) { m.getNormalSplit()->setSplitNormals(4, {}); }, 24},
                      StaleCase{"ColourModeChanged",
                                [](Mesh &m, core::RMVBO &) { m.render()->setColorMode(core::CMPerVert); }, 28}),
    [](const ::testing::TestParamInfo<StaleCase> &info) { return info.param.label; });

// Prepared records larger than a piece go up one piece per turn of the event loop, however often
// the mesh is drawn in a turn, and draw nothing until the last; then the same buffers and the
// same picture as one upload. 6 records of 28 bytes and 6 indices: 192 bytes, 4 pieces of 50
// (the last one crosses into the indices).
TEST_F(MeshRenderGL, PreparedRecordsUploadedInPiecesDrawTheSamePicture)
{
    // Builds two equal meshes, one for each way of uploading. Each vertex has its own colour, so
    // records that are swapped or missing would change the picture.
    auto coloured = [] {
        auto m = twoFaces();
        m->render()->setColorMode(core::CMPerVert);
        const float rgb[6][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}, {0, 1, 1}, {1, 0, 1}};
        for (int i = 0; i < 6; ++i)
            m->setVertexColor(i, core::Color4<float>(rgb[i][0], rgb[i][1], rgb[i][2], 1));
        return m;
    };
    auto wholeMesh = coloured();
    core::RMVBO whole(wholeMesh.get(), true);
    ASSERT_TRUE(whole.prepareUpload());
    clear();
    whole.draw();
    ASSERT_EQ(whole.lastDrawCount(), 6);
    const QImage picture = gl->image();

    // Created only now, so that the reference mesh above went up whole.
    const PieceBytes piece(50);
    auto piecesMesh = coloured();
    core::RMVBO pieces(piecesMesh.get(), true);
    ASSERT_TRUE(pieces.prepareUpload());
    int turns = 0;
    // The limit of 10 turns makes an upload that never finishes fail the count below instead of
    // hanging the test.
    while (pieces.lastDrawCount() == 0 && turns < 10) {
        ++turns;
        clear();
        pieces.draw();
        // The second draw of a turn must not send another piece; if it did, the four pieces would
        // be done in two turns instead of four.
        pieces.draw();
        if (pieces.lastDrawCount() == 0) {
            EXPECT_TRUE(pieces.uploadingInPieces()) << "turn " << turns;
            // The view was cleared at the start of the turn, so black inside the left face means
            // that neither draw showed a part of the mesh.
            EXPECT_TRUE(near(at(-0.3f, -0.5f), 0, 0, 0)) << "turn " << turns;
        }
        // Lets the event loop turn over; without it no further piece would go up.
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(turns, 4);
    EXPECT_FALSE(pieces.uploadingInPieces());
    EXPECT_EQ(pieces.uploadedStride(), 28);
    EXPECT_EQ(bufferBytes(GL_ARRAY_BUFFER, pieces.vertexBuffer()), bufferBytes(GL_ARRAY_BUFFER, whole.vertexBuffer()));
    EXPECT_EQ(indices(pieces), (std::vector<unsigned int>{0, 1, 2, 3, 4, 5}));
    EXPECT_TRUE(gl->image() == picture);
    EXPECT_TRUE(lit(at(-0.3f, -0.5f)));
}

TEST_F(MeshRenderGL, DeletedFacesGiveNoIndices)
{
    auto m = twoFaces();
    m->deleteFace(&m->face[0]);
    core::RMVBO vbo(m.get(), true);
    vbo.draw();
    // The vertices of the deleted face stay in place, so face 1 keeps the indices 3, 4, 5.
    EXPECT_EQ(indices(vbo), (std::vector<unsigned int>{3, 4, 5}));
    EXPECT_EQ(vbo.lastDrawCount(), 3);
}

TEST_F(MeshRenderGL, EmptyMeshDrawsNothing)
{
    Mesh m;
    core::RMVBO vbo(&m, true);
    vbo.draw();
    EXPECT_EQ(vbo.uploadedIndexCount(), 0);
    EXPECT_TRUE(near(at(0, 0), 0, 0, 0));
}

// ---- part rendering: only visited faces, in every colour mode ----

class MeshRenderPart : public MeshRenderGL, public ::testing::WithParamInterface<core::ColorMode>
{
};

TEST_P(MeshRenderPart, OnlyVisitedFacesAreIndexedAndDrawn)
{
    auto m = twoFaces();
    m->render()->setColorMode(GetParam());
    m->addPara("EnablePartRender", true);
    // The visited flag is what part rendering goes by: face 1 has it, face 0 does not.
    m->face[1].SetV();
    core::RMVBO vbo(m.get(), true);
    // Records in the per-mesh mode carry no colour, and the back-end is drawn here without the
    // render, so the current GL colour has to be one that shows.
    glColor3f(1, 1, 1);
    vbo.draw();
    EXPECT_EQ(indices(vbo), (std::vector<unsigned int>{3, 4, 5}));
    EXPECT_EQ(vbo.uploadedIndexCount(), 3);
    EXPECT_EQ(vbo.lastDrawCount(), 3);
    EXPECT_FALSE(lit(at(-0.3f, -0.5f)));
    EXPECT_TRUE(lit(at(0.7f, -0.5f)));
}

INSTANTIATE_TEST_SUITE_P(Table, MeshRenderPart, ::testing::Values(core::CMPerMesh, core::CMPerVert),
                         [](const ::testing::TestParamInfo<core::ColorMode> &info) {
                             return info.param == core::CMPerVert ? "PerVertex" : "PerMesh";
                         });

TEST_F(MeshRenderGL, GenericPartRenderingWithoutVisitedFacesDrawsNothing)
{
    auto m = twoFaces();
    m->addPara("EnablePartRender", true);
    core::RMGeneric generic(m.get());
    glColor3f(1, 1, 1);
    generic.draw();
    EXPECT_FALSE(lit(at(-0.3f, -0.5f)));
    EXPECT_FALSE(lit(at(0.7f, -0.5f)));
}

// ---- pixel coverage through the whole render object ----

class MeshRenderCoverage : public MeshRenderGL, public ::testing::WithParamInterface<MethodCase>
{
};

TEST_P(MeshRenderCoverage, BothFacesAndNothingElse)
{
    auto m = twoFaces();
    MeshRender *r = meshRender(*m);
    r->setRenderMethod(GetParam().method);
    drawMesh(*m);
    // On the left face's sloping edge y = -0.45 at x = -0.7, so a sample at -0.5 is just inside.
    EXPECT_TRUE(lit(at(-0.7f, -0.5f)));
    EXPECT_TRUE(lit(at(0.7f, -0.5f)));
    EXPECT_FALSE(lit(at(0.0f, 0.0f)));  // the gap between the faces
    // At x = -0.2 the sloping edge is at y = 0.675, so 0.8 lies outside, though within the face's
    // bounding box.
    EXPECT_FALSE(lit(at(-0.2f, 0.8f)));  // above the left face's diagonal
}

INSTANTIATE_TEST_SUITE_P(Table, MeshRenderCoverage,
                         ::testing::Values(MethodCase{"Generic", core::RM_GENERIC, "", 0},
                                           MethodCase{"DisplayList", core::RM_DISPLAYLIST, "", 0},
                                           MethodCase{"Vbo", core::RM_VBO, "", 0},
                                           MethodCase{"VboDynamic", core::RM_VBO_DYNAMIC, "", 0},
                                           MethodCase{"Array", core::RM_ARRAY, "", 0}),
                         [](const ::testing::TestParamInfo<MethodCase> &info) { return info.param.label; });

TEST_F(MeshRenderGL, FlatAndPointModesGoThroughTheDebugBackEnd)
{
    auto m = twoFaces();
    m->render()->setDrawMode(core::DMFlat);
    drawMesh(*m);
    EXPECT_TRUE(lit(at(-0.7f, -0.5f)));
    // A list number above 0 shows that the debug back-end, and not the buffer one, compiled the
    // flat picture.
    EXPECT_GT(meshRender(*m)->debugMethod()->listId(), 0);
    clear();
    m->render()->setDrawMode(core::DMPoints);
    // The debug back-end already holds a list compiled for flat drawing; dirtying it makes the
    // next draw compile the points.
    meshRender(*m)->debugMethod()->dirtyRender();
    drawMesh(*m);
    EXPECT_FALSE(lit(at(-0.7f, -0.5f)));  // only the corners
}

TEST_F(MeshRenderGL, FreedRenderSkipsOneFrame)
{
    auto m = twoFaces();
    MeshRender *r = meshRender(*m);
    // Drops the back-end. The next render call only makes a new one and returns false; the call
    // after that draws.
    r->free();
    EXPECT_FALSE(r->hasRender());
    core::RenderInfo info;
    EXPECT_FALSE(r->render(&info));
    EXPECT_TRUE(r->hasRender());
    EXPECT_TRUE(r->render(&info));
}

TEST_F(MeshRenderGL, FaceSelectionIsOverlaidInTranslucentRed)
{
    auto m = twoFaces();
    m->face[0].SetS();
    EXPECT_TRUE(meshRender(*m)->renderSelectedFace());
    EXPECT_TRUE(near(at(-0.7f, -0.5f), 204, 0, 0));
    // Only the overlay is drawn here, not the mesh itself, so the unselected face leaves the
    // background black.
    EXPECT_TRUE(near(at(0.7f, -0.5f), 0, 0, 0));
}

TEST_F(MeshRenderGL, PolygonOffsetOnlyDuringTheDraw)
{
    auto m = twoFaces();
    m->addPara("PolygonOffset", 3);
    core::RenderInfo info;
    EXPECT_TRUE(meshRender(*m)->render(&info));
    // The starting values differ from the expected ones, so a query that wrote nothing would be
    // noticed.
    GLfloat factor = 0, units = 1;
    glGetFloatv(GL_POLYGON_OFFSET_FACTOR, &factor);
    glGetFloatv(GL_POLYGON_OFFSET_UNITS, &units);
    // The GL default is 0, so -1 shows that the draw did set an offset. The two values stay behind
    // afterwards; only the enable flag is switched off again.
    EXPECT_FLOAT_EQ(factor, -1.0f);
    EXPECT_FLOAT_EQ(units, 0.0f);
    EXPECT_FALSE(glIsEnabled(GL_POLYGON_OFFSET_FILL));
}

// ---- per-space lists ----

TEST_F(MeshRenderGL, OnlyDirtySpacesAreCompiledAgain)
{
    auto m = twoFaces();
    // Has to be the same text as the key given to SetSpaceMap below, since the render finds its
    // spaces through it.
    m->addPara("BridgeId", QString("spaces-test"));
    m->addPara("__UseRenderSpace__", true);
    auto map = std::make_shared<SpaceMap>();
    for (int i = 0; i < 2; ++i) {
        auto space = std::make_shared<SpaceInfo>();
        space->id = i;
        // One face per space: space 0 holds face 0 and space 1 holds face 1.
        space->faceSet = {i};
        (*map)[i] = space;
    }
    SpacePartition::SetSpaceMap("spaces-test", map);
    // In the document of a viewer with GL, as otherwise dirtyRender below would not reach the
    // lists.
    show(*m);
    MeshRender *r = meshRender(*m);
    r->setRenderMethod(core::RM_DISPLAYLIST);
    auto spaces = std::dynamic_pointer_cast<core::DisplayListSpace>(r->renderMethodObject());
    ASSERT_NE(spaces, nullptr);
    // The lists exist as soon as the method is chosen, before any draw, so the space map must be
    // registered first.
    ASSERT_EQ(spaces->lists().size(), 2u);
    drawMesh(*m);
    EXPECT_TRUE(lit(at(-0.7f, -0.5f)));
    EXPECT_TRUE(lit(at(0.7f, -0.5f)));
    const int first = spaces->lists()[0]->listId();
    const int second = spaces->lists()[1]->listId();
    (*map)[1]->renderDirty = true;
    m->addPara("__DirtySpaceRender__", 3);
    r->dirtyRender();
    // dirtyRender uses up both the parameter and the space's flag, so a later call does not
    // compile the same space again on their account.
    EXPECT_FALSE(m->exist("__DirtySpaceRender__"));
    EXPECT_FALSE((*map)[1]->renderDirty);
    drawMesh(*m);
    EXPECT_EQ(spaces->lists()[0]->listId(), first);
    EXPECT_NE(spaces->lists()[1]->listId(), second);
    // Holds only while the new list gets another number: if the old one were deleted first and its
    // number used again, glIsList would say true.
    EXPECT_FALSE(glIsList(GLuint(second)));
    // The map is registered under a name outside this test, so it is taken out again lest another
    // test find it.
    SpacePartition::SetSpaceMap("spaces-test", nullptr);
}

// ---- a worker dirties while the GUI thread draws ----

// A list dirtied from a worker is not deleted there (no context) and must not be forgotten:
// the next draw on the GUI thread frees it.
TEST_F(MeshRenderGL, ListDirtiedFromAWorkerIsFreedByTheNextDraw)
{
    auto m = twoFaces();
    show(*m);
    MeshRender *r = meshRender(*m);
    r->setRenderMethod(core::RM_DISPLAYLIST);
    auto list = std::dynamic_pointer_cast<core::RMDisplayList>(r->renderMethodObject());
    ASSERT_NE(list, nullptr);
    drawMesh(*m);
    const int old = list->listId();
    ASSERT_GT(old, 0);
    std::thread worker([&] { r->dirtyRender(); });
    // The join comes before any check, so everything the worker did is visible from here on.
    worker.join();
    EXPECT_TRUE(glIsList(GLuint(old)));  // the worker made no GL call
    clear();
    drawMesh(*m);
    // The old number was kept by the back-end and freed by this draw, the first one made with a
    // context after the worker's call.
    EXPECT_FALSE(glIsList(GLuint(old)));
    EXPECT_GT(list->listId(), 0);
    EXPECT_TRUE(lit(at(-0.7f, -0.5f)));
}

TEST_F(MeshRenderGL, WorkerDirtiesWhileTheGuiThreadDrawsAndNothingLeaks)
{
    auto m = twoFaces();
    show(*m);
    MeshRender *r = meshRender(*m);
    r->setRenderMethod(core::RM_DISPLAYLIST);
    auto list = std::dynamic_pointer_cast<core::RMDisplayList>(r->renderMethodObject());
    std::atomic<bool> done{false};
    std::thread worker([&] {
        for (int i = 0; i < 200; ++i)
            r->dirtyRender();
        done = true;
    });
    // Every list number seen while drawing, from the main back-end and the debug one; numbers not
    // above 0 stand for no list and are passed over below.
    std::set<int> seen;
    while (!done) {
        drawMesh(*m);
        seen.insert(list->listId());
        seen.insert(r->debugMethod()->listId());
    }
    worker.join();
    // One draw after the worker has ended, to free what its last dirty calls left and to compile
    // the list that must remain.
    drawMesh(*m);
    const int current = list->listId();
    for (int id : seen) {
        // Only the current list may survive. Any other number still known to GL would be a list
        // that was replaced but never deleted.
        if (id > 0 && id != current) {
            EXPECT_FALSE(glIsList(GLuint(id))) << "list " << id;
        }
    }
    EXPECT_TRUE(glIsList(GLuint(current)));
}

// ---- split normals being recomputed ----

// The draw must neither wait for the recomputation nor use half-made normals: it draws what it
// has (a compiled list) or skips the frame. A guard clears the flag should the draw wait anyway.
TEST_F(MeshRenderGL, BusySplitNormalsDrawTheLastDataWithoutWaiting)
{
    auto m = twoFaces();
    show(*m);
    MeshRender *r = meshRender(*m);
    r->setRenderMethod(core::RM_DISPLAYLIST);
    drawMesh(*m);
    // Dirtied before the busy flag goes up, so the draw below has a reason to compile and must
    // hold back from it.
    r->dirtyRender();
    NormalSplit *split = m->getNormalSplit();
    split->setBusy(true);
    std::mutex mutex;
    std::condition_variable cv;
    bool returned = false;
    bool guardFired = false;
    std::thread guard([&] {
        std::unique_lock<std::mutex> lock(mutex);
        // Waits up to 20 seconds for the draws to return. If they do not, clearing the flag lets
        // them go on, and the test fails on guardFired instead of hanging.
        if (!cv.wait_for(lock, std::chrono::seconds(20), [&] { return returned; })) {
            guardFired = true;
            split->setBusy(false);
        }
    });
    clear();
    drawMesh(*m);
    EXPECT_TRUE(lit(at(-0.7f, -0.5f)));  // the stale list
    core::RMGeneric generic(m.get());
    // A new generic back-end has no earlier data to fall back on, so it skips the frame; what is
    // tested is that the call returns.
    generic.draw();
    {
        // Set under the mutex: otherwise the guard could check the flag, miss the notification and
        // then sleep out its 20 seconds.
        std::lock_guard<std::mutex> lock(mutex);
        returned = true;
    }
    cv.notify_all();
    guard.join();
    // Read after the join, so it needs no lock.
    EXPECT_FALSE(guardFired);
    split->setBusy(false);
    clear();
    drawMesh(*m);
    EXPECT_TRUE(lit(at(-0.7f, -0.5f)));
}

} // namespace

// A colour component to its byte; evaluated at compile time too, where a conversion of NaN to an
// integer would not compile.
TEST(MeshRenderObject, ColorBytesAreDefinedForEveryComponent)
{
    // Each comparison with NaN is false, so a clamp that only tests for below 0 and above 1 would
    // let it through to the integer conversion, which is undefined for it.
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    static_assert(core::ColorByte(nan) == 0, "NaN gives a defined byte");
    static_assert(core::ColorByte(-nan) == 0, "NaN gives a defined byte");
    // The infinities go to the ends of the range like any other value outside it, and 0.5
    // truncates to 127.
    const std::pair<float, int> table[] = {{-1.0f, 0}, {0.0f, 0}, {0.5f, 127}, {1.0f, 255}, {2.0f, 255},
                                           {inf, 255}, {-inf, 0}, {nan, 0}};
    for (const auto &c : table)
        EXPECT_EQ(int(core::ColorByte(c.first)), c.second) << c.first;
}

// ---- buffers released at exit, after the context and Qt's thread storage are gone ----

namespace {

// A mesh in a function-local static, drawn with buffer objects in a context that is then
// destroyed: the static is destroyed at exit after Qt's per-thread context store.
void drawStaticMeshAndDropItsContext()
{
    // Built on the first call and destroyed when the process exits, which is when its back-end has
    // to give up its buffers.
    static std::shared_ptr<Mesh> kept = twoFaces();
    auto gl = std::make_unique<zytest::GLContext>();
    ASSERT_TRUE(gl->isValid()) << gl->error().toStdString();
    core::RenderInfo info;
    kept->render()->mode().lighting = false;
    kept->render()->draw(&info);
    auto *vbo = dynamic_cast<core::RMVBO *>(meshRender(*kept)->renderMethodObject().get());
    ASSERT_NE(vbo, nullptr);
    // Makes sure that there is a buffer left to release at exit; without one the test would prove
    // nothing.
    ASSERT_NE(vbo->indexBuffer(), 0u);
    // The context goes first, while the mesh still holds the names of its buffers.
    gl.reset();
}

} // namespace

// Run only as the child of the test below.
TEST(MeshRenderExit, ChildKeepsABufferMeshInAStatic)
{
    // In an ordinary run of the whole suite this test skips itself, so the static is made only in
    // the child process.
    if (qEnvironmentVariableIsEmpty("ZY_MESH_EXIT_CHILD"))
        GTEST_SKIP() << "run by MeshRenderExit.BufferReleaseAtExitIsSafe";
    drawStaticMeshAndDropItsContext();
}

TEST(MeshRenderExit, BufferReleaseAtExitIsSafe)
{
    QProcess child;
    // Starts from the parent's environment, so that the child gets the same display and library
    // settings, and adds only the marker variable.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZY_MESH_EXIT_CHILD"), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    // Puts the error output into the same stream, so that readAll below also returns messages
    // printed there.
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=MeshRenderExit.ChildKeepsABufferMeshInAStatic")});
    // False after 60 seconds without an end, and also when the child could not be started.
    ASSERT_TRUE(child.waitForFinished(60000));
    const QString output = QString::fromLocal8Bit(child.readAll());
    // The release happens after the child has printed its results, so a crash there shows only in
    // the exit status and code.
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    // A skipped test would also exit with 0, but would not be counted as passed; this line shows
    // that the child really ran its body.
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
}
