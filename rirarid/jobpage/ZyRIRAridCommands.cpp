/*
 * Turns the page's buttons and the calibration's commands into driver calls, and drops machine
 * commands when there is no driver. Homing runs on a worker thread and starts its follow-up only
 * if the connection is still the same. Calibration scripts wait in a queue that alignStep empties
 * in order. The settings and the calibration wizard open from the answer of a parameter read, so
 * they work on what the controller holds.
 */
#include "jobpage/ZyRIRAridImple.h"
#include "calibration/ZyAutoAlignParser.h"
#include "machinestore/ZyCNCParser.h"
#include "machinestore/ZyMachines.h"
#include "panels/ZyCalibratePage.h"
#include "panels/ZyStatuPanel.h"
#include "settings/PasswordChecker.h"
#include "settings/ZySettingPage.h"
#include "settings/ZyToolServiceLifeWidget.h"
#include <QFrame>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QtDebug>

namespace ZyCNC {

namespace {

// The tries run from 0 to 9, so a script refused each time is dropped after nine waits of 10 ms,
// about 90 ms in all.
constexpr int kAlignTries = 10;
constexpr int kAlignRetryMs = 10;

// Gives null when no parser fits, which the callers must check; the machine itself must not be
// null.
std::shared_ptr<ZyCNCParser> macroParser(const std::shared_ptr<ZyMachineData> &machine)
{
    auto parser = createCncParser(machine->Axis, machine->machineType);
    if (!parser)
        qDebug("no G-code macro parser for axis count %i, machine type %i", machine->Axis, machine->machineType);
    return parser;
}

} // namespace

void ZyRIRArid::slotHome()
{
    d->homeThen(nullptr);
}

// Homes first, then runs the follow-up. An empty function, as slotHome passes, means homing alone.
void ZyRIRArid::Imple::homeThen(std::function<void()> then)
{
    if (!driver)
        return;
    // Homing waits for the machine: the page goes on meanwhile, disabled.
    ZyCNCLib::CTarn *used = driver;
    // A full close of the connection changes this number, so a follow-up meant for the old driver
    // is dropped.
    const int epoch = connectionEpoch;
    offThread([used] { return used->homeAll(); },
              [this, epoch, then = std::move(then)](bool) {
                  if (epoch == connectionEpoch && driver && then)
                      then();
              });
}

void ZyRIRArid::slotMaterial()
{
    if (!d->machine)
        return;
    auto parser = macroParser(d->machine);
    if (!parser)
        return;
    const QString gcode = parser->getMaterialGcode();
    d->homeThen([this, gcode] {
        qDebug("slotMaterial enterp[%s]", qUtf8Printable(gcode));
        slotCommand(gcode);
    });
}

void ZyRIRArid::slotAddAdjustPlate()
{
    slotMaterial();
}

void ZyRIRArid::slotOpenClip()
{
    if (!d->driver)
        return;
    qDebug("slotOpenClip :[%i]", d->clipCount);
    // The parity decides: at 0 the clamp opens, at 1 it closes, at 2 it opens again. The count is
    // of calls made here, not a reading from the clamp.
    if (d->clipCount % 2 != 0) {
        qDebug("clip tool");
        d->driver->closeToolClamp();
    } else {
        qDebug("loose tool");
        d->driver->openToolClamp();
    }
    ++d->clipCount;
}

void ZyRIRArid::slotTool(int id, bool isOpen)
{
    if (!d->driver)
        return;
    // With id 3 and isOpen false the second line is T3M6; with isOpen true it is T0 M6 and the id
    // is not used.
    const QString script = isOpen ? QStringLiteral("G28.2 x0y0z0\nT0 M6\n")
                                  : QStringLiteral("G28.2 x0y0z0\nT") + QString::number(id) + QStringLiteral("M6\n");
    qDebug("current cmd:[%s]", qUtf8Printable(script));
    d->driver->runGCodeScript(script.toUtf8().constData());
}

// The two cleaning scripts differ in their template and their log texts only.
static void runCleaning(ZyRIRArid::Imple *d, bool chiefAxis)
{
    if (!d->machine || !d->driver)
        return;
    auto parser = macroParser(d->machine);
    if (!parser)
        return;
    const QString script = chiefAxis ? parser->getCleanChiefAxis() : parser->getCleanGCode();
    if (script.isEmpty())
        return;
    qDebug(chiefAxis ? "fake manual clean g code:[%s]" : "fake auto clean g code:[%s]", qUtf8Printable(script));
    // The parser's script is only a template; an empty result after filling it in sends nothing.
    const QString filled = ZyAutoAlignParser().fillTemplate(script, d->machine);
    if (filled.isEmpty())
        return;
    qDebug(chiefAxis ? "current manual clean g code:[%s]" : "current auto clean g code:[%s]", qUtf8Printable(filled));
    d->driver->runGCodeScript(filled.toUtf8().constData());
}

void ZyRIRArid::slotAutoClean()
{
    runCleaning(d.get(), false);
}

void ZyRIRArid::slotCleanChiefAxis()
{
    runCleaning(d.get(), true);
}

void ZyRIRArid::slotCommand(QString cmd)
{
    if (d->driver)
        d->driver->sendCommand(cmd.toUtf8().constData());
}

void ZyRIRArid::slotAlignComand(QString cmd)
{
    if (!d->driver)
        return;
    // Scripts run in the order they came; a refused one is offered again by a timer.
    d->alignQueue.append(cmd);
    // A size of one means the queue was empty, so the chain starts here; otherwise the chain
    // already running reaches the new script.
    if (d->alignQueue.size() == 1)
        d->alignStep(0);
}

void ZyRIRArid::Imple::alignStep(int tries)
{
    if (alignQueue.isEmpty())
        return;
    if (!driver) {
        // A script left behind would keep slotAlignComand from ever seeing a size of one, and the
        // chain would not start again.
        alignQueue.clear();
        return;
    }
    // The script stays at the front until it is taken or given up, so the queue is not empty while
    // a retry waits.
    const bool taken = driver->runGCodeScript(alignQueue.first().toUtf8().constData());
    if (!taken && tries + 1 < kAlignTries) {
        QTimer::singleShot(kAlignRetryMs, exchangeContext(), [this, tries] { alignStep(tries + 1); });
        return;
    }
    if (!taken)
        qDebug("calibration script refused %i times, given up", kAlignTries);
    alignQueue.removeFirst();
    if (!alignQueue.isEmpty())
        QTimer::singleShot(0, exchangeContext(), [this] { alignStep(0); });
}

void ZyRIRArid::slotAsRingCenter()
{
    if (!d->driver || !d->machine)
        return;
    _CNCPOS position;
    d->driver->getMachinePosition(&position);
    d->machine->RingX = float(position.x);
    d->machine->RingY = float(position.y);
    slotSave();
}

void ZyRIRArid::slotSetFeedRate(float rate)
{
    if (!d->driver)
        return;
    // The rate is kept in the machine file as well, because finishConnect sends the stored value
    // to the driver after each connect.
    if (d->machine)
        d->machine->FeedrateRate = rate;
    d->driver->setFeedOverride(double(rate));
    if (d->machine)
        ZyMachines().saveMachine(d->machine);
}

void ZyRIRArid::slotSetting()
{
    auto *checker = new PasswordChecker(this);
    const bool open = checker->exec() == QDialog::Accepted && checker->check();
    delete checker;
    if (!open)
        return;
    // The settings open once the read has answered (a failure shows its box and opens them all
    // the same); the answer comes on the page's own context, so never after the page went.
    d->readMachineDataAsync(true, [this](bool) {
        if (d->stack && d->settingPage)
            d->stack->setCurrentWidget(d->settingPage);
        if (d->settingPage)
            d->settingPage->setMachineData(d->machine);
    });
}

void ZyRIRArid::slotSettingExit()
{
    if (d->stack && d->frame)
        d->stack->setCurrentWidget(d->frame);
}

void ZyRIRArid::slotAutoAlign()
{
    d->readMachineDataAsync(true, [this](bool ok) {
        // Unlike the settings, calibration does not open after a failed read.
        if (ok && d->machine)
            openCalibrateWizard();
    });
}

// Needs a machine, which slotAutoAlign has checked. While exec waits, the wizard's signals still
// run the cleaning and plate commands; calibration starts only when the wizard is accepted.
void ZyRIRArid::openCalibrateWizard()
{
    auto *wizard = new ZyCalibratePage(this);
    wizard->setAdjustToolId(d->machine->AdjustToolId);
    connect(wizard, &ZyCalibratePage::sinkClean, this, &ZyRIRArid::slotAutoClean);
    connect(wizard, &ZyCalibratePage::sinkCleanChiefAxis, this, &ZyRIRArid::slotCleanChiefAxis);
    connect(wizard, &ZyCalibratePage::sinkAddAdjustPlate, this, &ZyRIRArid::slotAddAdjustPlate);
    if (wizard->exec() != QDialog::Accepted)
        return;
    d->openAdjust(wizard->selectedMode());
}

void ZyRIRArid::slotBtnShowToolClicked()
{
    if (d->toolLifeWidget)
        d->toolLifeWidget->setMachineData(d->machine);
    d->showToolLifeWidget(2);
}

void ZyRIRArid::slotExitToolWgt()
{
    d->showToolLifeWidget(0);
}

// The test uses isHidden, which tells each widget's own state, so it also holds while the whole
// page is off screen.
void ZyRIRArid::slotShowListRight()
{
    // Already the status panel with the list beside it: nothing to change.
    const bool rightAlready = d->statusPanel && d->toolLifeWidget && d->toolLifeButton
                              && !d->statusPanel->isHidden() && !d->toolLifeWidget->isHidden()
                              && d->toolLifeButton->isHidden();
    if (!rightAlready)
        d->showToolLifeWidget(1);
}

} // namespace ZyCNC
