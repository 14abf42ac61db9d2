// Test main for Qt-based tests: one QApplication for the whole program, numbers in the C locale.
// Widget tests draw offscreen; GL tests need a real X display (Xvfb with Mesa).
#include <QApplication>
#include <clocale>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
#ifndef ZY_TEST_GL
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests needs no display, so ctest can discover GL tests outside Xvfb.
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    return RUN_ALL_TESTS();
}
