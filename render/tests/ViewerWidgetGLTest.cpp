// The GL widget viewer under Xvfb with llvmpipe: a document with a mesh on screen, the GL
// set-up's parameters, the frame order, delayed deletion in the frame, the renderer cache,
// texture loading, the built-in handlers, and real pointer input through the X server on a display
// of its own: drags and wheel steps move the camera trackball as the track modes predict.
#include "mesh/Mesh.h"
#include "meshproc/LogStream.h"
#include "renderers/DrawableRender.h"
#include "renderers/IRender.h"
#include "renderers/RenderDrawable.h"
#include "scene/Document.h"
#include "scene/GLInfo.h"
#include "scene/Node.h"
#include "spatial/LineSegmentIntersector.h"
#include "viewer/EventQueue.h"
#include "viewer/IViewer.h"
#include "viewer/RenderUtil.h"
#include "viewer/TrackMode.h"
#include "viewer/TrackballEventHandler.h"
#include "viewer/UGLViewer.h"
#include "viewer/UImage.h"
#include "viewer/ViewerHandlers.h"
#include "viewer/ViewerPrivateImplement.h"
#include "MeshFixtures.h"
#include "ViewerFrameDoubles.h"
#include "SceneDoubles.h"
#include <GL/gl.h>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QTemporaryDir>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <zytest/ModalCatcher.h>
#include <zytest/OwnDisplay.h>
#include <zytest/XPointer.h>

using namespace core;

namespace {

// Marks a process that already runs on its own display. Only whether it is empty counts, not its
// value: the pointer fixtures skip when it is empty, and the test that launches them skips when it
// is not.
const char kViewerOwnDisplay[] = "ZY_VIEWER_OWN_DISPLAY";

const auto vwWaitFor = viewertest::waitFor;

// Records what it sees; after the scene of each frame it reads the picture back.
class VwSpyHandler : public IEventHandler
{
public:
    // The trace is optional and not owned, so the list must outlive the handler's last frame.
    // Sharing one list with a render drawable gives a single order of calls across both.
    explicit VwSpyHandler(QStringList *trace = nullptr) : m_trace(trace) { setName("spy"); }
    // Returns false so that watching an event does not claim it. The recorded types are never
    // cleared, so counts taken from them cover the whole life of the handler.
    bool handle(QEvent *event, IViewer *) override
    {
        types.push_back(event->type());
        if (m_trace)
            *m_trace << "handle";
        return false;
    }
    void decorate(IViewer *viewer) override
    {
        ++frames;
        if (m_trace)
            *m_trace << "decorate";
        GLint view[4] = {0, 0, 0, 0};
        glGetIntegerv(GL_VIEWPORT, view);
        const int w = viewer->width(), h = viewer->height();
        // Four bytes per pixel in RGBA order is the layout glReadPixels writes below, so the
        // pixels land in the image without conversion.
        picture = QImage(w, h, QImage::Format_RGBA8888);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, picture.bits());
        // GL returns the bottom row first and QImage keeps the top row first; without the flip
        // every pixel check would look at the wrong height.
        picture = picture.mirrored();
    }
    std::vector<QEvent::Type> types;
    int frames = 0;
    QImage picture;

private:
    QStringList *m_trace;
};

class VwSpyRenderDrawable : public IRenderDrawable
{
public:
    explicit VwSpyRenderDrawable(QStringList &trace) : m_trace(trace) {}
    void render() override
    {
        m_trace << "render";
        // The pass mask is copied during render, so a test can check after the frame what value
        // was in force while the scene was drawn.
        passes = passMask;
    }
    void composite(int, int) override { m_trace << "composite"; }
    int passes = 0;

private:
    // Held by reference: the list must outlive the drawable.
    QStringList &m_trace;
};

using VwReadBackDrawable = viewertest::ReadBackDrawable;

// Stands in for the GL vendor string, so that vendor-dependent set-up can be tested on any driver.
class VwVendor : public GLInfoSource
{
public:
    explicit VwVendor(QString vendor) : m_vendor(std::move(vendor)) {}
    QString vendor() const override { return m_vendor; }

private:
    QString m_vendor;
};

// Leaves some tolerance in each channel, as the exact shade is not what the tests are about.
bool vwReddish(const QColor &c)
{
    return c.red() > 150 && c.green() < 80 && c.blue() < 80;
}

} // namespace

class ViewerWidgetGL : public ::testing::Test
{
protected:
    void SetUp() override
    {
        viewer.reset(static_cast<UGLViewer *>(IViewer::CreateViewer(0, 15)));
        ASSERT_TRUE(viewer);
        viewer->resize(160, 120);
        // The spy writes to the fixture's own trace, and the viewer shares ownership of it as an
        // event handler.
        spy = std::make_shared<VwSpyHandler>(&trace);
        viewer->addEventHandler(spy);
    }
    // The vendor source is shared by the whole process. It is reset here as well as in the test,
    // because a failed assertion can leave a test early with the fake still installed.
    void TearDown() override { GLInfoSource::setInstance(nullptr); }
    // Shows the viewer and waits for its next frame.
    ::testing::AssertionResult frame()
    {
        // Comparing with the earlier count makes the wait end on a new frame, not on one already
        // drawn.
        const int before = spy->frames;
        viewer->show();
        // Showing a widget that is already visible paints nothing, so a repaint is asked for
        // explicitly. It is only scheduled here; the wait below lets it happen.
        viewer->update();
        if (!vwWaitFor([&] { return spy->frames > before; }))
            return ::testing::AssertionFailure() << "no frame was drawn";
        return ::testing::AssertionSuccess();
    }
    std::unique_ptr<UGLViewer> viewer;
    std::shared_ptr<VwSpyHandler> spy;
    QStringList trace;
};


TEST_F(ViewerWidgetGL, ShowsADocumentWithAMesh)
{
    viewer->setClearColor(Color4<float>(0, 0, 1, 1));
    auto mesh = meshtest::cube();
    mesh->setColor(Color4<float>(1, 0, 0, 1));
    // With lighting off the mesh keeps its plain colour, so the red test does not depend on light
    // or normals.
    mesh->render()->mode().lighting = false;
    auto node = std::make_shared<Node>();
    node->addDrawable(mesh);
    viewer->addChild(node);
    // Fits the camera to the cube, which puts it over the middle of the 160 by 120 view, at (80,
    // 60), and leaves the corners to the background.
    viewer->setManipulatorNode(node, VIEW_FRONT);
    ASSERT_TRUE(frame());
    ASSERT_TRUE(viewer->isGLInitialized());
    const QImage &shot = spy->picture;
    // Saving an image does not create missing folders.
    QDir().mkpath(ZY_SCREENSHOT_DIR);
    shot.save(QStringLiteral(ZY_SCREENSHOT_DIR "/viewer-mesh.png"));
    EXPECT_TRUE(vwReddish(shot.pixelColor(80, 60))) << qPrintable(shot.pixelColor(80, 60).name());
    EXPECT_EQ(shot.pixelColor(2, 2), QColor(0, 0, 255));
}

TEST_F(ViewerWidgetGL, TheLookHandlerIsRegisteredSwitchedOffAndTheTrackballHandlerHeldApart)
{
    const EventHandlerPtr look = viewer->getLookHandler();
    ASSERT_TRUE(std::dynamic_pointer_cast<LookHandler>(look));
    // Registered but not valid: the handler is present from the start and takes part only once
    // enabled.
    EXPECT_FALSE(look->valid());
    viewer->enableLookHandler(true);
    EXPECT_TRUE(look->valid());
    EXPECT_TRUE(dynamic_cast<TrackballEventHandler *>(viewer->getTrackballEventHandler()));
    // The trackball handler is kept separately, yet a lookup by name must still return that very
    // object.
    EXPECT_EQ(viewer->getEventHandler("_TrackballEH_").get(), viewer->getTrackballEventHandler());
}

TEST_F(ViewerWidgetGL, RecordsTheGLParameters)
{
    ASSERT_TRUE(frame());
    for (const char *key : {"GL_VENDOR", "GL_RENDERER", "GL_VERSION", "GLU_VERSION", "GLEW_VERSION"}) {
        EXPECT_FALSE(viewer->value(key).toString().isEmpty()) << key;
        // Printed so that a test log shows which driver produced the results.
        std::printf("%s = %s\n", key, qPrintable(viewer->value(key).toString()));
    }
    // Ties the test to the software renderer; on a hardware driver this check fails.
    EXPECT_TRUE(viewer->value("GL_RENDERER").toString().contains("llvmpipe"));
    EXPECT_TRUE(viewer->value("GL_EXTENSIONS").toString().contains("GL_ARB_vertex_buffer_object"));
    EXPECT_TRUE(viewer->valueBool("IsSupportVBO"));
    EXPECT_TRUE(viewer->isValid());
}

TEST_F(ViewerWidgetGL, FirstPaintSetsProjectionModeOneOnce)
{
    // Asked for before the first paint, perspective is lost: that paint reads the vendor and puts
    // the orthographic mode in place, together with its field of view.
    viewer->setProjectionMode(PM_PERSPECTIVE);
    ASSERT_TRUE(frame());
    EXPECT_EQ(viewer->getProjectionMode(), PM_ORTHOGRAPHIC);
    EXPECT_FLOAT_EQ(viewer->getSetting()->fov, viewer->getSetting()->orthoFov);
    // The vendor is read once per viewer: a later mode stays.
    viewer->setProjectionMode(PM_PERSPECTIVE);
    ASSERT_TRUE(frame());
    EXPECT_EQ(viewer->getProjectionMode(), PM_PERSPECTIVE);
}

TEST_F(ViewerWidgetGL, NvidiaVendorSetsTheProcessFlagOnlyInCapitals)
{
    // The order of rows matters. The last one follows a row that raised the flag, so it shows that
    // a later viewer with another vendor lowers it again.
    const struct { const char *vendor; bool nvidia; } rows[] = {
        {"nvidia corporation", false}, {"Mesa", false}, {"NVIDIA Corporation", true}, {"Mesa", true}};
    for (const auto &row : rows) {
        // The fake has to be in place before the new viewer first paints, since the vendor is read
        // then. A fresh viewer per row is needed because each reads it only once.
        GLInfoSource::setInstance(std::make_shared<VwVendor>(row.vendor));
        std::unique_ptr<UGLViewer> other(static_cast<UGLViewer *>(IViewer::CreateViewer(0, 15)));
        auto otherSpy = std::make_shared<VwSpyHandler>();
        other->addEventHandler(otherSpy);
        other->resize(32, 32);
        other->show();
        ASSERT_TRUE(vwWaitFor([&] { return otherSpy->frames > 0; }));
        EXPECT_EQ(other->value("GL_VENDOR").toString(), row.vendor);
        GLInfoSource::setInstance(nullptr);
        // The flag keeps what the viewer's first paint stored; putting the default source back
        // does not recompute it.
        EXPECT_EQ(IViewer::gIsNvidia(), row.nvidia) << row.vendor;
    }
}

TEST_F(ViewerWidgetGL, FrameRunsHandlersSceneDecorationsThenComposite)
{
    // Writes to the same trace as the spy, so the list shows how scene calls and handler calls
    // interleave.
    auto drawable = std::make_shared<VwSpyRenderDrawable>(trace);
    viewer->setRenderDrawable(drawable);
    ASSERT_TRUE(frame());
    // Drops the entries of the first frame, so the list starts with the frame that drains the
    // event queued next.
    trace.clear();
    viewer->addUserEvent(spy->getId(), 1, nullptr);
    ASSERT_TRUE(frame());
    // The window system may paint the widget again before the wait returns (an expose on a busy
    // machine): such frames have no event left to handle, and are frames whole.
    const QStringList first({"handle", "render", "decorate", "composite"});
    const QStringList again({"render", "decorate", "composite"});
    ASSERT_GE(trace.size(), first.size()) << qPrintable(trace.join(' '));
    EXPECT_EQ(trace.mid(0, first.size()), first);
    // Walks the rest in steps of three, so a later frame that is cut short or out of order fails.
    for (int at = first.size(); at < trace.size(); at += again.size())
        EXPECT_EQ(trace.mid(at, again.size()), again) << "a later frame: " << qPrintable(trace.join(' '));
    // 30 is 2 + 4 + 8 + 16: bits 1 to 4 are set and bit 0 is clear.
    EXPECT_EQ(drawable->passes, 30);
    // A busy document keeps the frame but not the scene nor the decorations.
    viewer->getDocument()->setBusy(true);
    trace.clear();
    viewer->update();
    // repaint draws before it returns, so the trace can be read without a wait.
    viewer->repaint();
    EXPECT_EQ(trace, QStringList({"composite"}));
    viewer->getDocument()->setBusy(false);
    // With rendering off nothing is drained or drawn.
    viewer->getRenderUtil()->enableRender = false;
    viewer->addUserEvent(spy->getId(), 1, nullptr);
    trace.clear();
    viewer->repaint();
    EXPECT_TRUE(trace.isEmpty());
    EventQueue::Events left;
    // copyEvents returns true while the queue holds something, so the event queued above was
    // neither handled nor thrown away.
    EXPECT_TRUE(viewer->getEventQueue()->copyEvents(left));
    viewer->getRenderUtil()->enableRender = true;
}

TEST_F(ViewerWidgetGL, PanelsAreDrawnAtTheirAnchors)
{
    viewer->setClearColor(Color4<float>(0, 0, 0, 1));
    auto readBack = std::make_shared<VwReadBackDrawable>();
    viewer->setRenderDrawable(readBack);
    const struct { const char *name; int position; QSize size; QColor colour; } panels[] = {
        {"topLeft", 1, {20, 10}, Qt::red}, {"bottomRight", 4, {12, 8}, Qt::green}};
    for (const auto &p : panels) {
        QImage content(p.size, QImage::Format_ARGB32);
        content.fill(p.colour);
        UIExpandInfo info;
        info.position = p.position;
        UImage panel;
        panel.setExpandInfo(info);
        panel.setImage(content);
        viewer->setPanel(p.name, panel);
    }
    ASSERT_TRUE(frame());
    // frame() watches the spy's counter; the read-back drawable counts its own frames, so its
    // picture needs a wait of its own.
    ASSERT_TRUE(vwWaitFor([&] { return readBack->frames > 0; }));
    const QImage &shot = readBack->picture;
    const int w = shot.width(), h = shot.height();
    // Margins of 5 pixels from the anchored corner; the picture's rows run top-down.
    EXPECT_EQ(shot.pixelColor(5, 5), QColor(Qt::red));
    // Last pixel of the 20 by 10 panel: 5 + 20 - 1 = 24 and 5 + 10 - 1 = 14. One column further
    // the background must show.
    EXPECT_EQ(shot.pixelColor(24, 14), QColor(Qt::red));
    EXPECT_EQ(shot.pixelColor(25, 14), QColor(Qt::black));
    EXPECT_EQ(shot.pixelColor(w - 6, h - 6), QColor(Qt::green));
    // First pixel of the 12 by 8 panel, whose last is at (w - 6, h - 6): 6 + 11 = 17 from the
    // right and 6 + 7 = 13 from the bottom.
    EXPECT_EQ(shot.pixelColor(w - 17, h - 13), QColor(Qt::green));
    EXPECT_EQ(shot.pixelColor(w - 18, h - 13), QColor(Qt::black));
    EXPECT_EQ(shot.pixelColor(w / 2, h / 2), QColor(Qt::black));
    shot.save(QStringLiteral(ZY_SCREENSHOT_DIR "/viewer-panels.png"));
    viewer->removePanel("topLeft");
    // Makes sure the picture checked below comes from a frame drawn after the removal.
    const int before = readBack->frames;
    viewer->repaint();
    ASSERT_GT(readBack->frames, before);
    EXPECT_EQ(readBack->picture.pixelColor(5, 5), QColor(Qt::black));
}

TEST_F(ViewerWidgetGL, FrameAppliesTheDelayedDeletions)
{
    auto root = viewer->getDocument()->rootNode();
    // The test keeps its own reference, so the drawable still exists when the node is asked about
    // it after the deletion.
    auto queued = std::make_shared<scenetest::PlainDrawable>(false, false);
    root->addDrawable(queued);
    // This only queues the drawable; the node lets go of it while a frame is drawn.
    viewer->getRenderUtil()->addDelayDeleteDrawable(queued);
    ASSERT_TRUE(frame());
    EXPECT_FALSE(root->containDrawable(queued));
    EXPECT_EQ(viewer->getRenderUtil()->delayDeleteDrawableCount(), 0);
}

TEST_F(ViewerWidgetGL, RendererCacheKeepsOneRendererPerTypePair)
{
    ASSERT_TRUE(frame());
    // Outside a paint the viewer's GL context need not be the current one, and the renderers are
    // built with GL calls.
    viewer->makeCurrent();
    RenderUtil *util = viewer->getRenderUtil();
    const auto first = util->createRender(RenderUtil::RT_MESH_SHADER, RenderUtil::ST_PHONG);
    ASSERT_TRUE(first);
    EXPECT_EQ(util->createRender(RenderUtil::RT_MESH_SHADER, RenderUtil::ST_PHONG), first);
    const auto second = util->createRender(RenderUtil::RT_MESH_SHADER, RenderUtil::ST_PHONG2);
    EXPECT_NE(second, first);
    // getRender follows the latest request, not the first renderer made.
    EXPECT_EQ(util->getRender(), second);
}

TEST_F(ViewerWidgetGL, RadianceFramesMakeOnePhongRenderer)
{
    ASSERT_TRUE(frame());
    viewer->makeCurrent();
    const auto radiance =
        viewer->getRenderUtil()->createRender(RenderUtil::RT_RADIANCE_SCALING, RenderUtil::ST_PHONG);
    ASSERT_TRUE(radiance);
    // A renderer object may exist without having become ready. The phong renderer cannot be
    // expected then, so the test is skipped rather than failed.
    if (!radiance->initialised)
        GTEST_SKIP() << "the radiance-scaling renderer is not ready in this context";
    ASSERT_TRUE(frame());
    const auto phong = viewer->implement()->phongRenderer();
    ASSERT_TRUE(phong);
    // A second frame has to reuse the phong renderer the first one made; a new pointer would mean
    // one is built per frame.
    ASSERT_TRUE(frame());
    EXPECT_EQ(viewer->implement()->phongRenderer(), phong);
}

// ---- textures ----

class ViewerTexturesGL : public ViewerWidgetGL
{
protected:
    void SetUp() override
    {
        // The base set-up must run first, as frame() below needs its viewer and spy.
        ViewerWidgetGL::SetUp();
        ASSERT_TRUE(folder.isValid());
        meshFolder = folder.path() + "/model";
        ASSERT_TRUE(QDir().mkpath(meshFolder));
        // Draws once so that GL is initialised before a test loads textures by hand.
        ASSERT_TRUE(frame());
    }
    void image(const QString &path, int w, int h)
    {
        QImage img(w, h, QImage::Format_RGB32);
        img.fill(Qt::green);
        ASSERT_TRUE(img.save(path));
    }
    // Puts a mesh into the document, where the texture pass finds it. The recorded file name
    // supplies the folder its texture names are resolved against; no such mesh file is written.
    std::shared_ptr<Mesh> meshNaming(const std::vector<std::string> &textures, const QString &name = "model")
    {
        auto mesh = meshtest::triangle();
        mesh->setName(name);
        mesh->addPara("FileName", meshFolder + "/model.ply");
        mesh->textures = textures;
        viewer->getDocument()->rootNode()->addDrawable(mesh);
        return mesh;
    }
    void load()
    {
        // Texture loading is called directly, outside a paint, so the context has to be made
        // current first.
        viewer->makeCurrent();
        viewer->implement()->initTexture();
    }
    // Reports 0 by 0 for a level with no image, which is how the tests recognise a texture that
    // was not loaded. The texture stays bound afterwards.
    static QSize levelSize(unsigned int name, int level)
    {
        GLint w = 0, h = 0;
        glBindTexture(GL_TEXTURE_2D, name);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &w);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &h);
        return QSize(w, h);
    }
    QTemporaryDir folder;
    QString meshFolder;
};

TEST_F(ViewerTexturesGL, ImageIsScaledToPowersOfTwoWithMipmaps)
{
    image(meshFolder + "/wood.png", 300, 200);
    auto mesh = meshNaming({"wood.png"});
    load();
    const auto names = viewer->implement()->textureNames(mesh);
    ASSERT_EQ(names.size(), 1u);
    // Each side goes up to the next power of two: 300 becomes 512 and 200 becomes 256.
    EXPECT_EQ(levelSize(names[0], 0), QSize(512, 256));
    EXPECT_EQ(levelSize(names[0], 1), QSize(256, 128));
    // The chain ends at level 9, since 512 halved nine times is 1. The shorter side reaches 1 a
    // level earlier and stays there.
    EXPECT_EQ(levelSize(names[0], 9), QSize(1, 1));
    EXPECT_TRUE(viewer->implement()->textureFailures().isEmpty());
    // Loaded once: a second pass keeps the names.
    load();
    EXPECT_EQ(viewer->implement()->textureNames(mesh), names);
    // Asking for an update discards the loaded state, so the next pass has to create new textures.
    viewer->updateTexture();
    load();
    EXPECT_NE(viewer->implement()->textureNames(mesh), names);
}

TEST_F(ViewerTexturesGL, PercentTwentyNameLoadsTheBlankNamedFileUnderOneName)
{
    image(meshFolder + "/my wood.png", 16, 16);
    auto mesh = meshNaming({"my%20wood.png", "plain.png"});
    // Written after the mesh names it but before loading, which is when the files are read.
    image(meshFolder + "/plain.png", 8, 8);
    load();
    const auto names = viewer->implement()->textureNames(mesh);
    ASSERT_EQ(names.size(), 2u);  // one per file, in the mesh's order
    EXPECT_EQ(levelSize(names[0], 0), QSize(16, 16));
    EXPECT_EQ(levelSize(names[1], 0), QSize(8, 8));
    bool warned = false;
    // The entry is compared whole, so it must give both the file that was loaded and the name that
    // was asked for.
    for (const auto &entry : viewer->Log()->entries)
        warned |= entry.second ==
                  "Warning, texture loading was successful only after replacing %20 with spaces;\n"
                  " Loaded texture my wood.png instead of my%20wood.png";
    EXPECT_TRUE(warned);
}

TEST_F(ViewerTexturesGL, HostileAndMissingNamesAreRefusedWithEscapedMessage)
{
    // This file exists and can be read, so the two names that lead to it are refused for where
    // they point, not because the file is absent.
    image(folder.path() + "/outside.png", 8, 8);
    image(meshFolder + "/good.png", 8, 8);
    // Small on disk, but more pixels than a texture may have.
    QImage huge(9000, 9000, QImage::Format_Mono);
    huge.fill(0);
    ASSERT_TRUE(huge.save(meshFolder + "/huge.png"));
    auto mesh = meshNaming({"../outside.png", (folder.path() + "/outside.png").toStdString(), "missing.png",
                            "huge.png", "good.png"},
                           "<b>jaw</b>");
    // Must be in place before loading, because the failure is shown in a message box that nobody
    // is there to close.
    zytest::ModalCatcher boxes;
    load();
    const auto names = viewer->implement()->textureNames(mesh);
    // A refused name keeps its slot, so positions still match the mesh's own list and the good
    // image stays at index 4.
    ASSERT_EQ(names.size(), 5u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(levelSize(names[size_t(i)], 0), QSize(0, 0)) << i;
    EXPECT_EQ(levelSize(names[4], 0), QSize(8, 8));
    // Failures are gathered per mesh: four refused files give one message.
    ASSERT_EQ(viewer->implement()->textureFailures().size(), 1);
    const QString failure = viewer->implement()->textureFailures().first();
    // The message is rich text, so the markup in the mesh name has to arrive escaped or it would
    // be rendered as formatting.
    EXPECT_TRUE(failure.startsWith("In mesh <i>&lt;b&gt;jaw&lt;/b&gt;</i> : Failure loading textures:<br>"))
        << failure.toStdString();
    EXPECT_TRUE(failure.contains("<font color=red>../outside.png</font><br>"));
    EXPECT_FALSE(failure.contains("good.png"));
    ASSERT_TRUE(vwWaitFor([&] { return !boxes.seen().isEmpty(); }));
    EXPECT_EQ(boxes.seen().first().title, "Texture files has not been correctly loaded");
}

// ---- the built-in handlers with picks through the live viewer ----

namespace {

// Sends the viewer a mouse event as Qt would deliver it.
void vwSendMouse(UGLViewer &viewer, QEvent::Type type, QPointF at, Qt::MouseButton button,
                 Qt::KeyboardModifiers modifiers)
{
    // A press reports its button as held, while a release or move reports none. A drag therefore
    // cannot be sent through this helper and is built by hand.
    const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::MouseButtons(button) : Qt::MouseButtons();
    QMouseEvent event(type, at, at, viewer.mapToGlobal(at.toPoint()), button, held, modifiers);
    QCoreApplication::sendEvent(&viewer, &event);
}

Point3<float> vwFirstWorldHit(UGLViewer &viewer, QPointF at)
{
    LineSegmentIntersector::Intersections hits;
    // A miss gives NaN in every coordinate, so callers can test the result with isFinite before
    // using it.
    if (!viewer.computeIntersections(float(at.x()), float(at.y()), hits))
        return Point3<float>(NAN, NAN, NAN);
    const LineSegmentIntersector::Intersection &first = *hits.begin();
    // Without a matrix the local point is already in world coordinates.
    return first.matrix ? *first.matrix * first.localPoint : first.localPoint;
}

} // namespace

class ViewerHandlersGL : public ViewerWidgetGL
{
protected:
    void SetUp() override
    {
        ViewerWidgetGL::SetUp();
        // Large enough for an off-centre pick to lie more than one unit from the centre, which the
        // rotate test needs.
        mesh = meshtest::cubeOfSize(10.0f);
        mesh->setName("plate");
        auto node = std::make_shared<Node>();
        node->addDrawable(mesh, 1);  // with its intersection tree
        viewer->addChild(node);
        viewer->setManipulatorNode(node, VIEW_FRONT);
        ASSERT_TRUE(frame());
    }
    std::shared_ptr<Mesh> mesh;
};

TEST_F(ViewerHandlersGL, CtrlLeftPressTurnsAboutThePickedPointUnlessItIsWithinOneUnit)
{
    viewer->addEventHandler(std::make_shared<DynamicRotateHandler>());
    // A reference, so it follows the camera as events are handled; the values to compare with are
    // copied from it.
    Point3<float> &tra = viewer->getTrackball().track.tra;
    const QPointF off(60, 40), centre(80, 60);
    const Point3<float> picked = vwFirstWorldHit(*viewer, off);
    ASSERT_TRUE(picked.isFinite());
    const Point3<float> fitted = tra;
    // Checks the test's own premise: tra holds the negated centre, and a pick nearer than one unit
    // would be ignored, making the later checks meaningless.
    ASSERT_GE((-fitted - picked).norm(), 1.0f);

    vwSendMouse(*viewer, QEvent::MouseButtonPress, off, Qt::LeftButton, Qt::ControlModifier | Qt::ShiftModifier);
    vwSendMouse(*viewer, QEvent::MouseButtonRelease, off, Qt::LeftButton, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(frame());
    EXPECT_EQ(tra, fitted) << "Ctrl+Shift+left is not a dynamic rotate";

    vwSendMouse(*viewer, QEvent::MouseButtonPress, off, Qt::LeftButton, Qt::ControlModifier);
    vwSendMouse(*viewer, QEvent::MouseButtonRelease, off, Qt::LeftButton, Qt::ControlModifier);
    ASSERT_TRUE(frame());
    // The picked point became the new centre, stored negated, so the two cancel out.
    EXPECT_LT((tra + picked).norm(), 1e-4f);

    // The picked point is now in the middle of the view: a pick there is within one unit.
    const Point3<float> turned = tra;
    EXPECT_LT((vwFirstWorldHit(*viewer, centre) - picked).norm(), 1.0f);
    vwSendMouse(*viewer, QEvent::MouseButtonPress, centre, Qt::LeftButton, Qt::ControlModifier);
    vwSendMouse(*viewer, QEvent::MouseButtonRelease, centre, Qt::LeftButton, Qt::ControlModifier);
    ASSERT_TRUE(frame());
    // Compared exactly, because an ignored pick must not write to the trackball at all.
    EXPECT_EQ(tra, turned);
}

TEST_F(ViewerHandlersGL, HoveringGivesTheMeshUnderTheCursorTheFocusLookAndTheBackgroundTakesItAway)
{
    auto focus = std::make_shared<FocusHandler>();
    viewer->addEventHandler(focus);
    // The mesh's own look is copied before the hover, so that its return can be checked after the
    // focus is lost.
    const Color4<float> own = mesh->getColor();
    const float shininess = mesh->render()->material().shininess();
    vwSendMouse(*viewer, QEvent::MouseMove, QPointF(80, 60), Qt::NoButton, Qt::NoModifier);
    ASSERT_TRUE(frame());
    EXPECT_EQ(focus->focused(), mesh);
    EXPECT_EQ(mesh->getColor(), Color4<float>(0.9f, 0.9f, 0.9f, 1.0f));
    vwSendMouse(*viewer, QEvent::MouseMove, QPointF(1, 1), Qt::NoButton, Qt::ShiftModifier);
    ASSERT_TRUE(frame());
    EXPECT_EQ(focus->focused(), mesh) << "a hover with Shift held changes no focus";
    vwSendMouse(*viewer, QEvent::MouseMove, QPointF(1, 1), Qt::NoButton, Qt::NoModifier);
    ASSERT_TRUE(frame());
    EXPECT_EQ(focus->focused(), nullptr);
    EXPECT_EQ(mesh->getColor(), own);
    EXPECT_EQ(mesh->render()->material().shininess(), shininess);
}

TEST_F(ViewerHandlersGL, MovesWithoutTheLeftButtonAndRightReleasesShowTheTrackModesCursor)
{
    // At rest the track mode has no picture of its own: the cursor it shows is the arrow.
    viewer->setCursor(Qt::WaitCursor);
    vwSendMouse(*viewer, QEvent::MouseMove, QPointF(80, 60), Qt::NoButton, Qt::NoModifier);
    ASSERT_TRUE(frame());
    EXPECT_EQ(viewer->cursor().shape(), Qt::ArrowCursor);

    viewer->setCursor(Qt::WaitCursor);
    vwSendMouse(*viewer, QEvent::MouseButtonPress, QPointF(80, 60), Qt::RightButton, Qt::NoModifier);
    ASSERT_TRUE(frame());
    // Marked again after the press, so the check below speaks for the release alone.
    viewer->setCursor(Qt::WaitCursor);
    vwSendMouse(*viewer, QEvent::MouseButtonRelease, QPointF(80, 60), Qt::RightButton, Qt::NoModifier);
    ASSERT_TRUE(frame());
    EXPECT_EQ(viewer->cursor().shape(), Qt::ArrowCursor);

    viewer->setCursor(Qt::WaitCursor);
    vwSendMouse(*viewer, QEvent::MouseButtonPress, QPointF(80, 60), Qt::LeftButton, Qt::NoModifier);
    // A real drag has no button that changed but the left one among those held, and it is the held
    // one that must keep the cursor as it is.
    QMouseEvent drag(QEvent::MouseMove, QPointF(82, 60), QPointF(82, 60), viewer->mapToGlobal(QPoint(82, 60)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewer.get(), &drag);
    ASSERT_TRUE(frame());
    EXPECT_EQ(viewer->cursor().shape(), Qt::WaitCursor) << "a left drag keeps the cursor";
    // Ends the drag, so the trackball is not left in the middle of one.
    vwSendMouse(*viewer, QEvent::MouseButtonRelease, QPointF(82, 60), Qt::LeftButton, Qt::NoModifier);
    ASSERT_TRUE(frame());
}

TEST_F(ViewerHandlersGL, AWheelStepOverAFilteredNameChangesNothing)
{
    // Sets the low seven bits of the action mask, where the default of 15 has only the low four.
    viewer->setActionMask(0x7f);
    ViewerSetting *s = viewer->getSetting();
    auto shiftWheel = [&](QPointF at) {
        // Qt counts wheel angles in eighths of a degree, so 120 is one 15-degree notch.
        QWheelEvent wheel(at, viewer->mapToGlobal(at.toPoint()), QPoint(), QPoint(0, 120), Qt::NoButton,
                          Qt::ShiftModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(viewer.get(), &wheel);
        return frame();
    };
    s->fov = 30.0f;
    ASSERT_TRUE(shiftWheel(QPointF(80, 60)));
    // One step adds 1.2 degrees. The amount is fixed, not a factor, since the next accepted step
    // goes from 31.2 to 32.4.
    EXPECT_FLOAT_EQ(s->fov, 31.2f);
    // The ending of the name alone is enough to block the step, with nothing on the filter list
    // yet.
    mesh->setName("plate_R_S_D");
    ASSERT_TRUE(shiftWheel(QPointF(80, 60)));
    EXPECT_FLOAT_EQ(s->fov, 31.2f);
    ASSERT_TRUE(shiftWheel(QPointF(1, 1)));  // nothing under the cursor there
    EXPECT_FLOAT_EQ(s->fov, 32.4f);
    // The plain name comes back so that the last check depends on the filter list only.
    mesh->setName("plate");
    viewer->addFilterScrollName("plate");
    ASSERT_TRUE(shiftWheel(QPointF(80, 60)));
    EXPECT_FLOAT_EQ(s->fov, 32.4f);
}

// ---- real pointer input, on a display of its own ----

class ViewerPointerShows : public ViewerWidgetGL
{
protected:
    void SetUp() override
    {
        // Comes before the base set-up, so a skipped run creates no viewer.
        if (qEnvironmentVariableIsEmpty(kViewerOwnDisplay))
            GTEST_SKIP() << "runs on a display of its own through ViewerOwnDisplay.PointerShows";
        ViewerWidgetGL::SetUp();
        ASSERT_TRUE(pointer.isValid()) << "needs an X display with the XTest extension";
    }
    uitest::XPointer pointer;
};

TEST_F(ViewerPointerShows, PressesMovesAndWheelStepsAreQueuedAndDrainedAtThePaint)
{
    // Without a window frame the widget starts exactly where the window is placed. The flag is set
    // before the window is first shown, as changing it hides a visible one.
    viewer->setWindowFlags(Qt::FramelessWindowHint);
    viewer->move(40, 40);
    ASSERT_TRUE(frame());
    ASSERT_TRUE(vwWaitFor([&] { return viewer->isActiveWindow() || viewer->isVisible(); }));
    // Taken after the first frame, when the window is on screen and its position can be mapped.
    const QPoint centre = viewer->mapToGlobal(QPoint(80, 60));
    pointer.moveTo(centre);
    // X numbers the buttons itself: 3 is the right one, and 4 and 5 stand for a wheel step up and
    // down.
    pointer.press(3);
    pointer.moveTo(centre + QPoint(10, 5));
    pointer.release(3);
    for (int button : {4, 5}) {
        pointer.press(button);
        pointer.release(button);
    }
    auto seen = [&](QEvent::Type type) {
        return std::count(spy->types.begin(), spy->types.end(), type);
    };
    // Input travels through the X server and is recorded only when a paint drains the queue, so it
    // has to be waited for. Lower bounds are used because the number of move events is not fixed.
    ASSERT_TRUE(vwWaitFor([&] {
        return seen(QEvent::MouseButtonPress) >= 1 && seen(QEvent::MouseButtonRelease) >= 1 &&
               seen(QEvent::MouseMove) >= 1 && seen(QEvent::Wheel) >= 2;
    }));
    EXPECT_EQ(viewer->mouseTarget(), 1);  // the trackball handler drove the trackball
    // The queue must run empty by itself, with no repaint requested by the test.
    ASSERT_TRUE(vwWaitFor([&] {
        EventQueue::Events left;
        return !viewer->getEventQueue()->copyEvents(left);
    }));
    EXPECT_TRUE(viewer->hasFocus());
}

// A cube in front of the camera, shown frameless at a fixed place, the pointer over it.
class ViewerTrackballShows : public ViewerPointerShows
{
protected:
    void SetUp() override
    {
        ViewerPointerShows::SetUp();
        // A skip or fatal failure in the base set-up returns only from that function. Without this
        // check the lines below would use a viewer that was never created.
        if (IsSkipped() || HasFatalFailure())
            return;
        auto node = std::make_shared<Node>();
        node->addDrawable(meshtest::cube());
        viewer->addChild(node);
        viewer->setManipulatorNode(node, VIEW_FRONT);
        viewer->setWindowFlags(Qt::FramelessWindowHint);
        viewer->move(40, 40);
        ASSERT_TRUE(frame());
        ASSERT_TRUE(vwWaitFor([&] { return viewer->isVisible(); }));
    }
    int seen(QEvent::Type type) const { return int(std::count(spy->types.begin(), spy->types.end(), type)); }
    // Waits until no queued event is left, so that a later check sees the trackball after all the
    // input and not halfway through.
    bool drained()
    {
        return vwWaitFor([&] {
            EventQueue::Events left;
            return !viewer->getEventQueue()->copyEvents(left);
        });
    }
};

TEST_F(ViewerTrackballShows, WheelStepsZoomByOnePointTwoEach)
{
    pointer.moveTo(viewer->mapToGlobal(QPoint(80, 60)));
    const float before = viewer->getTrackball().track.sca;
    for (int i = 0; i < 3; ++i) {
        pointer.press(4);
        pointer.release(4);
    }
    ASSERT_TRUE(vwWaitFor([&] { return seen(QEvent::Wheel) >= 3; }));
    // Three steps up multiply the scale by 1.2 * 1.2 * 1.2 = 1.728. The tolerance grows with the
    // starting scale, so it stays relative.
    EXPECT_NEAR(viewer->getTrackball().track.sca, before * 1.2f * 1.2f * 1.2f, 1e-4f * before);
    pointer.press(5);
    pointer.release(5);
    ASSERT_TRUE(vwWaitFor([&] { return seen(QEvent::Wheel) >= 4; }));
    // One step down divides by 1.2 and leaves 1.44 times the starting scale.
    EXPECT_NEAR(viewer->getTrackball().track.sca, before * 1.2f * 1.2f, 1e-4f * before);
    EXPECT_EQ(viewer->mouseTarget(), 1);
}

TEST_F(ViewerTrackballShows, ARightDragTurnsTheSceneAsTheSphereModePredicts)
{
    const int h = viewer->height();
    const QPoint from(80, 60), to(110, 45);
    // The same drag, replayed on a trackball in the camera trackball's state before it.
    const Trackball &tb = viewer->getTrackball();
    Trackball expected;
    expected.setActionMask(tb.actionMask());
    expected.setDefaultMapping();
    expected.center = tb.center;
    expected.radius = tb.radius;
    expected.camera = tb.camera;
    expected.track = tb.track;
    // The trackball counts y from the bottom, so at a height of 120 the start y of 60 stays 60 and
    // the end y of 45 becomes 75.
    expected.MouseDown(from.x(), h - from.y(), TB_RIGHT);
    expected.MouseMove(to.x(), h - to.y());
    // The prediction is only meaningful if the replay picked the sphere mode for a right drag.
    ASSERT_STREQ(expected.currentMode()->Name(), "SphereMode");

    pointer.moveTo(viewer->mapToGlobal(from));
    pointer.press(3);
    // The real drag stops halfway while the replay goes there in one move; the final rotation must
    // not depend on the stops between.
    pointer.moveTo(viewer->mapToGlobal((from + to) / 2));
    pointer.moveTo(viewer->mapToGlobal(to));
    pointer.release(3);
    ASSERT_TRUE(vwWaitFor([&] { return seen(QEvent::MouseButtonRelease) >= 1; }));
    // A recorded release does not prove that the queue is empty, so the rotation is compared only
    // after it has been.
    ASSERT_TRUE(drained());
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(viewer->getTrackball().track.rot[i], expected.track.rot[i], 1e-5f) << i;
    // Taken as the scalar part of a unit rotation, a value near 1 would mean no turn. Without this
    // check two unturned trackballs would also agree.
    EXPECT_LT(std::fabs(expected.track.rot[0]), 0.9999f) << "the drag turned the scene";
}

TEST(ViewerOwnDisplay, PointerShows)
{
    // The launched run carries the variable, and skipping there keeps the test from starting
    // itself again.
    if (!qEnvironmentVariableIsEmpty(kViewerOwnDisplay))
        GTEST_SKIP() << "already on its own display";
    // Runs both pointer fixtures through the filter. A new fixture that needs the pointer has to
    // be added to this pattern, or it will be skipped in the ordinary run and never launched here.
    uitest::expectPassOnOwnDisplay(kViewerOwnDisplay, QStringLiteral("ViewerPointerShows.*:ViewerTrackballShows.*"));
}
