/*
 * Tests which addresses count as web pages and what the logo widget does with the configured one.
 * The first test feeds strings straight to webPageUrl. The fixture points the program folder at a
 * temporary directory, setWeb writes an address into the ini file there, and a click on logo or
 * title should then reach the recorder, which collects the opened URLs. The last tests cover the
 * widget's layout and its menu.
 */
#include "appconfig/ProgramFolder.h"
#include "ULabel.h"
#include "ULogoWidget.h"
#include "UrlRecorder.h"
#include "WebLink.h"
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QHBoxLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

class LogoWidget : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        design::setProgramFolder(folder.path());
    }
    // Runs before the temporary directory is removed, so the process-wide folder does not go on
    // naming it.
    void TearDown() override { design::setProgramFolder(QString()); }
    void setWeb(const QString &address)
    {
        QDir().mkpath(folder.filePath(QStringLiteral("Resource")));
        QSettings ini(folder.filePath(QStringLiteral("Resource/Velmora.ini")), QSettings::IniFormat);
        ini.setValue(QStringLiteral("Common/Web"), address);
    }
    void clickLogo(ULogoWidget &widget)
    {
        // A release alone is enough to trigger the logo. sendEvent delivers it at once, so the
        // recorder can be read right after.
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(1, 1), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(widget.getAppLogo(), &release);
    }

    QTemporaryDir folder;
    uitest::UrlRecorder recorder;
};

} // namespace

TEST(WebLink, OnlyWebPagesWithAHostAreAccepted)
{
    struct Case
    {
        const char *value;
        const char *url; // empty: refused
    } cases[] = {
        {"https://www.example.com/cnc", "https://www.example.com/cnc"},
        {"HTTP://example.com", "http://example.com"},
        {"www.example.com", "http://www.example.com"},
        {"127.0.0.1", "http://127.0.0.1"},
        {"localhost:8080", "http://localhost:8080"},
        {"localhost:8080/cnc?a=1", "http://localhost:8080/cnc?a=1"},
        {"192.168.1.5:8080", "http://192.168.1.5:8080"},
        {"maker.example:443/help", "http://maker.example:443/help"},
        {"file:///etc/passwd", ""},
        {"/etc/passwd", ""},
        {"zyapp://run?x=1", ""},
        {"javascript:alert(1)", ""},
        {"http://", ""},
        {"http:///path", ""},
        {"", ""},
    };
    for (const Case &c : cases) {
        // Adds the tested string to a failure message, as the rows share one check.
        SCOPED_TRACE(c.value);
        // A refused address gives an empty URL, whose text equals the empty string in the table.
        EXPECT_EQ(ZyUI::webPageUrl(QString::fromLatin1(c.value)).toString(), QString::fromLatin1(c.url));
    }
}

TEST_F(LogoWidget, ClickingLogoOpensTheConfiguredWebPage)
{
    setWeb(QStringLiteral("https://maker.example/"));
    ULogoWidget widget(QStringLiteral("ZyCNC"), nullptr);
    clickLogo(widget);
    ASSERT_EQ(recorder.opened.size(), 1);
    EXPECT_EQ(recorder.opened.first(), QUrl(QStringLiteral("https://maker.example/")));
}

TEST_F(LogoWidget, LocalOrCustomAddressesAreNotOpened)
{
    // Created before any address is written; the widget reads the setting at the click, so one
    // widget serves the whole loop.
    ULogoWidget widget(QStringLiteral("ZyCNC"), nullptr);
    for (const char *value : {"file:///etc/passwd", "/etc/passwd", "zyapp://x"}) {
        setWeb(QString::fromLatin1(value));
        clickLogo(widget);
    }
    EXPECT_TRUE(recorder.opened.isEmpty());
}

TEST_F(LogoWidget, TheShippedEmptyAddressOpensNothing)
{
    // Replaces the temporary folder from SetUp with the resources in the source tree, so the
    // result depends on the ini file kept there.
    design::setProgramFolder(QStringLiteral(ZY_SOURCE_DIR "/resources"));
    ULogoWidget widget(QStringLiteral("ZyCNC"), nullptr);
    clickLogo(widget);
    EXPECT_TRUE(recorder.opened.isEmpty());
}

TEST_F(LogoWidget, WithoutIniTheDefaultHostIsOpened)
{
    ULogoWidget widget(QStringLiteral("ZyCNC"), nullptr);
    // The title leads to the same address as the logo. With no ini file the default is opened,
    // unlike an ini file whose address is empty.
    emit widget.getAppTitle()->clicked();
    ASSERT_EQ(recorder.opened.size(), 1);
    EXPECT_EQ(recorder.opened.first(), QUrl(QStringLiteral("http://127.0.0.1")));
}

TEST_F(LogoWidget, LayoutNamesAndButtonOrder)
{
    ULogoWidget widget(QStringLiteral("ZyCNC"), nullptr);
    EXPECT_EQ(widget.objectName(), QStringLiteral("ULogoWidget"));
    EXPECT_EQ(widget.size(), QSize(280, 80));
    EXPECT_EQ(widget.windowType(), Qt::ToolTip);
    EXPECT_EQ(widget.getCustomLayout(), nullptr); // no title row
    EXPECT_EQ(widget.getAppLogo()->objectName(), QStringLiteral("main_logo"));
    EXPECT_EQ(widget.getAppTitle()->objectName(), QStringLiteral("main_title"));
    EXPECT_EQ(widget.getAppTitle()->text(), QStringLiteral("ZyCNC"));
    // The title has its text but stays hidden.
    EXPECT_TRUE(widget.getAppTitle()->isHidden());
    EXPECT_TRUE(widget.collapseButton()->isCheckable());
    EXPECT_EQ(widget.collapseButton()->objectName(), QStringLiteral("menu_collapse"));

    QToolButton *a = widget.addButton(QString(), QStringLiteral("A"));
    QToolButton *b = widget.addButton(QString(), QStringLiteral("B"));
    QHBoxLayout *row = widget.buttonLayout();
    ASSERT_EQ(row->count(), 3);
    // New buttons are inserted at the front, so the last one added comes first and the collapse
    // button stays at the end.
    EXPECT_EQ(row->itemAt(0)->widget(), b);
    EXPECT_EQ(row->itemAt(1)->widget(), a);
    EXPECT_EQ(row->itemAt(2)->widget(), widget.collapseButton());
    // The stretch belongs to the position and not to a button: the front cell has 1 and the last
    // cell 2.
    EXPECT_EQ(row->stretch(0), 1);
    EXPECT_EQ(row->stretch(2), 2);
}

TEST_F(LogoWidget, EmptyMenuOpensAndCloses)
{
    ULogoWidget widget(QStringLiteral("ZyCNC"), nullptr);
    QMenu sub(QStringLiteral("More"));
    widget.addMenu(&sub);
    // Removes the entry for the submenu too; the submenu itself lives on the stack and is not
    // deleted by this.
    widget.menu()->clear();
    // Queued before the menu opens, so that a showMenu which waits in its own event loop is ended
    // from inside that loop.
    QTimer::singleShot(0, widget.menu(), &QMenu::close);
    widget.showMenu();
    EXPECT_FALSE(widget.menu()->isVisible());
}

