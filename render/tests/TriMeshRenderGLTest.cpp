// The triangle-mesh render and its back-ends in a GL context: method choice, the buffer records
// and index triples, deleted faces.
#include "GLScene.h"
#include "mesh/CTriMesh.h"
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
    auto m = std::make_shared<CTriMesh>();
    const float p[6][2] = {{-0.9f, -0.9f}, {-0.1f, -0.9f}, {-0.1f, 0.9f}, {0.1f, -0.9f}, {0.9f, -0.9f}, {0.9f, 0.9f}};
    std::vector<OpenMesh::VertexHandle> v;
    for (const auto &xy : p)
        v.push_back(m->add_vertex(TriMeshF::Point(xy[0], xy[1], 0)));
    m->add_face(v[0], v[1], v[2]);
    m->add_face(v[3], v[4], v[5]);
    m->request_vertex_colors();
    m->request_vertex_normals();
    m->request_face_status();
    for (auto h : v) {
        m->set_color(h, TriMeshF::Color(1, 1, 1, 1));
        m->set_normal(h, TriMeshF::Normal(0, 0, 1));
    }
    return m;
}

core::TriMeshRender *triRender(CTriMesh &m)
{
    return dynamic_cast<core::TriMeshRender *>(m.render().get());
}

class TriMeshRenderGL : public gltest::OrthoScene
{
protected:
    void SetUp() override
    {
        gltest::OrthoScene::SetUp();
        if (HasFatalFailure())
            return;
        QOpenGLContext *ctx = QOpenGLContext::currentContext();
        bind = reinterpret_cast<void (*)(GLenum, GLuint)>(ctx->getProcAddress("glBindBuffer"));
        subData = reinterpret_cast<void (*)(GLenum, GLintptr, GLsizeiptr, void *)>(
            ctx->getProcAddress("glGetBufferSubData"));
        parameter = reinterpret_cast<void (*)(GLenum, GLenum, GLint *)>(ctx->getProcAddress("glGetBufferParameteriv"));
        ASSERT_TRUE(bind && subData && parameter);
    }
    std::vector<unsigned char> bufferBytes(GLenum target, unsigned int name, GLint *usage = nullptr)
    {
        bind(target, name);
        GLint size = 0;
        parameter(target, GL_BUFFER_SIZE, &size);
        if (usage)
            parameter(target, GL_BUFFER_USAGE, usage);
        std::vector<unsigned char> bytes(size_t(size > 0 ? size : 0));
        if (!bytes.empty())
            subData(target, 0, size, bytes.data());
        bind(target, 0);
        return bytes;
    }
    std::vector<unsigned int> indices(core::RMVBO2 &vbo)
    {
        const auto bytes = bufferBytes(GL_ELEMENT_ARRAY_BUFFER, vbo.indexBuffer());
        std::vector<unsigned int> out(bytes.size() / 4);
        std::memcpy(out.data(), bytes.data(), out.size() * 4);
        return out;
    }
    static bool lit(const QColor &c) { return c.red() + c.green() + c.blue() > 60; }

    void (*bind)(GLenum, GLuint) = nullptr;
    void (*subData)(GLenum, GLintptr, GLsizeiptr, void *) = nullptr;
    void (*parameter)(GLenum, GLenum, GLint *) = nullptr;
};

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

struct TriMethodCase
{
    const char *label;
    core::RenderMethod method;
    const char *name;
};

void PrintTo(const TriMethodCase &c, std::ostream *os)
{
    *os << c.label;
}

class TriMeshRenderCoverage : public TriMeshRenderGL, public ::testing::WithParamInterface<TriMethodCase>
{
};

// RM_ARRAY has no method of its own for triangle meshes: it draws in immediate mode, also when
// it is chosen after the render was freed.
TEST_P(TriMeshRenderCoverage, BothFacesAndNothingElse)
{
    auto m = twoTriFaces();
    core::TriMeshRender *r = triRender(*m);
    r->setColorMode(core::CMPerVert);
    r->free();
    r->setRenderMethod(GetParam().method);
    ASSERT_TRUE(r->hasRender());
    EXPECT_EQ(r->renderMethodObject()->getName(), QString(GetParam().name));
    r->mode().lighting = false;
    core::RenderInfo info;
    r->draw(&info);
    EXPECT_TRUE(lit(at(-0.7f, -0.5f)));
    EXPECT_TRUE(lit(at(0.7f, -0.5f)));
    EXPECT_FALSE(lit(at(0.0f, 0.0f)));
    EXPECT_FALSE(lit(at(-0.2f, 0.8f)));
}

INSTANTIATE_TEST_SUITE_P(Table, TriMeshRenderCoverage,
                         ::testing::Values(TriMethodCase{"Generic", core::RM_GENERIC, "RMGeneric2"},
                                           TriMethodCase{"DisplayList", core::RM_DISPLAYLIST, "RMDisplayList2"},
                                           TriMethodCase{"Vbo", core::RM_VBO, "RMVBO2"},
                                           TriMethodCase{"VboDynamic", core::RM_VBO_DYNAMIC, "RMVBO2"},
                                           TriMethodCase{"Array", core::RM_ARRAY, "RMGeneric2"}),
                         [](const ::testing::TestParamInfo<TriMethodCase> &info) { return info.param.label; });

TEST_F(TriMeshRenderGL, PerMeshColourUploadsOne24ByteRecordPerVertex)
{
    auto m = twoTriFaces();
    core::RMVBO2 vbo(true);
    vbo.setTriMesh(m.get());
    vbo.draw();
    GLint usage = 0;
    EXPECT_EQ(bufferBytes(GL_ARRAY_BUFFER, vbo.vertexBuffer(), &usage).size(), 6u * 24u);
    EXPECT_EQ(usage, GL_STREAM_DRAW);
    EXPECT_EQ(indices(vbo), (std::vector<unsigned int>{0, 1, 2, 3, 4, 5}));
}

struct TriColourCase
{
    const char *label;
    float r, g, b, a;
};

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
    triRender(*m)->setColorMode(core::CMPerVert);
    core::RMVBO2 vbo(false);
    vbo.setTriMesh(m.get());
    vbo.draw();
    GLint usage = 0;
    const auto bytes = bufferBytes(GL_ARRAY_BUFFER, vbo.vertexBuffer(), &usage);
    EXPECT_EQ(usage, GL_STREAM_DRAW);
    ASSERT_EQ(bytes.size(), 6u * 28u);
    for (int i = 0; i < 6; ++i) {
        const unsigned char *rgba = bytes.data() + 28 * i + 24;
        EXPECT_EQ(std::vector<int>(rgba, rgba + 4), (std::vector<int>{255, 127, 0, 255})) << "vertex " << i;
    }
    EXPECT_EQ(indices(vbo), (std::vector<unsigned int>{0, 1, 2, 3, 4, 5}));
}

INSTANTIATE_TEST_SUITE_P(Table, TriMeshRenderColours,
                         ::testing::Values(TriColourCase{"InRange", 1.0f, 0.5f, 0.0f, 1.0f},
                                           TriColourCase{"OutOfRange", 1.01f, 0.5f, -0.2f, 1.5f}),
                         [](const ::testing::TestParamInfo<TriColourCase> &info) { return info.param.label; });

// A deleted face leaves no triple, and the draw uses the count uploaded.
TEST_F(TriMeshRenderGL, DeletedFacesUploadOnlyLiveOnes)
{
    auto m = twoTriFaces();
    m->status(OpenMesh::FaceHandle(0)).set_deleted(true);
    core::RMVBO2 vbo(true);
    vbo.setTriMesh(m.get());
    glColor3f(1, 1, 1);
    vbo.draw();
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
    r->draw(&info);
    const int old = list->listId();
    ASSERT_GT(old, 0);
    std::thread worker([&] { m->render()->dirtyRender(); });
    worker.join();
    EXPECT_TRUE(glIsList(GLuint(old)));
    r->draw(&info);
    EXPECT_FALSE(glIsList(GLuint(old)));
    EXPECT_TRUE(glIsList(GLuint(list->listId())));
}

} // namespace
