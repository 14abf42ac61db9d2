// ZyMeshView as a user meets it, on an X server of its own: started on a generated bar, turned by
// a right drag and zoomed by the wheel through the server's real pointer (XTest), the window read
// back from the server; a double click picks a point of the bar; the snapshot key saves a picture;
// a damaged file is reported. The program says on standard output where its view is and what it
// picked. Screenshots go into tests/meshview/ of the build.
#include "ExampleMeshes.h"
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <cmath>
#include <vector>
#include <gtest/gtest.h>
#include <zytest/OwnDisplay.h>
#include <zytest/XPointer.h>

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace {

const char kMeshViewOwnDisplay[] = "ZY_MESHVIEW_OWN_DISPLAY";
constexpr int kMeshViewWaitMs = 60000;  // generous: the machine may be busy with other tests

// The server's picture of a rectangle of the screen.
QImage grabScreen(const QRect &rect)
{
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return QImage();
    XImage *x = XGetImage(display, DefaultRootWindow(display), rect.x(), rect.y(), unsigned(rect.width()),
                          unsigned(rect.height()), AllPlanes, ZPixmap);
    QImage image;
    if (x) {
        image = QImage(rect.width(), rect.height(), QImage::Format_RGB32);
        for (int y = 0; y < rect.height(); ++y)
            for (int xx = 0; xx < rect.width(); ++xx)
                image.setPixel(xx, y, QRgb(XGetPixel(x, xx, y) | 0xff000000u));
        XDestroyImage(x);
    }
    XCloseDisplay(display);
    return image;
}

// Without a window manager nobody gives a window the keyboard focus: this does, for the top
// window under the pointer, as a window manager would on a click. Then the key goes to it.
void pressKeyOnWindowUnderPointer(KeySym key)
{
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return;
    Window root = 0, child = 0;
    int rootX = 0, rootY = 0, x = 0, y = 0;
    unsigned int mask = 0;
    if (XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rootX, &rootY, &x, &y, &mask) && child)
        XSetInputFocus(display, child, RevertToParent, CurrentTime);
    XSync(display, False);
    const KeyCode code = XKeysymToKeycode(display, key);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    XSync(display, False);
    XCloseDisplay(display);
}

// The background of each row, as the left end of the rows showed it before anything moved: the
// background is a vertical gradient, and a zoomed model may cover the left end later.
using Background = std::vector<QColor>;

Background backgroundOf(const QImage &view)
{
    Background rows;
    for (int y = 0; y < view.height(); ++y)
        rows.push_back(view.pixelColor(2, y));
    return rows;
}

bool meshViewDiffers(const QImage &view, const Background &rows, int x, int y)
{
    const QColor back = rows[size_t(y)];
    const QColor c = view.pixelColor(x, y);
    return std::abs(c.red() - back.red()) + std::abs(c.green() - back.green()) + std::abs(c.blue() - back.blue()) > 30;
}

// Where the model is drawn: the box of pixels that differ from the background of their row. The
// lower quarter, where the information panel lies, is left out.
QRect modelBox(const QImage &view, const Background &rows)
{
    QRect box;
    for (int y = 0; y < view.height() * 3 / 4; ++y)
        for (int x = 0; x < view.width(); ++x)
            if (meshViewDiffers(view, rows, x, y))
                box |= QRect(x, y, 1, 1);
    return box;
}

// The model's pixels in the row and the column through a pixel of it: a cross, whose arms end
// where the model does. Empty when the pixel is background.
QRect modelCross(const QImage &view, const Background &rows, const QPoint &at)
{
    if (!view.rect().contains(at) || !meshViewDiffers(view, rows, at.x(), at.y()))
        return QRect();
    int left = at.x(), right = at.x(), top = at.y(), bottom = at.y();
    while (left > 0 && meshViewDiffers(view, rows, left - 1, at.y()))
        --left;
    while (right + 1 < view.width() && meshViewDiffers(view, rows, right + 1, at.y()))
        ++right;
    while (top > 0 && meshViewDiffers(view, rows, at.x(), top - 1))
        --top;
    while (bottom + 1 < view.height() && meshViewDiffers(view, rows, at.x(), bottom + 1))
        ++bottom;
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

class MeshViewShows : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty(kMeshViewOwnDisplay))
            GTEST_SKIP() << "runs on a display of its own through MeshViewOwnDisplay.Shows";
        ASSERT_TRUE(pointer.isValid()) << "needs an X display with the XTest extension";
        ASSERT_TRUE(dir.isValid());
        bar = dir.filePath(QStringLiteral("bar.stl"));
        ASSERT_TRUE(exampletest::writeBarStl(bar));
        shots = QDir::cleanPath(QFileInfo(QStringLiteral(ZY_MESHVIEW)).absolutePath() + QStringLiteral("/../tests/meshview"));
        QDir().mkpath(shots);
    }
    void TearDown() override
    {
        if (HasFailure() && !view.isEmpty())
            grabScreen(view).save(QDir(shots).filePath(QStringLiteral("failure.png")));
        if (program.state() != QProcess::NotRunning) {
            program.terminate();
            if (!program.waitForFinished(10000))
                program.kill();
            program.waitForFinished(5000);
        }
        if (HasFailure())
            std::printf("--- ZyMeshView's output ---\n%s\n", output.constData());
    }

    void start(const QStringList &arguments)
    {
        program.setProcessChannelMode(QProcess::SeparateChannels);
        program.start(QStringLiteral(ZY_MESHVIEW), arguments);
        ASSERT_TRUE(program.waitForStarted(10000));
    }
    // Starts the viewer on the bar and waits until it has drawn it.
    void startOnBar()
    {
        start({QStringLiteral("--snapshot-dir"), dir.path(), bar});
        const QRegularExpressionMatch m = waitForLine(QStringLiteral("^view (\\d+) (\\d+) (\\d+) (\\d+)$"));
        ASSERT_TRUE(m.hasMatch()) << "the viewer never said where its view is";
        view = QRect(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(), m.captured(4).toInt());
        ASSERT_TRUE(view.isValid());
        pointer.moveTo(view.center());
        ASSERT_TRUE(settled());
        background = backgroundOf(picture);
    }
    // The next line of standard output that matches, from where the last search stopped.
    QRegularExpressionMatch waitForLine(const QString &pattern)
    {
        const QRegularExpression re(pattern);
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < kMeshViewWaitMs) {
            while (program.canReadLine()) {
                const QByteArray line = program.readLine();
                output += line;
                const QRegularExpressionMatch m = re.match(QString::fromUtf8(line).trimmed());
                if (m.hasMatch())
                    return m;
            }
            if (program.state() == QProcess::NotRunning)
                break;
            program.waitForReadyRead(50);
        }
        return QRegularExpressionMatch();
    }
    // Waits until two reads of the view, a little apart, show the same picture, and returns it.
    bool settled()
    {
        QElapsedTimer clock;
        clock.start();
        QImage before = grabScreen(view);
        while (clock.elapsed() < kMeshViewWaitMs) {
            QThread::msleep(100);
            const QImage now = grabScreen(view);
            if (!now.isNull() && now == before) {
                picture = now;
                return true;
            }
            before = now;
        }
        return false;
    }
    // The picture in the file, once it can be read whole.
    bool waitForReadable(const QString &file, QImage &image)
    {
        QElapsedTimer clock;
        clock.start();
        while (!image.load(file)) {
            if (clock.elapsed() > kMeshViewWaitMs)
                return false;
            QThread::msleep(50);
        }
        return true;
    }
    void save(const char *name) { picture.save(QDir(shots).filePath(QString::fromLatin1(name) + ".png")); }

    uitest::XPointer pointer;
    QTemporaryDir dir;
    QString bar, shots;
    QProcess program;
    QByteArray output;
    QRect view;
    QImage picture;
    Background background;
};

TEST_F(MeshViewShows, ARightDragTurnsTheBarAndAWheelStepEnlargesIt)
{
    startOnBar();
    save("shown");
    const QRect front = modelBox(picture, background);
    ASSERT_TRUE(front.isValid()) << "nothing of the bar is drawn";
    // Seen from the front the bar is four times as wide as high, and in the middle of the view.
    EXPECT_NEAR(double(front.width()) / front.height(), 4.0, 0.4);
    EXPECT_NEAR(front.center().x(), view.width() / 2, 6);

    // A horizontal right drag turns the bar about the vertical: it looks shorter.
    const QPoint from = view.center() + QPoint(-60, 0);
    pointer.moveTo(from);
    pointer.press(3);
    for (int step = 1; step <= 6; ++step)
        pointer.moveTo(from + QPoint(step * 20, 0));
    pointer.release(3);
    ASSERT_TRUE(settled());
    save("turned");
    const QRect turned = modelBox(picture, background);
    ASSERT_TRUE(turned.isValid());
    EXPECT_LT(turned.width(), front.width() * 9 / 10) << "the drag did not turn the bar";
    EXPECT_NEAR(turned.height(), front.height(), front.height() / 5.0) << "a turn about the vertical keeps the height";

    // One wheel step towards the user zooms in by 1.2.
    pointer.moveTo(view.center());
    pointer.press(4);
    pointer.release(4);
    ASSERT_TRUE(settled());
    save("zoomed");
    const QRect zoomed = modelBox(picture, background);
    ASSERT_TRUE(zoomed.isValid());
    EXPECT_NEAR(double(zoomed.height()) / turned.height(), 1.2, 0.08);
}

// Off the centre, on the bar's front face: a quarter of the bar's width right of its centre
// (x = 1) and a fifth of its height below (y = -0.2).
struct MeshViewPick
{
    QPoint at;
    QRegularExpressionMatch line;
    int face() const { return line.captured(1).toInt(); }
    double coordinate(int i) const { return line.captured(2 + i).toDouble(); }
    QPoint clicked() const { return QPoint(line.captured(5).toInt(), line.captured(6).toInt()); }
    QPoint projected() const { return QPoint(line.captured(7).toInt(), line.captured(8).toInt()); }
};

class MeshViewPicks : public MeshViewShows
{
protected:
    void doubleClickOnTheFront()
    {
        startOnBar();
        grabbedFront = picture;
        front = modelBox(picture, background);
        ASSERT_TRUE(front.isValid());
        pick.at = front.center() + QPoint(front.width() / 4, front.height() / 5);
        pointer.doubleClick(view.topLeft() + pick.at);
        pick.line = waitForLine(QStringLiteral(
            "^pick face (\\d+) at (\\S+) (\\S+) (\\S+) clicked (\\d+) (\\d+) projects to (-?\\d+) (-?\\d+)$"));
        ASSERT_TRUE(pick.line.hasMatch()) << "no pick was reported";
    }
    QImage grabbedFront;
    QRect front;
    MeshViewPick pick;
};

TEST_F(MeshViewPicks, ADoubleClickPicksThePointDrawnUnderThePointerAndZoomsOntoIt)
{
    doubleClickOnTheFront();
    EXPECT_TRUE(pick.face() == 2 || pick.face() == 3) << "a triangle of the front face (+z), not " << pick.face();
    // The point drawn under the pointer, to about a pixel (0.01 of a unit).
    EXPECT_NEAR(pick.coordinate(0), 1.0, 0.03);
    EXPECT_NEAR(pick.coordinate(1), -0.2, 0.03);
    EXPECT_NEAR(pick.coordinate(2), 0.5, 1e-4);
    EXPECT_EQ(pick.clicked(), pick.at);
    EXPECT_LE((pick.projected() - pick.at).manhattanLength(), 2) << "the hit projects back to the clicked pixel";

    // The point under the pointer comes to the middle of the view, zoomed by the settings' 1.25:
    // the bar's right end is then 1.25 times as far right of the middle as it was of the point.
    ASSERT_TRUE(settled());
    save("picked");
    const QPoint middle(view.width() / 2, view.height() / 2);
    const QRect before = modelCross(grabbedFront, background, pick.at), after = modelCross(picture, background, middle);
    ASSERT_TRUE(after.isValid()) << "the middle of the view shows no model";
    EXPECT_NEAR(double(after.right() - middle.x()) / (before.right() - pick.at.x()), 1.25, 0.05);
    EXPECT_NEAR(double(middle.y() - after.top()) / (pick.at.y() - before.top()), 1.25, 0.08);
    EXPECT_NEAR(double(after.bottom() - middle.y()) / (before.bottom() - pick.at.y()), 1.25, 0.08);
}

TEST_F(MeshViewShows, TheSnapshotKeySavesTheView)
{
    startOnBar();
    pressKeyOnWindowUnderPointer(XK_s);
    QElapsedTimer clock;
    clock.start();
    QStringList saved;
    while (saved.isEmpty() && clock.elapsed() < kMeshViewWaitMs) {
        program.waitForReadyRead(50);
        saved = QDir(dir.path()).entryList({QStringLiteral("ZyMeshView*.png")}, QDir::Files);
    }
    ASSERT_EQ(saved.size(), 1) << "no snapshot in " << dir.path().toStdString();
    QImage snapshot;
    ASSERT_TRUE(waitForReadable(QDir(dir.path()).filePath(saved.first()), snapshot));
    EXPECT_EQ(snapshot.size(), view.size());
}

TEST_F(MeshViewShows, ADamagedFileIsReportedAndTheProgramEnds)
{
    const QString broken = dir.filePath(QStringLiteral("broken.stl"));
    ASSERT_TRUE(exampletest::writeTruncatedStl(broken));
    start({QStringLiteral("--no-gui-errors"), broken});
    ASSERT_TRUE(program.waitForFinished(kMeshViewWaitMs));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 1);
    EXPECT_TRUE(program.readAllStandardError().contains(
        "ZyMeshView: Cannot open broken.stl: the file is damaged or is not a STL file.\n"));
}

TEST_F(MeshViewShows, ADamagedFileBesideAGoodOneLeavesTheGoodOneShown)
{
    const QString broken = dir.filePath(QStringLiteral("broken.stl"));
    ASSERT_TRUE(exampletest::writeTruncatedStl(broken));
    start({QStringLiteral("--no-gui-errors"), broken, bar});
    ASSERT_TRUE(waitForLine(QStringLiteral("^shown 12 faces .*bar\\.stl$")).hasMatch());
    ASSERT_TRUE(waitForLine(QStringLiteral("^view ")).hasMatch());
    EXPECT_EQ(program.state(), QProcess::Running);
    EXPECT_TRUE(program.readAllStandardError().contains("Cannot open broken.stl"));
}

TEST(MeshViewOwnDisplay, Shows)
{
    if (!qEnvironmentVariableIsEmpty(kMeshViewOwnDisplay))
        GTEST_SKIP() << "already on its own display";
    uitest::expectPassOnOwnDisplay(kMeshViewOwnDisplay, QStringLiteral("MeshViewShows.*:MeshViewPicks.*"));
}

} // namespace
