// The viewer's projection and its matrix queries in an offscreen GL context, with the vendor
// strings injected for the NVIDIA rule.
#include "scene/Document.h"
#include "scene/GLInfo.h"
#include "scene/Viewport.h"
#include "viewer/IViewer.h"
#include "zytest/GLFixture.h"
#include <GL/gl.h>
#include <cmath>
#include <ostream>

using namespace core;

namespace {

// Runs the viewer's camera code against a real offscreen GL context and compares the resulting
// planes, matrices and projected points with numbers worked out by hand. The fixture builds a 120
// by 80 context and a viewer that borrows it, so the context has to outlive the viewer. Each test
// changes the settings or the trackball first and then calls setView, and only after that reads
// planes or matrices. A replaced vendor source is shared by the whole process and is put back
// after each test.
class ContextViewer : public IViewer
{
public:
    explicit ContextViewer(zytest::GLContext &gl) : m_gl(gl) {}
    int width() const override { return m_gl.width(); }
    int height() const override { return m_gl.height(); }
    void makeCurrent() override { m_gl.makeCurrent(); }
    using IViewer::createOrthoView;
    using IViewer::setView;

private:
    zytest::GLContext &m_gl;
};

class VendorOverride : public GLInfoSource
{
public:
    explicit VendorOverride(const QString &vendor) : m_vendor(vendor) {}
    QString vendor() const override { return m_vendor; }

private:
    QString m_vendor;
};

class ViewerCameraGL : public ::testing::Test
{
protected:
    void SetUp() override
    {
        gl = std::make_unique<zytest::GLContext>(120, 80);
        // A fatal failure here makes GoogleTest skip the test body but still run TearDown, which
        // copes with a viewer that was never created.
        ASSERT_TRUE(gl->isValid()) << gl->error().toStdString();
        viewer = std::make_unique<ContextViewer>(*gl);
    }
    void TearDown() override
    {
        // The source is set through a static call, so a vendor injected by one case would
        // otherwise carry over into the next.
        GLInfoSource::setInstance(nullptr);
        // The viewer keeps a reference to the context and must go first.
        viewer.reset();
        gl.reset();
    }
    std::unique_ptr<zytest::GLContext> gl;
    std::unique_ptr<ContextViewer> viewer;
};

struct PlaneCase
{
    const char *name;
    const char *vendor;  // null: the context's own
    float fov;
    bool ortho;
    float nearPlane;
    float farPlane;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// PlaneCase.
void PrintTo(const PlaneCase &c, std::ostream *os)
{
    *os << c.name;
}

class ViewerPlanesGL : public ViewerCameraGL, public ::testing::WithParamInterface<PlaneCase>
{
};

} // namespace

TEST_P(ViewerPlanesGL, NearFarAndProjectionPerFieldOfView)
{
    const PlaneCase &c = GetParam();
    if (c.vendor)
        GLInfoSource::setInstance(std::make_shared<VendorOverride>(c.vendor));
    viewer->getSetting()->fov = c.fov;
    // The vendor and the field of view must be in place before this call, because the planes are
    // read straight after it.
    viewer->setView();
    const ViewerSetting *s = viewer->getSetting();
    EXPECT_NEAR(s->nearPlane, c.nearPlane, c.nearPlane * 1e-4f);
    EXPECT_NEAR(s->farPlane, c.farPlane, c.farPlane * 1e-5f);

    const Matrix44<float> p = viewer->ProjectionMatrix();
    const float aspect = 120.0f / 80.0f;
    if (c.ortho) {
        // A bottom row without a z term leaves w constant, which marks a parallel projection; the
        // -1 in the other branch makes w equal to -z.
        EXPECT_EQ(p(3, 2), 0.0f);
        // The visible half height is 1.75, so the half width is 1.75 * 1.5 = 2.625 and the entry
        // is about 0.381.
        EXPECT_NEAR(p(0, 0), 1.0f / (1.75f * aspect), 1e-6f);
        EXPECT_NEAR(p(1, 1), 1.0f / 1.75f, 1e-6f);
        // The orthographic depth range is d - 2 near margin .. d + 2 far margin around d = 1000.
        EXPECT_NEAR(p(2, 2), -2.0f / (2.0f * 50 + 2.0f * 5000), 1e-7f);
    } else {
        EXPECT_EQ(p(3, 2), -1.0f);
        const float f = 1.0f / std::tan(c.fov * 0.5f * 3.14159265f / 180.0f);
        EXPECT_NEAR(p(1, 1), f, f * 1e-4f);
        EXPECT_NEAR(p(0, 0), f / aspect, f * 1e-4f);
    }
    const Matrix44<float> m = viewer->ModelMatrix();
    EXPECT_NEAR(m(2, 3), c.ortho ? -1000.0f : -viewer->getCameraDistance(), 1e-2f) << "eye on +z";
}

// The perspective distance is 1.75 / tan(fov / 2): 200.53 at 1 degree, giving near 200.53 - 100
// and far 200.53 + 50000. At 4 degrees it is 50.11, where subtracting 100 would go negative, and
// near is a tenth of the distance instead. The vendor match is case-sensitive.
INSTANTIATE_TEST_SUITE_P(
    Vendors, ViewerPlanesGL,
    ::testing::Values(PlaneCase{"Default1", nullptr, 1.0f, false, 100.53f, 50200.53f},
                      PlaneCase{"Perspective60", nullptr, 60.0f, false, 0.30311f, 50003.031f},
                      PlaneCase{"Exactly5AnyVendor", nullptr, 5.0f, true, 900.0f, 51000.0f},
                      PlaneCase{"Exactly5Nvidia", "NVIDIA Corporation", 5.0f, true, 900.0f, 51000.0f},
                      PlaneCase{"Four", "Mesa", 4.0f, false, 5.01134f, 50050.113f},
                      PlaneCase{"FourNvidia", "NVIDIA Corporation", 4.0f, true, 900.0f, 51000.0f},
                      PlaneCase{"FourLowerCaseNvidia", "nvidia", 4.0f, false, 5.01134f, 50050.113f},
                      PlaneCase{"OneNvidia", "NVIDIA Corporation", 1.0f, true, 900.0f, 51000.0f}),
    [](const ::testing::TestParamInfo<PlaneCase> &info) { return std::string(info.param.name); });

namespace {

class ViewerRoundTripGL : public ViewerCameraGL, public ::testing::WithParamInterface<int>
{
};

} // namespace

TEST_P(ViewerRoundTripGL, ProjectUnProjectAndTheWindowMatrix)
{
    const Box3<float> box(Point3<float>(-1, 2, 0), Point3<float>(3, 4, 4));
    viewer->getDocument()->setManipulatorNode(box);
    // Odd codes start from perspective and even ones from orthographic, so each code is run with
    // one mode only.
    viewer->setProjectionMode(GetParam() % 2 ? PM_PERSPECTIVE : PM_ORTHOGRAPHIC);
    viewer->getTrackball().Reset();
    viewer->createOrthoView(ViewDirection(GetParam()));
    viewer->setView();

    // The fitted box centre lands in the middle of the window.
    const Point3<float> mid = viewer->project(box.center());
    EXPECT_NEAR(mid[0], 60.0f, 1e-2f);
    EXPECT_NEAR(mid[1], 40.0f, 1e-2f);

    const Matrix44<float> mvpw = viewer->MVPW();
    const Matrix44<float> back = viewer->InverseMVPW();
    for (const Point3<float> &p : {box.min, box.max, Point3<float>(0.5f, 3.5f, 1.0f)}) {
        const Point3<float> w = viewer->project(p);
        // Depth strictly inside 0 to 1 means the point lies between the clip planes.
        EXPECT_GT(w[2], 0.0f);
        EXPECT_LT(w[2], 1.0f);
        const Point3<float> again = viewer->unProject(w);
        const Point3<double> againD = viewer->unProject(Point3<double>(w[0], w[1], w[2]));
        const Point3<float> byMatrix = mvpw * p;
        const Point3<float> byInverse = back * w;
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(again[i], p[i], 2e-2f) << i;
            EXPECT_NEAR(againD[i], p[i], 2e-2) << i;
            // x and y are in pixels, up to 120, while depth spans only 0 to 1 and needs the
            // tighter tolerance.
            EXPECT_NEAR(byMatrix[i], w[i], i == 2 ? 1e-5f : 1e-2f) << i;
            EXPECT_NEAR(byInverse[i], p[i], 2e-2f) << i;
        }
    }
    // The queries leave the GL model-view as the frame set it.
    Matrix44<float> glModel;
    glGetFloatv(GL_MODELVIEW_MATRIX, glModel.V());
    // GL writes column by column; after the transpose the translation sits in column 3.
    glModel.transposeInPlace();
    EXPECT_NEAR(glModel(2, 3), -viewer->getCameraDistance(), 1e-2f);
    EXPECT_EQ(glModel(0, 3), 0.0f);
}

INSTANTIATE_TEST_SUITE_P(EveryViewCode, ViewerRoundTripGL, ::testing::Range(0, 11));

TEST_F(ViewerCameraGL, SingularMatricesGiveZero)
{
    // A zero scale flattens the scene to a point, so no inverse exists and the query must return
    // zeros, not infinities.
    viewer->getTrackball().track.sca = 0.0f;
    viewer->setView();
    const Matrix44<float> inv = viewer->InverseMVPW();
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(inv.V()[i], 0.0f);
    // The squares add up to 0.5, not 1. The usual quaternion formula then gives two equal rows
    // made of 0.5, 0.5 and 0, hence no inverse.
    viewer->getTrackball().track.rot = Quaternionf(0, 0.5f, 0.5f, 0);  // not unit: a singular matrix
    Matrix44<float> rotation;
    viewer->getCameraRotation(rotation);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(rotation.V()[i], 0.0f);
    EXPECT_EQ(viewer->getViewport()->width(), 120);
    EXPECT_EQ(viewer->getViewport()->height(), 80);
}
