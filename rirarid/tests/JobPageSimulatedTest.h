#pragma once
// The job page on a simulated controller at a high time scale, with programs written for it.
#include "JobPageTestSupport.h"
#include "MsgBox.h"
#include "machinestore/ZySequelData.h"
#include "panels/ZyStatuPanel.h"
#include <QFile>
#include <QMessageBox>
#include <algorithm>
#include <functional>
#include <memory>
#include <ZySimMotion/SimMachine.h>

class JobPageSimulatedTest : public JobPageTest
{
protected:
    // The page connected to a simulated controller of that firmware, prepared before the page
    // first sees it.
    void connectPage(double firmware = 2000.0, const std::function<void(ZySim::Machine &)> &prepare = nullptr,
                     const std::function<void(ZySim::MachineConfig &)> &configure = nullptr)
    {
        machine = &plug(1, true, firmware, configure);
        if (prepare)
            prepare(*machine);
        rec = record(1);
        page = makePage(rec);
        d = imple(page);
        ASSERT_TRUE(connected(page));
        ASSERT_TRUE(d->driver);
        ASSERT_FALSE(d->dataBox) << "the page did not read the controller";
    }

    // A program of `moves` short moves, then `slow` slow ones, and its end; with a line holding
    // `refused` after `at` moves.
    QString program(int moves, int slow = 0, int at = -1, const QByteArray &refused = QByteArray())
    {
        QByteArray text = "G90 G54\n";
        for (int i = 0; i < moves; ++i) {
            if (i == at)
                text += refused + "\n";
            text += "G1 X" + QByteArray::number(i % 2) + " F6000\n";
        }
        for (int i = 0; i < slow; ++i)
            text += "G1 X" + QByteArray::number(i % 2 ? 0 : 1) + " F60\n"; // a simulated second, 10 ms here
        text += "M30\n";
        writeFile(QStringLiteral("ZyCamNC/job.NC"), text);
        return path(QStringLiteral("ZyCamNC/job.NC"));
    }
    // The crown sample in the program folder, as the operator opens it.
    QString crown()
    {
        QFile sample(QStringLiteral(ZY_SOURCE_DIR "/resources/Samples/Crown.NC"));
        EXPECT_TRUE(sample.open(QIODevice::ReadOnly));
        writeFile(QStringLiteral("ZyCamNC/Crown.NC"), sample.readAll());
        return path(QStringLiteral("ZyCamNC/Crown.NC"));
    }
    int finishedBoxes() const { return page->findChildren<QMessageBox *>(QStringLiteral("workFinishedBox")).size(); }
    void start(const QString &file)
    {
        d->statusPanel->setFilePath(file);
        // The count an accepted start sets stays after the job's end, unlike the running state: a
        // short job can start and end between two looks of a wait on a loaded machine.
        d->workInfo.lineCount = 0;
        page->slotStart();
        ASSERT_TRUE(waitFor([this] { return d->workInfo.lineCount > 0; }));
    }
    int resumeLine()
    {
        ZyCNC::ZySequelData file;
        file.setMachine(rec->MID);
        return file.currentLine();
    }
    // The highest resume point stored while the page reports progress, read at every report: a
    // short job can write its resume points and clear them at its end between two looks of a wait.
    std::shared_ptr<int> watchResumePoints()
    {
        auto highest = std::make_shared<int>(0);
        QObject::connect(page, &ZyCNC::ZyRIRArid::sinkUpdating, page, [this, highest](const ZyCNC::ZyWorkInfo &) {
            *highest = std::max(*highest, resumeLine());
        });
        return highest;
    }
    QString storedLastFile()
    {
        auto stored = std::make_shared<ZyCNC::ZyMachineData>();
        return d->machineConfig->getMachines(stored) ? stored->lastFile : QStringLiteral("<no file>");
    }
    // What the page, the driver and the controller stood at, with the end of the driver's
    // operation log: the message of a wait that failed.
    std::string pageDump()
    {
        _CNCRuntimeCoefs r;
        d->driver->getRuntimeCoefs(&r);
        const ZySim::MachineStatus s = machine->protocol->motion()->status();
        QString out = QStringLiteral("page: running %1, end reason %2, state %3, line %4 of %5, door box %6\n"
                                     "driver: working %7, state %8, line %9; controller: state %10, line %11, n %12, "
                                     "%13 of %14 simulated s starved\n")
                          .arg(d->jobRunning)
                          .arg(d->jobEnd)
                          .arg(d->workInfo.workingState)
                          .arg(d->workInfo.currentLine)
                          .arg(d->workInfo.lineCount)
                          .arg(d->doorBox != nullptr)
                          .arg(r.workingStatus)
                          .arg(r.stat)
                          .arg(r.line)
                          .arg(int(s.stat))
                          .arg(s.line)
                          .arg(s.n)
                          .arg(double(s.starvedUs) / 1e6)
                          .arg(double(s.timeUs) / 1e6);
        QFile log(path(QStringLiteral("Temp/Operation_%1.log").arg(rec->MID)));
        if (log.open(QIODevice::ReadOnly)) {
            const QList<QByteArray> lines = log.readAll().split('\n');
            out += QStringLiteral("-- operation log, last 40 of %1 lines\n").arg(lines.size());
            for (int i = std::max(0, int(lines.size()) - 40); i < lines.size(); ++i)
                out += QString::fromUtf8(lines[i]) + QLatin1Char('\n');
        }
        return out.toStdString();
    }
    bool driverFree()
    {
        _CNCRuntimeCoefs r;
        d->driver->getRuntimeCoefs(&r);
        return r.workingStatus == CNC_FREE_RUN;
    }

    ZySim::Machine *machine = nullptr;
    std::shared_ptr<ZyCNC::ZyMachineData> rec;
    ZyCNC::ZyRIRArid *page = nullptr;
    ZyCNC::ZyRIRArid::Imple *d = nullptr;
    MsgBox::ScopedAnswerer answerer{[](const MsgBoxRequest &) { return QMessageBox::Ok; }};
};
