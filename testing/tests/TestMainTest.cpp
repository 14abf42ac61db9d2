#include <QGuiApplication>
#include <QLocale>
#include <clocale>
#include <cstdio>
#include <gtest/gtest.h>

// Every Qt test program runs with one application object and numbers in the C locale,
// so G-code and file numbers format the same on every machine.
TEST(TestMain, ApplicationAndNumericLocale)
{
    ASSERT_NE(QCoreApplication::instance(), nullptr);
    EXPECT_EQ(QGuiApplication::platformName(), "offscreen");
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", 1.5);
    EXPECT_STREQ(text, "1.500");
}

// A test that starts this program again with a filter of its own gets all of that filter, even when
// ctest runs this process as one shard of the program.
TEST(TestMain, ShardVariablesAreNotPassedOn)
{
    EXPECT_TRUE(qEnvironmentVariableIsEmpty("GTEST_TOTAL_SHARDS"));
    EXPECT_TRUE(qEnvironmentVariableIsEmpty("GTEST_SHARD_INDEX"));
}
