// The GL widget viewer's drawing over the scene under Xvfb: the panel strip and lines, frame
// timing, expand texts through the log stream, the system texts and the track-mode cursors; and
// real pointer input on rich-text items and the "Viewer Config" dialog on a display of its own.
#include "geometry/URichTextItem.h"
#include "geometry/UText2.h"
#include "meshproc/LogStream.h"
#include "renderers/RenderDrawable.h"
#include "viewer/IViewer.h"
#include "viewer/QColorLineEdit.h"
#include "viewer/TrackMode.h"
#include "viewer/UGLViewer.h"
#include "viewer/UIExpandInfo.h"
#include "viewer/ViewerConfig.h"
#include "viewer/ViewerConfigDialog.h"
#include "viewer/ViewerOverlay.h"
#include "ViewerFrameDoubles.h"
#include <GL/gl.h>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QImage>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>
#include <QWindow>
#include <functional>
#include <gtest/gtest.h>
#include <zytest/ModalCatcher.h>
#include <zytest/OwnDisplay.h>
#include <zytest/TempProgramFolder.h>
#include <zytest/XPointer.h>

using namespace core;

namespace {

// Switches the pointer tests between two runs. While the variable is empty, the
// OverlayPointerShows tests skip and OverlayOwnDisplay.PointerShows does its work. Once it is set
// the roles swap, which also keeps the run on the new display from starting yet another one.
const char kOverlayOwnDisplay[] = "ZY_OVERLAY_OWN_DISPLAY";

const auto ovWaitFor = viewertest::waitFor;
using OvReadBack = viewertest::ReadBackDrawable;

// Makes doSendExpandInfo callable from the tests, so that the entries it puts in the log stream
// can be read before a frame uses them up.
class OvViewer : public UGLViewer
{
public:
    using UGLViewer::doSendExpandInfo;
};

// Counts the pixels brighter than grey 100 in a rectangle, edges included: QRect(120, 100, 200,
// 100) covers x 120 to 319 and y 100 to 199. The rectangle must lie inside the picture, as the
// coordinates go to pixel() unchecked. qGray weights the channels, so a pure red of 200 gives 200
// * 11 / 32 = 68 and does not count as lit.
int ovLitPixels(const QImage &picture, const QRect &rect)
{
    int lit = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            lit += qGray(picture.pixel(x, y)) > 100 ? 1 : 0;
    return lit;
}

class ViewerOverlayGL : public ::testing::Test
{
protected:
    void SetUp() override
    {
        viewer = std::make_unique<OvViewer>();
        viewer->resize(320, 200);
        // Opaque black keeps the background out of ovLitPixels, so a count of 0 means that nothing
        // was drawn over it.
        viewer->setClearColor(Color4<float>(0, 0, 0, 1));
        readBack = std::make_shared<OvReadBack>();
        // The viewer draws into this drawable while the fixture keeps its own reference, through
        // which the tests read the frame count and the last picture.
        viewer->setRenderDrawable(readBack);
    }
    ::testing::AssertionResult frame()
    {
        // The count is taken before the update is requested, so a frame drawn earlier cannot end
        // the wait and leave the test reading an old picture.
        const int before = readBack->frames;
        viewer->show();
        viewer->update();
        if (!ovWaitFor([&] { return readBack->frames > before; }))
            return ::testing::AssertionFailure() << "no frame was drawn";
        return ::testing::AssertionSuccess();
    }
    std::unique_ptr<OvViewer> viewer;
    std::shared_ptr<OvReadBack> readBack;
};

} // namespace

TEST_F(ViewerOverlayGL, PanelStripRunsAlongTheLowerEdge)
{
    viewer->getSetting()->panelColor = Color4<unsigned char>(200, 0, 0, 255);
    // The first switch asks for the strip, the second for the text lines. With the lines off, no
    // glyph can cover the sampled pixels.
    viewer->showPanel(true, false);
    ASSERT_TRUE(frame());
    const QImage &shot = readBack->picture;
    const int h = shot.height();
    // 5 * 12 + 30 = 90 rows high across the whole width.
    for (int x : {0, 160, 319}) {
        // In a picture 200 rows high the strip covers rows 110 to 199: h - 1 is its last row, h -
        // 90 its first, and h - 91 = 109 is still background. The three columns are the left edge,
        // the middle and the right edge.
        EXPECT_EQ(shot.pixelColor(x, h - 1), QColor(200, 0, 0)) << x;
        EXPECT_EQ(shot.pixelColor(x, h - 90), QColor(200, 0, 0)) << x;
        EXPECT_EQ(shot.pixelColor(x, h - 91), QColor(Qt::black)) << x;
    }
    shot.save(QDir(ZY_SCREENSHOT_DIR).filePath("viewer-panel-strip.png"));
}

TEST_F(ViewerOverlayGL, PanelLinesAreDrawnAndFramesTimedOnlyWithTheSecondSwitch)
{
    // The frame times are reached through static functions and not through one viewer, so they are
    // cleared before and after this test. Otherwise times from another test could make the first
    // rate differ from 0.
    ViewerOverlayState::resetFrameTimes();
    viewer->showPanel(false, false);
    ASSERT_TRUE(frame());
    EXPECT_EQ(viewer->frameRate(), 0.0f);
    EXPECT_EQ(ovLitPixels(readBack->picture, QRect(0, 0, 320, 200)), 0);
    viewer->showPanel(false, true);
    // One frame is not enough for this condition, so the predicate itself requests the next update
    // each time it is polled. The frame count includes the frame drawn above with both switches
    // off.
    ASSERT_TRUE(ovWaitFor([&] {
        viewer->update();
        return viewer->frameRate() > 0.0f && readBack->frames > 3;
    }));
    ASSERT_TRUE(frame());
    // This is a reference to the drawable's picture and not a copy, so the checks and the save
    // come before the next frame() call replaces what it shows.
    const QImage &shot = readBack->picture;
    // Lines start at x = 120, with their base 14 pixels above the lower edge.
    EXPECT_GT(ovLitPixels(shot, QRect(120, 100, 200, 100)), 20);
    // The checked area ends at x = 114, a few pixels short of the text start at 120, which leaves
    // room for glyph edges that reach slightly to the left.
    EXPECT_EQ(ovLitPixels(shot, QRect(0, 0, 115, 200)), 0);
    shot.save(QDir(ZY_SCREENSHOT_DIR).filePath("viewer-panel-lines.png"));
    viewer->showPanel(false, false);
    // With the second switch off no frame time may be recorded, so the rate after another frame
    // has to equal this value exactly, not just nearly.
    const float kept = viewer->frameRate();
    ASSERT_TRUE(frame());
    EXPECT_EQ(viewer->frameRate(), kept);
    ViewerOverlayState::resetFrameTimes();
}

TEST_F(ViewerOverlayGL, ExpandTextsGoThroughTheLogStreamForOneFrameAndShowLiterally)
{
    UIExpandInfo info;
    info.position = EP_LEFT_TOP;
    viewer->showExpandInfo("count", "<b>7</b> teeth", info);
    // An empty text must not reach the stream, which is why one entry is expected below although
    // two texts were shown.
    viewer->showExpandInfo("empty", "", info);
    // Called directly and ahead of any frame, because drawing empties the real-time entries, as
    // the check after frame() confirms.
    viewer->doSendExpandInfo();
    LogStream *log = viewer->Log();
    ASSERT_NE(log, nullptr);
    ASSERT_EQ(log->realTimeEntries.size(), 1);
    const QString sent = log->realTimeEntries.value("count");
    EXPECT_FALSE(sent.contains("<b>"));
    EXPECT_TRUE(sent.contains("&lt;b&gt;7&lt;/b&gt;"));
    // Reading the sent HTML back through a text document proves the round trip: the escaped tags
    // must come out as the literal characters the caller passed in, not as bold text.
    QTextDocument shown;
    shown.setHtml(sent);
    EXPECT_EQ(shown.toPlainText(), "<b>7</b> teeth");
    ASSERT_TRUE(frame());
    EXPECT_TRUE(log->realTimeEntries.isEmpty());
    EXPECT_GT(ovLitPixels(readBack->picture, QRect(0, 0, 160, 60)), 10);
    EXPECT_EQ(ovLitPixels(readBack->picture, QRect(0, 100, 320, 100)), 0);
    // Drawing has already emptied the stream; with the text removed from the viewer as well, the
    // next frame has nothing to send and the whole picture must be dark.
    viewer->removeExpandInfo("count");
    ASSERT_TRUE(frame());
    EXPECT_EQ(ovLitPixels(readBack->picture, QRect(0, 0, 320, 200)), 0);
}

TEST_F(ViewerOverlayGL, FirstInitialisationMakesTheSystemTexts)
{
    // The system texts do not come with the viewer's constructor but with the first
    // initialisation, so a frame has to be drawn before the overlay state is inspected.
    ASSERT_TRUE(frame());
    ViewerOverlayState *overlay = viewer->overlayState();
    const char *letters[] = {"X", "Y", "Z"};
    for (int i = 0; i < 3; ++i) {
        // A fatal check, since the lines after it dereference the pointer.
        ASSERT_TRUE(overlay->axisLetters[size_t(i)]);
        EXPECT_EQ(overlay->axisLetters[size_t(i)]->text(), letters[i]);
        EXPECT_EQ(overlay->axisLetters[size_t(i)]->alignment(), 1);
        EXPECT_EQ(overlay->axisLetters[size_t(i)]->font().pixelSize(), 10);
    }
    ASSERT_TRUE(overlay->panelText);
    EXPECT_EQ(overlay->panelText->font().family(), "Microsoft Yahei");
    EXPECT_EQ(overlay->panelRichText, nullptr);
}

TEST_F(ViewerOverlayGL, TrackModesGetTheirCursors)
{
    SphereMode sphere;
    PanMode pan;
    InactiveMode inactive;
    // No frame is drawn in this test: setCursorTrack changes the widget's cursor at once, and the
    // tests read it straight back.
    viewer->setCursorTrack(&sphere);
    EXPECT_EQ(viewer->cursor().shape(), Qt::BitmapCursor);
    EXPECT_FALSE(viewer->cursor().pixmap().isNull());
    EXPECT_EQ(viewer->cursor().hotSpot(), QPoint(1, 1));
    viewer->setCursorTrack(&pan);
    EXPECT_EQ(viewer->cursor().shape(), Qt::BitmapCursor);
    viewer->setCursorTrack(&inactive);  // no picture of its own
    EXPECT_EQ(viewer->cursor().shape(), Qt::ArrowCursor);
    viewer->setCursorTrack(&sphere);
    // While this parameter is true, passing a null mode leaves the cursor as it was. The sphere
    // mode is set just before so that there is a bitmap cursor to keep; after the parameter is
    // cleared, the same null call brings back the arrow.
    viewer->addPara("ViewerBlockCursor", true);
    viewer->setCursorTrack(nullptr);
    EXPECT_EQ(viewer->cursor().shape(), Qt::BitmapCursor);
    viewer->addPara("ViewerBlockCursor", false);
    viewer->setCursorTrack(nullptr);
    EXPECT_EQ(viewer->cursor().shape(), Qt::ArrowCursor);
}

// ---- real pointer input, on a display of its own ----

class OverlayPointerShows : public ::testing::Test
{
protected:
    // Skipping here also skips the test body. The pointer member is constructed before SetUp runs,
    // but its validity is asked for only after the skip, so a run without the variable does not
    // fail for lack of XTest.
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty(kOverlayOwnDisplay))
            GTEST_SKIP() << "runs on a display of its own through OverlayOwnDisplay.PointerShows";
        ASSERT_TRUE(pointer.isValid()) << "needs an X display with the XTest extension";
    }
    // A frameless view at (40, 40) showing one rich-text item at the scene's origin.
    void showItem()
    {
        view = std::make_unique<QGraphicsView>(&scene);
        view->setWindowFlags(Qt::FramelessWindowHint);
        // Alignment to the top left, hidden scroll bars and a fixed scene rectangle hold the item
        // at the view's corner instead of letting the view centre or scroll the scene.
        view->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view->setSceneRect(0, 0, 300, 200);
        view->setGeometry(40, 40, 300, 200);
        item = new URichTextItem(nullptr);
        item->setHtml("<font color=\"#000000\">Upper jaw</font>");
        // From here the scene owns the item and deletes it with itself, unless a test deletes the
        // item first.
        scene.addItem(item);
        view->show();
        // Real pointer events go to whatever window is on the screen at that point, so nothing may
        // be clicked before this one is exposed.
        ASSERT_TRUE(ovWaitFor([&] { return view->isVisible() && view->windowHandle() && view->windowHandle()->isExposed(); }));
    }
    // Takes the centre from item to scene, then to viewport, then to screen coordinates, because
    // the pointer is moved in screen coordinates.
    QPoint itemCentre() const
    {
        const QPoint inView = view->mapFromScene(item->mapToScene(item->boundingRect().center()));
        return view->viewport()->mapToGlobal(inView);
    }
    uitest::XPointer pointer;
    QGraphicsScene scene;
    // Declared after the scene, so it is destroyed first and does not outlive the scene it shows.
    std::unique_ptr<QGraphicsView> view;
    URichTextItem *item = nullptr;
};

TEST_F(OverlayPointerShows, ItemReportsClicksAndDoubleClicks)
{
    showItem();
    QSignalSpy clicks(item, SIGNAL(clicked(int, int)));
    QSignalSpy doubles(item, SIGNAL(doubleClicked()));
    pointer.click(itemCentre());
    ASSERT_TRUE(ovWaitFor([&] { return clicks.count() >= 1; }));
    EXPECT_EQ(clicks.first().at(0).toInt(), int(Qt::LeftButton));
    EXPECT_EQ(clicks.first().at(1).toInt(), 0);
    EXPECT_EQ(doubles.count(), 0);
    // Leaving the item and handling the pending events separates the single click from the pair
    // that follows; three presses on one spot could otherwise be grouped differently, and exactly
    // one double click is expected.
    pointer.moveTo(itemCentre() + QPoint(0, 100));
    QTest::qWait(0);
    pointer.doubleClick(itemCentre());
    ASSERT_TRUE(ovWaitFor([&] { return doubles.count() == 1; }));
}

TEST_F(OverlayPointerShows, HoverCursorIsPoppedWhenTheItemGoesWhileHovered)
{
    showItem();
    // Starts outside the item so that the next move really crosses its border and causes a hover
    // enter.
    pointer.moveTo(itemCentre() + QPoint(0, 120));
    pointer.moveTo(itemCentre());
    ASSERT_TRUE(ovWaitFor([&] { return QApplication::overrideCursor() != nullptr; }));
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::PointingHandCursor);
    // Deleted while the pointer rests on it, so no hover leave comes first. The override cursor
    // belongs to the whole application, and since no events are handled before the last check, it
    // has to be restored during the deletion itself.
    delete item;
    item = nullptr;
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(OverlayPointerShows, DialogButtonsSaveAndTellAFailure)
{
    zytest::TempProgramFolder folder;
    ASSERT_TRUE(folder.isValid());
    // A folder that already has the config file's name makes the save fail: the dialog named
    // "blocked" writes to viewer_blocked.config, which cannot be opened as a file.
    ASSERT_TRUE(QDir(folder.path()).mkdir("viewer_blocked.config"));
    IViewer viewer;
    for (const char *name : {"fine", "blocked"}) {
        ViewerConfigDialog dialog(&viewer, name, nullptr, Qt::FramelessWindowHint);
        dialog.move(40, 40);
        dialog.show();
        ASSERT_TRUE(ovWaitFor([&] { return dialog.windowHandle() && dialog.windowHandle()->isExposed(); }));
        // Made anew for each dialog, so the count starts at 0 and the numbers below hold for one
        // pass.
        zytest::ModalCatcher boxes;
        QPushButton *save = dialog.saveButton();
        pointer.click(save->mapToGlobal(save->rect().center()));
        const bool fine = QString(name) == "fine";
        if (fine) {
            ASSERT_TRUE(ovWaitFor([&] { return folder.exists("viewer_fine.config"); }));
            EXPECT_TRUE(viewer.exist("light_direction"));
        } else {
            ASSERT_TRUE(ovWaitFor([&] { return boxes.count() == 1; }));
            EXPECT_EQ(boxes.last().className, "QMessageBox");
        }
        // A left press on the colour field opens the colour chooser, a middle press does not.
        QColorLineEdit *colour = dialog.colorField();
        colour->show();
        ASSERT_TRUE(ovWaitFor([&] { return colour->isVisible(); }));
        QSignalSpy pressed(colour, SIGNAL(clicked()));
        // Button 2 is the middle one. It is clicked first, so an unwanted reaction to it would add
        // to the signal and box counts that the left click is then checked against.
        pointer.click(colour->mapToGlobal(colour->rect().center()), 2);
        pointer.click(colour->mapToGlobal(colour->rect().center()));
        // The expected box count depends on the pass: after a good save the colour chooser is the
        // first box, after a failed one it is the second, behind the message box.
        ASSERT_TRUE(ovWaitFor([&] { return pressed.count() == 1 && boxes.count() == (fine ? 1 : 2); }));
        EXPECT_EQ(boxes.last().className, "QColorDialog");
    }
}

TEST(OverlayOwnDisplay, PointerShows)
{
    if (!qEnvironmentVariableIsEmpty(kOverlayOwnDisplay))
        GTEST_SKIP() << "already on its own display";
    // Runs the fixture's tests by filter on a new display, with the variable's name passed along
    // as the switch that SetUp looks at.
    uitest::expectPassOnOwnDisplay(kOverlayOwnDisplay, QStringLiteral("OverlayPointerShows.*"));
}
