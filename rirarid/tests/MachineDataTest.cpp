#include "foundation/ProgramFolder.h"
#include "machinestore/ZyMachineId.h"
#include "machinestore/ZyMachineData.h"

#include <gtest/gtest.h>

using ZyCNC::ZyMachineData;

TEST(MachineData, DefaultRecordHasSixteenFreshToolsAndIdentityDefaults)
{
    const ZyMachineData r;
    ASSERT_EQ(r.tools.size(), 16u);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(r.tools[i].tId, i + 1);
        EXPECT_EQ(r.tools[i].currentTime, 0);
        EXPECT_EQ(r.tools[i].lifeTime, 100);
        EXPECT_EQ(r.tools[i].x, 0.0f);
    }
    EXPECT_EQ(r.ToolCount, 16);
    EXPECT_EQ(r.Axis, 4);
    EXPECT_EQ(r.Name, "ZyCNC");
    EXPECT_EQ(r.MID, "0");
    EXPECT_EQ(r.ID, -1);
    EXPECT_EQ(r.lastLine, -1);
    EXPECT_EQ(r.algz, -57.521f);
    EXPECT_EQ(r.FeedrateRate, 1.0f);
    EXPECT_TRUE(r.enableHComp);
    EXPECT_TRUE(r.enablePressureCheck);
    EXPECT_TRUE(r.EnableWorkFinishedMsg);
    EXPECT_TRUE(r.sequelFileName.isNull());
}

TEST(MachineData, DefaultToolRecord)
{
    const ZyCNC::ZyToolRecord t;
    EXPECT_EQ(t.tId, -1);
    EXPECT_EQ(t.lifeTime, 100);
    EXPECT_EQ(t.currentTime, 0);
}

TEST(MachineId, OnlyPlainNamesBecomeFileNames)
{
    const struct { const char *mid; bool ok; } cases[] = {
        {"0", true},
        {"ZY-4670_4359-ab12", true},
        {"K7", true},
        {"", false},
        {"../evil", false},
        {"a/b", false},
        {"a.b", false},
        {"a b", false},
        {"..", false},
        {"M1\n", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ZyCNC::isValidMachineId(QString::fromLatin1(c.mid)), c.ok) << c.mid;
    EXPECT_TRUE(ZyCNC::isValidMachineId(QString(64, QLatin1Char('x'))));
    EXPECT_FALSE(ZyCNC::isValidMachineId(QString(65, QLatin1Char('x'))));
    EXPECT_FALSE(ZyCNC::isValidMachineId(QString::fromUtf8("机器")));
}
