// The material record's derived colour and its setters.
#include "foundation/Notify.h"
#include "scene/MaterialData.h"
#include "viewer/RenderUtil.h"
#include <gtest/gtest.h>
#include <mutex>
#include <string>

using core::Color4;
using core::MaterialData;

namespace {
void expectRgba(const Color4<float> &c, float r, float g, float b, float a)
{
    EXPECT_FLOAT_EQ(c[0], r);
    EXPECT_FLOAT_EQ(c[1], g);
    EXPECT_FLOAT_EQ(c[2], b);
    EXPECT_FLOAT_EQ(c[3], a);
}

// Joins the messages with nothing between them, so the line breaks in an expected text must come
// from the messages themselves.
class Collect : public core::NotifyHandler
{
public:
    void notify(core::NotifySeverity, const char *message) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        text += message;
    }
    std::mutex mutex;
    std::string text;
};
} // namespace

TEST(MaterialData, NewRecordIsWhiteWithTheGlobalDefaults)
{
    const float oldFactor = core::RenderUtil::gSpecularFactor;
    core::RenderUtil::gSpecularFactor = 0.25f;
    MaterialData m;
    // Put back before the checks: the record must have taken 0.25 when it was made, and other
    // tests share this global.
    core::RenderUtil::gSpecularFactor = oldFactor;
    expectRgba(m.getColor(), 1, 1, 1, 1);
    EXPECT_FLOAT_EQ(m.specularFactor(), 0.25f);
    EXPECT_FLOAT_EQ(m.shininess(), core::RenderUtil::gShininess);
    EXPECT_DOUBLE_EQ(m.getOpacity(), 1.0);
    expectRgba(m.getSrcColor(), 1, 1, 1, 1);
}

TEST(MaterialData, ColourIsTheWeightedMeanOfTheTerms)
{
    MaterialData m;
    m.setAmbientFactor(1);
    m.setDiffuseFactor(1);
    m.setSpecularFactor(0);
    m.setAmbientColor(1, 0, 0);
    m.setDiffuseColor(0, 0, 1);
    // The terms are weighted by their factors and divided by the sum: (1 * red + 1 * blue + 0) / 2
    // gives (0.5, 0, 0.5).
    expectRgba(m.getColor(), 0.5f, 0, 0.5f, 1);
}

TEST(MaterialData, SetColorComesBackWhileAnyFactorIsPositive)
{
    MaterialData m;
    m.setColor(0.2, 0.4, 0.6);
    const Color4<float> c = m.getColor();
    // A mean of equal colours is that colour again, but weighting and dividing can round, hence
    // the tolerance.
    EXPECT_NEAR(c[0], 0.2f, 1e-6);
    EXPECT_NEAR(c[1], 0.4f, 1e-6);
    EXPECT_NEAR(c[2], 0.6f, 1e-6);
    expectRgba(m.getSrcColor(), 0.2f, 0.4f, 0.6f, 1);
    m.setAmbientFactor(0);
    m.setDiffuseFactor(0);
    m.setSpecularFactor(0);
    // With all factors 0 there is no sum to divide by; the result is black with alpha 1.
    expectRgba(m.getColor(), 0, 0, 0, 1);
}

TEST(MaterialData, OpaqueLimitsTheTermAlphasAndLeavesTheColour)
{
    MaterialData m;
    // The value is limited to 0 to 1: 1.5 becomes 1 and -2 becomes 0. The mean colour keeps alpha
    // 1 either way.
    m.setOpaque(1.5f);
    EXPECT_EQ(m.ambientColor()[3], 1.0f);
    m.setOpaque(-2.0f);
    EXPECT_EQ(m.ambientColor()[3], 0.0f);
    EXPECT_EQ(m.diffuseColor()[3], 0.0f);
    EXPECT_EQ(m.specularColor()[3], 0.0f);
    expectRgba(m.getColor(), 1, 1, 1, 1);
}

TEST(MaterialData, ResetUsesItsOwnSpecularFactor)
{
    const float oldFactor = core::RenderUtil::gSpecularFactor;
    // Set to a value other than 0.7, so the check below shows that reset does not read the global.
    core::RenderUtil::gSpecularFactor = 0.1f;
    MaterialData m;
    m.setName("Gold");
    m.setColor(0.1, 0.2, 0.3);
    m.reset();
    core::RenderUtil::gSpecularFactor = oldFactor;
    EXPECT_FLOAT_EQ(m.specularFactor(), 0.7f);
    EXPECT_EQ(m.name(), "Gold");
    // Reset keeps the name and the source colour, while the colour derived from the terms returns
    // to white.
    expectRgba(m.getSrcColor(), 0.1f, 0.2f, 0.3f, 1);
    expectRgba(m.getColor(), 1, 1, 1, 1);
}

TEST(MaterialData, PrintSelfWritesSevenLinesAtDebugLevel)
{
    auto collect = std::make_shared<Collect>();
    const auto previousHandler = core::getNotifyHandler();
    const auto previousLevel = core::getNotifyLevel();
    core::setNotifyHandler(collect);
    MaterialData m;
    // Set explicitly so that the expected text does not depend on the global specular factor.
    m.setSpecularFactor(0.5f);
    // At this level debug messages are filtered out, so the first call must leave the text empty.
    core::setNotifyLevel(core::NOTICE);
    m.printSelf();
    EXPECT_TRUE(collect->text.empty());
    core::setNotifyLevel(core::DEBUG_INFO);
    m.printSelf();
    // Level and handler are process-wide, so they are put back before the last check.
    core::setNotifyLevel(previousLevel);
    core::setNotifyHandler(previousHandler);
    EXPECT_EQ(collect->text, "AmbientColor : 1 1 1 1\nDiffuseColor : 1 1 1 1\nSpecularColor : 1 1 1 1\n"
                             "AmbientFactor: 0\nDiffuseFactor: 1\nSpecularFactor: 0.5\nShininess : 128\n");
}
