/*
 * Builds the machine settings page and moves values between its fields and a shared ZyMachineData
 * record. initMachineData and setMachineData fill fields from the record, edits stay in the
 * widgets, and applyChanges writes them back into the record without calling saveMachine. Browse,
 * backup, recovery and the reference button go to the machine store at once. The last line number
 * takes another way, through ZySequelData, which gets its machine id in initMachineData, so that
 * call comes first.
 */
#include "settings/ZyConfigPage.h"

#include "foundation/ProgramFolder.h"
#include "machinestore/ZyMachines.h"
#include "machinestore/ZySequelData.h"
#include "panels/Zy3DFileDialog.h"
#include "settings/ZyFirmwareWgt.h"
#include "settings/ZySettingsBox.h"
#include "settings/ZySettingsFields.h"
#include "settings/ZySkinButton.h"

#include <QDebug>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace ZyCNC {

using settings::lang;

class ZyConfigPage::Imple
{
public:
    explicit Imple(ZyConfigPage &o) : owner(o) {}

    // The slot is a SLOT() string looked up on the page at run time. A renamed slot still compiles
    // and then fails with only a warning, so the strings in buildUi must change together with the
    // header.
    QPushButton *textButton(QWidget *parent, const QString &text, const char *slot)
    {
        auto b = new QPushButton(text, parent);
        QObject::connect(b, SIGNAL(clicked()), &owner, slot);
        return b;
    }

    void buildUi()
    {
        QGridLayout *grid = settings::scrollGrid(&owner);
        // The fields get the grid's own widget as parent, not the page, so that they belong to the
        // area the grid lays out.
        QWidget *content = grid->parentWidget();
        path = new QLineEdit(content);
        // The path changes only through Browse or by loading a record.
        path->setReadOnly(true);
        line = settings::spinBox(content, -10, 1e8, 1, 0);
        halfRotation = settings::spinBox(content, -10, 10, 0.1, 1);
        // Shown until setMachineData loads the record. initMachineData fills only the line and the
        // path, so setMachineData must run before applyChanges, which would otherwise take these
        // starting values for edits.
        halfRotation->setValue(0.5);
        pressureTime = settings::spinBox(content, 0, 10000, 1, 1);
        pressureTime->setValue(5);
        tolerance = settings::spinBox(content, 0, 10, 0.01, 2);

        grid->addWidget(new QLabel(lang("lastPath", "Config"), content), 0, 0);
        grid->addWidget(path, 0, 1, 1, 3);
        grid->addWidget(textButton(content, lang("ButtonBrowse", "Common"), SLOT(slotBtnBrowseClicked())), 0, 4);
        grid->addWidget(new QLabel(lang("lastLine", "Config"), content), 1, 0);
        grid->addWidget(line, 1, 1);
        grid->addWidget(textButton(content, lang("showSavedLines", "Config"), SLOT(slotBtnShowSavedLinesCLicked())),
                        1, 2);
        recover = textButton(content, lang("recoverData", "Config"), SLOT(doRecoverData()));
        backup = textButton(content, lang("backData", "Config"), SLOT(doSaveHistoryData()));
        grid->addWidget(recover, 1, 3);
        grid->addWidget(backup, 1, 4);
        grid->addWidget(new QLabel(lang("halfRtCompansate", "Config"), content), 2, 0);
        grid->addWidget(halfRotation, 2, 1);
        grid->addWidget(new QLabel(lang("pressureWSpan", "Config"), content), 2, 3);
        grid->addWidget(pressureTime, 2, 4);
        grid->addWidget(new QLabel(lang("adjustSection", "Config"), content), 3, 0);
        grid->addWidget(tolerance, 3, 1);
        QPushButton *reference =
            textButton(content, lang("setReferenceData", "Config"), SLOT(slotBtnSaveAsReferenceClicked()));
        reference->setToolTip(lang("setReferenceData", "Config"));
        grid->addWidget(reference, 3, 2);
        firmware = new ZyFlushFirmwareWgt(content);
        grid->addWidget(firmware, 4, 1, 1, 3);

        auto row = new QHBoxLayout;
        row->setContentsMargins(0, 0, 0, 0);
        QPushButton *import = settings::skinButton(content, "btnImportConfig", lang("importConfig", "RIRArid"));
        QPushButton *exportButton = settings::skinButton(content, "btnExportConfig", lang("exportConfig", "RIRArid"));
        row->addStretch();
        row->addWidget(import);
        row->addWidget(exportButton);
        row->addStretch();
        grid->addLayout(row, 5, 0, 1, 5);
        // Signal to signal: the page does no import or export itself and leaves both to whoever is
        // connected.
        QObject::connect(import, SIGNAL(clicked()), &owner, SIGNAL(signalImportConfig()));
        QObject::connect(exportButton, SIGNAL(clicked()), &owner, SIGNAL(signalExportConfig()));

        fileDialog = new Zy3DFileDialog(&owner);
        fileDialog->setObjectName(QStringLiteral("FileDialog"));

        // Built once and reused. Closing it only hides it, since it is not set to delete itself.
        savedLines = new QDialog(&owner, Qt::Dialog | Qt::WindowCloseButtonHint);
        savedLines->setFixedSize(300, 200);
        savedLinesLabel = new QLabel(savedLines);
        savedLinesLabel->setAlignment(Qt::AlignCenter);
        auto box = new QHBoxLayout(savedLines);
        box->addWidget(savedLinesLabel, 0, Qt::AlignCenter);
        savedLines->hide();
    }

    // Needs a record, which the caller checks. Edits not yet applied are overwritten.
    void reload()
    {
        line->setValue(sequel.currentLine());
        path->setText(record->lastFile);
        halfRotation->setValue(record->AngleCoef);
        pressureTime->setValue(record->AirPresureProtectTime);
        tolerance->setValue(record->StandardJigOffset);
    }

    QString chooseFile(const QString &folder)
    {
        // A chooser that was set replaces the dialog completely, including its *.NC filter. On
        // both ways an empty result means that nothing was picked.
        if (chooser)
            return chooser(folder);
        fileDialog->setNameFilters({QStringLiteral("*.NC")});
        fileDialog->setDirectory(folder);
        QString file;
        if (fileDialog->exec() == QDialog::Accepted)
            fileDialog->selectedFile(file);
        return file;
    }

    bool ask(const char *textId)
    {
        return settings::askYes(&owner, lang(textId, "Config"));
    }

    void warn(const char *textId) { settings::box(MsgBoxRequest::Warning, &owner, lang(textId, "Msg")); }

    // Takes the position from the record's JigX, JigY and JigZ, not from fields of this page. The
    // whole record is saved, so values that applyChanges put there earlier reach the machine file
    // too.
    void saveAsReference()
    {
        ZyMachineData &r = *record;
        r.IsAdjustDataStandard = true;
        r.StandardJigX = r.JigX;
        r.StandardJigY = r.JigY;
        r.StandardJigZ = r.JigZ;
        // A note of success only for a reference that reached the machine file.
        if (!ZyMachines().saveMachine(record)) {
            warn("referenceSaveFailedMsg");
            return;
        }
        // show() returns at once, so the note has to live on the heap and delete itself when
        // closed. Being non-modal, it does not hold up the page.
        auto note = new QMessageBox(QMessageBox::Information, lang("About.Company", "App"),
                                    lang("saveAsReferenceMsg", "Msg"), QMessageBox::Ok, &owner);
        note->setAttribute(Qt::WA_DeleteOnClose);
        note->setModal(false);
        note->show();
    }

    ZyConfigPage &owner;
    // The widgets are created with parents and deleted by Qt; these pointers own nothing.
    QDoubleSpinBox *line = nullptr;
    QLineEdit *path = nullptr;
    QDoubleSpinBox *halfRotation = nullptr;
    QDoubleSpinBox *pressureTime = nullptr;
    QDoubleSpinBox *tolerance = nullptr;
    QPushButton *recover = nullptr;
    QPushButton *backup = nullptr;
    // Shared with the caller, so changes made here are seen by every holder at once. Null until a
    // record is given, which is why the slots that use it test it first.
    std::shared_ptr<ZyMachineData> record;
    ZyFlushFirmwareWgt *firmware = nullptr;
    Zy3DFileDialog *fileDialog = nullptr;
    QDialog *savedLines = nullptr;
    QLabel *savedLinesLabel = nullptr;
    ZySequelData sequel;
    // Empty unless setFileChooser was called.
    FileChooser chooser;
};

ZyConfigPage::ZyConfigPage(QWidget *parent, Qt::WindowFlags flags)
    : QWidget(parent, flags), d(std::make_shared<Imple>(*this))
{
    d->buildUi();
}

ZyConfigPage::~ZyConfigPage() = default;

void ZyConfigPage::initMachineData(std::shared_ptr<ZyMachineData> record)
{
    // A null record is taken over too: the page then has no machine, and the actions that need one
    // do nothing. The fields keep what they showed.
    d->record = std::move(record);
    if (!d->record)
        return;
    d->sequel.setMachine(d->record->MID);
    d->line->setValue(d->sequel.currentLine());
    d->path->setText(d->record->lastFile);
}

void ZyConfigPage::setMachineData(std::shared_ptr<ZyMachineData> record)
{
    // Unlike in initMachineData, null keeps the record already held and just reloads the fields
    // from it.
    if (record)
        d->record = std::move(record);
    if (d->record)
        d->reload();
}

void ZyConfigPage::applyChanges()
{
    if (!d->record)
        return;
    ZyMachineData &r = *d->record;
    // The line number is handed to sequel instead of being written into the record, the same way
    // reload() reads it.
    d->sequel.saveCurrentLine(int(d->line->value()));
    r.lastFile = d->path->text();
    r.StandardJigOffset = float(d->tolerance->value());
    qDebug("last line[%i] and file:[%s]", r.lastLine, qPrintable(r.lastFile));
    // Both differences are the record's value minus the field's. With 0.5 in the record and 0.6 in
    // the field d1 is about -0.1, which counts as a change. With 0.5004 and 0.5 it is about
    // 0.0004, below the limit of 0.001, so a mere rounding by the field does not replace the finer
    // stored value.
    const float d1 = r.AngleCoef - float(d->halfRotation->value());
    const float d2 = r.AirPresureProtectTime - float(d->pressureTime->value());
    qDebug("use_half_rotate_compansate_:[%f],half_rotate_compensate_:[%f],check va:[%f]", r.AngleCoef,
           d->halfRotation->value(), d1);
    // Unchanged compensation values need no store; whether the save worked is for the job page's
    // save to tell, so nothing is announced here.
    if (d1 >= 0.001f || d1 <= -0.001f || d2 > 0.0001f || d2 < -0.0001f) {
        // A change in either value writes both.
        r.AngleCoef = float(d->halfRotation->value());
        r.AirPresureProtectTime = float(d->pressureTime->value());
    }
}

void ZyConfigPage::setCNC(ZyCNCLib::CTarn *driver) { d->firmware->setCNC(driver); }

void ZyConfigPage::setFirmwareVersion(const QString &version) { d->firmware->setFirmwareVersion(version); }

// An empty chooser brings the built-in dialog back.
void ZyConfigPage::setFileChooser(FileChooser chooser) { d->chooser = std::move(chooser); }

void ZyConfigPage::slotBtnBrowseClicked()
{
    if (!d->record)
        return;
    // Browsing starts where the last file was picked, or in ZyCamNC under the program folder when
    // no folder is recorded yet.
    QString folder = d->record->historyPath;
    if (folder.isEmpty())
        folder = QDir(core::programFolder()).filePath(QStringLiteral("ZyCamNC"));
    const QString file = d->chooseFile(folder);
    if (file.isEmpty())
        return;
    // Only the field changes here; lastFile in the record follows in applyChanges. The folder
    // below is different: it is recorded and saved at once, even if the page's edits are never
    // applied.
    d->path->setText(file);
    const QFileInfo info(file);
    // A name that is no existing file still goes into the field but does not move the starting
    // folder.
    if (info.isFile()) {
        d->record->historyPath = info.absolutePath();
        ZyMachines().saveMachine(d->record);
    }
}

void ZyConfigPage::slotBtnShowSavedLinesCLicked()
{
    d->savedLinesLabel->clear();
    // Read anew at each click, so the reused dialog shows the current state. show() does not block
    // the page.
    d->savedLinesLabel->setText(d->sequel.parseLastLineFile());
    d->savedLines->show();
}

void ZyConfigPage::doRecoverData()
{
    // The record is tested first, so without one the user is not asked at all.
    if (!d->record || !d->ask("recoverDataInfo"))
        return;
    // A failed recovery leaves the record as it was and is said so; nothing is saved.
    if (!ZyMachines().recoverMachine(d->record)) {
        d->warn("recoverDataFailedMsg");
        return;
    }
    // The fields are not refreshed here. signalUpdate carries the recovered record to its
    // receivers, and setMachineData is what loads it into the page.
    emit sinkRecover();
    emit signalUpdate(d->record);
}

void ZyConfigPage::doSaveHistoryData()
{
    if (!d->record || !d->ask("backDataInfo"))
        return;
    bool overwrite = true;
    if (!ZyMachines().backupMachine(d->record, overwrite))
        d->warn("backDataFailedMsg");
}

void ZyConfigPage::slotBtnSaveAsReferenceClicked()
{
    if (d->record)
        d->saveAsReference();
}

// Holds only the way back to its page; ZyNewPage itself builds no widgets.
class ZyNewPage::Imple
{
public:
    explicit Imple(ZyNewPage &o) : owner(o) {}
    ZyNewPage &owner;
};

ZyNewPage::ZyNewPage(QWidget *parent, Qt::WindowFlags flags)
    : QWidget(parent, flags), d(std::make_shared<Imple>(*this))
{
}

ZyNewPage::~ZyNewPage() = default;

} // namespace ZyCNC
