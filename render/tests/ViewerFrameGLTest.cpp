// The GL widget viewer's backgrounds, axis triad, per-frame lights and snapshots under Xvfb with
// llvmpipe, read back from the frame buffer.
#include "mesh/Mesh.h"
#include "meshproc/LogStream.h"
#include "renderers/DrawableRender.h"
#include "renderers/RenderDrawable.h"
#include "scene/Document.h"
#include "scene/Node.h"
#include "viewer/IViewer.h"
#include "viewer/SnapshotSetting.h"
#include "viewer/UGLViewer.h"
#include "viewer/ViewerPrivateImplement.h"
#include "MeshFixtures.h"
#include "ViewerFrameDoubles.h"
#include <GL/gl.h>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

using namespace core;

// A named namespace: the fixtures below derive from these types.
namespace viewerframetest {

// Runs its callback in the scene pass of every frame.
class VfSceneHook : public IEventHandler
{
public:
    // The name under which the viewer's registry knows this handler.
    VfSceneHook() { setName("scenehook"); }
    void decorate(IViewer *viewer) override
    {
        // Tests that set no callback leave it empty, and calling an empty std::function would
        // throw.
        if (hook)
            hook(viewer);
    }
    // Runs while the frame is being drawn, so it can both draw and read the GL state of the scene
    // pass. The tests' lambdas refer to their local variables, so no frame may be drawn after the
    // test body has ended.
    std::function<void(IViewer *)> hook;
};

// Makes isTakeSnapTile() callable, which tells the snapshot tests when the last tile has been
// taken.
class VfViewer : public UGLViewer
{
public:
    using IViewer::isTakeSnapTile;
};

// Compares red, green and blue and ignores alpha. The default tolerance allows for interpolation
// and rounding; a test that needs exact colours passes 0.
bool vfNear(const QColor &a, const QColor &b, int tolerance = 3)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

QString vfName(const QColor &c)
{
    return QStringLiteral("(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

// A picture whose upper half is red and lower half green.
QString vfPicture(const QString &folder, int w, int h)
{
    // The format has no alpha of its own, so the alpha seen in a frame comes from the viewer's
    // setting.
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::green);
    // QImage rows count from the top. The two different halves reveal a picture that is drawn
    // upside down.
    for (int y = 0; y < h / 2; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixelColor(x, y, Qt::red);
    // The size is part of the name, so pictures of different sizes can stand side by side in one
    // folder, such as back-100x50.png.
    const QString path = folder + QStringLiteral("/back-%1x%2.png").arg(w).arg(h);
    image.save(path);
    return path;
}

// Looks for an entry whose whole text equals the given one; a longer message that merely contains
// it doesn't count.
bool vfLogged(IViewer *viewer, const QString &text)
{
    for (const auto &entry : viewer->Log()->entries)
        if (entry.second == text)
            return true;
    return false;
}

} // namespace viewerframetest

using namespace viewerframetest;

class ViewerFrameGL : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        viewer = std::make_unique<VfViewer>();
        // In an orthographic view the place of a point on screen doesn't depend on its depth, so
        // the tests can work out pixel positions.
        viewer->setProjectionMode(PM_ORTHOGRAPHIC);
        readBack = std::make_shared<viewertest::ReadBackDrawable>();
        // Its composite step reads the finished picture back and counts the frame, which is what
        // frame() and at() build on.
        viewer->setRenderDrawable(readBack);
        hook = std::make_shared<VfSceneHook>();
        viewer->addEventHandler(hook);
    }
    // Shows the viewer at that size and draws one frame; the picture rows run top-down.
    ::testing::AssertionResult frame(int w = 0, int h = 0)
    {
        // Without a size the viewer keeps the one it has, which is how later frames of a test are
        // drawn.
        if (w > 0)
            viewer->resize(w, h);
        // The first picture needs the window to be exposed, which comes through the event loop, so
        // the first call waits for a counted frame.
        if (!viewer->isVisible()) {
            viewer->show();
            if (!viewertest::waitFor([&] { return readBack->frames > 0; }))
                return ::testing::AssertionFailure() << "no first frame";
        }
        // repaint() paints before it returns, so the counter must have moved by then. Without this
        // check a test could look at the picture of an earlier frame.
        const int before = readBack->frames;
        viewer->repaint();
        if (readBack->frames == before)
            return ::testing::AssertionFailure() << "no frame was drawn";
        return ::testing::AssertionSuccess();
    }
    // Valid once a frame has been drawn; y counts from the top.
    QColor at(int x, int y) const { return readBack->picture.pixelColor(x, y); }
    // Declared first and so destroyed last: the viewer is gone before its files are removed.
    QTemporaryDir folder;
    std::unique_ptr<VfViewer> viewer;
    std::shared_ptr<viewertest::ReadBackDrawable> readBack;
    std::shared_ptr<VfSceneHook> hook;
};

// ---- backgrounds ----

TEST_F(ViewerFrameGL, GradientFadesFromTheTopColourToTheBottomColour)
{
    viewer->getSetting()->topColor = Color4b(255, 0, 0, 255);
    viewer->getSetting()->bottomColor = Color4b(0, 0, 255, 255);
    ASSERT_TRUE(frame(64, 100));
    EXPECT_TRUE(vfNear(at(32, 0), QColor(255, 0, 0))) << qPrintable(vfName(at(32, 0)));
    EXPECT_TRUE(vfNear(at(32, 99), QColor(0, 0, 255))) << qPrintable(vfName(at(32, 99)));
    // The centre of row 50 lies at 50.5 of 100, so red is about 126 and blue about 129, within the
    // tolerance of 4 around 127.
    EXPECT_TRUE(vfNear(at(32, 50), QColor(127, 0, 127), 4)) << qPrintable(vfName(at(32, 50)));
    // The integer form makes the gradient one flat colour.
    viewer->setClearColor(0, 255, 0, 1.0f);
    ASSERT_TRUE(frame());
    for (const int y : {0, 50, 99})
        EXPECT_EQ(at(10, y), QColor(0, 255, 0)) << y;
}

TEST_F(ViewerFrameGL, GridHasSquareCellsAndEveryFifthLineDarker)
{
    // 400 x 200 with 80 lines: 5-pixel cells; horizontal lines past the 40th fall below the edge.
    viewer->setBackgroundMode(IViewer::BM_GRID);
    ASSERT_TRUE(frame(400, 200));
    const QColor white(255, 255, 255), dark(220, 220, 221), light(245, 245, 246);
    // Takes the colour of whichever neighbouring pixel is not white, that is, the one the line
    // landed on.
    auto lineColour = [&](QColor a, QColor b) { return a != white ? a : b; };
    // Starts at 1 because the line at the window's edge has no pixel before it. Row 2 lies between
    // the horizontal lines at 0 and 5, so it crosses vertical lines alone.
    for (int i = 1; i < 80; ++i) {
        // The line of a pixel boundary lands on one of its two neighbouring columns.
        const QColor a = at(5 * i - 1, 2), b = at(5 * i, 2);
        // Exactly one of the two pixels is white: no line, or a line two pixels wide, fails.
        EXPECT_TRUE((a == white) != (b == white)) << "column " << i;
        EXPECT_EQ(lineColour(a, b), i % 5 == 0 ? dark : light) << "column " << i;
        // Two pixels past the boundary is the middle of a 5-pixel cell.
        EXPECT_EQ(at(5 * i + 2, 2), white) << "between columns " << i;
    }
    for (int i = 1; i < 40; ++i) {
        const QColor a = at(2, 5 * i - 1), b = at(2, 5 * i);
        EXPECT_TRUE((a == white) != (b == white)) << "row " << i;
        EXPECT_EQ(lineColour(a, b), i % 5 == 0 ? dark : light) << "row " << i;
    }
    // No lines: one frame drops to the gradient.
    viewer->setGridNum(0);
    viewer->setClearColor(Color4f(0, 0, 0, 1));
    // This frame finds that there is nothing to divide the view by and changes the mode; the frame
    // after it is the one whose colour is checked.
    ASSERT_TRUE(frame());
    EXPECT_EQ(viewer->getBackgroundMode(), IViewer::BM_GRADIENT);
    ASSERT_TRUE(frame());
    EXPECT_EQ(at(200, 100), QColor(0, 0, 0));
}

TEST_F(ViewerFrameGL, PictureSitsInTheLowerRightCornerOrIsStretched)
{
    viewer->setClearColor(Color4f(0, 0, 0, 1));
    viewer->setBackgroundMode(IViewer::BM_IMAGE);
    // Pictures are read during a frame and not here, so a new path shows its effect after the next
    // frame.
    viewer->setBackImagePath(vfPicture(folder.path(), 100, 50));
    viewer->setBackImagePosition(IViewer::IP_LOWER_RIGHT);
    ASSERT_TRUE(frame(200, 200));
    // 100 x 50 pixels in the lower-right corner, upright.
    EXPECT_EQ(at(150, 160), QColor(Qt::red));
    // The picture covers columns 100 to 199 and rows 150 to 199, red down to row 174 and green
    // below.
    EXPECT_EQ(at(150, 190), QColor(Qt::green));
    // One pixel inside the picture's upper-left corner; the two checks after it lie just outside
    // its left and upper edges.
    EXPECT_EQ(at(101, 151), QColor(Qt::red));
    EXPECT_EQ(at(98, 190), QColor(Qt::black));
    EXPECT_EQ(at(150, 148), QColor(Qt::black));
    viewer->setBackImagePosition(IViewer::IP_STRETCH);
    ASSERT_TRUE(frame());
    EXPECT_EQ(at(5, 5), QColor(Qt::red));
    // Stretched over 200 rows, the red half ends at row 99, so row 95 is still red and has moved
    // there from the corner.
    EXPECT_EQ(at(195, 95), QColor(Qt::red));
    EXPECT_EQ(at(5, 195), QColor(Qt::green));
}

TEST_F(ViewerFrameGL, PictureAlphaAtOrBelowATenthIsCutAway)
{
    viewer->setClearColor(Color4f(0, 0, 1, 1));
    viewer->setBackgroundMode(IViewer::BM_IMAGE);
    const QString path = vfPicture(folder.path(), 8, 8);
    // The reference 0.1 may be rounded to the alpha's own 8 bits (25.5 to 26), so 26 is left out.
    const struct { unsigned int alpha; bool shown; } rows[] = {{20, false}, {25, false}, {27, true}, {255, true}};
    // The size is set once here, so the frames in the loop are drawn without one.
    viewer->resize(40, 40);
    for (const auto &row : rows) {
        viewer->setBackImageAlpha(row.alpha);
        viewer->setBackImagePath(path);  // the alpha reaches the picture when it is read again
        ASSERT_TRUE(frame());
        // Shown pictures write their alpha into the frame.
        const QColor seen = at(20, 5);
        // As fractions the alphas are 20 / 255 = 0.078, 25 / 255 = 0.098 and 27 / 255 = 0.106. The
        // tolerance is 0 because a shown picture replaces the background and is not blended with
        // it: at alpha 27 the red is still full.
        EXPECT_TRUE(vfNear(seen, row.shown ? QColor(Qt::red) : QColor(Qt::blue), 0)) << row.alpha;
        EXPECT_EQ(seen.alpha(), row.shown ? int(row.alpha) : 255) << row.alpha;
    }
}

TEST_F(ViewerFrameGL, PictureHasATextureOfItsOwnBesideTheMeshTextures)
{
    const QString meshFolder = folder.path() + "/model";
    ASSERT_TRUE(QDir().mkpath(meshFolder));
    QImage wood(8, 8, QImage::Format_RGB32);
    wood.fill(Qt::blue);
    ASSERT_TRUE(wood.save(meshFolder + "/wood.png"));
    auto mesh = meshtest::triangle();
    // The parameter supplies the folder in which the texture name is looked up; model.ply itself
    // is never written.
    mesh->addPara("FileName", meshFolder + "/model.ply");
    mesh->textures = {"wood.png"};
    viewer->getDocument()->rootNode()->addDrawable(mesh);
    // A first frame brings up the window and its GL context, which the texture calls below need.
    ASSERT_TRUE(frame(60, 60));
    // Outside a frame the context has to be made current before any GL work.
    viewer->makeCurrent();
    viewer->implement()->initTexture();
    const auto names = viewer->implement()->textureNames(mesh);
    // Fatal, because the drawing callback uses names[0].
    ASSERT_EQ(names.size(), 1u);

    viewer->setBackgroundMode(IViewer::BM_IMAGE);
    viewer->setBackImagePath(vfPicture(folder.path(), 16, 16));
    // The mesh texture drawn in the scene, beside the picture behind it.
    GLint envMode = 0;
    hook->hook = [&](IViewer *) {
        // Read before the callback changes anything, so it is the mode that drawing the background
        // left behind. The scene needs GL_MODULATE, or textures would ignore lighting and colour.
        glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &envMode);
        // Attributes and both matrices are saved and put back, so what the viewer draws after the
        // callback is not affected.
        glPushAttrib(GL_ALL_ATTRIB_BITS);
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        // With both matrices at identity the view spans -1 to 1, so the quad covers pixels 15 to
        // 45 of 60 and leaves the picture visible around it.
        glLoadIdentity();
        glDisable(GL_LIGHTING);
        glDisable(GL_DEPTH_TEST);
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, names[0]);
        // Modulating with white leaves the texture's own colours unchanged.
        glColor4f(1, 1, 1, 1);
        glBegin(GL_QUADS);
        glTexCoord2f(0, 0);
        glVertex2f(-0.5f, -0.5f);
        glTexCoord2f(1, 0);
        glVertex2f(0.5f, -0.5f);
        glTexCoord2f(1, 1);
        glVertex2f(0.5f, 0.5f);
        glTexCoord2f(0, 1);
        glVertex2f(-0.5f, 0.5f);
        glEnd();
        glPopMatrix();
        // Each matrix mode has a stack of its own, so the mode must be switched before the
        // projection can be popped.
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
        glPopAttrib();
    };
    // The second frame shows that the mesh texture bound by the first one doesn't end up on the
    // background, and the reverse.
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(frame());
        EXPECT_EQ(at(30, 30), QColor(Qt::blue)) << "frame " << i;
        EXPECT_EQ(at(2, 2), QColor(Qt::red)) << "frame " << i;
        EXPECT_EQ(at(2, 57), QColor(Qt::green)) << "frame " << i;
        EXPECT_EQ(envMode, GL_MODULATE);
    }
    EXPECT_NE(viewer->backImageTexture(), 0u);
    // If both shared one texture name, uploading one would overwrite the other.
    EXPECT_NE(viewer->backImageTexture(), names[0]);
}

TEST_F(ViewerFrameGL, PictureIsUploadedOncePerLoadAndItsOldTextureGoes)
{
    viewer->setBackgroundMode(IViewer::BM_IMAGE);
    const QString path = vfPicture(folder.path(), 4, 4);
    viewer->setBackImagePath(path);
    ASSERT_TRUE(frame(40, 40));
    const unsigned int first = viewer->backImageTexture();
    ASSERT_NE(first, 0u);
    // Overwritten behind the viewer's back: a frame that uploads again would bring red back.
    viewer->makeCurrent();
    // In memory on a little-endian machine each value is the bytes 00 00 FF FF, which GL_RGBA
    // reads as opaque blue; 16 values fill the 4 x 4 picture.
    const std::vector<unsigned int> blue(16, 0xFFFF0000u);
    glBindTexture(GL_TEXTURE_2D, first);
    // Replaces the pixels but keeps the texture and its name, so the viewer has no sign that
    // anything changed.
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE, blue.data());
    ASSERT_TRUE(frame());
    // Row 5 of 40 lies in the red half of the file's picture, so blue here means that the changed
    // texture was used as it was.
    EXPECT_EQ(at(20, 5), QColor(Qt::blue));
    EXPECT_EQ(viewer->backImageTexture(), first);
    // Setting a path asks for a new load even when it is the same path.
    viewer->setBackImagePath(path);
    ASSERT_TRUE(frame());
    EXPECT_EQ(at(20, 5), QColor(Qt::red));
    EXPECT_NE(viewer->backImageTexture(), first);
    // glIsTexture asks the current context, and it answers false for a name that has been deleted.
    viewer->makeCurrent();
    EXPECT_FALSE(glIsTexture(first));
}

TEST_F(ViewerFrameGL, MissingPictureIsLoggedAndThePreviousStateStays)
{
    viewer->setClearColor(Color4f(0, 0, 1, 1));
    viewer->setBackgroundMode(IViewer::BM_IMAGE);
    // Without an earlier picture the gradient takes over.
    viewer->setBackImagePath(folder.path() + "/missing.png");
    ASSERT_TRUE(frame(40, 40));
    EXPECT_TRUE(vfLogged(viewer.get(), "image doesn't loaded!!!"));
    EXPECT_EQ(viewer->getBackgroundMode(), IViewer::BM_GRADIENT);
    // The failed load is not left pending, so the viewer doesn't try the same path again in each
    // frame.
    EXPECT_FALSE(viewer->backImageNeedsReload());
    // With one the picture stays on screen.
    viewer->setBackgroundMode(IViewer::BM_IMAGE);
    viewer->setBackImagePath(vfPicture(folder.path(), 4, 4));
    ASSERT_TRUE(frame());
    EXPECT_EQ(at(20, 5), QColor(Qt::red));
    // A file that exists but can't be decoded, as opposed to the missing path above.
    QFile junk(folder.path() + "/junk.png");
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a picture");
    // Closing writes the buffered bytes out before the viewer reads the file.
    junk.close();
    viewer->setBackImagePath(junk.fileName());
    // The missing picture logged the same text earlier; without clearing, the check below would
    // find that entry.
    viewer->Log()->entries.clear();
    ASSERT_TRUE(frame());
    EXPECT_TRUE(vfLogged(viewer.get(), "image doesn't loaded!!!"));
    // The fallback to the gradient is for a viewer without a picture; here the earlier one is
    // still there to be drawn.
    EXPECT_EQ(viewer->getBackgroundMode(), IViewer::BM_IMAGE);
    EXPECT_EQ(at(20, 5), QColor(Qt::red));
}

// ---- axis triad ----

TEST_F(ViewerFrameGL, AxisTriadSitsFiftyPixelsFromTheLowerLeftCorner)
{
    viewer->setClearColor(Color4f(0, 0, 0, 1));
    ASSERT_TRUE(frame(200, 200));
    // Counts the pixels of a box, its bounds included, that pass the colour test. In the 200-pixel
    // picture, y = 50 from the bottom is row 149.
    auto count = [&](int x0, int x1, int y0, int y1, const std::function<bool(const QColor &)> &is) {
        int n = 0;
        for (int x = x0; x <= x1; ++x)
            for (int y = y0; y <= y1; ++y)
                n += is(at(x, 199 - y)) ? 1 : 0;  // y from the bottom
        return n;
    };
    // A colour counts as red when it is bright enough and more than twice green and blue together,
    // so shaded parts pass and mixed or grey pixels don't. Green and blue are judged in the same
    // way.
    auto red = [](const QColor &c) { return c.red() > 60 && c.red() > 2 * (c.green() + c.blue()); };
    auto green = [](const QColor &c) { return c.green() > 60 && c.green() > 2 * (c.red() + c.blue()); };
    auto blue = [](const QColor &c) { return c.blue() > 60 && c.blue() > 2 * (c.red() + c.green()); };
    // The view is plain black at first, so coloured pixels found later come from the triad.
    EXPECT_EQ(count(0, 199, 0, 199, [](const QColor &c) { return c != QColor(Qt::black); }), 0);
    viewer->showAxis(true);
    ASSERT_TRUE(frame());
    readBack->picture.save(folder.path() + "/axis.png");
    // X to the right, Y upwards, Z towards the eye over the origin.
    EXPECT_GT(count(53, 75, 48, 52, red), 5);
    // The boxes begin three pixels from the origin at (50, 50), clear of the Z axis. Each is also
    // checked for the other axis's colour, so swapped axes would be noticed.
    EXPECT_EQ(count(53, 75, 48, 52, green), 0);
    EXPECT_GT(count(48, 52, 53, 75, green), 5);
    EXPECT_EQ(count(48, 52, 53, 75, red), 0);
    // The Z axis is seen end-on and covers few pixels, so a single one is enough.
    EXPECT_GT(count(47, 53, 47, 53, blue), 0);
    // The upper-right quarter stays free, so the triad is not drawn a second time in the middle of
    // the view.
    EXPECT_EQ(count(100, 199, 100, 199, red) + count(100, 199, 100, 199, green), 0);
}

// ---- lights ----

TEST_F(ViewerFrameGL, OneShotLightKeysAreConsumedAndBackedUp)
{
    struct Seen
    {
        GLfloat diffuse[4], position[4], specular[4], shininess;
    } seen{};
    // The state is read during the scene pass, because the viewer sets it for each frame and takes
    // the highlight back when the frame ends.
    hook->hook = [&](IViewer *) {
        glGetLightfv(GL_LIGHT0, GL_DIFFUSE, seen.diffuse);
        // GL returns the position in eye coordinates, so (0, 0, 1, 0) is a direction from the
        // viewer's side; the last 0 marks it as a direction and not a point.
        glGetLightfv(GL_LIGHT0, GL_POSITION, seen.position);
        glGetMaterialfv(GL_FRONT, GL_SPECULAR, seen.specular);
        glGetMaterialfv(GL_FRONT, GL_SHININESS, &seen.shininess);
    };
    auto expect4 = [](const GLfloat *got, std::array<float, 4> want, const char *what) {
        for (int i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ(got[i], want[size_t(i)]) << what << " " << i;
    };
    // A frame without keys gives the starting values that the rows below change step by step.
    ASSERT_TRUE(frame(40, 40));
    expect4(seen.diffuse, {1, 1, 1, 1}, "diffuse");
    expect4(seen.position, {0, 0, 1, 0}, "position");
    expect4(seen.specular, {0.5f, 0.5f, 0.5f, 1}, "specular");
    EXPECT_FLOAT_EQ(seen.shininess, 128);

    // The rows build on each other: each one expects what the earlier rows left. Keys match in any
    // case. Five parts are too many and change nothing, yet the key is consumed. In "x,0.5,,0.25"
    // the x and the empty part end up as 0. Two parts leave the third and fourth component at 0.5
    // and 1.
    const struct
    {
        const char *key, *value;
        std::array<float, 4> diffuse, position, specular;
    } rows[] = {
        {"light_color", "1,0,0", {1, 0, 0, 1}, {0, 0, 1, 0}, {0.5f, 0.5f, 0.5f, 1}},
        {"LIGHT_COLOR", "1,2,3,4,5", {1, 0, 0, 1}, {0, 0, 1, 0}, {0.5f, 0.5f, 0.5f, 1}},
        {"light_color", "x,0.5,,0.25", {0, 0.5f, 0, 0.25f}, {0, 0, 1, 0}, {0.5f, 0.5f, 0.5f, 1}},
        {"light_direction", "0,1,0", {0, 0.5f, 0, 0.25f}, {0, 1, 0, 0}, {0.5f, 0.5f, 0.5f, 1}},
        {"material_specular", "0.25,0.75", {0, 0.5f, 0, 0.25f}, {0, 1, 0, 0}, {0.25f, 0.75f, 0.5f, 1}},
    };
    for (const auto &row : rows) {
        viewer->addPara(row.key, QString::fromLatin1(row.value));
        ASSERT_TRUE(frame());
        // The key works once: the frame removes it and keeps its text under the name with
        // "_Backup", while its effect lasts into later frames.
        EXPECT_FALSE(viewer->exist(row.key)) << row.key;
        EXPECT_EQ(viewer->value(QString::fromLatin1(row.key) + "_Backup").toString(), row.value);
        expect4(seen.diffuse, row.diffuse, row.value);
        expect4(seen.position, row.position, row.value);
        expect4(seen.specular, row.specular, row.value);
    }
    // This key is given as a number, not as text.
    viewer->addPara("viewer_shininess", 7.0f);
    ASSERT_TRUE(frame());
    EXPECT_FLOAT_EQ(seen.shininess, 7);
    EXPECT_FALSE(viewer->exist("viewer_shininess"));
    // After the frame the material highlight is off again.
    viewer->makeCurrent();
    // Read between frames: a specular colour of 0, 0, 0, 1 is GL's own default.
    GLfloat after[4];
    glGetMaterialfv(GL_FRONT, GL_SPECULAR, after);
    expect4(after, {0, 0, 0, 1}, "after the frame");
}

TEST_F(ViewerFrameGL, BackLightFollowsTheSwitches)
{
    GLboolean lighting = GL_FALSE, back = GL_FALSE;
    GLfloat backDiffuse[4] = {};
    hook->hook = [&](IViewer *) {
        lighting = glIsEnabled(GL_LIGHTING);
        back = glIsEnabled(GL_LIGHT3);
        // A light's colour can be read while the light is off, which the second part of the test
        // depends on.
        glGetLightfv(GL_LIGHT3, GL_DIFFUSE, backDiffuse);
    };
    ASSERT_TRUE(frame(40, 40));
    EXPECT_TRUE(lighting);
    EXPECT_TRUE(back);
    EXPECT_FLOAT_EQ(backDiffuse[2], 1.0f);
    // The light model changes the colour of the back light, and the other switch turns that light
    // off. Both are set before one frame to show that the colour is updated even while the light
    // is disabled.
    viewer->getSetting()->lightModel = true;
    viewer->toggleDoubleLighting(false);
    ASSERT_TRUE(frame());
    EXPECT_FALSE(back);
    // Under this model the back light is no longer full white: red is 205 and blue 102 out of 255.
    EXPECT_FLOAT_EQ(backDiffuse[0], 205 / 255.0f);
    EXPECT_FLOAT_EQ(backDiffuse[2], 102 / 255.0f);
    viewer->toggleLighting(false);
    ASSERT_TRUE(frame());
    EXPECT_FALSE(lighting);
}

TEST_F(ViewerFrameGL, LightDirectionIsDrawnOnlyWhileTheLightIsTurned)
{
    viewer->setClearColor(Color4f(0, 0, 0, 1));
    // Counts strongly yellow pixels over the whole view; the background is black, so such pixels
    // come from the direction lines.
    auto yellow = [&] {
        int n = 0;
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 200; ++x) {
                const QColor c = at(x, y);
                n += c.red() > 200 && c.green() > 200 && c.blue() < 60 ? 1 : 0;
            }
        return n;
    };
    ASSERT_TRUE(frame(200, 200));
    EXPECT_EQ(yellow(), 0);
    // With the default trackball inactive, the viewer is in the state in which the light is
    // turned, and the lines appear.
    viewer->setActiveDefaultTrackball(false);
    ASSERT_TRUE(frame());
    // Sixteen lines seen almost end-on: some are too short to leave a fragment.
    EXPECT_GE(yellow(), 4);
}

TEST_F(ViewerFrameGL, DrawModeGoesToEveryVisibleDrawable)
{
    auto shown = meshtest::triangle(), hidden = meshtest::triangle();
    hidden->setVisible(false);
    auto node = std::make_shared<Node>();
    node->addDrawable(shown);
    node->addDrawable(hidden);
    viewer->addChild(node);
    // Takes effect at once on the drawables in the tree, so no frame is drawn here.
    viewer->setAllDrawableDrawMode(DMWire, true);
    EXPECT_EQ(shown->render()->mode().drawMode, DMWire);
    // The hidden drawable keeps the smooth mode it started with.
    EXPECT_EQ(hidden->render()->mode().drawMode, DMSmooth);
}

// ---- snapshots ----

class ViewerSnapshotGL : public ViewerFrameGL
{
protected:
    void SetUp() override
    {
        // Must run first: it creates the viewer and the hook that are set up below.
        ViewerFrameGL::SetUp();
        // Transparent where nothing is drawn; a red quad over the upper-left quarter of the view.
        viewer->setClearColor(Color4f(0, 0, 1, 0));
        hook->hook = [](IViewer *) {
            // Saves the enable flags and the current colour, which are what this callback changes.
            glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT);
            glDisable(GL_LIGHTING);
            glDisable(GL_DEPTH_TEST);
            glColor4f(1, 0, 0, 1);
            glBegin(GL_QUADS);
            // The quad starts at the centre of the view and reaches far beyond its edges, so it
            // fills the upper-left quarter at each window size used here.
            glVertex3f(-100, 0, 0);
            glVertex3f(0, 0, 0);
            glVertex3f(0, 100, 0);
            glVertex3f(-100, 100, 0);
            glEnd();
            glPopAttrib();
        };
        // Snapshots go to the temporary folder, where nothing from an earlier run affects their
        // numbers.
        viewer->getSnapshotSetting()->outputFolder = folder.path();
    }
    ::testing::AssertionResult snapshot()
    {
        // Only starts the snapshot; the tiles are taken by the frames that follow, and
        // isTakeSnapTile() stays true until the last one.
        viewer->saveSnapshot();
        // The bound ends the loop if the tiles never finish. The largest snapshot here has 4 x 4 =
        // 16 tiles, well below 64.
        for (int i = 0; i < 64 && viewer->isTakeSnapTile(); ++i)
            viewer->repaint();
        if (viewer->isTakeSnapTile())
            return ::testing::AssertionFailure() << "the tiles were not all taken";
        return ::testing::AssertionSuccess();
    }
    QString file(const QString &name) const { return folder.path() + "/" + name; }
};

TEST_F(ViewerSnapshotGL, TilesAssembleIntoOneUprightImageWithAlpha)
{
    ASSERT_TRUE(frame(60, 40));
    const QColor red(255, 0, 0, 255);
    const struct { int tiles; const char *name; } rows[] = {
        {1, "snapshot00.png"}, {2, "snapshot01.png"}, {4, "snapshot02.png"}};
    for (const auto &row : rows) {
        viewer->getSnapshotSetting()->tilesPerSide = row.tiles;
        ASSERT_TRUE(snapshot()) << row.tiles;
        const QImage image(file(row.name));
        ASSERT_FALSE(image.isNull()) << row.name;
        // Each tile has the full size of the window, so 4 tiles per side give 240 x 160 from a
        // window of 60 x 40.
        const int w = 60 * row.tiles, h = 40 * row.tiles;
        EXPECT_EQ(image.size(), QSize(w, h)) << row.name;
        EXPECT_TRUE(image.hasAlphaChannel());
        // Red in the upper-left quarter, transparent (the background left out) elsewhere.
        const QColor corners[4] = {image.pixelColor(w / 4, h / 4), image.pixelColor(3 * w / 4, h / 4),
                                   image.pixelColor(w / 4, 3 * h / 4), image.pixelColor(3 * w / 4, 3 * h / 4)};
        // The four points are the centres of the image's quarters. Tiles put together in the wrong
        // order or upside down would move the red away from the first one.
        EXPECT_EQ(corners[0], red) << row.name << " " << qPrintable(vfName(corners[0]));
        // Alpha alone is compared, as the colour of a fully transparent pixel doesn't matter.
        for (int i = 1; i < 4; ++i)
            EXPECT_EQ(corners[i].alpha(), 0) << row.name << " " << i << " " << qPrintable(vfName(corners[i]));
        EXPECT_TRUE(vfLogged(viewer.get(), "Snapshot saved to " + file(row.name)));
    }
    // The counter holds the next number to use: 0, 1 and 2 are taken.
    EXPECT_EQ(viewer->getSnapshotSetting()->fileCounter, 3);
}

TEST_F(ViewerSnapshotGL, NumbersGoOnAfterTheHighestSnapshotInTheFolder)
{
    QImage earlier(3, 3, QImage::Format_RGB32);
    earlier.fill(Qt::green);
    // The highest number of a matching name is 5, so the next is 6. "other09" would lead to 10 if
    // names with another beginning counted, and "snapshotx" has no number to read.
    for (const char *name : {"snapshot05.png", "snapshot02_L00.png", "other09.png", "snapshotx.png"})
        ASSERT_TRUE(earlier.save(file(name)));
    ASSERT_TRUE(frame(30, 20));
    ASSERT_TRUE(snapshot());
    // Still 3 x 3, so the earlier file was not overwritten; new snapshots have the window's size.
    EXPECT_EQ(QImage(file("snapshot05.png")).size(), QSize(3, 3));
    EXPECT_EQ(QImage(file("snapshot06.png")).size(), QSize(30, 20));
    ASSERT_TRUE(snapshot());
    EXPECT_EQ(QImage(file("snapshot07.png")).size(), QSize(30, 20));
    // A counter of three digits is written in full.
    viewer->getSnapshotSetting()->fileCounter = 100;
    // The highest number in the folder is 7, so a counter set by hand to a higher value is used as
    // it is.
    ASSERT_TRUE(snapshot());
    EXPECT_TRUE(QFile::exists(file("snapshot100.png")));
}

TEST_F(ViewerSnapshotGL, SeparateTilesAreNamedByColumnAndRow)
{
    ASSERT_TRUE(frame(30, 20));
    auto setting = viewer->getSnapshotSetting();
    setting->tilesPerSide = 2;
    setting->separateTiles = true;
    ASSERT_TRUE(snapshot());
    // Separate tiles keep the window's size, and the suffix gives column, then row.
    for (const char *name :
         {"snapshot00_00-00.png", "snapshot00_01-00.png", "snapshot00_00-01.png", "snapshot00_01-01.png"})
        EXPECT_EQ(QImage(file(name)).size(), QSize(30, 20)) << name;
    // The upper-left tile is the one of column 0, row 1 (rows count from the bottom).
    EXPECT_EQ(QImage(file("snapshot00_00-01.png")).pixelColor(22, 5), QColor(255, 0, 0));
    // Pixel (22, 5) lies right of the middle. In an untiled view it would be in the empty
    // upper-right quarter, so red in the upper-left tile shows that the view really was split.
    // This tile is the lower-left one, where nothing is drawn.
    EXPECT_EQ(QImage(file("snapshot00_00-00.png")).pixelColor(22, 5).alpha(), 0);
    // Separate tiles replace the assembled image; they are not written in addition to it.
    EXPECT_FALSE(QFile::exists(file("snapshot00.png")));
    // A second snapshot numbers its tiles on and leaves the first one's alone.
    ASSERT_TRUE(snapshot());
    for (const char *name :
         {"snapshot01_00-00.png", "snapshot01_01-00.png", "snapshot01_00-01.png", "snapshot01_01-01.png"})
        EXPECT_EQ(QImage(file(name)).size(), QSize(30, 20)) << name;
    EXPECT_EQ(QImage(file("snapshot00_00-01.png")).pixelColor(22, 5), QColor(255, 0, 0));
    // Two snapshots of four tiles each and no other picture.
    EXPECT_EQ(QDir(folder.path()).entryList({"*.png"}, QDir::Files).size(), 8);
}

TEST_F(ViewerSnapshotGL, UnwritableFolderIsLoggedAndTheSnapshotEnds)
{
    ASSERT_TRUE(frame(30, 20));
    // The folder is never created, so writing into it fails.
    viewer->getSnapshotSetting()->outputFolder = folder.path() + "/absent";
    // A failed save still has to end the tile state, or the viewer would go on taking tiles in
    // later frames.
    ASSERT_TRUE(snapshot());
    EXPECT_TRUE(vfLogged(viewer.get(), "Error saving " + folder.path() + "/absent/snapshot00.png"));
}
