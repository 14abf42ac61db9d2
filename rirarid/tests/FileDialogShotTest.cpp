/*
 * Renders the file dialog, the command panels and the opened filter list in the default skin and
 * checks the grabbed images. A test reads the skin file, sets it on the whole application, shows
 * its widgets, lets pending events run and then grabs a picture. The style sheet is state shared
 * by the whole program, so the earlier sheet is kept and put back after the grab.
 */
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
    // Lies one level down and so must not appear in the listing of ZyCamNC, which does not
    // descend.
    writeSized("ZyCamNC/20261215-crown-4711/crown_A2.NC", 182345);
    // 96000 / 1024 is 93.75, which the size column cuts to 93KB; the 1024 bytes of the next file
    // still show as 1024B.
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
    // Top-level item 2 is the network root, after the profile (0) and the drives (1).
    tree(dialog)->topLevelItem(2)->setExpanded(true);
    table(dialog)->selectRow(rowOf(dialog, "molar_36.NC"));
    QCoreApplication::processEvents();
    const QImage shot = dialog.grab().toImage();
    qApp->setStyleSheet(previousSheet);

    // A grab counts device pixels: at a ratio of 2 the 800 x 600 dialog gives 1600 x 1200.
    EXPECT_EQ(shot.size(), QSize(800, 600) * shot.devicePixelRatio());
    // Folders come before files, both by name, not in the order of creation; molar_36.ncd does not
    // match *.NC.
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

    // Lives on the stack and is the parent of the three panels, so they are destroyed with it.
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
    // Both panels get the same values, so the picture shows them in one matching state.
    ZyCNC::ZyWorkInfo info;
    info.workingState = 2;
    process->updateStatu(info);
    control->updateStatu(info);
    page.show();
    QCoreApplication::processEvents();
    const QImage shot = page.grab().toImage();
    qApp->setStyleSheet(previousSheet);

    // Just the existence of a picture is tested; its look is judged by eye from the saved file.
    EXPECT_FALSE(shot.isNull());
    const QString folder = qEnvironmentVariable("ZY_SHOT_DIR");
    if (!folder.isEmpty()) {
        EXPECT_TRUE(shot.save(QDir(folder).filePath("command_panels_working.png")));
    }
}

} // namespace

#include <QAbstractItemView>
#include <QComboBox>
#include <QScrollBar>
#include <cstdlib>

namespace {

// The filter box's list, opened in the default skin: every entry whole, in height and in width
// (its text fits beside the item's padding), in a colour that stands out from its ground. Saved as
// file_dialog_filter_list.png beside the test program.
TEST_F(FileDialogTest, EveryFilterEntryIsWhollyVisibleInTheOpenList)
{
    QFile skin(QStringLiteral(ZY_SOURCE_DIR "/resources/Resource/skins/default/default.qss"));
    ASSERT_TRUE(skin.open(QIODevice::ReadOnly));
    const QString previousSheet = qApp->styleSheet();
    qApp->setStyleSheet(QString::fromUtf8(skin.readAll()));

    Zy3DFileDialog dialog;
    dialog.setNameFilters({"*.NC"});
    dialog.show();
    QComboBox *filters = nullptr;
    // The path box is editable, so the box that is not must be the filter box.
    for (QComboBox *box : dialog.findChildren<QComboBox *>())
        if (!box->isEditable())
            filters = box;
    ASSERT_NE(filters, nullptr);
    // One import of *.NC gives two entries, *.* and NC File(*.NC).
    ASSERT_EQ(filters->count(), 2);
    filters->showPopup();
    QAbstractItemView *view = filters->view();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->isVisible(); }));
    QCoreApplication::processEvents();
    // The list opens in a window of its own, so that window is grabbed and not the dialog.
    const QImage shot = view->window()->grab().toImage();
    EXPECT_TRUE(shot.save(QDir(QCoreApplication::applicationDirPath()).absoluteFilePath("file_dialog_filter_list.png")));
    for (int row = 0; row < filters->count(); ++row) {
        const QModelIndex index = view->model()->index(row, 0);
        const QRect item = view->visualRect(index);
        const QString text = index.data().toString();
        SCOPED_TRACE(text.toStdString());
        EXPECT_TRUE(view->viewport()->rect().contains(item))
            << "item " << item.y() << "+" << item.height() << " in a list of height " << view->viewport()->height();
        // Leaves 8 pixels on either side: a text 90 wide needs an item of at least 106.
        EXPECT_GE(item.width(), view->fontMetrics().horizontalAdvance(text) + 2 * 8)
            << "item width " << item.width();
        // Readable: the text stands out from the item's own background.
        const QRect drawn(view->viewport()->mapTo(view->window(), item.topLeft()) * shot.devicePixelRatio(),
                          item.size() * shot.devicePixelRatio());
        // Taken one pixel in from the left edge at half height, inside the padding, where no text
        // is drawn. The rectangle was mapped to the popup window and scaled, as the image counts
        // device pixels.
        const int background = qGray(shot.pixel(drawn.left() + 1, drawn.center().y()));
        // Counts pixels more than 100 grey levels away from the background: text of 40 on 220
        // counts, text of 150 on 220 does not.
        int ink = 0;
        // The bottom and right of a QRect are its last row and column, hence <=.
        for (int y = drawn.top(); y <= drawn.bottom(); ++y)
            for (int x = drawn.left(); x <= drawn.right(); ++x)
                ink += std::abs(qGray(shot.pixel(x, y)) - background) > 100;
        EXPECT_GT(ink, 10) << "the text hardly differs from its background";
    }
    filters->hidePopup();
    qApp->setStyleSheet(previousSheet);
}

} // namespace
