/*
 * Pins the values a new machine record and a new tool record start with, then the rule that
 * decides which machine identifiers may become file names, and the escaped form in which a refused
 * one reaches the log. The last test swaps the process-wide Qt message handler to catch that log
 * line, so it has to put the previous handler back.
 */
#include "foundation/ProgramFolder.h"
#include "machinestore/ZyMachineId.h"
#include "machinestore/ZyMachineData.h"
#include "machinestore/ZySequelData.h"

#include <gtest/gtest.h>

using ZyCNC::ZyMachineData;

TEST(MachineData, DefaultRecordHasSixteenFreshToolsAndIdentityDefaults)
{
    const ZyMachineData r;
    // Fatal on purpose, since the loop below indexes sixteen entries.
    ASSERT_EQ(r.tools.size(), 16u);
    for (int i = 0; i < 16; ++i) {
        // Tools inside a machine are numbered from 1, while a tool record built alone starts with
        // id -1.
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
    // The f suffix matters: -57.521 as a double differs from the nearest float and would not
    // compare equal.
    EXPECT_EQ(r.algz, -57.521f);
    EXPECT_EQ(r.FeedrateRate, 1.0f);
    EXPECT_TRUE(r.enableHComp);
    EXPECT_TRUE(r.enablePressureCheck);
    EXPECT_TRUE(r.EnableWorkFinishedMsg);
    // Stricter than isEmpty(): an empty but non-null string would fail.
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
    // 64 characters is the longest accepted length.
    EXPECT_TRUE(ZyCNC::isValidMachineId(QString(64, QLatin1Char('x'))));
    EXPECT_FALSE(ZyCNC::isValidMachineId(QString(65, QLatin1Char('x'))));
    EXPECT_FALSE(ZyCNC::isValidMachineId(QString::fromUtf8("机器")));
}

namespace {
QStringList g_logged;
void keepMessage(QtMsgType, const QMessageLogContext &, const QString &text) { g_logged << text; }
} // namespace

// An identifier comes from a USB serial string or a file: a refused one cannot split a log line.
TEST(MachineId, ARefusedIdIsLoggedEscapedOnOneLine)
{
    // A backslash is itself doubled, so an escaped line feed cannot be confused with a typed
    // backslash and n. The last row shows the cut at 80 characters.
    const struct { QString mid; QString logged; } cases[] = {
        {QStringLiteral("M1\n00:00:00.000\tWARNING\tforged"), QStringLiteral("M1\\n00:00:00.000\\tWARNING\\tforged")},
        {QStringLiteral("a\\b\r"), QStringLiteral("a\\\\b\\r")},
        {QString::fromUtf8("\xe6\x9c\xba\x01\x7f"), QStringLiteral("\\u673a\\x01\\x7f")},
        {QString(100, QLatin1Char('x')), QString(80, QLatin1Char('x'))},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ZyCNC::loggableMachineId(c.mid), c.logged) << c.mid.toStdString();

    g_logged.clear();
    // A Qt handler is a plain function pointer and cannot capture, hence the namespace-level list.
    const QtMessageHandler previous = qInstallMessageHandler(keepMessage);
    ZyCNC::ZySequelData().setMachine(QStringLiteral("M1\nforged"));
    qInstallMessageHandler(previous);
    EXPECT_EQ(g_logged, QStringList{QStringLiteral("machine id [M1\\nforged] refused as a file name")});
}
