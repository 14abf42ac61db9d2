/*
 * Checks how skin sheets are found, joined, previewed and chosen, using a temporary folder of
 * small style sheets. In the dialog a folder is set first and then scanned; clicking an item
 * applies its sheet to the application, and leaving without OK puts the current skin back. The
 * style sheet belongs to the shared application object, so the fixture clears it around each test.
 */
#include "SelectSkin.h"
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Creates missing parent folders first, because QFile does not. A failed open marks the test as
// failed but returns from this helper only, and the caller goes on.
void writeText(const QString &path, const QByteArray &text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

// The file names differ in one point each: skin_a.qss has the plain prefix, Skin_b.qss a capital
// letter, other.qss no prefix, and skin_c.txt the wrong extension.
class SkinFolder : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        writeText(path("main.qss"), "QWidget { color: red; }");
        writeText(path("skin_a.qss"), "QLabel { color: blue; }");
        writeText(path("Skin_b.qss"), "QLabel { color: green; }");
        writeText(path("other.qss"), "QLabel { color: black; }");
        writeText(path("skin_c.txt"), "not a sheet");
        qApp->setStyleSheet(QString());
    }
    void TearDown() override { qApp->setStyleSheet(QString()); }
    QString path(const QString &name) const { return dir.filePath(name); }

    QTemporaryDir dir;
};

// Sorting takes the order of the folder scan out of the comparison. The sort is case-sensitive, so
// Skin_b comes before main.
QStringList itemTexts(const QListWidget *list)
{
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->item(i)->text();
    texts.sort();
    return texts;
}

} // namespace

TEST_F(SkinFolder, SkinStringIsMainSheetThenSkinSheets)
{
    // The main sheet comes first, so skin rules of equal weight override it. Skin_b.qss is left
    // out because the prefix match is case-sensitive, and other.qss because it has no prefix.
    EXPECT_EQ(SkinFilter::GetSkinString(path("main.qss")),
              QStringLiteral("QWidget { color: red; }\nQLabel { color: blue; }"));
}

TEST_F(SkinFolder, SkinStringOfMissingFileOrFolder)
{
    // A missing main sheet leaves the skin sheet without a leading newline.
    EXPECT_EQ(SkinFilter::GetSkinString(path("missing.qss")), QStringLiteral("QLabel { color: blue; }"));
    EXPECT_EQ(SkinFilter::GetSkinString(path("nofolder/main.qss")), QString());
}

TEST_F(SkinFolder, DialogListsSheetsRecursivelyAnyLetterCase)
{
    writeText(path("sub/style.QSS"), "QPushButton { color: white; }");
    QSelectSkin dialog;
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Skin Manager"));
    EXPECT_EQ(dialog.minimumSize(), QSize(500, 300));
    dialog.setSkinPath(dir.path());
    dialog.findAllSkin();
    // Here the extension matches in any case and subfolders count, so style.QSS is listed under
    // its base name. The text file is not.
    EXPECT_EQ(itemTexts(dialog.list()),
              QStringList({"Skin_b", "main", "other", "skin_a", "style"}));
    for (int i = 0; i < dialog.list()->count(); ++i) {
        const QListWidgetItem *item = dialog.list()->item(i);
        EXPECT_TRUE(QFile::exists(item->data(Qt::UserRole).toString()));
    }
}

TEST_F(SkinFolder, DialogSurvivesAFolderLinkLoop)
{
    // The link leads back to the folder that holds it. A scan that followed it would revisit the
    // same sheets, so the count must stay at the four from SetUp.
    ASSERT_TRUE(QFile::link(dir.path(), path("loop")));
    QSelectSkin dialog;
    dialog.setSkinPath(dir.path());
    dialog.findAllSkin();
    EXPECT_EQ(dialog.list()->count(), 4);
}

TEST_F(SkinFolder, ClickPreviewsSheetAndCloseRestoresCurrentSkin)
{
    QSelectSkin dialog;
    dialog.setSkinPath(dir.path());
    // This path is what closing the dialog goes back to; without it the sheet would be cleared.
    dialog.setCurrentSkin(path("main.qss"));
    dialog.findAllSkin();
    QSignalSpy refresh(&dialog, SIGNAL(signalRefreshRender(QString)));
    QSignalSpy use(&dialog, SIGNAL(signalUseSkin(QString)));

    const QList<QListWidgetItem *> found = dialog.list()->findItems(QStringLiteral("other"), Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1);
    // Emitting the signal stands for a mouse click and needs no item position on screen.
    emit dialog.list()->itemClicked(found.first());
    EXPECT_EQ(qApp->styleSheet(), QStringLiteral("QLabel { color: black; }"));
    ASSERT_EQ(refresh.count(), 1);
    EXPECT_EQ(refresh.at(0).at(0).toString(), path("other.qss"));

    dialog.show();
    // Closing applies main.qss again and announces it through the same refresh signal as a
    // preview. No skin counts as chosen, so signalUseSkin stays silent.
    dialog.closeButton()->click();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(qApp->styleSheet(), QStringLiteral("QWidget { color: red; }"));
    ASSERT_EQ(refresh.count(), 2);
    EXPECT_EQ(refresh.at(1).at(0).toString(), path("main.qss"));
    EXPECT_EQ(use.count(), 0);
}

TEST_F(SkinFolder, OkUsesTheCurrentItemAndWithoutOneStaysOpen)
{
    QSelectSkin dialog;
    dialog.setSkinPath(dir.path());
    dialog.findAllSkin();
    QSignalSpy use(&dialog, SIGNAL(signalUseSkin(QString)));
    dialog.show();
    // The scan leaves no current item, so OK has nothing to report and the dialog stays open
    // without a signal.
    dialog.okButton()->click();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(use.count(), 0);

    dialog.list()->setCurrentRow(0);
    dialog.okButton()->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    ASSERT_EQ(use.count(), 1);
    EXPECT_EQ(use.at(0).at(0).toString(), dialog.list()->item(0)->data(Qt::UserRole).toString());
}

TEST_F(SkinFolder, EscapeWithoutCurrentSkinClearsTheSheet)
{
    qApp->setStyleSheet(QStringLiteral("QLabel { color: pink; }"));
    QSelectSkin dialog;
    QSignalSpy refresh(&dialog, SIGNAL(signalRefreshRender(QString)));
    dialog.show();
    // QDialog turns Escape into a rejection, so the skin has to be restored on that path too and
    // not just by the close button. With no current skin set, the result is an empty sheet and an
    // empty path in the signal.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&dialog, &escape);
    EXPECT_EQ(qApp->styleSheet(), QString());
    ASSERT_EQ(refresh.count(), 1);
    EXPECT_EQ(refresh.at(0).at(0).toString(), QString());
}
