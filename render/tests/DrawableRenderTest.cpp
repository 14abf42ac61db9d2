// The drawable render object without GL: modes, setters that rebuild, copies, render context.
#include "renderers/DrawableRender.h"
#include "renderers/OpenGLRenderer.h"
#include "renderers/UGL.h"
#include <gtest/gtest.h>

namespace {

// Counts the rebuild requests that the setters make through the virtual dirtyRender(). The call is
// passed on to the base class, so the dirty flag is really set, and render() draws nothing, so no
// GL is needed.
class CountingRender : public core::DrawableRender
{
public:
    bool render(core::RenderInfo *) override { return true; }
    void dirtyRender() override
    {
        ++dirties;
        core::DrawableRender::dirtyRender();
    }
    int dirties = 0;
};

TEST(DrawableRenderObject, NewObjectDefaults)
{
    CountingRender r;
    const core::RenderMode &m = r.mode();
    // The object starts with RM_GENERIC, although a bare RenderMode record starts with RM_VBO, as
    // the next test checks.
    EXPECT_EQ(m.renderMethod, core::RM_GENERIC);
    EXPECT_EQ(m.drawMode, core::DMSmooth);
    EXPECT_EQ(m.normalMode, 1);
    EXPECT_EQ(m.colorMode, core::CMPerVert);
    EXPECT_EQ(m.textureMode, core::TMNone);
    EXPECT_TRUE(m.lighting);
    EXPECT_TRUE(m.highlight);
    EXPECT_EQ(m.cullBack, 0);
    EXPECT_EQ(m.cullFront, 0);
    EXPECT_TRUE(m.colorMaterial);
    EXPECT_FALSE(m.blend);
    EXPECT_FALSE(m.partiallyTransparent);
    EXPECT_FALSE(m.latePass);
    EXPECT_EQ(m.labelTarget, 3);
    EXPECT_FLOAT_EQ(r.material().getColor()[0], 173.0f / 255.0f);
    EXPECT_DOUBLE_EQ(r.material().getOpacity(), 1.0);
    // An id of -1 stands for "no display list".
    EXPECT_EQ(r.displayListId(), -1);
    EXPECT_EQ(r.drawable(), nullptr);
}

TEST(DrawableRenderObject, RenderModeRecordDefaults)
{
    const core::RenderMode m;
    EXPECT_EQ(m.renderMethod, core::RM_VBO);
    EXPECT_EQ(m.colorMode, core::CMPerVert);
}

// Which setters rebuild: the same value does nothing for draw mode and blend only.
TEST(DrawableRenderObject, SettersThatRebuild)
{
    struct Case
    {
        const char *name;
        void (*apply)(core::DrawableRender &);
        // Number of dirtyRender() calls expected from one apply on a new object.
        int dirties;
    };
    // Each row starts from the defaults: DMSmooth, no blend, CMPerVert, not partially transparent.
    // So the partial transparency and colour mode rows also set the value already there, yet count
    // 1. Disabling counts 0 although it changes the draw mode.
    const Case cases[] = {
        {"same draw mode", [](core::DrawableRender &r) { r.setDrawMode(core::DMSmooth); }, 0},
        {"other draw mode", [](core::DrawableRender &r) { r.setDrawMode(core::DMWire); }, 1},
        {"same blend", [](core::DrawableRender &r) { r.toggleBlend(false); }, 0},
        {"other blend", [](core::DrawableRender &r) { r.toggleBlend(true); }, 1},
        {"same partial transparency", [](core::DrawableRender &r) { r.togglePartiallyTransparent(false); }, 1},
        {"colour", [](core::DrawableRender &r) { r.setColor(core::Color4f(1, 0, 0, 0.5f)); }, 1},
        {"material", [](core::DrawableRender &r) { r.setMaterial(core::MaterialData()); }, 1},
        {"texture mode", [](core::DrawableRender &r) { r.setTextureMode(core::TMPerVert); }, 1},
        {"shade mode", [](core::DrawableRender &r) { r.toggleShadeMode(true); }, 1},
        {"colour mode", [](core::DrawableRender &r) { r.setColorMode(core::CMPerVert); }, 1},
        {"highlight", [](core::DrawableRender &r) { r.toggleHighLight(true, 0.8f, 40); }, 1},
        {"disable", [](core::DrawableRender &r) { r.disableRender(); }, 0},
    };
    for (const Case &c : cases) {
        // A new object for each row keeps the counts and the changed modes of one row out of the
        // next.
        CountingRender r;
        c.apply(r);
        EXPECT_EQ(r.dirties, c.dirties) << c.name;
    }
}

TEST(DrawableRenderObject, ColourAndHighlight)
{
    CountingRender r;
    // The colour's alpha is stored as the material's opacity: 0.25 here.
    r.setColor(core::Color4f(1, 0.5f, 0, 0.25f));
    EXPECT_FLOAT_EQ(r.material().getSrcColor()[1], 0.5f);
    EXPECT_DOUBLE_EQ(r.material().getOpacity(), 0.25);
    r.toggleHighLight(true, 0.8f, 40);
    EXPECT_FLOAT_EQ(r.material().specularFactor(), 0.8f);
    EXPECT_FLOAT_EQ(r.material().shininess(), 40);
    // Switching the highlight off sets the specular factor to 0 and ignores the values passed:
    // shininess stays at 40 and does not become 128.
    r.toggleHighLight(false, 0.8f, 128);
    EXPECT_FALSE(r.mode().highlight);
    EXPECT_FLOAT_EQ(r.material().specularFactor(), 0.0f);
    EXPECT_FLOAT_EQ(r.material().shininess(), 40);
    r.toggleShadeMode(false);
    EXPECT_EQ(r.mode().drawMode, core::DMFlat);
}

TEST(DrawableRenderObject, DisableTwiceThenEnableRestoresTheFirstMode)
{
    CountingRender r;
    r.setDrawMode(core::DMWire);
    r.disableRender();
    // The second call finds the mode already at DMNone. It must not save that as the mode to
    // restore, or enableRender() would bring back DMNone instead of DMWire.
    r.disableRender();
    EXPECT_EQ(r.mode().drawMode, core::DMNone);
    r.enableRender();
    EXPECT_EQ(r.mode().drawMode, core::DMWire);
}

TEST(DrawableRenderObject, CopiesCarryTheModeButNoList)
{
    CountingRender a;
    a.setRenderMethod(core::RM_DISPLAYLIST);
    a.setColor(core::Color4f(0, 1, 0, 1));
    // Disabling before the copy shows that the saved draw mode travels too: b starts at DMNone,
    // and enabling it brings back DMSmooth, the mode a had before.
    a.disableRender();
    CountingRender b(a);
    EXPECT_EQ(b.mode().renderMethod, core::RM_DISPLAYLIST);
    EXPECT_EQ(b.mode().drawMode, core::DMNone);
    EXPECT_FLOAT_EQ(b.material().getSrcColor()[1], 1.0f);
    EXPECT_EQ(b.displayListId(), -1);
    b.enableRender();
    EXPECT_EQ(b.mode().drawMode, core::DMSmooth);
    CountingRender c;
    // Assignment is checked apart from the copy constructor, as it is a separate function.
    c = a;
    EXPECT_EQ(c.mode().renderMethod, core::RM_DISPLAYLIST);
}

TEST(DrawableRenderObject, DrawWithoutAContextDrawsNothing)
{
    CountingRender r;
    r.setRenderMethod(core::RM_DISPLAYLIST);
    core::RenderInfo info;
    // No GL context is current in this test, so the draw must return without compiling a list.
    r.draw(&info);
    EXPECT_EQ(r.displayListId(), -1);
    // Both calls must also work with no context and no list; dirtyRender() still leaves the flag
    // set for a later draw.
    r.free();
    r.dirtyRender();
    EXPECT_TRUE(r.isRenderDirty());
}

TEST(RenderInfoRecord, ViewerAndSubViewExcludeEachOther)
{
    core::RenderInfo info;
    EXPECT_EQ(info.id(), -1);
    EXPECT_FALSE(info.isValid());
    // These made-up addresses are only stored and compared, never dereferenced, so the test needs
    // no real viewer, sub-view or painter.
    auto *viewer = reinterpret_cast<core::IViewer *>(0x10);
    auto *sub = reinterpret_cast<core::SubView *>(0x20);
    auto *painter = reinterpret_cast<QPainter *>(0x30);
    info.setSubView(sub);
    // A null viewer leaves the sub-view in place; the real one set below clears it.
    info.setViewer(nullptr);
    EXPECT_EQ(info.subView(), sub);
    info.setViewer(viewer);
    EXPECT_EQ(info.subView(), nullptr);
    info.setPainter(painter);
    // Viewer and painter are set, but the id is still -1, so the record is not valid yet.
    EXPECT_FALSE(info.isValid());
    // A copy shares its state with the original. The id set through the copy makes info valid, and
    // the sub-view set through info clears the viewer that the copy sees.
    core::RenderInfo shared = info;
    shared.setId(1);
    EXPECT_TRUE(info.isValid());
    info.setSubView(sub);
    EXPECT_EQ(shared.viewer(), nullptr);
}

TEST(EntryPointTable, StartsEmptyAndARendererHasNotPeeled)
{
    // These are function pointers that start as null, so the check holds only while nothing
    // earlier in the same process has loaded them.
    EXPECT_EQ(ugl::glBlendFuncSeparate, nullptr);
    EXPECT_EQ(ugl::glBlendFuncSeparateEXT, nullptr);
    // Reading the flag from a temporary renderer needs no context, as nothing is drawn.
    EXPECT_FALSE(core::OpenGLRenderer().lastRenderingUsedDepthPeeling);
}

} // namespace
