#include "FileDialogTestSupport.h"

#include <QApplication>
#include <QFile>
#include <QHBoxLayout>
#include <QImage>
#include <QVBoxLayout>

namespace {

// The dialog on the inbox folder with the default skin; saved to $ZY_SHOT_DIR when that is set
// (run under Xvfb with QT_QPA_PLATFORM=xcb to look at it).
TEST_F(FileDialogTest, ShowsTheInboxFolderInTheDefaultSkin)
{
    makeFolder("ZyCamNC/20261215-crown-4711");
    makeFolder("ZyCamNC/20261215-bridge-4712");
    writeSized("ZyCamNC/20261215-crown-4711/crown_A2.NC", 182345);
    writeSized("ZyCamNC/molar_36.NC", 96000);
    writeSized("ZyCamNC/inlay_14.NC", 1024);
    writeFile("ZyCamNC/molar_36.ncd", "x");
    writeFile("netShare.ini", "[IPAddr]\nIP.0=192.168.1.20\n");

    QFile skin(QStringLiteral(ZY_SOURCE_DIR "/resources/Resource/skins/default/default.qss"));
    ASSERT_TRUE(skin.open(QIODevice::ReadOnly));
    const QString previousSheet = qApp->styleSheet();
    qApp->setStyleSheet(QString::fromUtf8(skin.readAll()));

    Zy3DFileDialog dialog;
    dialog.setNameFilters({"*.NC"});
    dialog.show();
    ASSERT_TRUE(list(dialog, path("ZyCamNC")));
    tree(dialog)->topLevelItem(2)->setExpanded(true);
    table(dialog)->selectRow(rowOf(dialog, "molar_36.NC"));
    QCoreApplication::processEvents();
    const QImage shot = dialog.grab().toImage();
    qApp->setStyleSheet(previousSheet);

    EXPECT_EQ(shot.size(), QSize(800, 600) * shot.devicePixelRatio());
    EXPECT_EQ(names(dialog),
              (QStringList{"20261215-bridge-4712", "20261215-crown-4711", "inlay_14.NC", "molar_36.NC"}));
    const QString folder = qEnvironmentVariable("ZY_SHOT_DIR");
    if (!folder.isEmpty()) {
        EXPECT_TRUE(shot.save(QDir(folder).filePath("file_dialog_inbox.png")));
    }
}

} // namespace

#include "panels/ZyCommandPanels.h"

namespace {

TEST_F(FileDialogTest, ShowsTheCommandPanelsInTheDefaultSkin)
{
    QFile skin(QStringLiteral(ZY_SOURCE_DIR "/resources/Resource/skins/default/default.qss"));
    ASSERT_TRUE(skin.open(QIODevice::ReadOnly));
    const QString previousSheet = qApp->styleSheet();
    qApp->setStyleSheet(QString::fromUtf8(skin.readAll()));

    QWidget page;
    auto column = new QVBoxLayout(&page);
    auto row = new QHBoxLayout;
    auto process = new ZyCNC::ProcessPanel(&page);
    auto control = new ZyCNC::ZyControlPanel(&page);
    auto feed = new ZyCNC::ModifyFeedPanel(&page);
    feed->setFeedRate(0.8f);
    column->addWidget(process);
    column->addWidget(control);
    row->addWidget(feed);
    row->addStretch();
    column->addLayout(row);
    ZyCNC::ZyWorkInfo info;
    info.workingState = 2;
    process->updateStatu(info);
    control->updateStatu(info);
    page.show();
    QCoreApplication::processEvents();
    const QImage shot = page.grab().toImage();
    qApp->setStyleSheet(previousSheet);

    EXPECT_FALSE(shot.isNull());
    const QString folder = qEnvironmentVariable("ZY_SHOT_DIR");
    if (!folder.isEmpty()) {
        EXPECT_TRUE(shot.save(QDir(folder).filePath("command_panels_working.png")));
    }
}

} // namespace
