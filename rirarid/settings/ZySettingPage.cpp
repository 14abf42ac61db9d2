/*
 * Builds the tabbed settings window and routes signals between its pages and the outside. The
 * pages are built with the same shared record, and the Tab enum ties the tab buttons to the pages
 * of the stack. Apply makes the current page write its edits into the record and then emits
 * sinkSave, so a listener finds the record already updated. Status reports refresh the position
 * display and lock the editing pages while the machine is in certain states. Replacing the record
 * hands the new one to the four pages that edit it.
 */
#include "settings/ZySettingPage.h"

#include "panels/ZyStatuPanel.h"
#include "settings/ZyConfigPage.h"
#include "settings/ZyMachineSetting.h"
#include "settings/ZyParamSetting.h"
#include "settings/ZySettingsBox.h"
#include "settings/ZySkinButton.h"
#include "settings/ZyStepRunPage.h"
#include "settings/ZyToolPanel.h"

#include <QButtonGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace ZyCNC {

using settings::lang;

namespace {
// The values are stack indexes and also index tabButtons, so the addWidget calls on the stack and
// the button array must keep this order.
enum Tab { StepTab, ParamTab, ToolTab, MachineTab, ConfigTab };
} // namespace

class ZySettingPage::Imple
{
public:
    explicit Imple(ZySettingPage &o) : owner(&o) {}

    // Widgets made without a parent get one when they are added to the stack or a layout. Qt's
    // parent chain therefore owns them, and the pointers kept here must not be deleted.
    void buildUi(std::shared_ptr<ZyMachineData> record)
    {
        auto column = new QVBoxLayout(owner);
        stack = new QStackedWidget(owner);
        column->addWidget(stack);
        auto tabs = new QHBoxLayout;
        column->addLayout(tabs);

        // The Step tab is the one page made of two widgets, the position display above the jog
        // buttons, so a frame joins them into a single stack entry.
        stepFrame = new QFrame(stack);
        auto stepColumn = new QVBoxLayout(stepFrame);
        position = new ZyPositionPanel;
        stepRun = new ZyStepRunPage(owner);
        stepColumn->addWidget(position);
        stepColumn->addWidget(stepRun);
        stack->addWidget(stepFrame);
        param = new ZyParamSetting(record);
        stack->addWidget(param);
        tool = new ZyToolPanel(record);
        stack->addWidget(tool);
        machine = new ZyMachineSetting(record);
        stack->addWidget(machine);
        config = new ZyConfigPage;
        config->initMachineData(record);
        stack->addWidget(config);

        asRingCenter = settings::skinButton(owner, "AsRingC", lang("AsRingC", "RIRArid"));
        QPushButton *tabButtons[] = {
            settings::skinButton(owner, "StepTab", lang("StepTab", "RIRArid")),
            settings::skinButton(owner, "ParamTab", lang("ParamTab", "RIRArid")),
            settings::skinButton(owner, "ToolTab", lang("ToolTab", "RIRArid")),
            settings::skinButton(owner, "machinTab", lang("machinTab", "RIRArid")),
            settings::skinButton(owner, "configTab", lang("configTab", "RIRArid")),
        };
        apply = settings::skinButton(owner, "applyBt", lang("ButtonOk", "Common"));
        QPushButton *exit = settings::skinButton(owner, "exit", lang("ButtonExit", "Common"));

        // Hidden off the Step tab, the ring button keeps its room: the tabs stay under the pointer.
        QSizePolicy keepRoom = asRingCenter->sizePolicy();
        keepRoom.setRetainSizeWhenHidden(true);
        asRingCenter->setSizePolicy(keepRoom);
        tabs->addWidget(asRingCenter);
        tabs->addStretch();
        auto group = new QButtonGroup(owner);
        // Exclusive, so checking one tab button releases the previous one; the page itself is
        // switched by the slots connected below.
        group->setExclusive(true);
        for (QPushButton *b : tabButtons) {
            b->setCheckable(true);
            group->addButton(b);
            tabs->addWidget(b);
        }
        // Matches the stack, which shows its first page, the step frame, from the start.
        tabButtons[StepTab]->setChecked(true);
        tabs->addStretch();
        tabs->addWidget(apply);
        tabs->addWidget(exit);

        // These connections are matched by signature text at run time: a renamed signal or slot
        // still compiles, but the connection then fails with a warning.
        QObject::connect(asRingCenter, SIGNAL(clicked()), owner, SLOT(slotAsRingCenter()));
        QObject::connect(tabButtons[StepTab], SIGNAL(clicked()), owner, SLOT(slotStepTab()));
        QObject::connect(tabButtons[ParamTab], SIGNAL(clicked()), owner, SLOT(slotParamTab()));
        QObject::connect(tabButtons[ToolTab], SIGNAL(clicked()), owner, SLOT(slotToolTab()));
        QObject::connect(tabButtons[MachineTab], SIGNAL(clicked()), owner, SLOT(slotMachineData()));
        QObject::connect(tabButtons[ConfigTab], SIGNAL(clicked()), owner, SLOT(slotConfigTab()));
        QObject::connect(apply, SIGNAL(clicked()), owner, SLOT(slotBtnApplyClicked()));
        QObject::connect(exit, SIGNAL(clicked()), owner, SIGNAL(sinkExit()));
        QObject::connect(stepRun, SIGNAL(sinkCommand(QString)), owner, SIGNAL(sinkCommand(QString)));
        QObject::connect(machine, SIGNAL(sinkTool(int, bool)), owner, SIGNAL(sinkTool(int, bool)));
        // Goes straight to sinkSave without applyCurrentPage, so edits pending on the shown page
        // are not written to the record first.
        QObject::connect(config, SIGNAL(sinkRecover()), owner, SIGNAL(sinkSave()));
        QObject::connect(config, SIGNAL(signalImportConfig()), owner, SIGNAL(signalImportConfig()));
        QObject::connect(config, SIGNAL(signalExportConfig()), owner, SIGNAL(signalExportConfig()));
        // Unlike the signals passed on above, this one ends in the window itself: slotUpdate gives
        // the record from the configuration page to the other pages as well.
        QObject::connect(config, SIGNAL(signalUpdate(std::shared_ptr<ZyMachineData>)), owner,
                         SLOT(slotUpdate(std::shared_ptr<ZyMachineData>)));
    }

    // false on the Step tab, which has nothing to apply.
    bool applyCurrentPage()
    {
        // Only the shown page is written; edits left on another tab stay in its widgets until
        // Apply is pressed there.
        switch (stack->currentIndex()) {
        case ParamTab:
            param->saveData();
            return true;
        case ToolTab:
            tool->saveData();
            return true;
        case MachineTab:
            machine->saveData();
            return true;
        case ConfigTab:
            config->applyChanges();
            return true;
        default:
            return false;
        }
    }

    void show(Tab tab)
    {
        // The ring button belongs to the Step tab alone, so its visibility has to change with the
        // page.
        asRingCenter->setVisible(tab == StepTab);
        stack->setCurrentIndex(tab);
    }

    void setPagesEnabled(bool enabled)
    {
        // The position display, the ring button, the tab buttons and Exit are left out, so the
        // user can still watch the axes, change tabs and leave while the pages are locked.
        for (QWidget *w : {static_cast<QWidget *>(stepRun), static_cast<QWidget *>(param),
                           static_cast<QWidget *>(tool), static_cast<QWidget *>(machine),
                           static_cast<QWidget *>(config), static_cast<QWidget *>(apply)})
            w->setEnabled(enabled);
    }

    void updateStatus(const ZyWorkInfo &info)
    {
        // The display is refreshed only while this is the active window, but the locking below
        // follows every report. The pointer refers to the slot's own copy of the info and is valid
        // only during this call.
        if (owner->isActiveWindow())
            position->updatePosition(&info);
        switch (info.workingState) {
        case 1: // CNC_AUTO_CALIBRATION
        case 2: // CNC_WORKING
        case 4: // CNC_EMAGENCY
            setPagesEnabled(false);
            break;
        // Any other state unlocks the pages, so a report with state 2 locks them and a following
        // one with state 0 releases them.
        default:
            setPagesEnabled(true);
            break;
        }
    }

    void setMachineData(const std::shared_ptr<ZyMachineData> &record)
    {
        tool->setMachineData(record);
        machine->setMachineData(record);
        config->setMachineData(record);
        param->setMachineData(record);
    }

    ZySettingPage *owner;
    QStackedWidget *stack = nullptr;
    QFrame *stepFrame = nullptr;
    ZyPositionPanel *position = nullptr;
    ZyStepRunPage *stepRun = nullptr;
    ZyParamSetting *param = nullptr;
    ZyToolPanel *tool = nullptr;
    ZyMachineSetting *machine = nullptr;
    ZyConfigPage *config = nullptr;
    QPushButton *asRingCenter = nullptr;
    QPushButton *apply = nullptr;
};

ZySettingPage::ZySettingPage(std::shared_ptr<ZyMachineData> record, QWidget *parent, Qt::WindowFlags flags)
    : QWidget(parent, flags), d(std::make_shared<Imple>(*this))
{
    setObjectName(QStringLiteral("SettingPage"));
    d->buildUi(std::move(record));
}

ZySettingPage::~ZySettingPage() = default;

void ZySettingPage::setMachineData(std::shared_ptr<ZyMachineData> record) { d->setMachineData(record); }

void ZySettingPage::setCNC(ZyCNCLib::CTarn *driver) { d->config->setCNC(driver); }

void ZySettingPage::setFirmwareVersion(const QString &version) { d->config->setFirmwareVersion(version); }

void ZySettingPage::slotBtnApplyClicked()
{
    // On the Step tab nothing was written, so no save is requested.
    if (d->applyCurrentPage())
        emit sinkSave();
}

void ZySettingPage::slotStepTab() { d->show(StepTab); }

void ZySettingPage::slotParamTab() { d->show(ParamTab); }

void ZySettingPage::slotToolTab()
{
    // Switches the page before refreshing it, as slotConfigTab does; slotMachineData only
    // switches.
    d->show(ToolTab);
    d->tool->setMachineData(nullptr);
}

void ZySettingPage::slotUpdateStatus(ZyWorkInfo info) { d->updateStatus(info); }

void ZySettingPage::slotAsRingCenter()
{
    if (!settings::askYes(this, lang("SaveAsRingMsg", "Msg")))
        return;
    // The reload below relies on the listener finishing before emit returns. With a queued
    // connection it would read the old centre.
    emit sinkAsRingCenter();
    // The job page has stored the new ring centre in the record by now; the coordinate page must
    // show it, or its next Apply would write the old one back.
    d->param->setMachineData(nullptr);
}

void ZySettingPage::slotMachineData() { d->show(MachineTab); }

void ZySettingPage::slotConfigTab()
{
    d->show(ConfigTab);
    d->config->setMachineData(nullptr);
}

void ZySettingPage::slotUpdate(std::shared_ptr<ZyMachineData> data) { d->setMachineData(data); }

} // namespace ZyCNC
