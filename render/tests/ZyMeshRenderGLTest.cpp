// The index-mesh render and its back-ends in a GL context: method choice, grey buffer records.
#include "GLScene.h"
#include "ZyMeshFixtures.h"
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

struct ZyMethodCase
{
    const char *label;
    core::RenderMethod method;
    const char *name;
};

void PrintTo(const ZyMethodCase &c, std::ostream *os)
{
    *os << c.label;
}

class ZyMeshRenderCoverage : public gltest::OrthoScene, public ::testing::WithParamInterface<ZyMethodCase>
{
};

// RM_ARRAY has no method of its own for index meshes: it draws in immediate mode, also when it
// is chosen after the render was freed.
TEST_P(ZyMeshRenderCoverage, BothFacesInGreyAndNothingElse)
{
    auto m = twoZyFaces();
    core::ZyMeshRender *r = zyRender(*m);
    r->setColorMode(core::CMPerVert);
    r->free();
    r->setRenderMethod(GetParam().method);
    ASSERT_TRUE(r->hasRender());
    EXPECT_EQ(r->renderMethodObject()->getName(), QString(GetParam().name));
    r->mode().lighting = false;
    core::RenderInfo info;
    r->draw(&info);
    EXPECT_TRUE(near(at(-0.7f, -0.5f), 173, 173, 173));
    EXPECT_TRUE(near(at(0.7f, -0.5f), 173, 173, 173));
    EXPECT_TRUE(near(at(0.0f, 0.0f), 0, 0, 0));
    EXPECT_TRUE(near(at(-0.2f, 0.8f), 0, 0, 0));
}

INSTANTIATE_TEST_SUITE_P(Table, ZyMeshRenderCoverage,
                         ::testing::Values(ZyMethodCase{"Generic", core::RM_GENERIC, "ZyMeshRMGeneric"},
                                           ZyMethodCase{"DisplayList", core::RM_DISPLAYLIST, "ZyMeshRMDisplayList"},
                                           ZyMethodCase{"Vbo", core::RM_VBO, "ZyMeshRMVBO"},
                                           ZyMethodCase{"Array", core::RM_ARRAY, "ZyMeshRMGeneric"}),
                         [](const ::testing::TestParamInfo<ZyMethodCase> &info) { return info.param.label; });

struct ZyModeCase
{
    const char *label;
    core::DrawMode mode;
    bool interior;
};

void PrintTo(const ZyModeCase &c, std::ostream *os)
{
    *os << c.label;
}

class ZyMeshRenderModes : public gltest::OrthoScene, public ::testing::WithParamInterface<ZyModeCase>
{
protected:
    bool greyNear(float x, float y)
    {
        return anyNear(x, y, [](const QColor &c) { return bool(near(c, 173, 173, 173)); });
    }
};

// The modes other than smooth draw through the debug method, in grey.
TEST_P(ZyMeshRenderModes, DrawInGrey)
{
    auto m = twoZyFaces();
    core::ZyMeshRender *r = zyRender(*m);
    r->setColorMode(core::CMPerVert);
    r->drawer().pointAttenuation = 0;
    r->drawer().pointSize = 5;
    r->mode().drawMode = GetParam().mode;
    r->mode().lighting = false;
    core::RenderInfo info;
    r->draw(&info);
    const float px = 1.0f / float(gl->width());
    EXPECT_TRUE(greyNear(-0.1f - px, -0.9f + px));
    EXPECT_EQ(greyNear(-0.35f, -0.5f), GetParam().interior);
    EXPECT_TRUE(near(at(0.0f, 0.0f), 0, 0, 0));
}

INSTANTIATE_TEST_SUITE_P(Table, ZyMeshRenderModes,
                         ::testing::Values(ZyModeCase{"Points", core::DMPoints, false},
                                           ZyModeCase{"Wire", core::DMWire, false},
                                           ZyModeCase{"Flat", core::DMFlat, true}),
                         [](const ::testing::TestParamInfo<ZyModeCase> &info) { return info.param.label; });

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
