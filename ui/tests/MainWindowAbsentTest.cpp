// A process whose program folder has no UI.config (the reader is made once per process).
#include "MainWindow.h"
#include "UiTestUtil.h"
#include "XMLParser.h"
#include "appconfig/ProgramFolder.h"
#include <gtest/gtest.h>

TEST(MainWindowWithoutUiConfig, IsFramelessWithEmptyPictures)
{
    QTemporaryDir folder;
    design::setProgramFolder(folder.path());
    MainWindow window(nullptr, Qt::Dialog | Qt::WindowStaysOnTopHint);
    // The hints replace the caller's flags; Qt itself marks a widget without parent as a window.
    EXPECT_EQ(window.windowFlags() & ~Qt::WindowType_Mask,
              Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                  | Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(int(window.windowFlags() & ~Qt::WindowType_Mask), 0xE800);
    EXPECT_EQ(window.windowType(), Qt::Window);
    EXPECT_TRUE(window.hasMouseTracking());
    EXPECT_FALSE(window.autoFillBackground());
    for (const QPixmap *p : {&window.topLeftPicture(), &window.topPicture(), &window.topRightPicture(),
                             &window.leftPicture(), &window.bottomLeftPicture(), &window.bottomPicture(),
                             &window.bottomRightPicture(), &window.rightPicture(), &window.backgroundPicture()})
        EXPECT_TRUE(p->isNull());
    EXPECT_EQ(design::XMLParser::instance()->skinFolder, folder.path() + "/Resource/skins/default/");
    window.resize(50, 40);
    EXPECT_FALSE(window.grab().isNull()); // a repaint with empty pictures is harmless
    design::setProgramFolder(QString());
}
