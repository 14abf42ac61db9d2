/*
 * Starts a child process that saves machine files without pause, kills it at a varying moment and
 * checks that each file it leaves still loads with matching content. This repeats for 40 rounds in
 * one folder, where each child carries on from the number stored by the one before.
 */
#include "StoreTestSupport.h"
#include "machinestore/ZyBackConfig.h"
#include "machinestore/ZyMachineConfig.h"
#include "machinestore/ZyMachines.h"
#include "machinestore/ZySequelData.h"

#include <QProcess>
#include <chrono>
#include <cstdlib>
#include <random>
#include <thread>

using ZyCNC::ZyMachineData;

// A process killed in the middle of its saves must leave files that load, every time.
class StoreCrashTest : public StoreFolderTest
{
};

TEST_F(StoreCrashTest, KilledSavesNeverLeaveAFileThatFailsToLoad)
{
    makeFolder("config/machines");
    // The fixed seed repeats the same row of pauses, 0 to 12 ms, so the kills fall at different
    // points of the save cycle.
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> pause(0, 12);
    int lastSeen = 0;
    for (int round = 0; round < 40; ++round) {
        QProcess child;
        child.start(QStringLiteral(ZY_CRASH_CHILD), {tmp.path()});
        ASSERT_TRUE(child.waitForStarted(10000));
        // Output can arrive in pieces, so it waits for the whole line. Killing earlier could leave
        // files that were never written once.
        while (!child.canReadLine())
            ASSERT_TRUE(child.waitForReadyRead(10000)) << "child never got ready";
        std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
        // On Unix this is SIGKILL, so the child gets no chance to finish or tidy up a save.
        child.kill();
        ASSERT_TRUE(child.waitForFinished(10000));

        auto config = std::make_shared<ZyMachineData>();
        ASSERT_TRUE(ZyCNC::ZyMachineConfig(path("config/machines/M1.config")).getMachines(config))
            << "round " << round;
        // JigX, Name and lastLine carry the same number in one round of saves; a mix of two
        // numbers would mean a torn file.
        const int n = int(config->JigX);
        EXPECT_EQ(config->Name, QString("N%1").arg(n)) << "round " << round;
        EXPECT_EQ(config->lastLine, n) << "round " << round;
        EXPECT_EQ(config->tools.size(), 16u) << "round " << round;
        EXPECT_GE(n, lastSeen) << "round " << round;
        lastSeen = n;

        auto backup = std::make_shared<ZyMachineData>();
        ASSERT_TRUE(ZyCNC::ZyBackConfig(path("config/HistoryData/M1.config")).getMachines(backup))
            << "round " << round;
        // Checked against its own number, not n, because a kill between the two saves leaves the
        // backup behind the configuration.
        EXPECT_EQ(backup->Name, QString("N%1").arg(int(backup->JigX))) << "round " << round;

        EXPECT_EQ(readFile("config/machines/M1.bin").size(), 60) << "round " << round;
        ZyCNC::ZySequelData sequel;
        sequel.setMachine("M1");
        // The resume line is written last in each round, so it may lag the configuration by one.
        EXPECT_LE(std::abs(sequel.currentLine() - n), 1) << "round " << round;
    }
    // Temporary files of interrupted saves never show up as machines.
    std::vector<std::shared_ptr<ZyMachineData>> machines;
    ZyCNC::ZyMachines().loadMachines(machines);
    EXPECT_EQ(machines.size(), 1u);
    // Each child completes at least one round before it reports ready, which alone gives 40; more
    // proves that saves were going on during the pauses.
    EXPECT_GT(lastSeen, 40);
}
