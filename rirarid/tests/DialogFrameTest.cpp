// The help page and the firmware chooser as the operator sees them: on an X server of their own,
// framed by a window manager, in the default skin. Their last row is the skin's ground and nothing
// light runs below it (a resizable window gets the manager's grip strip there).
#include "appconfig/LanguageLoader.h"
#include "panels/ZyHelpPage.h"
#include "settings/ZyFirmwareWgt.h"
#include "zytest/OwnDisplay.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

const char kOwnDisplay[] = "ZY_DIALOG_FRAME_OWN_DISPLAY";
const QRgb kGround = qRgb(0x2b, 0x2d, 0x31);  // the default skin's background

struct Edge
{
    QRgb lastRowCentre = 0;
    int lightBelow = 0;  // light pixels between the dialog's last row and its frame's end
    int rowsBelow = 0;
};

bool waitUntil(const std::function<bool()> &done, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms)
        QTest::qWait(20);
    return done();
}

// A window manager that follows the EWMH says so on the root window.
bool windowManagerRuns()
{
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char *data = nullptr;
    const bool found = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type,
                                          &format, &items, &after, &data) == Success &&
                       items == 1;
    if (data)
        XFree(data);
    XCloseDisplay(display);
    return found;
}

// Reads the screen once the manager has framed the dialog and drawn the frame's bottom border.
Edge bottomEdge(QWidget *dialog)
{
    Edge edge;
    // The window's own frame geometry follows the manager's frame extents as they come.
    const QWindow *window = dialog->windowHandle();
    if (!window || !waitUntil([window] { return window->frameGeometry().bottom() > window->geometry().bottom(); }, 20000))
        return edge;
    QImage screen;
    waitUntil([&] {
        screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        const QRect inside = window->geometry();
        return screen.pixel(inside.center().x(), inside.bottom()) == kGround &&
               screen.pixel(inside.center().x(), inside.bottom() + 1) != qRgb(0, 0, 0);
    }, 20000);
    const QRect inside = window->geometry();
    const QRect frame = window->frameGeometry();
    edge.lastRowCentre = screen.pixel(inside.center().x(), inside.bottom()) & 0xffffff;
    edge.rowsBelow = frame.bottom() - inside.bottom();
    for (int y = inside.bottom() + 1; y <= frame.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            edge.lightBelow += qGray(screen.pixel(x, y)) >= 0xc0;
    const QString folder = qEnvironmentVariable("ZY_SHOT_DIR");
    if (!folder.isEmpty())
        screen.copy(frame.adjusted(-4, -4, 4, 4)).save(QDir(folder).filePath(dialog->metaObject()->className() + QStringLiteral(".png")));
    return edge;
}

class DialogFrame : public ::testing::TestWithParam<const char *>
{
protected:
    static void SetUpTestSuite()
    {
        if (qEnvironmentVariableIsEmpty(kOwnDisplay))
            return;
        QFile skin(QStringLiteral(ZY_SOURCE_DIR "/resources/Resource/skins/default/default.qss"));
        if (skin.open(QIODevice::ReadOnly))
            qApp->setStyleSheet(QString::fromUtf8(skin.readAll()));
        manager = new QProcess;
        manager->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        manager->start(QStringLiteral("openbox"), QStringList());
        // A dialog mapped before the manager runs would be framed late, or not at all.
        if (manager->waitForStarted(10000))
            waitUntil(windowManagerRuns, 30000);
    }
    static void TearDownTestSuite()
    {
        if (!manager)
            return;
        manager->terminate();
        if (!manager->waitForFinished(5000))
            manager->kill();
        manager->waitForFinished(5000);
        delete manager;
        manager = nullptr;
    }
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty(kOwnDisplay))
            GTEST_SKIP() << "runs on a display of its own through DialogFrameOnOwnDisplay.WithAWindowManager";
        ASSERT_TRUE(manager && manager->state() == QProcess::Running) << "openbox did not start";
        ASSERT_TRUE(windowManagerRuns()) << "openbox does not manage the display";
        LanguageLoader::instance()->load(QString::fromLatin1(GetParam()), true, QStringLiteral(ZY_SOURCE_DIR "/resources"));
    }
    void TearDown() override
    {
        LanguageLoader::instance()->load(QStringLiteral("english"), true, QStringLiteral(ZY_SOURCE_DIR "/resources"));
    }

    static QProcess *manager;
};

QProcess *DialogFrame::manager = nullptr;

TEST_P(DialogFrame, TheHelpPageEndsInTheSkinsGround)
{
    ZyHelpPage page;
    page.show();
    const Edge edge = bottomEdge(&page);
    EXPECT_EQ(edge.lastRowCentre, kGround & 0xffffff) << std::hex << edge.lastRowCentre;
    EXPECT_GT(edge.rowsBelow, 0) << "not framed";
    EXPECT_EQ(edge.lightBelow, 0) << edge.rowsBelow << " rows below";
}

TEST_P(DialogFrame, TheFirmwareChooserEndsInTheSkinsGround)
{
    ZyCNC::ZyFlushFirmwareWgt widget;
    widget.show();
    Edge edge;
    bool seen = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog || seen)
            return;
        seen = true;
        poll.stop();
        edge = bottomEdge(dialog);
        dialog->reject();
    });
    poll.start(50);
    widget.findChild<QPushButton *>(QStringLiteral("btnGetFirmwareFile"))->click();
    ASSERT_TRUE(seen) << "no firmware chooser";
    EXPECT_EQ(edge.lastRowCentre, kGround & 0xffffff) << std::hex << edge.lastRowCentre;
    EXPECT_GT(edge.rowsBelow, 0) << "not framed";
    EXPECT_EQ(edge.lightBelow, 0) << edge.rowsBelow << " rows below";
}

INSTANTIATE_TEST_SUITE_P(Languages, DialogFrame, ::testing::Values("english", "chinese"),
                         [](const ::testing::TestParamInfo<const char *> &info) { return std::string(info.param); });

// The dialogs above, on an X server of their own with the window manager, one at a time.
TEST(DialogFrameOnOwnDisplay, WithAWindowManager)
{
    if (!qEnvironmentVariableIsEmpty(kOwnDisplay))
        GTEST_SKIP() << "already on its own display";
    if (QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty())
        GTEST_SKIP() << "needs the window manager openbox (tools/install-deps installs it)";
    uitest::expectPassOnOwnDisplay(kOwnDisplay, QStringLiteral("Languages/DialogFrame.*"));
}

} // namespace
