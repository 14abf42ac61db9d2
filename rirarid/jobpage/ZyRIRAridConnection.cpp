#include "jobpage/ZyRIRAridImple.h"
#include "MsgBox.h"
#include "calibration/ZyCNCAdjust.h"
#include "foundation/ProgramFolder.h"
#include "jobpage/ZyCncEvents.h"
#include "jobpage/ZyDataMngr.h"
#include "machinestore/ZyMachines.h"
#include "panels/ZyStatuPanel.h"
#include "settings/ZySettingPage.h"
#include "settings/ZySettingsText.h"
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFrame>
#include <QLockFile>
#include <QMessageBox>
#include <QStackedWidget>
#include <QTimer>
#include <QtDebug>
#include <cstring>

namespace ZyCNC {

namespace {

constexpr int kReadTries = 3;
constexpr int kReadRetryMs = 2000;
constexpr int kIdBufferSize = 256;

// The machine number's lock around a parameter read, shared by every page and every instance of
// the program: a second reader gives up at once. A holder that died leaves a lock that its
// process id shows to be stale.
std::unique_ptr<QLockFile> lockMachine(int id)
{
    const QString folder = QDir(core::programFolder()).filePath(QStringLiteral("Temp"));
    QDir().mkpath(folder);
    auto lock = std::make_unique<QLockFile>(QDir(folder).filePath(QStringLiteral("machine-%1.lock").arg(id)));
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0))
        return nullptr;
    return lock;
}

} // namespace

void ZyRIRArid::onDeviceChange(unsigned long long event, const CNCDeviceBroadcast &header)
{
    if (!d->driver)
        return;
    // A plug-in reopens the port, which reads the parameters: off the GUI thread.
    auto result = std::make_shared<int>(0);
    ZyCNCLib::CTarn *driver = d->driver;
    const int epoch = d->connectionEpoch;
    d->runOffGui([driver, event, header, result] { *result = driver->onPortEvent(event, &header); },
                 [this, result, epoch] {
                     if (epoch != d->connectionEpoch)
                         return;
                     qDebug("ListenPortProc result:[%i]", *result);
                     // Only this controller's own arrival or removal changes the page; another
                     // device's event (0) or an arrival while open (2) leaves it as it is.
                     if (*result == 1) {
                         d->setPortEnabled(true);
                     } else if (*result == -1) {
                         qDebug("disable current port panel");
                         d->setPortEnabled(false);
                     }
                 });
}

void ZyRIRArid::slotReset()
{
    d->resetStartState(true);
    if (!d->driver)
        return;
    d->driver->resetCnc();
    qDebug("reset finished");
    d->connectMachine();
    if (d->dataBox) {
        d->dataBox->close();
        d->dataBox = nullptr;
    }
    qDebug("reset end");
}

void ZyRIRArid::slotInputOut(bool closeOpen, QString cmd)
{
    qDebug("slotInputOut  ----");
    d->onInputOut(closeOpen, cmd);
}

void ZyRIRArid::Imple::initDriver()
{
    resetStartState(true);
    if (!driver) {
        driver = ZyCNCLib::InstansceCNC();
        // Registered before the port opens, so that errors of the connecting read reach the page.
        callback = new ZyCncCallBack(page);
        driver->setCallBack(callback);
        connectMachine();
    }
    qDebug("current window id:[%i]", int(page->internalWinId()));
}

void ZyRIRArid::Imple::connectMachine()
{
    if (!driver) {
        initDriver();
        return;
    }
    resetStartState(true);
    const QByteArray mid = machine ? machine->MID.toLocal8Bit() : QByteArray();
    if (mid.size() >= kIdBufferSize) {
        // Cut to the buffer, the identity could name another controller.
        qWarning("machine id of %d characters refused", int(mid.size()));
        MsgBox::warning(page, settings::lang("machineIdTooLong", "Msg"));
        return;
    }
    ZyCNCLib::CTarn *used = driver;
    const int epoch = connectionEpoch;
    auto result = std::make_shared<int>(0);
    runOffGui(
        [used, mid, result] {
            char id[kIdBufferSize] = {};
            char idOut[kIdBufferSize] = {};
            std::memcpy(id, mid.constData(), size_t(mid.size()));
            *result = used->openPort(id, idOut);
        },
        [this, result, epoch] {
            if (epoch != connectionEpoch)
                return;
            qDebug("current open result:[%i]", *result);
            readMachineDataAsync(true, [this, epoch](bool) {
                if (epoch == connectionEpoch)
                    finishConnect();
            });
        });
}

void ZyRIRArid::Imple::finishConnect()
{
    if (!driver)
        return;
    settingPage->setCNC(driver);
    checkToolLife(machine);
    if (machine) {
        feedPanel->setFeedRate(machine->FeedrateRate);
        driver->setFeedOverride(double(machine->FeedrateRate));
    }
}

bool ZyRIRArid::Imple::readMachineData(bool backup)
{
    // The callers of Parts that go on with the answer wait for it; the event loop runs meanwhile
    // and the page stays disabled.
    bool finished = false;
    bool result = false;
    QEventLoop loop;
    QObject::connect(page, &QObject::destroyed, &loop, &QEventLoop::quit);
    readMachineDataAsync(backup, [&](bool ok) {
        result = ok;
        finished = true;
        loop.quit();
    });
    if (!finished)
        loop.exec();
    return result;
}

bool ZyRIRArid::Imple::readMachineDataWithBackup()
{
    return readMachineData(true);
}

void ZyRIRArid::Imple::readMachineDataAsync(bool backup, std::function<void(bool)> done)
{
    if (!driver || !machine) {
        done(false);
        return;
    }
    struct Read
    {
        std::unique_ptr<QLockFile> lock;
        _CNCMachineParams params = ZyDataMngr::defaultParams();
        int tries = 0;
        bool ok = false;
        std::function<void(bool)> done;
        std::function<void()> next;
    };
    auto read = std::make_shared<Read>();
    read->lock = lockMachine(machine->ID);
    if (!read->lock) {
        done(false);
        return;
    }
    read->done = std::move(done);
    setBusy(true);
    const int epoch = connectionEpoch;
    std::weak_ptr<Read> weak = read;

    auto finish = [this, weak, backup, epoch] {
        auto r = weak.lock();
        if (!r)
            return;
        if (r->ok && epoch == connectionEpoch) {
            qDebug("readMachineData success");
            ZyDataMngr::copyMDataToUI(machine, &r->params);
            if (backup) {
                bool overwrite = false;
                ZyMachines().backupMachine(machine, overwrite);
            } else {
                ZyMachines().saveMachine(machine);
            }
        }
        r->lock.reset();
        if (!r->ok && epoch == connectionEpoch) {
            if (!dataBox) {
                dataBox = new QMessageBox(QMessageBox::Warning, settings::lang("About.Company", "App"), QString(),
                                          QMessageBox::Ok, page);
            }
            dataBox->setText(settings::lang("readDataFailedMsg", "Msg"));
            dataBox->show();
        }
        setBusy(false);
        auto callback = std::move(r->done);
        const bool ok = r->ok && epoch == connectionEpoch;
        r->next = nullptr; // breaks the cycle that keeps the read alive
        callback(ok);
    };

    read->next = [this, weak, epoch, finish] {
        auto r = weak.lock();
        if (!r)
            return;
        if (epoch != connectionEpoch || !driver) {
            finish();
            return;
        }
        ZyCNCLib::CTarn *used = driver;
        auto ok = std::make_shared<bool>(false);
        auto params = &r->params;
        ++r->tries;
        // The worker's answer and the timer hold the read while they wait.
        runOffGui([used, params, ok] { *ok = used->readMachineData(params); },
                  [this, r, ok, finish] {
                      if (*ok) {
                          r->ok = true;
                          finish();
                          return;
                      }
                      QTimer::singleShot(waitMs(kReadRetryMs), page, [r, finish] {
                          qDebug("readMachineData failure");
                          if (r->tries < kReadTries)
                              r->next();
                          else
                              finish();
                      });
                  });
    };
    read->next();
}

void ZyRIRArid::Imple::exitConnection(bool full)
{
    // Ends the driver decided before are told first: the page may go with its queue.
    QCoreApplication::sendPostedEvents(page, CncJobEndEventType);
    // A job this close ends is the page's own doing, not an end to tell the operator of. An
    // unplug is not: the driver ends the job for the lost port, whichever comes first, its
    // failed write or the notice; so is a port the driver found gone before the page goes.
    const bool quiet = full && driver && driver->isPortOpen();
    if (callback && quiet)
        callback->setQuiet(true);
    if (driver)
        driver->closePort();
    QCoreApplication::sendPostedEvents(page, CncJobEndEventType);
    if (full) {
        // What the operator has still to read of an end stays on the console when the page goes.
        QWidget *console = page->window();
        if (console && console != page)
            if (auto *box = page->findChild<QMessageBox *>(QStringLiteral("jobEndBox"), Qt::FindDirectChildrenOnly))
                box->setParent(console, box->windowFlags());
        ++connectionEpoch;
        // Nothing of this page may still be inside the driver when it goes.
        joinWorkers();
        if (startThread)
            startThread->wait();
        if (driver) {
            driver->closePort(); // a plug-in handled meanwhile may have opened it again
            driver->setCallBack(nullptr);
            delete driver;
            driver = nullptr;
        }
        delete callback;
        callback = nullptr;
        delete adjust;
        adjust = nullptr;
    }
    if (callback)
        callback->setQuiet(false);
    resetStartState(true);
}

void ZyRIRArid::Imple::resetStartState(bool needsHome)
{
    workInfo.lineCount = 0;
    workInfo.currentLine = 0;
    workInfo.needsHome = needsHome;
    workInfo.cycleName.clear();
    // What the page showed of the job goes with it.
    if (statusPanel)
        statusPanel->clearProgress();
}

void ZyRIRArid::Imple::setPortEnabled(bool enabled)
{
    for (QWidget *w : std::initializer_list<QWidget *>{processPanel, statusPanel, controlPanel, settingPage, stack,
                                                       frame})
        if (w)
            w->setEnabled(enabled);
}

void ZyRIRArid::Imple::onInputOut(bool closeOpen, const QString &id)
{
    if (!machine || machine->MID.isEmpty() || machine->MID.compare(id, Qt::CaseInsensitive) != 0)
        return;
    if (closeOpen) {
        qDebug("inport the port");
        connectMachine();
        setPortEnabled(true);
        if (dataBox) {
            dataBox->close();
            dataBox = nullptr;
        }
    } else {
        qDebug("export the port");
        exitConnection(false);
        setPortEnabled(false);
        jobRunning = false;
        autoRestartPending = false;
    }
}

} // namespace ZyCNC
