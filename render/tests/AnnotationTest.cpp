// The annotation drawables and coordinate frames without GL: geometry, label texts and
// anchors, tick spacing and tick texts.
#include "geometry/AxisDrawable.h"
#include "geometry/BoundingBoxDrawable.h"
#include "geometry/CoordinateFrame.h"
#include <gtest/gtest.h>
#include <cmath>

using P3 = core::Point3<float>;
using Box = core::Box3<float>;
using C4 = core::Color4<float>;
using Matrix44f = core::Matrix44<float>;

namespace {

// Compares the three coordinates one by one with an absolute tolerance, because the expected
// positions are rounded decimals. The checks are non-fatal, so one failing call can report several
// components.
void expectAnnotationPoint(const P3 &got, const P3 &want, float tol = 1e-4f)
{
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(got[i], want[i], tol) << "component " << i;
}

// A drawable with a fixed own box, moved along X, for the constructors that read one.
class AnnotationBoxSource : public core::Drawable
{
public:
    // The box stays as given and only the matrix carries the shift. That lets a test tell whether
    // a constructor read the local box or the placed one.
    AnnotationBoxSource(const Box &box, float shiftX) : m_fixed(box) { moveTo(shiftX); }
    // Builds the translation from a fresh matrix, so x is an absolute position: moving to 10 and
    // then to 20 ends at 20, not 30.
    void moveTo(float x)
    {
        core::Matrix44<float> m;
        m.setTranslate(x, 0, 0);
        setMatrix(m);
    }

protected:
    Box computeBoundingBox() override { return m_fixed; }

private:
    Box m_fixed;
};

TEST(AxisDrawable, AxesAndLabelsFromTheBoxCentre)
{
    core::AxisDrawable axis(Box(P3(0, 0, 0), P3(10, 20, 30)));
    EXPECT_EQ(axis.center(), P3(5, 10, 15));
    // Vertex 0 is the centre and the other three are the axis ends, each 1.1 times the box extent
    // away from it. For X that is 5 + 1.1 * 10 = 16, for Y 10 + 22 = 32 and for Z 15 + 33 = 48.
    const std::vector<P3> want{P3(5, 10, 15), P3(16, 10, 15), P3(5, 32, 15), P3(5, 10, 48)};
    ASSERT_EQ(axis.getVertexArray().size(), 4u);
    for (size_t i = 0; i < 4; ++i)
        expectAnnotationPoint(axis.getVertexArray()[i], want[i]);
    // Three line segments as index pairs, all starting at the shared centre vertex 0.
    EXPECT_EQ(axis.getIndexArray(), (std::vector<int>{0, 1, 0, 2, 0, 3}));
    ASSERT_EQ(axis.getColorArray().size(), 3u);
    EXPECT_EQ(axis.getColorArray()[1], C4(0, 1, 0, 1));
    EXPECT_EQ(axis.getPrimitiveType(), -1);
    EXPECT_EQ(axis.value("ClassName").toString(), QStringLiteral("Geometry"));
    // Copied into a vector so that the entries can be checked by index in the container's own
    // order. The anchors sit 1.15 extents from the centre, a little past the line ends: 5 + 11.5 =
    // 16.5 for X.
    std::vector<std::pair<P3, QString>> labels(axis.textList().begin(), axis.textList().end());
    ASSERT_EQ(labels.size(), 3u);
    // Ordered z first: X (z 15, y 10), Y (z 15, y 33), Z (z 49.5).
    expectAnnotationPoint(labels[0].first, P3(16.5f, 10, 15));
    EXPECT_EQ(labels[0].second, QStringLiteral("X"));
    expectAnnotationPoint(labels[1].first, P3(5, 33, 15));
    expectAnnotationPoint(labels[2].first, P3(5, 10, 49.5f));

    auto *render = dynamic_cast<core::AxisDrawableRender *>(axis.render().get());
    ASSERT_TRUE(render);
    // The labels are read only after this call, which fills them from the drawable. Their
    // positions are the line ends, such as x = 16, and not the text list anchors at 16.5.
    render->updateLabels(axis);
    EXPECT_EQ(render->labels()[2].text, QStringLiteral("Z"));
    expectAnnotationPoint(render->labels()[0].position, P3(16, 10, 15));
    expectAnnotationPoint(render->labels()[2].position, P3(5, 10, 48));
    EXPECT_EQ(render->labels()[0].color, C4(0, 0, 1, 1));

    // Switching the origin rebuilds both the vertices and the texts around (0, 0, 0) with the same
    // lengths: the Z end moves from 48 to 33 and the X text from 16.5 to 11.5.
    axis.setOriginCenter(true);
    EXPECT_TRUE(axis.originCenter());
    expectAnnotationPoint(axis.getVertexArray()[3], P3(0, 0, 33));
    ASSERT_EQ(axis.textList().size(), 3u);
    EXPECT_EQ(axis.textList().count(P3(11.5f, 0, 0)) + axis.textList().count(P3(0, 23, 0)), 2u);
}

TEST(AxisDrawable, BoxFromADrawableIsItsOwnBox)
{
    AnnotationBoxSource source(Box(P3(0, 0, 0), P3(2, 2, 2)), 10.0f);
    core::AxisDrawable axis(&source);
    // The source is shifted by 10 along X, yet the centre is that of the unshifted box. The axis
    // ignores the source's matrix, unlike BoundingBoxDrawable, which takes the box in world space.
    EXPECT_EQ(axis.center(), P3(1, 1, 1));
}

struct AxisTextColorCase
{
    // Becomes the suffix of the generated test name, so it must be unique within the suite and
    // hold only characters that GoogleTest accepts there.
    const char *name;
    const char *value;
    C4 want;
};

class AxisTextColor : public ::testing::TestWithParam<AxisTextColorCase>
{
};

// The comma-separated parts overwrite the default (0, 0, 1, 1) from the left, and components
// without a part keep their default. So "1" gives (1, 0, 1, 1), with blue and alpha left over, and
// a fifth part is ignored.
TEST_P(AxisTextColor, PartsOverTheBlueDefault)
{
    core::AxisDrawable axis(Box(P3(0, 0, 0), P3(1, 1, 1)));
    axis.addPara("TextColor", QString::fromLatin1(GetParam().value));
    auto *render = dynamic_cast<core::AxisDrawableRender *>(axis.render().get());
    render->updateLabels(axis);
    for (const auto &label : render->labels())
        EXPECT_EQ(label.color, GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(Values, AxisTextColor,
                         ::testing::Values(AxisTextColorCase{"Red", "1,0,0", C4(1, 0, 0, 1)},
                                           AxisTextColorCase{"EmptyPartReadsZero", "1,,0.5", C4(1, 0, 0.5f, 1)},
                                           AxisTextColorCase{"FivePartsUseFour", "0.5,0.5,0.5,0.25,9", C4(0.5f, 0.5f, 0.5f, 0.25f)},
                                           AxisTextColorCase{"OnePart", "1", C4(1, 0, 1, 1)}),
                         [](const ::testing::TestParamInfo<AxisTextColorCase> &i) { return std::string(i.param.name); });

// The fallback is all or nothing: with zero, one or two colours all three axes take the defaults,
// and the given colours are not mixed in. From three colours on the first three are used, so the
// fourth here has no effect.
TEST(AxisDrawableRender, LineColoursFallBackWhenFewerThanThree)
{
    const auto defaults = core::AxisDrawable::defaultAxisColors();
    const C4 grey(0.5f, 0.5f, 0.5f, 1), white(1, 1, 1, 1), cyan(0, 1, 1, 1);
    for (const core::Geometry::ColorArray &colors :
         {core::Geometry::ColorArray{}, core::Geometry::ColorArray{grey}, core::Geometry::ColorArray{grey, white}}) {
        const auto got = core::AxisDrawableRender::lineColors(colors);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(got[i], defaults[i]) << colors.size() << " colours, axis " << i;
    }
    const auto own = core::AxisDrawableRender::lineColors({grey, white, cyan, grey});
    EXPECT_EQ(own[2], cyan);
}

struct BoxLabelsCase
{
    const char *name;
    Box box;
    // Texts and positions are both in the order X, Y, Z of the extent they describe.
    const char *texts[3];
    P3 positions[3];
};

class BoxLabels : public ::testing::TestWithParam<BoxLabelsCase>
{
};

// Each label sits at the middle of an edge that starts at the box minimum, pushed off it by a
// thirtieth of an extent. In the Plain case the X label moves by 6 / 30 = 0.2 in z, and the other
// two by 30 / 30 = 1 in x. Extents are signed, so an inverted box gives negative texts and offsets
// the other way: -9 / 30 puts its X label at z = +0.3.
TEST_P(BoxLabels, ExtentTextsAtTheEdgeMiddles)
{
    const BoxLabelsCase &c = GetParam();
    core::BoundingBoxDrawable box(c.box);
    auto *render = dynamic_cast<core::BoundingBoxRender *>(box.render().get());
    ASSERT_TRUE(render);
    render->updateLabels(box);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(render->labels()[i].text, QString::fromLatin1(c.texts[i])) << i;
        expectAnnotationPoint(render->labels()[i].position, c.positions[i]);
        EXPECT_EQ(render->labels()[i].color, C4(1, 1, 1, 1));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, BoxLabels,
    ::testing::Values(
        BoxLabelsCase{"Plain",
                     Box(P3(0, 0, 0), P3(30, 15, 6)),
                     {"30.00mm", "15.00mm", "6.00mm"},
                     {P3(15, 0, -0.2f), P3(-1, 7.5f, 0), P3(-1, 0, 3)}},
        BoxLabelsCase{"Rounded",
                     Box(P3(1, 2, 3), P3(13.345f, 2.5f, 3.004f)),
                     {"12.35mm", "0.50mm", "0.00mm"},
                     {P3(7.1725f, 2, 3 - 0.004f / 30), P3(1 - 12.345f / 30, 2.25f, 3), P3(1 - 12.345f / 30, 2, 3.002f)}},
        BoxLabelsCase{"Inverted",
                     Box(P3(0, 0, 0), P3(-3, -6, -9)),
                     {"-3.00mm", "-6.00mm", "-9.00mm"},
                     {P3(-1.5f, 0, 0.3f), P3(0.1f, -3, 0), P3(0.1f, 0, -4.5f)}}),
    [](const ::testing::TestParamInfo<BoxLabelsCase> &i) { return std::string(i.param.name); });

TEST(BoundingBoxDrawable, NewBoxDefaults)
{
    core::BoundingBoxDrawable box(Box(P3(0, 0, 0), P3(1, 1, 1)));
    EXPECT_TRUE(box.isShowText());
    EXPECT_EQ(box.getColorArray(), (core::Geometry::ColorArray{C4(1, 1, 1, 1)}));
    EXPECT_TRUE(box.getVertexArray().empty());
    EXPECT_EQ(box.render()->mode().renderMethod, core::RM_GENERIC);
    EXPECT_TRUE(box.render()->mode().latePass);
    EXPECT_EQ(box.value("ClassName").toString(), QStringLiteral("BoundingBoxDrawable"));
    EXPECT_EQ(box.paraDrawable(), nullptr);
    // Cleared by hand to show which calls touch the flag: hiding the text leaves it false, and
    // showing the text sets it again.
    box.render()->mode().latePass = false;
    box.setShowText(false);
    EXPECT_FALSE(box.render()->mode().latePass);
    box.setShowText(true);
    EXPECT_TRUE(box.render()->mode().latePass);
    // Two parts over the white default: red and green become 1 and 0, while blue and alpha stay at
    // 1.
    box.addPara("TextColor", QStringLiteral("1,0"));
    auto *render = dynamic_cast<core::BoundingBoxRender *>(box.render().get());
    render->updateLabels(box);
    EXPECT_EQ(render->labels()[0].color, C4(1, 0, 1, 1));
}

TEST(BoundingBoxDrawable, WorldBoxOfADrawable)
{
    AnnotationBoxSource source(Box(P3(0, 0, 0), P3(1, 1, 1)), 10.0f);
    core::BoundingBoxDrawable moved(&source);
    EXPECT_EQ(moved.paraDrawable(), &source);
    expectAnnotationPoint(moved.refBox().min, P3(10, 0, 0));
    expectAnnotationPoint(moved.refBox().max, P3(11, 1, 1));
    // Taken once: moving the source later leaves the box.
    source.moveTo(20.0f);
    expectAnnotationPoint(moved.refBox().min, P3(10, 0, 0));

    Matrix44f m;
    // A turn of 45 degrees about Z sends corner (1, 0) to (0.7071, 0.7071), (0, 1) to (-0.7071,
    // 0.7071) and (1, 1) to (0, 1.4142). The world box must enclose all turned corners, not just
    // the turned minimum and maximum.
    m.setRotateRad(float(M_PI / 4), P3(0, 0, 1));
    const Box turned = core::BoundingBoxDrawable::worldBox(Box(P3(0, 0, 0), P3(1, 1, 1)), m);
    expectAnnotationPoint(turned.min, P3(-0.7071f, 0, 0));
    expectAnnotationPoint(turned.max, P3(0.7071f, 1.4142f, 1));
    // A default-constructed box is replaced by one from -1 to 1 on each axis.
    const Box ofEmpty = core::BoundingBoxDrawable::worldBox(Box(), Matrix44f());
    expectAnnotationPoint(ofEmpty.min, P3(-1, -1, -1));
    expectAnnotationPoint(ofEmpty.max, P3(1, 1, 1));
}

struct TickSpacingCase
{
    const char *name;
    // On-screen length of the axis in pixels; the next field is the same axis in frame units, and
    // their ratio gives the pixels per unit.
    float pixelLength;
    float length;
    float spacing;
};

class TickSpacing : public ::testing::TestWithParam<TickSpacingCase>
{
};

// The spacing must cover at least 10 pixels and is then rounded up to a round step. With 90 pixels
// for 20 units, 10 pixels are 2.22 units, which becomes 5. For the large frame the pixel rule
// alone would allow 0.002, but the spacing stays at 10 to limit the number of ticks.
TEST_P(TickSpacing, RoundDistanceAtLeastTenPixels)
{
    const TickSpacingCase &c = GetParam();
    EXPECT_FLOAT_EQ(core::CoordinateFrame::tickSpacingFor(c.pixelLength, c.length, 10.0f), c.spacing);
}

INSTANTIATE_TEST_SUITE_P(
    Zooms, TickSpacing,
    ::testing::Values(TickSpacingCase{"TwoThousandPixels", 2000, 20, 0.1f}, TickSpacingCase{"TwoHundredPixels", 200, 20, 1},
                      TickSpacingCase{"NinetyPixels", 90, 20, 5}, TickSpacingCase{"FortyPixels", 40, 20, 5},
                      TickSpacingCase{"SevenHundredPixels", 700, 20, 0.5f},
                      TickSpacingCase{"LargeFrameZoomedIn", 1e7f, 2000, 10},
                      TickSpacingCase{"SmallFrameZoomedOut", 1, 0.02f, 0.2f}),
    [](const ::testing::TestParamInfo<TickSpacingCase> &i) { return std::string(i.param.name); });

TEST(TickSpacing, TenPixelsApartAndAtMostAboutAThousandTicks)
{
    for (float length : {0.02f, 2.0f, 20.0f, 2000.0f}) {
        // Growing by a factor of 1.7 samples every decade of zoom at uneven values, so the two
        // limits are also tested between the round steps.
        for (float pixels = 1.0f; pixels < 1e8f; pixels *= 1.7f) {
            const float spacing = core::CoordinateFrame::tickSpacingFor(pixels, length, 10.0f);
            // The factor 0.9999 absorbs float rounding when a spacing lands exactly on 10 pixels.
            EXPECT_GE(spacing / length * pixels, 10.0f * 0.9999f) << length << " " << pixels;
            EXPECT_LE(core::CoordinateFrame::tickDistances(spacing, length).size(), 1000u) << length << " " << pixels;
        }
    }
    // Seen end-on: no ticks.
    const float endOn = core::CoordinateFrame::tickSpacingFor(0.0f, 20.0f, 10.0f);
    // With zero pixels no finite distance spans 10 of them, so the spacing is infinite, and the
    // tick list must come back empty for it.
    EXPECT_TRUE(std::isinf(endOn));
    EXPECT_TRUE(core::CoordinateFrame::tickDistances(endOn, 20.0f).empty());
    // Neither the origin nor the axis end gets a tick: 10 is a multiple of 2.5 but is left out.
    EXPECT_EQ(core::CoordinateFrame::tickDistances(2.5f, 10.0f), (std::vector<float>{2.5f, 5.0f, 7.5f}));
}

// The leading blank is there at every width, even for 150.0, so it is not padding to the field
// width. The value 0.05 as a float lies slightly above one half of the last digit and rounds up to
// 0.1.
TEST(TickText, OneDecimalInAFieldOfThree)
{
    struct Row
    {
        float value;
        const char *text;
    };
    for (const Row &row : {Row{0.5f, " 0.5"}, Row{10.0f, " 10.0"}, Row{2.0f, " 2.0"}, Row{0.05f, " 0.1"},
                           Row{150.0f, " 150.0"}})
        EXPECT_EQ(core::CoordinateFrame::tickText(row.value), QString::fromLatin1(row.text)) << row.value;
}

TEST(CoordinateFrame, Defaults)
{
    core::MovableCoordinateFrame frame(5.0f);
    EXPECT_EQ(frame.size, 5.0f);
    EXPECT_EQ(frame.lineWidth, 2.0f);
    EXPECT_TRUE(frame.drawAxes && frame.drawLabels);
    EXPECT_FALSE(frame.drawValues);
    EXPECT_EQ(frame.xColor[0], 255);
    // Quaternion components are given with w first, so this is the identity rotation.
    EXPECT_EQ(frame.rotation(), core::Quaternion<float>(1, 0, 0, 0));
    EXPECT_EQ(frame.position(), P3(0, 0, 0));
}

TEST(MovableCoordinateFrame, PlacementMatrixAndTurns)
{
    core::MovableCoordinateFrame frame(1.0f);
    frame.setPosition(P3(1, 2, 3));
    frame.rotate(90.0f, P3(0, 0, 1));
    // The local X axis now points along world Y.
    expectAnnotationPoint(frame.worldDirection(P3(1, 0, 0)), P3(0, 1, 0));
    Matrix44f m;
    frame.transform(m);
    // The placement turns first and then translates: local (1, 0, 0) becomes (0, 1, 0), and adding
    // (1, 2, 3) gives (1, 3, 3).
    expectAnnotationPoint(m * P3(1, 0, 0), P3(1, 3, 3));
    // The first flag resets the position and the second the rotation, so either can be cleared
    // alone.
    frame.reset(true, false);
    EXPECT_EQ(frame.position(), P3(0, 0, 0));
    frame.reset(false, true);
    EXPECT_EQ(frame.rotation(), core::Quaternion<float>(1, 0, 0, 0));
}

TEST(MovableCoordinateFrame, AlignAxes)
{
    core::MovableCoordinateFrame frame(1.0f);
    // A primary direction this close to zero length cannot be normalised reliably, so the call
    // leaves the rotation as it was.
    frame.alignAxes(P3(1e-8f, 0, 0), P3(0, 1, 0), 'X', ' ');
    EXPECT_EQ(frame.rotation(), core::Quaternion<float>(1, 0, 0, 0));

    // Directions need not be unit length. The calls on this frame build on each other, and here it
    // still has the identity rotation, which already meets both directions.
    frame.alignAxes(P3(0, 0, 2), P3(1, 0, 0), 'Z', ' ');
    expectAnnotationPoint(frame.worldDirection(P3(0, 0, 1)), P3(0, 0, 1));
    expectAnnotationPoint(frame.worldDirection(P3(1, 0, 0)), P3(1, 0, 0));

    frame.alignAxes(P3(0, 1, 0), P3(0, 0, 1), 'X', 'Z');
    expectAnnotationPoint(frame.worldDirection(P3(1, 0, 0)), P3(0, 1, 0));
    expectAnnotationPoint(frame.worldDirection(P3(0, 0, 1)), P3(0, 0, 1));

    // A secondary along the primary: the second axis keeps its former direction.
    core::MovableCoordinateFrame fresh(1.0f);
    // The parallel secondary adds no information, so the result is the plain 45 degree turn that
    // takes X to (1, 1, 0), and Y goes along to (-h, h, 0).
    fresh.alignAxes(P3(1, 1, 0), P3(2, 2, 0), 'X', ' ');
    const float h = std::sqrt(0.5f);
    expectAnnotationPoint(fresh.worldDirection(P3(1, 0, 0)), P3(h, h, 0));
    expectAnnotationPoint(fresh.worldDirection(P3(0, 1, 0)), P3(-h, h, 0));

    // Opposite to the current axis: a half turn.
    core::MovableCoordinateFrame flip(1.0f);
    flip.alignAxes(P3(-1, 0, 0), P3(0, 0, 0), 'X', ' ');
    expectAnnotationPoint(flip.worldDirection(P3(1, 0, 0)), P3(-1, 0, 0));
    // The scalar part is the cosine of half the angle, which is 0 for 180 degrees. The turn axis
    // is not fixed by opposite vectors, so the test checks only the angle and where X ends up.
    EXPECT_NEAR(std::fabs(flip.rotation().w()), 0.0f, 1e-5f);
}

} // namespace
