// The viewer utilities: GL identification and vendor tests, centre and scale, the matrix getters
// on a GL widget viewer, the logo overlay, PrintMatrix and Viewport::apply.
#include "scene/Viewport.h"
#include "viewer/BackgroundWidget.h"
#include "viewer/IViewer.h"
#include "viewer/PrintMatrix.h"
#include "viewer/UGLViewer.h"
#include "viewer/ViewerUtil.h"
#include "zytest/GLFixture.h"
#include <GL/gl.h>
#include <QApplication>
#include <QMouseEvent>
#include <QStringList>
#include <gtest/gtest.h>

using namespace core;

namespace {

// Debug lines written while one of these lives.
class VuDebugLines
{
public:
    // The list is published before the handler is installed, and the destructor undoes both in
    // reverse, so the handler does not run without a list. The list pointer is static, so these
    // objects must not be nested: the inner one would clear it for the outer.
    VuDebugLines()
    {
        s_lines = &lines;
        m_previous = qInstallMessageHandler(&VuDebugLines::record);
    }
    ~VuDebugLines()
    {
        qInstallMessageHandler(m_previous);
        s_lines = nullptr;
    }
    QStringList lines;

private:
    static void record(QtMsgType type, const QMessageLogContext &, const QString &text)
    {
        // Messages of other types are dropped while the capture lasts, as nothing is passed on to
        // the previous handler.
        if (type == QtDebugMsg && s_lines)
            s_lines->append(text);
    }
    static QStringList *s_lines;
    QtMessageHandler m_previous = nullptr;
};
QStringList *VuDebugLines::s_lines = nullptr;

// Counts repaint requests.
class VuViewer : public IViewer
{
public:
    void render() override { ++renders; }
    int renders = 0;
};

int vuLogoWidgetsShown()
{
    int shown = 0;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == "BackgroundWidget" && w->isVisible())
            ++shown;
    return shown;
}

// Counts hidden widgets too; compared with the visible count, it tells an overlay that was merely
// hidden from one that was destroyed.
int vuLogoWidgets()
{
    int count = 0;
    for (QWidget *w : QApplication::topLevelWidgets())
        count += w->objectName() == "BackgroundWidget" ? 1 : 0;
    return count;
}

} // namespace

TEST(ViewerUtilInfo, StringsAreTheRecordedParametersAndEmptyBefore)
{
    VuViewer viewer;
    ViewerUtil util(&viewer);
    EXPECT_TRUE(util.getVendor().isEmpty());
    EXPECT_TRUE(util.getExtensions().isEmpty());
    EXPECT_FALSE(util.isVBO());
    const struct
    {
        const char *key;
        QString (ViewerUtil::*get)() const;
    } rows[] = {{"GL_VENDOR", &ViewerUtil::getVendor},         {"GL_RENDERER", &ViewerUtil::getRenderer},
                {"GL_VERSION", &ViewerUtil::getOpenGLVersion}, {"GLU_VERSION", &ViewerUtil::getGluVersion},
                {"GLEW_VERSION", &ViewerUtil::getGlewVersion}, {"GL_EXTENSIONS", &ViewerUtil::getExtensions}};
    // All keys are written before any is read, and each value contains its own key, so a getter
    // that looks up the wrong key returns a visibly different string.
    for (const auto &row : rows)
        viewer.addPara(row.key, QString("value of %1").arg(row.key));
    for (const auto &row : rows)
        EXPECT_EQ((util.*row.get)(), QString("value of %1").arg(row.key)) << row.key;
    viewer.addPara("IsSupportVBO", true);
    EXPECT_TRUE(util.isVBO());
}

TEST(ViewerUtilInfo, VendorTestsAreCaseSensitive)
{
    // Vendor and renderer strings both matter for AMD: "ATI" in the vendor is enough, and so is
    // "AMD" in the renderer under a Mesa vendor. The lower-case rows must match neither test.
    const struct
    {
        const char *vendor, *renderer;
        bool nvidia, amd;
    } rows[] = {
        {"NVIDIA Corporation", "GeForce GTX", true, false}, {"nvidia", "GeForce", false, false},
        {"ATI Technologies Inc.", "Radeon", false, true},   {"Mesa", "AMD Radeon RX 580", false, true},
        {"Mesa", "amd radeon", false, false},                {"Mesa", "llvmpipe", false, false},
    };
    for (const auto &row : rows) {
        VuViewer viewer;
        viewer.addPara("GL_VENDOR", QString(row.vendor));
        viewer.addPara("GL_RENDERER", QString(row.renderer));
        const ViewerUtil util(&viewer);
        EXPECT_EQ(util.isNvidiaVendor(), row.nvidia) << row.vendor << " / " << row.renderer;
        EXPECT_EQ(util.isAMDVendor(), row.amd) << row.vendor << " / " << row.renderer;
    }
}

TEST(ViewerUtilView, CentreAndScaleGoToTheTrackball)
{
    VuViewer viewer;
    ViewerUtil util(&viewer);
    util.setCenter(Point3<float>(1, 2, 3));
    // The trackball holds the negated centre and the getter returns it as stored, so a value read
    // back has the opposite sign of the one set.
    EXPECT_EQ(util.getCenter(), Point3<float>(-1, -2, -3));
    EXPECT_EQ(viewer.getTrackball().track.tra, Point3<float>(-1, -2, -3));
    EXPECT_EQ(viewer.renders, 1);

    util.setScale(2.5f);
    EXPECT_FLOAT_EQ(util.getScale(), 2.5f);
    EXPECT_EQ(viewer.renders, 2);
    // Zero and negative scales are refused before anything is stored or repainted, which is why
    // the render count stays at 2.
    for (float refused : {0.0f, -1.0f}) {
        util.setScale(refused);
        EXPECT_FLOAT_EQ(util.getScale(), 2.5f);
    }
    EXPECT_EQ(viewer.renders, 2);

    // Unlike setScale, the combined setter stores a scale of 0 as given.
    util.set(Point3<float>(4, 5, 6), 0.0f);
    EXPECT_EQ(util.getCenter(), Point3<float>(-4, -5, -6));
    EXPECT_EQ(util.getScale(), 0.0f);
    util.blockViewerRenderScene(true);
    EXPECT_TRUE(viewer.valueBool("__BlockViewerRenderScene__"));
    util.blockViewerRenderScene(false);
    EXPECT_FALSE(viewer.valueBool("__BlockViewerRenderScene__"));
    // The combined setter and the two block calls account for the three repaints after the count
    // of 2.
    EXPECT_EQ(viewer.renders, 5);
}

TEST(ViewerUtilGL, MatrixGettersOnAGLWidgetViewerGiveTheIdentity)
{
    // The factory returns a raw pointer that the caller owns.
    std::unique_ptr<IViewer> viewer(IViewer::CreateViewer(0, 15));
    ASSERT_TRUE(viewer);
    const ViewerUtil util(viewer.get());
    const struct
    {
        const char *name;
        Matrix44<float> (ViewerUtil::*get)() const;
    } rows[] = {{"core::ViewerUtil::getModelMatrix", &ViewerUtil::getModelMatrix},
                {"core::ViewerUtil::getProjectionMatrix", &ViewerUtil::getProjectionMatrix},
                {"core::ViewerUtil::getTrackballMatrix", &ViewerUtil::getTrackballMatrix},
                {"core::ViewerUtil::getWindowMatrix", &ViewerUtil::getWindowMatrix}};
    for (const auto &row : rows) {
        // Made anew for each getter, so the list holds the output of that one call and can be
        // compared whole.
        VuDebugLines debug;
        EXPECT_TRUE((util.*row.get)().isIdentity()) << row.name;
        EXPECT_EQ(debug.lines, QStringList{QString("%1, Error").arg(row.name)});
    }
}

TEST(ViewerUtilGL, ShowLogoKeepsOneOverlay)
{
    // The downcast is unchecked and relies on these factory arguments yielding the GL widget
    // viewer.
    std::unique_ptr<UGLViewer> viewer(static_cast<UGLViewer *>(IViewer::CreateViewer(0, 15)));
    viewer->resize(200, 150);
    viewer->show();
    ViewerUtil util(viewer.get());
    util.showLogo(true, 5, 6, 0.5f);
    // The second call uses other offsets, so the checks below can tell that the new overlay took
    // the place of the first.
    util.showLogo(true, 7, 8, 0.5f);
    // Objects given to deleteLater stay alive until their deferred delete event is delivered.
    // Without this call a replaced widget could still appear among the top-level widgets and spoil
    // the counts.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The map key is lower case, while the lookup on the next line finds the same entry by a
    // mixed-case name.
    ASSERT_EQ(viewer->graphPositionMap()->count("__logo__"), 1u);
    const std::shared_ptr<IGraphPosition> logo = viewer->findGraph("__Logo__");
    ASSERT_TRUE(logo && logo->simpleWidget());
    EXPECT_EQ(logo->getExpandPosition(), EP_RIGHT_BOTTOM);
    EXPECT_EQ(logo->xOffset(), 7.0f);
    EXPECT_EQ(logo->yOffset(), 8.0f);
    EXPECT_EQ(vuLogoWidgets(), 1);
    EXPECT_EQ(vuLogoWidgetsShown(), 1);

    util.showLogo(false, 0, 0, 1.0f);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(viewer->findGraph("__Logo__"));
    EXPECT_EQ(vuLogoWidgets(), 0);
}

TEST(ViewerUtilGL, BackgroundWidgetStaysWhenClicked)
{
    BackgroundWidget widget;
    widget.show();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(1, 1), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    // sendEvent delivers before it returns, so the visibility can be checked at once.
    QApplication::sendEvent(&widget, &press);
    EXPECT_TRUE(widget.isVisible());
}

TEST(ViewerUtilDebug, PrintMatrixWritesTheRowsInStorageOrder)
{
    Matrix44<float> m;
    // Each cell encodes its own place, so row 1, column 2 holds 4 * 1 + 2 + 0.5 = 6.5. Halves are
    // exact in a float and print without rounding noise.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            m(r, c) = float(4 * r + c) + 0.5f;
    VuDebugLines debug;
    // The title ends in a two-byte UTF-8 character, which must come through the output unchanged.
    PrintMatrix(m, QString::fromUtf8("model \xc3\xa9"));
    EXPECT_EQ(debug.lines, (QStringList{QString::fromUtf8("Matrix=model \xc3\xa9"),
                                        "    0.500000, 1.500000, 2.500000, 3.500000",
                                        "    4.500000, 5.500000, 6.500000, 7.500000",
                                        "    8.500000, 9.500000, 10.500000, 11.500000",
                                        "    12.500000, 13.500000, 14.500000, 15.500000"}));
}

TEST(ViewportGL, ApplySetsTheGLViewport)
{
    // The context has to outlive both apply and the query below, since GL calls mean nothing
    // without one.
    zytest::GLContext gl(64, 64);
    ASSERT_TRUE(gl.isValid()) << gl.error().toStdString();
    const Viewport standard;
    EXPECT_EQ(standard.x(), 0);
    EXPECT_EQ(standard.y(), 0);
    EXPECT_EQ(standard.width(), 800);
    EXPECT_EQ(standard.height(), 600);
    Viewport(3, 4, 50, 60).apply();
    GLint view[4] = {0, 0, 0, 0};
    // GL writes four integers here: x, y, width and height, in that order.
    glGetIntegerv(GL_VIEWPORT, view);
    EXPECT_EQ(view[0], 3);
    EXPECT_EQ(view[1], 4);
    EXPECT_EQ(view[2], 50);
    EXPECT_EQ(view[3], 60);
}
