/*
 * Pins down defaults, clamping, storage and refresh behaviour of the viewer base class and the
 * small data holders around it, by calling setters and reading the values back. Local subclasses
 * override the refresh and update hooks with counters, so a test can tell a setter that asks for a
 * redraw from one that only stores. Every test builds its own objects, so no state passes between
 * them and their order does not matter.
 */
#include "foundation/IPara.h"
#include "mesh/Matrix44.h"
#include "mesh/ViewerSetting.h"
#include "scene/IRenderCore.h"
#include "scene/MaterialData.h"
#include "viewer/IViewer.h"
#include <gtest/gtest.h>

using namespace core;

namespace {
class CountingViewer : public IViewer
{
public:
    int refreshes = 0;
    // The map lives inside the viewer, so the pointer handed out by graphPositionMap is good only
    // as long as the viewer is.
    GraphPositionMap positions;
    GraphPositionMap *graphPositionMap() override { return &positions; }

protected:
    void refreshView() override { ++refreshes; }
};

class CountingPosition : public IGraphPosition
{
public:
    int updates = 0;
    void updatePosition() override { ++updates; }
};

struct RenderCoreUser : IRenderCore
{
    RenderCore *core() const { return m_renderCore; }
};
} // namespace

TEST(ViewerSetting, DefaultPanelAndBackgroundColours)
{
    const ViewerSetting s;
    EXPECT_EQ(s.bottomColor, Color4b(0, 0, 0, 255));
    EXPECT_EQ(s.topColor, Color4b(0, 0, 0, 255));
    EXPECT_EQ(s.panelColor, Color4b(16, 16, 16, 128));
    EXPECT_EQ(s.hintColor, Color4b(255, 255, 0, 200));
    EXPECT_EQ(s.sysColor, Color4b(255, 255, 255, 200));
    EXPECT_FALSE(s.panelVisible);
    EXPECT_FALSE(s.systemPanelVisible);
    EXPECT_EQ(s.actionMask, 15);
}

TEST(IViewer, BackgroundModeAcceptsOnlyOneToThree)
{
    CountingViewer v;
    EXPECT_EQ(v.getBackgroundMode(), IViewer::BM_GRADIENT);
    v.setBackgroundMode(IViewer::BM_IMAGE);
    // 0 and 4 are the first values outside the range on each side. The mode is set to image
    // beforehand so that a refused value which fell back to the gradient default would show.
    v.setBackgroundMode(static_cast<IViewer::BackgroundMode>(0));
    v.setBackgroundMode(static_cast<IViewer::BackgroundMode>(4));
    EXPECT_EQ(v.getBackgroundMode(), IViewer::BM_IMAGE);
}

TEST(IViewer, ClearColourTruncatesToBytesAndRefreshes)
{
    CountingViewer v;
    v.setClearColor(Color4f(1.0f, 0.5f, 0.999f, 0.2f));
    // The product is cut, not rounded: 0.5 * 255 = 127.5 gives 127 and 0.999 * 255 = 254.7 gives
    // 254.
    EXPECT_EQ(v.getSetting()->bottomColor, Color4b(255, 127, 254, 51));
    EXPECT_EQ(v.getSetting()->topColor, Color4b(255, 127, 254, 51));
    // Two colours are written but only one refresh is requested.
    EXPECT_EQ(v.refreshes, 1);
}

TEST(IViewer, ClearColourClampsEachChannelBeforeTruncating)
{
    // Clamping must come first: 1.01 * 255 = 257.55 does not fit a byte, while clamped to 1 it
    // gives 255. In the same way -0.001 ends as 0.
    const struct { Color4f colour; Color4b bytes; } rows[] = {
        {Color4f(0.5f, 0.25f, 1.0f, 1.0f), Color4b(127, 63, 255, 255)},
        {Color4f(1.01f, 300.0f, -1.0f, 2.0f), Color4b(255, 255, 0, 255)},
        {Color4f(-0.001f, 0.0f, 1.0f, -300.0f), Color4b(0, 0, 255, 0)},
    };
    for (const auto &row : rows) {
        CountingViewer v;
        v.setClearColor(row.colour);
        EXPECT_EQ(v.getSetting()->bottomColor, row.bytes);
        EXPECT_EQ(v.getSetting()->topColor, row.bytes);
    }
    CountingViewer v;
    v.setClearColor(255, 0, 0, 1.0f);
    EXPECT_EQ(v.getSetting()->topColor, Color4b(255, 0, 0, 255));
}

TEST(IViewer, BackImageAndGridValues)
{
    CountingViewer v;
    v.setBackImagePath("");
    EXPECT_EQ(v.getBackImagePath(), "");
    v.setBackImagePath("back.png");
    EXPECT_EQ(v.getBackImagePath(), "back.png");
    EXPECT_TRUE(v.backImageNeedsReload());
    // 300 is capped at 255; plain narrowing to a byte would give 44.
    v.setBackImageAlpha(300);
    EXPECT_EQ(v.getBackImageAlpha(), 255u);
    v.setBackImageAlpha(7);
    EXPECT_EQ(v.getBackImageAlpha(), 7u);
    v.setImageBackColor(Color4f(0.1f, 0.2f, 0.3f, 0.4f));
    EXPECT_EQ(v.getImageBackColor(), Color4f(0.1f, 0.2f, 0.3f, 0.4f));
    v.setGridNum(12);
    EXPECT_EQ(v.getGridNum(), 12u);
    // None of the setters above asks for a redraw, so a caller that wants the change on screen has
    // to request it.
    EXPECT_EQ(v.refreshes, 0);
}

TEST(IViewer, ShowPanelStoresFlagsAndRefreshes)
{
    CountingViewer v;
    v.showPanel(true, false);
    EXPECT_TRUE(v.getSetting()->panelVisible);
    EXPECT_FALSE(v.getSetting()->systemPanelVisible);
    EXPECT_EQ(v.refreshes, 1);
}

TEST(IViewer, GraphPositionsByLowerCaseName)
{
    CountingViewer v;
    auto pos = std::make_shared<CountingPosition>();
    v.positions["ruler"] = pos;
    // The lookup lowers the name it is given but not the keys, so entries must be stored under
    // lower-case names.
    EXPECT_EQ(v.findGraphPosition("Ruler"), pos);
    EXPECT_EQ(v.findGraphPosition("none"), nullptr);
    // The base class has no map at all, and the lookup must cope with that null.
    IViewer plain;
    EXPECT_EQ(plain.graphPositionMap(), nullptr);
    EXPECT_EQ(plain.findGraphPosition("ruler"), nullptr);
}

TEST(IGraphPosition, SetPositionStoresAndReplaces)
{
    CountingPosition pos;
    pos.setPosition(EP_RIGHT_BOTTOM, 3.5f, -2.0f);
    EXPECT_EQ(pos.getExpandPosition(), EP_RIGHT_BOTTOM);
    EXPECT_EQ(pos.xOffset(), 3.5f);
    EXPECT_EQ(pos.yOffset(), -2.0f);
    EXPECT_EQ(pos.updates, 1);
    EXPECT_EQ(static_cast<int>(EP_RIGHT_BOTTOM), 4);
}

TEST(MaterialData, SettersStoreValues)
{
    MaterialData m;
    m.setName("Gold");
    m.setShader("phong");
    m.setTextureFile("gold.png");
    m.setShininess(12.0f);
    m.setAmbientColor(Color4f(0.1f, 0.2f, 0.3f, 0.4f));
    m.setDiffuseColor(Color4f(0.5f, 0.6f, 0.7f, 0.8f));
    m.setSpecularColor(Color4f(0.9f, 1.0f, 0.0f, 1.0f));
    EXPECT_EQ(m.name(), "Gold");
    EXPECT_EQ(m.shader(), "phong");
    EXPECT_EQ(m.textureFile(), "gold.png");
    EXPECT_EQ(m.shininess(), 12.0f);
    EXPECT_EQ(m.ambientColor(), Color4f(0.1f, 0.2f, 0.3f, 0.4f));
    EXPECT_EQ(m.diffuseColor(), Color4f(0.5f, 0.6f, 0.7f, 0.8f));
    EXPECT_EQ(m.specularColor(), Color4f(0.9f, 1.0f, 0.0f, 1.0f));
}

TEST(IRenderCore, NullUntilSet)
{
    RenderCoreUser user;
    EXPECT_EQ(user.core(), nullptr);
    // The pointer is only stored and compared, never dereferenced, so any distinct non-null
    // address will do.
    auto *fake = reinterpret_cast<RenderCore *>(&user);
    user.setRenderCore(fake);
    EXPECT_EQ(user.core(), fake);
}

TEST(Matrix44, RowByRowLayout)
{
    Matrix44f m;
    EXPECT_EQ(m(2, 2), 1.0f);
    // Row 0, column 3 lies at index 0 * 4 + 3 = 3 in row-by-row storage; stored by columns it
    // would be at 12.
    m(0, 3) = 5.0f;
    EXPECT_EQ(m.V()[3], 5.0f);
    m.transposeInPlace();
    EXPECT_EQ(m(3, 0), 5.0f);
    EXPECT_EQ(m(0, 3), 0.0f);
}
