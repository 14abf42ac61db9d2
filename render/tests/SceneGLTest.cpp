// Node clip planes in a real GL context.
#include "scene/GLInfo.h"
#include "scene/Node.h"
#include "scene/Plane.h"
#include "zytest/GLFixture.h"
#include <GL/gl.h>

using SceneClipPlanes = zytest::GLFixture;

TEST_F(SceneClipPlanes, LimitComesFromTheCurrentContext)
{
    GLint n = 0;
    glGetIntegerv(GL_MAX_CLIP_PLANES, &n);
    // The GL specification guarantees at least six clip planes, so a smaller number means the
    // query itself failed; n starts at 0 to make that show.
    ASSERT_GE(n, 6);
    EXPECT_EQ(core::GLInfoSource::instance()->maxClipPlanes(), n);
    auto node = std::make_shared<core::Node>();
    // The node must take n planes and refuse the next one, so its limit is the context's and not a
    // fixed number.
    for (GLint i = 0; i < n; ++i)
        EXPECT_TRUE(node->addClipPlane(core::Plane(0, 0, 1, float(i))));
    EXPECT_FALSE(node->addClipPlane(core::Plane(0, 0, 1, 0)));
}

TEST_F(SceneClipPlanes, StoredEquationsAreWhatGlClipPlaneTakes)
{
    auto node = std::make_shared<core::Node>();
    // A point and a normal become a plane whose last term is minus their dot product: -(1*0 + 2*1
    // + 3*0) = -2, checked at the end.
    node->addClipPlane(core::Point3<float>(1, 2, 3), core::Point3<float>(0, 1, 0));
    node->addClipPlane(core::Point4<double>(0.25, -0.5, 0.75, 2.0));
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();  // GL keeps the plane in eye coordinates: identity keeps it as given
    const auto &planes = node->getClipPlanelList();
    // Plane i goes to GL_CLIP_PLANE0 + i, which works because GL numbers these enums
    // consecutively.
    for (size_t i = 0; i < planes.size(); ++i)
        glClipPlane(GLenum(GL_CLIP_PLANE0 + i), planes[i].v);
    for (size_t i = 0; i < planes.size(); ++i) {
        GLdouble back[4] = {0, 0, 0, 0};
        glGetClipPlane(GLenum(GL_CLIP_PLANE0 + i), back);
        for (int k = 0; k < 4; ++k)
            EXPECT_DOUBLE_EQ(back[k], planes[i][k]) << i << " " << k;
    }
    EXPECT_DOUBLE_EQ(planes[0][3], -2.0);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}
