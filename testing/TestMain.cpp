// Test main for Qt-based tests: one QApplication for the whole program, numbers in the C locale.
// Widget tests draw offscreen; GL tests need a real X display (Xvfb with Mesa).
#include <QApplication>
#include <clocale>
#include <gtest/gtest.h>

namespace {

// Under ctest's sharded entries GTEST_TOTAL_SHARDS and GTEST_SHARD_INDEX pick this process's
// cases. Once they are picked the variables go, so that a test that runs this program again with a
// filter of its own runs all of that filter.
class ZyShardVariablesStayHere : public ::testing::EmptyTestEventListener
{
    void OnTestProgramStart(const ::testing::UnitTest &) override
    {
        qunsetenv("GTEST_TOTAL_SHARDS");
        qunsetenv("GTEST_SHARD_INDEX");
    }
};

} // namespace

int main(int argc, char **argv)
{
#ifndef ZY_TEST_GL
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new ZyShardVariablesStayHere);
    // Listing the tests needs no display, so ctest can discover GL tests outside Xvfb.
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    return RUN_ALL_TESTS();
}
