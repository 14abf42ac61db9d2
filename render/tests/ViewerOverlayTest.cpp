// Overlay placement, the rich-text items, the panel lines and frame-rate ring, and the expand
// texts of the GL widget viewer, on the offscreen platform.
#include "geometry/UGraphText.h"
#include "geometry/URichTextItem.h"
#include "mesh/ViewerSetting.h"
#include "meshproc/LogStream.h"
#include "viewer/IGraphPosition.h"
#include "viewer/IViewer.h"
#include "viewer/UIExpandInfo.h"
#include "viewer/ViewerOverlay.h"
#include <QApplication>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QLabel>
#include <QSignalSpy>
#include <QTextDocument>
#include <QWidget>
#include <gtest/gtest.h>

using namespace core;

namespace {

// A viewer of a fixed size with a widget of its own.
class OverlaySizedViewer : public IViewer
{
public:
    // The widget sits at (100, 50) and not at the origin, so that a position in the viewer's
    // coordinates and one on the screen differ and cannot be mistaken for each other.
    OverlaySizedViewer(int w, int h) : m_w(w), m_h(h) { m_widget.setGeometry(100, 50, w, h); }
    int width() const override { return m_w; }
    int height() const override { return m_h; }
    QWidget *asWidget() override { return &m_widget; }
    QWidget m_widget;

private:
    int m_w, m_h;
};

// One row of the placement table. The offsets count inwards from the anchored edges, so for the
// right bottom corner the expected point is (viewW - w - ox, viewH - h - oy).
struct OverlayAnchorCase
{
    // Becomes the last part of the test's name, so it has to be unique in the table and made of
    // letters and digits.
    const char *name;
    // A plain int, so that a row can also carry a value such as 7 that is no known anchor.
    int position;
    float ox, oy;
    int viewW, viewH, w, h;
    QPointF expected;
};

class OverlayAnchors : public ::testing::TestWithParam<OverlayAnchorCase>
{
};

} // namespace

TEST_P(OverlayAnchors, PlaceTheItemInSceneCoordinates)
{
    const OverlayAnchorCase &c = GetParam();
    EXPECT_EQ(IGraphPosition::anchorPoint(c.position, c.ox, c.oy, c.viewW, c.viewH, c.w, c.h), c.expected);
    // The proxy form moves its proxy to the same point, measured from the embedded widget.
    OverlaySizedViewer viewer(c.viewW, c.viewH);
    QGraphicsScene scene;
    // Not deleted here: addWidget hands the widget to its proxy, and the scene owns the proxy.
    auto *widget = new QWidget();
    widget->resize(c.w, c.h);
    QGraphicsProxyWidget *proxy = scene.addWidget(widget);
    IGraphPosition placement(&viewer, proxy);
    placement.setPosition(ExpandPosition(c.position), c.ox, c.oy);
    EXPECT_EQ(proxy->pos(), c.expected);
    // The size comes from the embedded widget, the same w and h that the anchor formula was given.
    EXPECT_EQ(placement.width(), c.w);
    EXPECT_EQ(placement.height(), c.h);
}

// Traced for an 800 x 600 view and a 100 x 20 item with offsets of 5: right is 800 - 100 - 5 = 695
// and bottom is 600 - 20 - 5 = 575. The centre is (700 / 2, 580 / 2) = (350, 290) whatever the
// offsets are, and an odd difference drops its half: (401 - 100) / 2 gives 150. Fractions in the
// offsets survive, as in 800 - 100 - 2.5 = 697.5, and an unknown anchor ignores its offsets and
// gives the origin.
INSTANTIATE_TEST_SUITE_P(
    Table, OverlayAnchors,
    ::testing::Values(OverlayAnchorCase{"Absolute", 0, 5, 5, 800, 600, 100, 20, {5, 5}},
                      OverlayAnchorCase{"LeftTop", 1, 7, 3, 800, 600, 100, 20, {7, 3}},
                      OverlayAnchorCase{"LeftBottom", 2, 5, 5, 800, 600, 100, 20, {5, 575}},
                      OverlayAnchorCase{"RightTop", 3, 5, 5, 800, 600, 100, 20, {695, 5}},
                      OverlayAnchorCase{"RightBottom", 4, 5, 5, 800, 600, 100, 20, {695, 575}},
                      OverlayAnchorCase{"CenterIgnoresOffsets", 5, 40, 40, 800, 600, 100, 20, {350, 290}},
                      OverlayAnchorCase{"CenterHalvesOddDifferenceDown", 5, 0, 0, 401, 300, 100, 20, {150, 140}},
                      OverlayAnchorCase{"FractionalOffset", 4, 2.5f, 0.5f, 800, 600, 100, 20, {697.5, 579.5}},
                      OverlayAnchorCase{"UnknownAnchorAtOrigin", 7, 5, 5, 800, 600, 100, 20, {0, 0}}),
    [](const ::testing::TestParamInfo<OverlayAnchorCase> &info) { return std::string(info.param.name); });

TEST(OverlayPlacement, PlainWidgetGoesOnTheScreenOverTheViewer)
{
    OverlaySizedViewer viewer(800, 600);
    // Has no parent, so it is a window and its position is measured on the screen.
    QWidget overlay;
    overlay.resize(100, 20);
    IGraphPosition placement(&viewer, &overlay);
    EXPECT_EQ(placement.simpleWidget(), &overlay);
    placement.setPosition(EP_RIGHT_BOTTOM, 5.5f, 5.0f);
    // (694.5, 575) truncated, then from the viewer's widget to the screen.
    EXPECT_EQ(overlay.pos(), viewer.m_widget.mapToGlobal(QPoint(694, 575)));
    // The same point in plain numbers: 694 + 100 = 794 and 575 + 50 = 625, with (100, 50) being
    // the viewer widget's own place.
    EXPECT_EQ(overlay.pos(), QPoint(794, 625));
    // A child of the viewer's widget stays in its coordinates.
    QWidget child(&viewer.m_widget);
    // With a side of 10 the centre is ((800 - 10) / 2, (600 - 10) / 2) = (395, 295), and the
    // widget's (100, 50) must not be added to it.
    child.resize(10, 10);
    IGraphPosition childPlacement(&viewer, &child);
    childPlacement.setPosition(EP_CENTER, 0, 0);
    EXPECT_EQ(child.pos(), QPoint(395, 295));
}

TEST(OverlayPlacement, ShowHideAndVisibilityFollowEachForm)
{
    OverlaySizedViewer viewer(200, 100);
    QGraphicsScene scene;
    auto *item = new URichTextItem(&viewer);
    scene.addItem(item);
    QWidget *embedded = new QWidget();
    QGraphicsProxyWidget *proxy = scene.addWidget(embedded);
    QWidget plain;
    // The three forms in the order item, proxy, plain widget; the checks further down rely on
    // these indexes.
    IGraphPosition forms[] = {IGraphPosition(&viewer, item), IGraphPosition(&viewer, proxy),
                              IGraphPosition(&viewer, &plain)};
    for (IGraphPosition &form : forms) {
        form.show();
        EXPECT_TRUE(form.isVisible());
        form.hide();
        EXPECT_FALSE(form.isVisible());
    }
    // The loop ends with hide(), so the objects behind the placements have to be hidden too, not
    // just reported so by the placements.
    EXPECT_FALSE(item->isVisible());
    EXPECT_FALSE(proxy->isVisible());
    EXPECT_TRUE(plain.isHidden());
    // The proxy form's widget member is the embedded widget, but it is no plain widget.
    EXPECT_EQ(forms[1].simpleWidget(), nullptr);
    EXPECT_EQ(forms[1].proxyWidget(), proxy);
    // A placement with nothing to place: showing and positioning it must do no harm, it stays
    // invisible and its width is 0.
    IGraphPosition empty(&viewer);
    empty.show();
    EXPECT_FALSE(empty.isVisible());
    empty.setPosition(EP_CENTER, 0, 0);
    EXPECT_EQ(empty.width(), 0);
    // Copies keep the name and the anchor.
    forms[2].setName("Ruler");
    forms[2].setPosition(EP_RIGHT_TOP, 1, 2);
    const IGraphPosition copy = forms[2];
    EXPECT_EQ(copy.getName(), "Ruler");
    EXPECT_EQ(copy.getExpandPosition(), EP_RIGHT_TOP);
    EXPECT_EQ(copy.simpleWidget(), &plain);
    // A default placement starts with an offset of 5 although no position was set.
    EXPECT_EQ(IGraphPosition().xOffset(), 5.0f);
}

TEST(URichTextItem, SetHtmlStoresTheDocumentSizeAndPlacesThroughItsPosition)
{
    OverlaySizedViewer viewer(300, 200);
    QGraphicsScene scene;
    auto *item = new URichTextItem(&viewer);
    scene.addItem(item);
    EXPECT_EQ(item->document()->defaultFont().family(), "Microsoft Yahei");
    EXPECT_EQ(item->document()->defaultFont().pixelSize(), 12);
    EXPECT_EQ(item->document()->documentMargin(), 9.0);
    // A null string is accepted as well and still gives the item a size, that of a document
    // without text.
    item->setHtml(QString());
    // The stored size is the document's size with its fraction cut off.
    EXPECT_EQ(item->width(), int(item->document()->size().width()));
    EXPECT_EQ(item->height(), int(item->document()->size().height()));
    // A margin of 9 above and below makes at least 2 * 9 = 18.
    EXPECT_GE(item->height(), 18);  // the margins of the empty document
    item->setHtml("<b>Upper jaw</b><br>two lines");
    const int w = item->width(), h = item->height();
    EXPECT_GT(w, 18);
    // The item's size is taken when setHtml runs. A change made directly in the document must
    // leave width() and height() alone, so whoever changes the text has to go through setHtml to
    // have the size follow.
    item->document()->setPlainText("a much longer text that is set behind the item's back");
    EXPECT_EQ(item->width(), w);
    EXPECT_EQ(item->height(), h);
    ASSERT_TRUE(item->getGraphPosition());
    EXPECT_EQ(item->getGraphPosition()->item(), item);
    item->getGraphPosition()->setPosition(EP_RIGHT_BOTTOM, 0, 0);
    // Uses the stored w and h and not the size of the longer text now in the document, so the
    // right bottom anchor with zero offsets gives (300 - w, 200 - h).
    EXPECT_EQ(item->pos(), QPointF(300 - w, 200 - h));
}

TEST(UGraphText, HoldsOneLabel)
{
    UGraphText text;
    text.setText("Tooth 11");
    ASSERT_NE(text.label(), nullptr);
    EXPECT_EQ(text.label()->text(), "Tooth 11");
    // Being a child of the text widget, the label is deleted together with it.
    EXPECT_EQ(text.label()->parentWidget(), &text);
}

TEST(ViewerPanel, LinesShowFieldOfViewFrameRateAndClipping)
{
    ViewerSetting s;
    // A field of view of 1 is shown as the word "Ortho", while 45.5 further down is shown as a
    // number.
    s.fov = 1.0f;
    // A rate of 0 leaves the FPS line out. The clip distances are padded to six characters, so
    // 50.0 gets two extra spaces and 5000.0 none.
    EXPECT_EQ(ViewerOverlayState::panelLines(s, 0.0f), "FOV: Ortho<br>C: N:   50.0 F: 5000.0");
    EXPECT_EQ(ViewerOverlayState::panelLines(s, 62.5f), "FOV: Ortho<br>FPS:    62.5<br>C: N:   50.0 F: 5000.0");
    // A rate of 999 is dropped in the same way as 0.
    EXPECT_EQ(ViewerOverlayState::panelLines(s, 999.0f), "FOV: Ortho<br>C: N:   50.0 F: 5000.0");
    s.fov = 45.5f;
    // With both margins at 1 the clipping line disappears, but the line break after the FPS line
    // stays, which is why the expected text ends in a break.
    s.nearClipMargin = 1.0f;
    s.farClipMargin = 1.0f;
    EXPECT_EQ(ViewerOverlayState::panelLines(s, 30.0f), "FOV: 45.5<br>FPS:    30.0<br>");
}

// The average is always over ten entries, written or not. A first frame of 100 ms gives 100 / 10 =
// 10 ms, hence 1000 / 10 = 100 frames per second. After nine frames of 20 ms the ring still holds
// the 100, and the tenth overwrites it: 200 / 10 = 20 ms, or 50 frames per second.
TEST(ViewerPanel, FrameRateAveragesTheLastTenFrameTimes)
{
    ViewerOverlayState::resetFrameTimes();
    // Unwritten entries count as 0: one frame of 100 ms reads as 100 frames per second.
    EXPECT_FLOAT_EQ(ViewerOverlayState::recordFrameTime(100.0f), 100.0f);
    EXPECT_FLOAT_EQ(ViewerOverlayState::recordFrameTime(0.0f), 100.0f);  // 0 ms is not recorded
    for (int i = 0; i < 9; ++i)
        ViewerOverlayState::recordFrameTime(20.0f);
    EXPECT_FLOAT_EQ(ViewerOverlayState::recordFrameTime(20.0f), 50.0f);  // the 100 ms frame left the ring
    // The ring is shared through static functions, so it is left empty for whatever test runs
    // next.
    ViewerOverlayState::resetFrameTimes();
}

TEST(ViewerExpandInfo, HtmlShowsNamesLiterallyAndPadsFramedText)
{
    UIExpandInfo info;
    // Written in hexadecimal in the expected text: 10, 20 and 30 become 0a, 14 and 1e.
    info.textColor = QColor(10, 20, 30);
    EXPECT_EQ(ViewerOverlayState::expandHtml("jaw <b>11</b> & co", info),
              "<font background-color=yellow name=\"Microsoft Yahei\" color=\"#0a141e\">"
              "jaw &lt;b&gt;11&lt;/b&gt; &amp; co</font>");
    // A framed text gets one non-breaking space on either side, which HTML does not collapse as it
    // would plain spaces.
    info.showFrame = true;
    // The family name ends up inside a quoted attribute. Its quote and angle brackets must be
    // escaped, or the name would close the attribute and add an image tag to the text.
    info.font.setFamily("Evil\"><img src=x>");
    EXPECT_EQ(ViewerOverlayState::expandHtml("t", info),
              "<font background-color=yellow name=\"Evil&quot;&gt;&lt;img src=x&gt;\" color=\"#0a141e\">"
              "&nbsp;t&nbsp;</font>");
    EXPECT_EQ(UIExpandInfo::DefaultFont().family(), "Microsoft Yahei");
    EXPECT_EQ(UIExpandInfo::DefaultFont().pixelSize(), 12);
}

TEST(ViewerExpandInfo, GLViewerKeepsOnePanelWithTheLatestStyleAndText)
{
    IViewer viewer;
    UIExpandInfo first, second;
    // Differs from the first style, so the check on the stored position can tell which of the two
    // was kept.
    second.position = EP_RIGHT_TOP;
    viewer.showExpandInfo("count", "1", first);
    viewer.showExpandInfo("count", "2", second);
    ViewerOverlayState *overlay = viewer.overlayState();
    // Showing the same name again replaces the entry: one image remains, with the text "2" and the
    // second style.
    EXPECT_EQ(overlay->expandImages.size(), 1u);
    EXPECT_EQ(overlay->expandTexts.at("count"), "2");
    EXPECT_EQ(overlay->expandStyles.at("count").position, int(EP_RIGHT_TOP));
    // Removing an unknown name must change nothing and not fail.
    viewer.removeExpandInfo("never shown");
    viewer.removeExpandInfo("count");
    // Image, text and style are kept in three maps under the same name, so a removal has to clear
    // the entry from each of them.
    EXPECT_TRUE(overlay->expandImages.empty());
    EXPECT_TRUE(overlay->expandTexts.empty());
    EXPECT_TRUE(overlay->expandStyles.empty());
}
