/*
 * Runs one set of checks against two window button bars through a typed fixture, and then tests in
 * plain cases where the two differ. Each typed test gets a new window at a known geometry and a
 * bar attached to it, so what a button or slot does can be read from the window, from a signal spy
 * or from the recorder of opened addresses. The fixture also makes a temporary program folder, so
 * settings and marker files are there only when a test writes them.
 */
#include "Buttons.h"
#include "MemWidget.h"
#include "UWindowWidget.h"
#include "UrlRecorder.h"
#include "appconfig/ProgramFolder.h"
#include "zytest/TempProgramFolder.h"
#include <QApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QSignalSpy>
#include <QToolButton>
#include "ULabel.h"
#include <gtest/gtest.h>

namespace {

// The bars take their window differently: one in the constructor, the other through
// setMainWindow(). The specialisations hide that from the fixture.
template <class Bar> Bar *makeBar(QWidget *window);
template <> UWindowWidget *makeBar<UWindowWidget>(QWidget *window) { return new UWindowWidget(window, nullptr); }
template <> UTitleToolBar *makeBar<UTitleToolBar>(QWidget *window)
{
    UTitleToolBar *bar = new UTitleToolBar;
    bar->setMainWindow(window);
    return bar;
}

// Members are destroyed in reverse order: the bar goes before the window it was given, and the
// folder last. Keep this order when adding members.
template <class Bar> class WindowBars : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window.setGeometry(50, 60, 400, 300);
        bar.reset(makeBar<Bar>(&window));
    }
    zytest::TempProgramFolder folder;
    QWidget window;
    std::unique_ptr<Bar> bar;
};

class BarNames
{
public:
    // The type index is ignored. Whatever is not UWindowWidget gets the second name, so a third
    // type in BarTypes needs its own branch here.
    template <class T> static std::string GetName(int)
    {
        return std::is_same<T, UWindowWidget>::value ? "UWindowWidget" : "UTitleToolBar";
    }
};
using BarTypes = ::testing::Types<UWindowWidget, UTitleToolBar>;
TYPED_TEST_SUITE(WindowBars, BarTypes, BarNames);

} // namespace

TYPED_TEST(WindowBars, SameButtonsAndWiring)
{
    // this-> is required: the base class depends on the template parameter, so a bare name would
    // not be looked up in it.
    auto *bar = this->bar.get();
    EXPECT_EQ(bar->getMin()->objectName(), QStringLiteral("uwindowwidget_min"));
    EXPECT_EQ(bar->getMax()->objectName(), QStringLiteral("uwindowwidget_max"));
    EXPECT_EQ(bar->getClose()->objectName(), QStringLiteral("uwindowwidget_close"));
    EXPECT_EQ(bar->getFullScreen()->objectName(), QStringLiteral("uwindowwidget_showfullscreen"));
    EXPECT_EQ(bar->getSkin()->objectName(), QStringLiteral("uwindowwidget_skin"));
    EXPECT_EQ(bar->getWeb()->objectName(), QStringLiteral("uwindowwidget_web"));
    EXPECT_EQ(bar->getHelp()->objectName(), QStringLiteral("uwindowwidget_help"));
    EXPECT_TRUE(bar->getSkin()->isHidden()); // no out.debug
    EXPECT_TRUE(bar->getWeb()->isHidden());
    EXPECT_TRUE(bar->getMemWidget()->isHidden());

    // click() needs an enabled button but not a visible one, so the hidden skin button can be
    // driven like the help button.
    QSignalSpy help(bar, SIGNAL(signalOpenHelp()));
    QSignalSpy skin(bar, SIGNAL(signalSkin()));
    bar->getHelp()->click();
    bar->getSkin()->click();
    EXPECT_EQ(help.count(), 1);
    EXPECT_EQ(skin.count(), 1);

    bar->getMax()->click();
    EXPECT_EQ(this->window.geometry(), ZyUI::WindowButtonBar::maximisedGeometry());
    // The window is shown before closing, as an unshown window would pass the isVisible() check
    // without any close.
    this->window.show();
    bar->getClose()->click();
    EXPECT_FALSE(this->window.isVisible());
}

TYPED_TEST(WindowBars, WithoutMainWindowTheSlotsDoNothing)
{
    auto *bar = this->bar.get();
    // Detaches the bar from the window that SetUp gave it. The geometry check below then shows
    // that no slot still reaches that window.
    bar->setMainWindow(nullptr);
    bar->doMax();
    bar->doFullScreen();
    bar->doMin();
    bar->doClose();
    EXPECT_EQ(this->window.geometry(), QRect(50, 60, 400, 300));
}

TYPED_TEST(WindowBars, WebOpensOnlyAConfiguredWebPage)
{
    uitest::UrlRecorder recorder;
    // One bar serves all three calls, so the test passes only if doWeb() notices a settings file
    // written after the bar was made.
    this->bar->doWeb();
    EXPECT_TRUE(recorder.opened.isEmpty()); // no Common/Web
    ASSERT_TRUE(this->folder.writeFile(QStringLiteral("Resource/Velmora.ini"), "[Common]\nWeb=file:///etc/passwd\n"));
    this->bar->doWeb();
    EXPECT_TRUE(recorder.opened.isEmpty());
    ASSERT_TRUE(this->folder.writeFile(QStringLiteral("Resource/Velmora.ini"), "[Common]\nWeb=https://maker.example/\n"));
    this->bar->doWeb();
    // The whole list is compared: exactly one address was opened, and neither earlier call added
    // one.
    EXPECT_EQ(recorder.opened, QList<QUrl>{QUrl(QStringLiteral("https://maker.example/"))});
}

TEST(WindowBarDifferences, SizesOpacityAndMaximiseButton)
{
    QWidget window;
    UWindowWidget compact(&window, nullptr);
    EXPECT_EQ(compact.objectName(), QStringLiteral("UWindowWidget"));
    EXPECT_EQ(compact.size(), QSize(300, 32));
    EXPECT_DOUBLE_EQ(compact.windowOpacity(), 0.8);
    EXPECT_TRUE(compact.windowFlags() & Qt::WindowStaysOnTopHint);
    // isHidden() reports an explicit hide, so a child of a bar that is not on screen still counts
    // as not hidden. The same check on the strip gives the opposite result.
    EXPECT_FALSE(compact.getMax()->isHidden());
    EXPECT_EQ(compact.getFullScreen()->iconSize(), QSize(20, 20));

    UTitleToolBar strip;
    EXPECT_EQ(strip.objectName(), QStringLiteral("UTitleToolBar"));
    EXPECT_EQ(strip.height(), 20);
    EXPECT_EQ(strip.width(), QGuiApplication::primaryScreen()->availableGeometry().width());
    EXPECT_DOUBLE_EQ(strip.windowOpacity(), 1.0);
    EXPECT_TRUE(strip.getMax()->isHidden());
    EXPECT_EQ(strip.getClose()->focusPolicy(), Qt::NoFocus);
    strip.setTitle(QStringLiteral("Machine 1"));
    strip.setLogoTitle(QStringLiteral("ZyCNC"));
    EXPECT_EQ(strip.getAppTitle()->objectName(), QStringLiteral("app_title"));
    EXPECT_EQ(strip.getAppTitle()->text(), QStringLiteral("Machine 1"));
    EXPECT_EQ(strip.getLogoTitle()->text(), QStringLiteral("ZyCNC"));
    EXPECT_TRUE(strip.getLogoTitle()->isHidden());
}

TEST(WindowBarDifferences, TitleToolBarFullScreenToggles)
{
    QWidget window;
    window.setGeometry(50, 60, 400, 300);
    UTitleToolBar strip;
    strip.setMainWindow(&window);
    strip.doFullScreen();
    EXPECT_TRUE(strip.isFullScreen());
    EXPECT_TRUE(window.isFullScreen());
    // Leaving full screen gives the window the maximised geometry, not the 400 by 300 it had
    // before the first call.
    strip.doFullScreen();
    EXPECT_FALSE(strip.isFullScreen());
    EXPECT_EQ(window.geometry(), ZyUI::WindowButtonBar::maximisedGeometry());
}

TEST(WindowBarDifferences, SkinButtonWithTheDebugMarker)
{
    zytest::TempProgramFolder folder;
    // The marker is empty, so its presence alone counts. It is written before the bars are
    // constructed, and neither bar needs a main window to show the button.
    ASSERT_TRUE(folder.writeFile(QStringLiteral("out.debug"), QByteArray()));
    UWindowWidget compact(nullptr, nullptr);
    UTitleToolBar strip;
    EXPECT_FALSE(compact.getSkin()->isHidden());
    EXPECT_FALSE(strip.getSkin()->isHidden());
}
