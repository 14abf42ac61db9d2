/*
 * Checks how the settings page binds to a machine record, writes its fields back, browses for a
 * file, and backs up, recovers or stores a reference. The page works on the same shared record as
 * the test, so results are read straight from `record`, and from the files below the temporary
 * folder where saving matters. Questions and failure messages are answered by a scoped handler
 * that also keeps their texts; it has to exist before the slot that asks is called. A page is
 * bound with initMachineData first, and the apply tests add setMachineData before they edit a
 * field.
 */
#include "SettingsTestSupport.h"
#include "MsgBox.h"
#include "machinestore/ZySequelData.h"
#include "panels/Zy3DFileDialog.h"
#include "settings/ZyConfigPage.h"

#include <QApplication>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>

using ZyCNC::ZyConfigPage;
using ZyCNC::ZyMachineData;
using ZyCNC::ZyMachines;

namespace {

// The numeric fields in creation order.
enum { Line, HalfRotation, PressureTime, Tolerance };

class ConfigPageTest : public SettingsTest
{
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        // Saved machine records go to this folder, and the tests read them back from there.
        makeFolder("config/machines");
        // The identity names the machine's files: the backup of this record is
        // config/HistoryData/M7.config.
        record->MID = QStringLiteral("M7");
        record->lastFile = QStringLiteral("/jobs/crown.NC");
    }

    // The enum above indexes this list, which follows the order of the child widgets. A new spin
    // box placed ahead of these four would shift the indexes.
    static QList<QDoubleSpinBox *> fields(ZyConfigPage &page) { return page.findChildren<QDoubleSpinBox *>(); }
    static QLineEdit *pathField(ZyConfigPage &page) { return page.findChild<QLineEdit *>(); }
    // Finds a button by its translated caption. Without a match the test is marked as failed and
    // null comes back, which the caller must not use.
    static QPushButton *button(ZyConfigPage &page, const char *id, const char *module = "Config")
    {
        for (auto *b : page.findChildren<QPushButton *>())
            if (b->text() == text(id, module))
                return b;
        ADD_FAILURE() << id;
        return nullptr;
    }

    // Answers every box with `answer` and keeps its text.
    MsgBox::ScopedAnswerer answerAll(QMessageBox::StandardButton answer)
    {
        // The lambda writes into this fixture, and the returned object must be held in a local for
        // as long as boxes are to be answered.
        return MsgBox::ScopedAnswerer([this, answer](const MsgBoxRequest &r) {
            boxes << r.text;
            titles << r.title;
            return answer;
        });
    }

    std::shared_ptr<ZyMachineData> record = std::make_shared<ZyMachineData>();
    QStringList boxes;
    QStringList titles;
};

TEST_F(ConfigPageTest, BindingShowsTheResumeLineAndTheLastFile)
{
    ZyCNC::ZySequelData sequel;
    sequel.setMachine("M7");
    // Stored before the page exists, so the number can reach the Line field only through
    // initMachineData.
    ASSERT_TRUE(sequel.saveCurrentLine(4711));
    ZyConfigPage page;
    EXPECT_EQ(fields(page)[HalfRotation]->value(), 0.5);
    EXPECT_EQ(fields(page)[PressureTime]->value(), 5);
    page.initMachineData(record);
    EXPECT_EQ(fields(page)[Line]->value(), 4711);
    EXPECT_EQ(pathField(page)->text(), "/jobs/crown.NC");
    EXPECT_TRUE(pathField(page)->isReadOnly());
    fields(page)[Tolerance]->setValue(3);
    // Null clears the edited tolerance and shows 6 for the pressure time, the value an untouched
    // record also has in the apply test below, not the 5 an unbound page starts with.
    page.setMachineData(nullptr);
    EXPECT_EQ(fields(page)[Tolerance]->value(), 0);
    EXPECT_EQ(fields(page)[PressureTime]->value(), 6);
}

// Unchanged compensation values: the fields are stored and no message claims a save that the job
// page has not done yet.
TEST_F(ConfigPageTest, ApplyWithUnchangedCompensationStoresAndAnnouncesNothing)
{
    auto answerer = answerAll(QMessageBox::Ok);
    ZyConfigPage page;
    page.initMachineData(record);
    page.setMachineData(record);
    fields(page)[Tolerance]->setValue(0.25);
    fields(page)[Line]->setValue(12);
    page.applyChanges();
    // 0.25 has an exact float form, so comparing for equality is sound here.
    EXPECT_EQ(record->StandardJigOffset, 0.25f);
    EXPECT_EQ(record->lastFile, "/jobs/crown.NC");
    EXPECT_TRUE(boxes.isEmpty()) << qPrintable(boxes.join('|'));
    // The line is not part of the record. It is read back through a separate ZySequelData for the
    // same machine, which shows that it was really stored.
    ZyCNC::ZySequelData sequel;
    sequel.setMachine("M7");
    EXPECT_EQ(sequel.currentLine(), 12);
}

TEST_F(ConfigPageTest, ApplyStoresChangedCompensationValues)
{
    auto answerer = answerAll(QMessageBox::Ok);
    ZyConfigPage page;
    page.initMachineData(record);
    page.setMachineData(record);
    fields(page)[HalfRotation]->setValue(0.6);
    page.applyChanges();
    EXPECT_EQ(record->AngleCoef, 0.6f);
    // Only the half rotation was edited, so the pressure time has to keep its 6 until the second
    // apply brings 9.
    EXPECT_EQ(record->AirPresureProtectTime, 6.0f);
    fields(page)[PressureTime]->setValue(9);
    page.applyChanges();
    EXPECT_EQ(record->AirPresureProtectTime, 9.0f);
    EXPECT_TRUE(boxes.isEmpty());
}

TEST_F(ConfigPageTest, ApplyWithoutARecordDoesNothing)
{
    ZyConfigPage page;
    page.applyChanges();
    // Saving a reference needs a record just as applying does; without one, neither may create a
    // machine file.
    page.slotBtnSaveAsReferenceClicked();
    EXPECT_TRUE(QDir(path("config/machines")).isEmpty());
}

TEST_F(ConfigPageTest, BrowseStartsInTheInboxAndRemembersTheFolderOfAnExistingFile)
{
    makeFolder("cases");
    writeFile("cases/molar.NC", "G0 X1\nM30\n");
    ZyConfigPage page;
    page.initMachineData(record);
    QStringList folders;
    QString answer = path("cases/molar.NC");
    // Takes the place of the real dialog. `answer` is captured by reference, so later browses can
    // return something else without a new chooser.
    page.setFileChooser([&](const QString &folder) {
        folders << folder;
        return answer;
    });
    page.slotBtnBrowseClicked();
    // The record has no remembered folder yet, so browsing begins in the ZyCamNC folder.
    EXPECT_EQ(folders, QStringList{QDir(tmp.path()).filePath("ZyCamNC")});
    EXPECT_EQ(pathField(page)->text(), answer);
    EXPECT_EQ(record->historyPath, path("cases"));
    // Browsing shows the file and remembers its folder, but leaves the record's last file alone.
    EXPECT_EQ(record->lastFile, "/jobs/crown.NC");
    auto file = saved("M7");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->historyPath, path("cases"));

    // A name that is no file only shows; nothing is saved.
    answer = path("cases/gone.NC");
    page.slotBtnBrowseClicked();
    EXPECT_EQ(folders.last(), path("cases"));
    EXPECT_EQ(pathField(page)->text(), answer);
    EXPECT_EQ(record->historyPath, path("cases"));
    // An empty answer stands for a cancelled dialog, and the path shown before has to stay.
    answer.clear();
    page.slotBtnBrowseClicked();
    EXPECT_EQ(pathField(page)->text(), path("cases/gone.NC"));
}

TEST_F(ConfigPageTest, BrowseRunsTheOwnFileDialogOnTheFolder)
{
    makeFolder("ZyCamNC");
    ZyConfigPage page;
    page.initMachineData(record);
    QString shown;
    bool named = false;
    // The browse call blocks in the dialog's own event loop, so the timer is set beforehand and
    // fires inside that loop. Its reject() is what lets the call return.
    QTimer::singleShot(0, [&] {
        auto dialog = page.findChild<Zy3DFileDialog *>("FileDialog");
        named = dialog != nullptr;
        if (dialog) {
            shown = dialog->currentFolder();
            dialog->reject();
        }
    });
    page.slotBtnBrowseClicked();
    EXPECT_TRUE(named);
    EXPECT_TRUE(shown.startsWith(Zy3DFileDialog::normalizeFolder(path("ZyCamNC")))) << qPrintable(shown);
    EXPECT_EQ(pathField(page)->text(), "/jobs/crown.NC");
}

TEST_F(ConfigPageTest, BackupReplacesTheEarlierOneAndRecoverReadsItBack)
{
    ZyConfigPage page;
    page.initMachineData(record);
    // The string form of the signal is checked only at run time. The count of 1 below proves that
    // it names a real signal, which the tests expecting 0 depend on.
    QSignalSpy recovered(&page, SIGNAL(sinkRecover()));
    std::vector<std::shared_ptr<ZyMachineData>> updated;
    QObject::connect(&page, &ZyConfigPage::signalUpdate,
                     [&](std::shared_ptr<ZyMachineData> data) { updated.push_back(data); });
    auto answerer = answerAll(QMessageBox::Yes);

    record->RingX = 11.5f;
    page.doSaveHistoryData();
    record->RingX = 12.5f;
    // The second backup asks again and replaces the first, so after RingX is set to 1 the recovery
    // must bring 12.5 and not 11.5.
    page.doSaveHistoryData(); // overwrites
    EXPECT_EQ(boxes, QStringList{text("backDataInfo", "Config")} + QStringList{text("backDataInfo", "Config")});
    EXPECT_EQ(titles.first(), text("About.Company", "App"));
    ASSERT_TRUE(QFileInfo::exists(path("config/HistoryData/M7.config")));

    record->RingX = 1.0f;
    boxes.clear();
    page.doRecoverData();
    EXPECT_EQ(boxes, QStringList{text("recoverDataInfo", "Config")});
    EXPECT_EQ(record->RingX, 12.5f);
    EXPECT_EQ(recovered.size(), 1);
    ASSERT_EQ(updated.size(), 1u);
    // Recovery fills the existing record and hands on that same object, so other holders of the
    // pointer see the new values.
    EXPECT_EQ(updated[0], record);
}

TEST_F(ConfigPageTest, AnsweringNoBacksUpAndRecoversNothing)
{
    ZyConfigPage page;
    page.initMachineData(record);
    QSignalSpy recovered(&page, SIGNAL(sinkRecover()));
    auto answerer = answerAll(QMessageBox::No);
    page.doSaveHistoryData();
    page.doRecoverData();
    EXPECT_FALSE(QFileInfo::exists(path("config/HistoryData/M7.config")));
    EXPECT_EQ(recovered.size(), 0);
    // One question for each action: the refusal comes after asking, not instead of it.
    EXPECT_EQ(boxes.size(), 2);
}

// A recovery without a backup is said to have failed; the record stays and nothing is saved.
TEST_F(ConfigPageTest, AFailedRecoveryIsShownAndChangesNothing)
{
    ZyConfigPage page;
    page.initMachineData(record);
    QSignalSpy recovered(&page, SIGNAL(sinkRecover()));
    std::vector<std::shared_ptr<ZyMachineData>> updated;
    QObject::connect(&page, &ZyConfigPage::signalUpdate,
                     [&](std::shared_ptr<ZyMachineData> data) { updated.push_back(data); });
    auto answerer = answerAll(QMessageBox::Yes);
    record->RingX = 1.0f;
    page.doRecoverData();
    EXPECT_EQ(boxes, (QStringList{text("recoverDataInfo", "Config"), text("recoverDataFailedMsg", "Msg")}));
    EXPECT_EQ(record->RingX, 1.0f);
    EXPECT_EQ(recovered.size(), 0);
    EXPECT_EQ(updated.size(), 0u);
}

TEST_F(ConfigPageTest, AFailedBackupIsShown)
{
    // A plain file occupies the folder's name, so the backup has nowhere to go.
    writeFile("config/HistoryData", "not a folder");
    ZyConfigPage page;
    page.initMachineData(record);
    auto answerer = answerAll(QMessageBox::Yes);
    page.doSaveHistoryData();
    EXPECT_EQ(boxes, (QStringList{text("backDataInfo", "Config"), text("backDataFailedMsg", "Msg")}));
}

TEST_F(ConfigPageTest, SaveAsReferenceStoresTheJigCentreAndLeavesANoteOpen)
{
    ZyConfigPage page;
    page.initMachineData(record);
    page.slotBtnSaveAsReferenceClicked();
    EXPECT_TRUE(record->IsAdjustDataStandard);
    EXPECT_EQ(record->StandardJigX, 107.148f);
    EXPECT_EQ(record->StandardJigY, 27.735f);
    EXPECT_EQ(record->StandardJigZ, -85.106f);
    // The reference is written to the machine file at once, without applyChanges.
    auto file = saved("M7");
    ASSERT_TRUE(file);
    EXPECT_TRUE(file->IsAdjustDataStandard);
    EXPECT_EQ(file->StandardJigX, 107.148f);
    EXPECT_EQ(file->StandardJigZ, -85.106f);
    auto note = page.findChild<QMessageBox *>();
    // The success note is a real message box left open under the page. It does not go through the
    // answerer, so the test closes it itself.
    ASSERT_TRUE(note);
    EXPECT_EQ(note->text(), text("saveAsReferenceMsg", "Msg"));
    EXPECT_EQ(note->windowTitle(), text("About.Company", "App"));
    EXPECT_TRUE(note->isVisible());
    EXPECT_FALSE(note->isModal());
    note->close();
}

// A reference that could not be written is not announced as stored.
TEST_F(ConfigPageTest, AReferenceThatCouldNotBeSavedIsShownAsAFailure)
{
    // As a file name this identity would lead out of the machines folder, and the save is expected
    // to fail.
    record->MID = QStringLiteral("../M7");
    ZyConfigPage page;
    page.initMachineData(record);
    auto answerer = answerAll(QMessageBox::Ok);
    page.slotBtnSaveAsReferenceClicked();
    EXPECT_EQ(boxes, QStringList{text("referenceSaveFailedMsg", "Msg")});
    EXPECT_FALSE(page.findChild<QMessageBox *>());
}

TEST_F(ConfigPageTest, ImportAndExportAreAskedForAndSavedLinesShown)
{
    ZyConfigPage page;
    page.initMachineData(record);
    QSignalSpy imports(&page, SIGNAL(signalImportConfig()));
    QSignalSpy exports(&page, SIGNAL(signalExportConfig()));
    // These two buttons have no caption, so they are found by object name instead of through
    // button().
    page.findChild<QPushButton *>("btnImportConfig")->click();
    page.findChild<QPushButton *>("btnExportConfig")->click();
    EXPECT_EQ(imports.size(), 1);
    EXPECT_EQ(exports.size(), 1);
    EXPECT_TRUE(page.findChild<QPushButton *>("btnImportConfig")->text().isEmpty());

    button(page, "showSavedLines")->click();
    QDialog *lines = nullptr;
    // The page may own other dialogs, so only a visible top-level one counts. It is not modal,
    // which is why click() has already returned.
    for (auto *dialog : page.findChildren<QDialog *>())
        if (dialog->isWindow() && dialog->isVisible())
            lines = dialog;
    ASSERT_TRUE(lines);
    EXPECT_EQ(lines->size(), QSize(300, 200));
    EXPECT_FALSE(lines->isModal());
    lines->close();
}

} // namespace
