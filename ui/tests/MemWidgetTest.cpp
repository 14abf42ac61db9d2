/*
 * Checks a widget that shows graphics and system memory as two progress bars, together with the
 * parser that reads memory fields from the kernel's text. Colours and parsing are checked by
 * tables through plain function calls. The other tests build a MemWidget and look at its bars, its
 * timer and the debug lines it writes. Timeouts and slots are triggered by name, so no test waits
 * for the real interval.
 */
#include "MemWidget.h"
#include "SystemMemory.h"
#include <QFile>
#include <QProgressBar>
#include <QTimer>
#include "zytest/MessageCapture.h"
#include <gtest/gtest.h>

namespace {

// Returns the six hex digits behind the searched text, which is 19 characters long. The result is
// empty if the sheet sets no such colour.
QString chunkColour(const QString &styleSheet)
{
    const int at = styleSheet.indexOf(QStringLiteral("background-color: #"));
    return at < 0 ? QString() : styleSheet.mid(at + 19, 6);
}

// Each refresh writes one debug line with this beginning, so counting those lines counts
// refreshes. A change to the logged text has to be made here too.
int refreshes(const zytest::MessageCapture &capture)
{
    int n = 0;
    for (const QString &line : capture.lines(QtDebugMsg))
        n += line.startsWith(QStringLiteral("ZeDuroza, WorkSize=")) ? 1 : 0;
    return n;
}

} // namespace

TEST(MemWidget, ColourTurnsFromGreenToRedPastHalf)
{
    // Up to half the bar is pure green at 230 (e6). Past half, green falls as red rises: at 75 of
    // 100 both are 115 (73), at 100 only red is left. A maximum of 0 has no ratio and counts as
    // green.
    struct Case
    {
        int value, maximum;
        const char *colour;
    } cases[] = {
        {40, 100, "00e600"}, {50, 100, "00e600"}, {75, 100, "737300"},
        {100, 100, "e60000"}, {0, 0, "00e600"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(chunkColour(MemWidget::styleSheetFor(c.value, c.maximum)), QString::fromLatin1(c.colour));
    }
    EXPECT_EQ(MemWidget::styleSheetFor(40, 100),
              QStringLiteral(" QProgressBar { background: transparent; border: 0px solid grey; border-radius: 1px; "
                             "color: rgb(230,230,230); text-align: left; } QProgressBar::chunk {background-color: "
                             "#00e600; width: 1px;}"));
}

TEST(MemWidget, BuildsHiddenBarsInANarrowStrip)
{
    MemWidget widget(nullptr);
    EXPECT_EQ(widget.objectName(), QStringLiteral("MemWidget"));
    EXPECT_EQ(widget.minimumWidth(), 120);
    EXPECT_EQ(widget.maximumWidth(), 120);
    EXPECT_EQ(widget.graphicsBar()->format(), QStringLiteral(" G  %p% %v/%mMB"));
    EXPECT_EQ(widget.memoryBar()->format(), QStringLiteral(" M  %p% %v/%mMB"));
    EXPECT_TRUE(widget.graphicsBar()->isHidden());
    EXPECT_TRUE(widget.memoryBar()->isHidden());
    EXPECT_FALSE(widget.timer()->isActive());
}

TEST(MemWidget, StartShowsSystemMemoryAndRefreshesOncePerTimeoutWhenStartedTwice)
{
    zytest::MessageCapture capture;
    MemWidget widget(nullptr);
    widget.start();
    widget.start();
    EXPECT_EQ(refreshes(capture), 2); // one at each start
    // timeout is a private signal of QTimer and cannot be emitted from here, so it is invoked by
    // name. Had the second start connected it again, the count would go from 2 to 4 instead of 3.
    QMetaObject::invokeMethod(widget.timer(), "timeout");
    EXPECT_EQ(refreshes(capture), 3);

    EXPECT_TRUE(widget.timer()->isActive());
    EXPECT_EQ(widget.timer()->interval(), 4000);
    const ZyUI::SystemMemory m = ZyUI::querySystemMemory();
    EXPECT_GT(m.totalBytes, 0u);
    EXPECT_GT(m.processResidentBytes, 0u);
    // Shifting by 20 bits turns bytes into the MB of the bar: 8589934592 bytes give 8192.
    EXPECT_EQ(widget.memoryBar()->maximum(), int(m.totalBytes >> 20));
    EXPECT_GT(widget.memoryBar()->value(), 0);
    EXPECT_FALSE(chunkColour(widget.memoryBar()->styleSheet()).isEmpty());
}

// The page cache is memory programs can still get: the bar counts MemAvailable as free.
TEST(MemWidget, FreeMemoryIsMemAvailable)
{
    // A value counts only with a number that fits 64 bits and the unit kB, so 6000 kB gives
    // 6144000 bytes. The last row makes sure that a longer name ending in the wanted one is passed
    // over.
    const struct {
        const char *text;
        bool found;
        std::uint64_t bytes;
    } cases[] = {
        {"MemTotal:  8000 kB\nMemFree:  100 kB\nMemAvailable:  6000 kB\nBuffers: 50 kB\n", true, 6000u * 1024u},
        {"MemTotal: 8000 kB\nMemFree: 100 kB\n", false, 0},
        {"MemAvailable: many kB\n", false, 0},
        {"MemAvailable: 6000 MB\n", false, 0},
        {"MemAvailable: 99999999999999999999 kB\n", false, 0},
        {"XMemAvailable: 1 kB\nMemAvailable: 2 kB", true, 2048},
    };
    for (const auto &c : cases) {
        std::uint64_t bytes = 0;
        EXPECT_EQ(ZyUI::procFieldBytes(c.text, "MemAvailable", bytes), c.found) << c.text;
        EXPECT_EQ(bytes, c.bytes) << c.text;
    }
    QFile meminfo("/proc/meminfo");
    ASSERT_TRUE(meminfo.open(QIODevice::ReadOnly));
    std::uint64_t available = 0;
    if (!ZyUI::procFieldBytes(meminfo.readAll(), "MemAvailable", available))
        GTEST_SKIP() << "kernel without MemAvailable";
    const double reported = double(ZyUI::querySystemMemory().availableBytes);
    // The two readings are taken at different moments while memory use goes on changing, hence the
    // 10 percent tolerance.
    EXPECT_NEAR(reported / double(available), 1.0, 0.1);
}

TEST(MemWidget, GraphicsBarWithoutTheMemoryQueryIsEmptyAndGreen)
{
    // No GL context here: the query gives 0 as on drivers without the extension.
    MemWidget widget(nullptr);
    QMetaObject::invokeMethod(&widget, "slotUpdateNvidiaMemoryInfo");
    EXPECT_EQ(widget.graphicsBar()->minimum(), 0);
    EXPECT_EQ(widget.graphicsBar()->maximum(), 0);
    EXPECT_EQ(chunkColour(widget.graphicsBar()->styleSheet()), QStringLiteral("00e600"));
}
