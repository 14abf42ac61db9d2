// The index-mesh render and its back-ends in a GL context: method choice, grey buffer records.
#include "GLScene.h"
#include "KindRenderCases.h"
#include "ZyMeshFixtures.h"
#include "mesh/ZyMeshNormalSplit.h"
#include "renderers/ZyMeshMethods.h"
#include "renderers/ZyMeshRender.h"
#include <GL/glext.h>
#include <QOpenGLContext>

namespace {

// Face 0 on the left half of the view, face 1 on the right.
std::shared_ptr<ZyMesh> twoZyFaces()
{
    return zyfix::make({{-0.9f, -0.9f, 0}, {-0.1f, -0.9f, 0}, {-0.1f, 0.9f, 0},
                        {0.1f, -0.9f, 0}, {0.9f, -0.9f, 0}, {0.9f, 0.9f, 0}},
                       {{0, 1, 2}, {3, 4, 5}});
}

core::ZyMeshRender *zyRender(ZyMesh &m)
{
    return dynamic_cast<core::ZyMeshRender *>(m.render().get());
}

using ZyMethodCase = kindcase::MethodCase;

class ZyMeshRenderCoverage : public gltest::OrthoScene, public ::testing::WithParamInterface<ZyMethodCase>
{
};

// RM_ARRAY has no method of its own for index meshes: it draws in immediate mode, also when it
// is chosen after the render was freed.
TEST_P(ZyMeshRenderCoverage, BothFacesAndNothingElse)
{
    auto m = twoZyFaces();
    core::ZyMeshRender *r = zyRender(*m);
    const ZyMethodCase &c = GetParam();
    kindcase::drawCase(*r, c);
    EXPECT_TRUE(near(at(-0.7f, -0.5f), c.rgb[0], c.rgb[1], c.rgb[2]));
    EXPECT_TRUE(near(at(0.7f, -0.5f), c.rgb[0], c.rgb[1], c.rgb[2]));
    EXPECT_TRUE(near(at(0.0f, 0.0f), 0, 0, 0));
    EXPECT_TRUE(near(at(-0.2f, 0.8f), 0, 0, 0));
}

// The fills of immediate mode and display lists are grey whatever the colour mode; buffers draw
// grey records for per-vertex colours and the material colour otherwise.
INSTANTIATE_TEST_SUITE_P(Table, ZyMeshRenderCoverage,
                         ::testing::Values(
                             ZyMethodCase{"Generic", core::RM_GENERIC, "ZyMeshRMGeneric", core::CMPerVert, {173, 173, 173}},
                             ZyMethodCase{"GenericPerMesh", core::RM_GENERIC, "ZyMeshRMGeneric", core::CMPerMesh,
                                          {173, 173, 173}},
                             ZyMethodCase{"DisplayList", core::RM_DISPLAYLIST, "ZyMeshRMDisplayList", core::CMPerVert,
                                          {173, 173, 173}},
                             ZyMethodCase{"Vbo", core::RM_VBO, "ZyMeshRMVBO", core::CMPerVert, {173, 173, 173}},
                             ZyMethodCase{"VboPerMesh", core::RM_VBO, "ZyMeshRMVBO", core::CMPerMesh, {51, 153, 102}},
                             ZyMethodCase{"VboDynamic", core::RM_VBO_DYNAMIC, "ZyMeshRMVBO", core::CMPerVert,
                                          {173, 173, 173}},
                             ZyMethodCase{"VboDynamicPerMesh", core::RM_VBO_DYNAMIC, "ZyMeshRMVBO", core::CMPerMesh,
                                          {51, 153, 102}},
                             ZyMethodCase{"Array", core::RM_ARRAY, "ZyMeshRMGeneric", core::CMPerVert, {173, 173, 173}}),
                         kindcase::caseName);

// Points and edges in the colour given; the inside of the left face grey or left black.
struct ZyModeCase
{
    const char *label;
    core::DrawMode mode;
    bool interior;
    int edge[3];
};

void PrintTo(const ZyModeCase &c, std::ostream *os)
{
    *os << c.label;
}

class ZyMeshRenderModes : public gltest::OrthoScene, public ::testing::WithParamInterface<ZyModeCase>
{
protected:
    bool colourNear(float x, float y, const int (&rgb)[3])
    {
        return anyNear(x, y, [&rgb](const QColor &c) { return bool(near(c, rgb[0], rgb[1], rgb[2])); });
    }
};

// The modes other than smooth draw through the debug method: grey fills and points, the wire of
// hidden lines lit in the current colour, that of flat with wire in dark grey.
TEST_P(ZyMeshRenderModes, DrawTheKnownColours)
{
    auto m = twoZyFaces();
    core::ZyMeshRender *r = zyRender(*m);
    r->setColorMode(core::CMPerVert);
    r->drawer().pointAttenuation = 0;
    r->drawer().pointSize = 5;
    r->mode().drawMode = GetParam().mode;
    r->mode().lighting = false;
    glEnable(GL_LIGHT0);
    core::RenderInfo info;
    r->draw(&info);
    const float px = 1.0f / float(gl->width());
    EXPECT_TRUE(colourNear(-0.1f - px, -0.9f + px, GetParam().edge));
    EXPECT_TRUE(colourNear(-0.5f, -0.9f + px, GetParam().edge) || GetParam().mode == core::DMPoints);
    EXPECT_EQ(colourNear(-0.35f, -0.5f, {173, 173, 173}), GetParam().interior);
    EXPECT_TRUE(near(at(0.0f, 0.0f), 0, 0, 0));
}

INSTANTIATE_TEST_SUITE_P(Table, ZyMeshRenderModes,
                         ::testing::Values(ZyModeCase{"Points", core::DMPoints, false, {173, 173, 173}},
                                           ZyModeCase{"Wire", core::DMWire, false, {173, 173, 173}},
                                           ZyModeCase{"Hidden", core::DMHidden, false, {242, 242, 242}},
                                           ZyModeCase{"Flat", core::DMFlat, true, {173, 173, 173}},
                                           ZyModeCase{"FlatWire", core::DMFlatWire, true, {77, 77, 77}}),
                         [](const ::testing::TestParamInfo<ZyModeCase> &info) { return info.param.label; });

struct ZyBufferCase
{
    const char *label;
    core::ColorMode colour;
    bool split;
    int stride;
};

void PrintTo(const ZyBufferCase &c, std::ostream *os)
{
    *os << c.label;
}

class ZyMeshRenderBuffers : public gltest::BufferScene, public ::testing::WithParamInterface<ZyBufferCase>
{
};

// Records per vertex (24 bytes, or 28 in grey for per-vertex colours), or per face corner with
// the corner's split normal when the mesh has split normals and colours are per vertex. The
// draw covers both faces.
TEST_P(ZyMeshRenderBuffers, RecordsAndTriples)
{
    const ZyBufferCase &c = GetParam();
    auto m = twoZyFaces();
    if (c.split)
        m->getNormalSplit()->setSplitNormals(0, {core::Point3<float>(1, 0, 0)});
    zyRender(*m)->setColorMode(c.colour);
    core::ZyMeshRMVBO vbo(true);
    vbo.setZyMesh(m.get());
    glColor3f(1, 1, 1);
    vbo.draw();
    const bool corners = c.split && c.colour == core::CMPerVert;
    const auto bytes = bufferBytes(GL_ARRAY_BUFFER, vbo.vertexBuffer());
    ASSERT_EQ(bytes.size(), size_t(6 * c.stride));
    // Each vertex stands in one face corner: corner and vertex numbers agree here.
    EXPECT_EQ(indexData(vbo.indexBuffer()), (std::vector<unsigned int>{0, 1, 2, 3, 4, 5}));
    for (int i = 0; i < 6; ++i) {
        const core::Point3<float> p = m->getV(i).getP();
        EXPECT_EQ(floatsAt(bytes, c.stride, i, 0), (std::vector<float>{p[0], p[1], p[2]})) << "record " << i;
        const core::Point3<float> n = i == 0 && corners ? core::Point3<float>(1, 0, 0) : m->getVNorm(i);
        EXPECT_EQ(floatsAt(bytes, c.stride, i, 12), (std::vector<float>{n[0], n[1], n[2]})) << "record " << i;
        if (c.stride == 28) {
            const unsigned char *rgba = bytes.data() + 28 * i + 24;
            EXPECT_EQ(std::vector<int>(rgba, rgba + 4), (std::vector<int>{173, 173, 173, 255})) << "record " << i;
        }
    }
    EXPECT_EQ(vbo.lastDrawCount(), 6);
    EXPECT_TRUE(near(at(-0.7f, -0.5f), c.stride == 28 ? 173 : 255, c.stride == 28 ? 173 : 255,
                     c.stride == 28 ? 173 : 255));
    EXPECT_TRUE(near(at(0.0f, 0.0f), 0, 0, 0));
}

INSTANTIATE_TEST_SUITE_P(Table, ZyMeshRenderBuffers,
                         ::testing::Values(ZyBufferCase{"PerMesh", core::CMPerMesh, false, 24},
                                           ZyBufferCase{"PerMeshSplit", core::CMPerMesh, true, 24},
                                           ZyBufferCase{"PerFace", core::CMPerFace, false, 24},
                                           ZyBufferCase{"PerVert", core::CMPerVert, false, 28},
                                           ZyBufferCase{"PerVertSplit", core::CMPerVert, true, 28}),
                         [](const ::testing::TestParamInfo<ZyBufferCase> &info) { return info.param.label; });

TEST(ZyMeshRenderObject, NewRenderDrawsWithBuffersAndPerMeshColour)
{
    ZyMesh m;
    core::ZyMeshRender *r = zyRender(m);
    EXPECT_EQ(core::ZyMeshRender::DefaultRenderMethod, core::RM_VBO);
    EXPECT_EQ(r->mode().colorMode, core::CMPerMesh);
    ASSERT_TRUE(r->hasRender());
    EXPECT_EQ(r->renderMethodObject()->getName(), QString("ZyMeshRMVBO"));
}

} // namespace
