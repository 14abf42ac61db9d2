// The parameter file buttons, the planner test button and the firmware page, offscreen on the
// simulated controller and the simulated boot loader.

#include "TesterDialogFixture.h"

#include "AccessCode.h"
#include "FirmwareTestSupport.h"
#include "PlannerTest.h"
#include "ZySim/SimFirmwareUpdate.h"

#include <QComboBox>
#include <QCryptographicHash>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>

#include <utility>

using namespace testerTest;
using tester::FirmwareDownload;

namespace {

// ---- the parameter file ----

class ParamsPage : public DialogTest {
protected:
    // makeDialog sets the session's data folder to this same folder, which is how the buttons come
    // to use the file.
    QString iniPath() const { return QDir(folder.path()).filePath("ZyCNC_Config.ini"); }
    // Replaces the whole file. The QFile closes on return, so the bytes are written out before the
    // next click.
    void writeIni(const QByteArray &bytes)
    {
        QFile f(iniPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // Builds a complete file with CRLF line ends: a comment, the section line, then one line for
    // each key. SpindleDiameter takes the argument and the other keys get 1.000, so a test can
    // spoil a single value.
    QByteArray fullIni(const char *spindle = "12.5")
    {
        QByteArray out = "; technician\r\n[CNC_Diamentions]\r\n";
        const _CNCMachineParams d;
        for (const QString &k : tester::machineParamKeys())
            out += k.toLatin1() + '=' + (k == "SpindleDiameter" ? QByteArray(spindle) : QByteArray("1.000")) + "\r\n";
        return out;
    }
    // Looks for either trace of a parameter write: the line !% on the immediate endpoint or a
    // program line that starts with {"rev. Only the start is compared, so a query of such a value
    // would count too. It covers what was sent since connectTo cleared the transcript.
    static bool hasWrite(const ZySim::Machine &m)
    {
        const auto imm = m.controller->lines(ZySim::kEpImmediate);
        const auto prog = program(m);
        return std::count(imm.begin(), imm.end(), "!%") > 0 ||
               std::any_of(prog.begin(), prog.end(), [](const std::string &l) { return l.rfind("{\"rev", 0) == 0; });
    }
};

TEST_F(ParamsPage, FileToMachineWritesAfterBothConfirmationsWithCancelAsDefault)
{
    auto &m = machine(1, false);
    makeDialog();
    connectTo(m);
    writeIni(fullIni());
    click("fileToMachineButton");
    // Two confirmations and the result, with each box answered Ok.
    ASSERT_EQ(boxes.size(), 3);
    EXPECT_EQ(boxes[0], QStringLiteral("确定要用配置文件的内容覆盖下位机的内容？\n这将导致标定数据丢失！"));
    EXPECT_EQ(boxes[1], QStringLiteral("点击确定，你会后悔的！"));
    EXPECT_EQ(boxes[2], QStringLiteral("覆盖完成"));
    EXPECT_EQ(defaults[0], QMessageBox::Cancel);
    EXPECT_EQ(defaults[1], QMessageBox::Cancel);
    // SpindleDiameter is stored under rev1 and is sent with three decimals, so 12.5 from the file
    // arrives as 12.500.
    EXPECT_EQ(m.protocol->value("rev1"), std::string("12.500"));
    EXPECT_TRUE(hasWrite(m));
}

TEST_F(ParamsPage, AFileWithOneKeyMissingIsRefusedNamingItAndNothingIsSent)
{
    auto &m = machine(1, false);
    makeDialog();
    connectTo(m);
    // Takes the line out together with the line end before it, so the rest of the file stays well
    // formed.
    writeIni(fullIni().replace("\r\nCaliDiscCenterY=1.000", ""));
    click("fileToMachineButton");
    ASSERT_EQ(boxes.size(), 3);
    EXPECT_EQ(boxes[2], QStringLiteral("配置文件缺少以下参数，未写入下位机：\nCaliDiscCenterY"));
    // A line that was sent all the same would need a moment to arrive, so the test waits before it
    // looks.
    spinFor(50);
    EXPECT_FALSE(hasWrite(m));
    // The refused file must not reach the session's own parameters either; this one still equals a
    // fresh default.
    EXPECT_EQ(session->machineParams().SpindleDiameter, _CNCMachineParams().SpindleDiameter);
}

// The file is examined only after both confirmations, so each click adds three boxes and the
// refusals are at index 2 and 5. The second file has a decimal comma, 12,5, which does not count
// as a number.
TEST_F(ParamsPage, AMissingFileOrAValueThatIsNoNumberIsRefusedToo)
{
    auto &m = machine(1, false);
    makeDialog();
    connectTo(m);
    click("fileToMachineButton");
    ASSERT_EQ(boxes.size(), 3);
    EXPECT_TRUE(boxes[2].startsWith(QStringLiteral("找不到配置文件，未写入下位机：\n")));
    writeIni(fullIni("12,5"));
    click("fileToMachineButton");
    ASSERT_EQ(boxes.size(), 6);
    EXPECT_EQ(boxes[5], QStringLiteral("配置文件中以下参数不是数字，未写入下位机：\nSpindleDiameter"));
    spinFor(50);
    EXPECT_FALSE(hasWrite(m));
}

TEST_F(ParamsPage, CancelInEitherConfirmationChangesNothing)
{
    auto &m = machine(1, false);
    makeDialog();
    connectTo(m);
    writeIni(fullIni());
    for (int cancelAt = 0; cancelAt < 2; ++cancelAt) {
        boxes.clear();
        // The current box is already in the list when this runs. With cancelAt 0 the first box is
        // cancelled at size 1; with cancelAt 1 the first gets Ok and the second is cancelled at
        // size 2. The count checked after the click shows that no further box followed.
        answerWith = [&](const MsgBoxRequest &) {
            return boxes.size() == cancelAt + 1 ? QMessageBox::Cancel : QMessageBox::Ok;
        };
        click("fileToMachineButton");
        EXPECT_EQ(boxes.size(), cancelAt + 1);
    }
    spinFor(50);
    EXPECT_FALSE(hasWrite(m));
}

TEST_F(ParamsPage, MachineToFileSavesTheControllersValuesKeepingTheTechniciansLines)
{
    auto &m = machine(1, false);
    // Differs from the 12.5 in the file, so the saved text shows which side the value came from.
    m.protocol->setValue("rev1", "13.000");
    makeDialog();
    connectTo(m);
    writeIni(fullIni());
    // First round, declined: the file has to stay the same byte for byte.
    boxAnswer = QMessageBox::Cancel;
    click("machineToFileButton");
    EXPECT_EQ(defaults.value(0), QMessageBox::Cancel);
    QFile f(iniPath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), fullIni());
    // An open QFile cannot be opened again, and the file is about to be rewritten by the next
    // click.
    f.close();
    boxAnswer = QMessageBox::Ok;
    click("machineToFileButton");
    EXPECT_EQ(boxes.last(), QStringLiteral("更新完成"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray saved = f.readAll();
    EXPECT_TRUE(saved.startsWith("; technician\r\n[CNC_Diamentions]\r\nSpindleDiameter=13.000\r\n"));
    // The comment, the section line and 92 keys make 94 line ends, so the save neither added nor
    // dropped a line.
    EXPECT_EQ(saved.count("\r\n"), 94);
}

// A failed update must not leave a file behind that could later be taken for a controller's real
// values.
TEST_F(ParamsPage, MachineToFileWithoutAControllerWritesNoFile)
{
    makeDialog();
    click("machineToFileButton");
    EXPECT_EQ(boxes.last(), QStringLiteral("更新失败"));
    EXPECT_FALSE(QFile::exists(iniPath()));
}

TEST_F(ParamsPage, PlannerTestButtonLeavesTheTracesInTheDataFolder)
{
    makeDialog();
    const QString nc = QDir(folder.path()).filePath("t.nc");
    {
        // The inner block closes the file before the button reads it. No controller is needed for
        // this test.
        QFile f(nc);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("G1 X5 F600\nG1 Y5\n");
    }
    ui().ncPathEdit->setText(nc);
    click("plannerTestButton");
    EXPECT_TRUE(boxes.isEmpty());
    for (const QString &name : tester::plannerTraceFiles())
        EXPECT_TRUE(QFile::exists(QDir(folder.path()).filePath(name))) << name.toStdString();
    // The click returns when the run is over, and by then the button has to be usable again and
    // the cursor back to normal.
    EXPECT_TRUE(ui().plannerTestButton->isEnabled());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    ui().ncPathEdit->setText(QDir(folder.path()).filePath("none.nc"));
    click("plannerTestButton");
    EXPECT_EQ(boxes.value(0), QStringLiteral("打开文件失败，请选择正确的文件。"));
}

// ---- the firmware page ----

using Record = std::pair<FlushStatus, int>;

// Adds simulated serial ports, shortened firmware timing, a key file and a record of the
// download's statuses. A test calls page in place of makeDialog, sets chosen, loads it with
// bin2fsButton or binButton, picks a port, clicks downloadButton and calls waitFinished.
class FirmwarePage : public DialogTest {
protected:
    void SetUp() override
    {
        DialogTest::SetUp();
        ZyCNC::firmwareTiming::setTimeScale(0.02);  // "C" within 160 ms, the search within 2.4 s
        ZySim::installSimulatedPorts();
        keyFile = QDir(folder.path()).filePath("firmware.ini");
        QFile k(keyFile);
        ASSERT_TRUE(k.open(QIODevice::WriteOnly));
        k.write(QByteArray("[Firmware]\nPackagingKey=") + FirmwareTest::kTestKey + "\n");
    }
    // The dialog goes first, since destroying it ends a running download whose thread may be
    // talking to a boot loader. The update goes before the base class clears the machines and the
    // bus it was built on. The ports and the time scale are process-wide and have to be put back
    // for the next test.
    void TearDown() override
    {
        dialog.reset();
        update.reset();
        loaders.clear();
        DialogTest::TearDown();
        ZySim::uninstallSimulatedPorts();
        ZyCNC::firmwareTiming::setTimeScale(1.0);
    }
    // The common starting point, returned by value so that a test can change its own copy before
    // starting a boot loader.
    static ZySim::BootLoaderKnobs knobs()
    {
        ZySim::BootLoaderKnobs k;
        k.startInterval = std::chrono::milliseconds(20);
        k.restartAfter = std::chrono::milliseconds(300);
        return k;
    }
    // Points the dialog at a key file and an access code file in the temporary folder, so nothing
    // installed on the computer affects a test.
    tester::TesterDialog &page()
    {
        makeDialog();
        dialog->setFirmwareKeyFile(keyFile);
        dialog->setAccessCodeFile(tester::accessCodeFile(folder.path()));
        // Reads chosen at the moment of the click, so a test sets it before each load. An empty
        // string stands for a cancelled chooser.
        dialog->setFileChooser([this](const QString &filter) {
            filters << filter;
            return chosen;
        });
        // The label is captured directly because unique_ptr::reset clears dialog before it runs
        // the destructor, so ui() would go through a null pointer by then.
        QLabel *line = ui().flushStatusLabel;  // also while the dialog is being destroyed
        // Qt runs slots in the order they were connected, so the dialog's own slot has already set
        // the label when its text is copied here. The records and labels therefore match entry for
        // entry.
        QObject::connect(dialog->firmware(), &FirmwareDownload::statusChanged, dialog.get(),
                         [this, line](FlushStatus s, int n) {
                             records.push_back({s, n});
                             labels << line->text();
                         });
        return *dialog;
    }
    // A file of n random bytes; returns its path and keeps its bytes.
    QString file(const char *name, int n, unsigned seed = 1)
    {
        // A given seed yields the same bytes on each run. The bytes member holds only the latest
        // file's content, so a test has to compare with it before it makes another file.
        const auto b = FirmwareTest::randomBytes(std::size_t(n), seed);
        bytes = QByteArray(reinterpret_cast<const char *>(b.data()), n);
        const QString path = QDir(folder.path()).filePath(QString::fromLatin1(name));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    // Each boot loader lives until TearDown. They are held by pointer, so a reference returned
    // earlier stays valid when another one is added.
    ZySim::BootLoader &bootLoader(ZySim::BootLoaderKnobs k = knobs())
    {
        loaders.push_back(std::make_unique<ZySim::BootLoader>(FirmwareTest::kTestKey, k));
        EXPECT_TRUE(loaders.back()->start());
        return *loaders.back();
    }
    // Refreshes the list and picks the boot loader's port.
    void pickPort(const ZySim::BootLoader &bl)
    {
        click("refreshPortsButton");
        // Index 0 is the entry for the connected controller and findText gives -1 for a missing
        // text, so a real port has to be above 0.
        const int i = ui().portCombo->findText(QString::fromStdString(bl.devicePath()));
        ASSERT_GT(i, 0);
        ui().portCombo->setCurrentIndex(i);
    }
    bool finished() { return !records.empty() && isFinalFlushStatus(records.back().first); }
    // Runs the event loop, through which the statuses from the download thread arrive. It looks at
    // the last record only, so old records have to be cleared before a second download.
    void waitFinished() { ASSERT_TRUE(spinUntil([&] { return finished(); }, 20000)); }
    // Appends zeros up to the length that firmwareImageLength gives, so 5000 bytes grow to 5120,
    // five blocks of 1024.
    static QByteArray padded(QByteArray b)
    {
        b.append(QByteArray(int(ZyCNC::firmwareImageLength(std::uint32_t(b.size()))) - b.size(), '\0'));
        return b;
    }
    static QByteArray committed(const ZySim::BootLoader &bl)
    {
        const auto img = bl.committedImage();
        return QByteArray(reinterpret_cast<const char *>(img.data()), int(img.size()));
    }

    QString keyFile;
    QString chosen;
    QStringList filters;
    QByteArray bytes;
    std::vector<Record> records;
    QStringList labels;
    std::vector<std::unique_ptr<ZySim::BootLoader>> loaders;
    std::unique_ptr<ZySim::FirmwareUpdate> update;
};

TEST_F(FirmwarePage, ThroughTheConnectedControllerItSearchesDownloadsAndIsDone)
{
    auto &m = machine(1, false);
    update = std::make_unique<ZySim::FirmwareUpdate>(bus, m, FirmwareTest::kTestKey, knobs());
    page();
    connectTo(m);
    chosen = file("fw.bin2fs", 5000);
    click("bin2fsButton");
    EXPECT_EQ(filters.value(0), QStringLiteral("Describe Files (*.bin2fs);;All Files (*)"));
    EXPECT_EQ(ui().firmwarePathEdit->text(), chosen);
    ASSERT_TRUE(dialog->firmware()->hasImage());
    EXPECT_EQ(dialog->firmware()->imageLength(), 5120);  // the last 120 bytes are zero
    // The checksum covers the padded image, zeros included, and not just the file's own 5000
    // bytes.
    const QString sha = QString::fromLatin1(QCryptographicHash::hash(padded(bytes), QCryptographicHash::Sha256).toHex());
    EXPECT_EQ(ui().imageShaLabel->text(), QStringLiteral("SHA-256: ") + sha);
    click("refreshPortsButton");
    EXPECT_EQ(ui().portCombo->currentText(), QStringLiteral("当前已连接的CNC"));
    // Empties the texts but not the defaults, which is why the confirmation is boxes[0] while its
    // default button is read from the end of the other list.
    boxes.clear();
    click("downloadButton");
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0], QStringLiteral("固件SHA-256：\n%1\n确定要刷入这个固件吗？").arg(sha));
    EXPECT_EQ(defaults[defaults.size() - 1], QMessageBox::Cancel);
    EXPECT_TRUE(dialog->firmware()->isBusy());
    waitFinished();
    // Going through the controller adds the FindingSerial step, which a download to a chosen port
    // does not have. The second Waiting carries the image length, and Downloading carries the
    // bytes sent so far, in steps of 1024.
    const std::vector<Record> expected = {{Waiting, 0},         {FindingSerial, 0},   {Waiting, 5120},
                                          {Starting, 0},        {Downloading, 1024},  {Downloading, 2048},
                                          {Downloading, 3072},  {Downloading, 4096},  {Downloading, 5120},
                                          {Done, 0}};
    EXPECT_EQ(records, expected);
    EXPECT_EQ(labels.last(), QStringLiteral("Done"));
    EXPECT_EQ(ui().flushProgress->maximum(), 5120);
    EXPECT_FALSE(dialog->firmware()->isBusy());
    // The commit is counted on the boot loader's side, so it is waited for separately from the
    // dialog's Done.
    ASSERT_TRUE(spinUntil([&] { return update->commits() == 1; }));
    ASSERT_NE(update->bootLoader(), nullptr);
    EXPECT_EQ(update->bootLoader()->framesReceived(), 5);
    const auto prog = program(m);
    EXPECT_EQ(std::count(prog.begin(), prog.end(), "$boot=1"), 1);
}

// The transfer keeps the boot loader's pace, not the dialog's. The dialog is held in its first
// block's status until the boot loader has the whole image, far longer than the boot loader waits
// for the next frame before it starts over.
TEST_F(FirmwarePage, ADialogHeldInAStatusDoesNotHoldTheTransfer)
{
    page();
    auto &bl = bootLoader();
    bool held = false;
    bool committedWhileHeld = false;
    // Blocks the dialog's event loop inside the first Downloading status. If the sender needed the
    // dialog between blocks, the image could never be complete, the wait would run out and
    // committedWhileHeld would stay false. The held flag limits this to one block.
    QObject::connect(dialog->firmware(), &FirmwareDownload::statusChanged, dialog.get(), [&](FlushStatus s, int) {
        if (s != Downloading || held)
            return;
        held = true;
        committedWhileHeld = bl.waitForState(ZySim::BootLoader::State::Committed, std::chrono::seconds(20));
    });
    chosen = file("held.bin2fs", 4 * 1024);
    click("bin2fsButton");
    pickPort(bl);
    click("downloadButton");
    waitFinished();
    EXPECT_TRUE(committedWhileHeld);
    const std::vector<Record> expected = {{Waiting, 0},         {Waiting, 4096},      {Starting, 0},
                                          {Downloading, 1024},  {Downloading, 2048},  {Downloading, 3072},
                                          {Downloading, 4096},  {Done, 0}};
    // The statuses that piled up during the hold still have to arrive, in order and without a gap.
    EXPECT_EQ(records, expected);
    EXPECT_EQ(bl.framesReceived(), 4);  // each block once
}

TEST_F(FirmwarePage, ThePlainImagePageOpensOnlyForTheInstalledCode)
{
    page();
    const QString codeFile = tester::accessCodeFile(folder.path());
    // No code installed: no built-in one opens the page.
    for (const char *code : {"9274", "0000"}) {
        // The refresh button is what checks the typed code, and it empties the field whether or
        // not the code was right.
        ui().accessCodeEdit->setText(QString::fromLatin1(code));
        click("refreshPortsButton");
        EXPECT_FALSE(ui().binButton->isVisibleTo(dialog.get())) << code;
        EXPECT_TRUE(ui().accessCodeEdit->text().isEmpty());
    }
    // The code is installed while the dialog is already open, so the file has to be read at the
    // click and not once at the start.
    ASSERT_TRUE(tester::storeAccessCodeHash(codeFile, tester::hashAccessCode("2468", 1000)));
    EXPECT_EQ(ui().accessCodeEdit->echoMode(), QLineEdit::Password);
    // Emptied so that the single entry counted below proves that the refresh really ran.
    ui().portCombo->clear();
    ui().accessCodeEdit->setText("2467");
    click("refreshPortsButton");
    EXPECT_FALSE(ui().binButton->isVisibleTo(dialog.get()));
    EXPECT_EQ(ui().portCombo->count(), 1);  // a wrong code is an ordinary refresh
    ui().accessCodeEdit->setText("2468");
    click("refreshPortsButton");
    EXPECT_TRUE(ui().binButton->isVisibleTo(dialog.get()));
    EXPECT_TRUE(ui().accessCodeEdit->text().isEmpty());
    // The path field no longer unlocks anything.
    EXPECT_TRUE(boxes.isEmpty());
}

TEST_F(FirmwarePage, APlainImageIsEncipheredSavedBesideAndTheBootLoaderGetsItsBytes)
{
    page();
    auto &bl = bootLoader();
    // 3000 bytes are padded to 3072. The container is saved under the same name with 2fs added, so
    // x.bin gives x.bin2fs.
    chosen = file("x.bin", 3000, 7);
    click("binButton");
    EXPECT_EQ(filters.value(0), QStringLiteral("Describe Files (*.bin);;All Files (*)"));
    QFile container(chosen + "2fs");
    ASSERT_TRUE(container.open(QIODevice::ReadOnly));
    // The order matters: the zeros are added first and enciphered with the rest.
    QByteArray expected = padded(bytes);
    ZyCNC::encipherFirmwareImage(expected, FirmwareTest::testKey());
    EXPECT_EQ(container.readAll(), expected);
    pickPort(bl);
    click("downloadButton");
    waitFinished();
    EXPECT_EQ(labels.last(), QStringLiteral("Done"));
    ASSERT_TRUE(bl.waitForState(ZySim::BootLoader::State::Committed, std::chrono::seconds(5)));
    // The boot loader deciphers what it receives, so it has to end up with the plain padded bytes.
    EXPECT_EQ(committed(bl), padded(bytes));
}

TEST_F(FirmwarePage, APlainImageWithoutAKeyIsRefusedAndNothingIsWritten)
{
    page();
    // Removed after page has handed over the path, so the key has to be looked up when the button
    // is clicked.
    QFile::remove(keyFile);
    chosen = file("y.bin", 2000);
    click("binButton");
    EXPECT_EQ(boxes.value(0), QStringLiteral("没有设置固件加密密钥，无法加密。"));
    EXPECT_FALSE(QFile::exists(chosen + "2fs"));
    EXPECT_FALSE(dialog->firmware()->hasImage());
}

// One fault of the boot loader and how it ends. The knobs function alters the common settings,
// line is the last label text, and retried tells whether the retry label appeared on the way
// there.
struct FaultCase {
    const char *name;
    std::function<void(ZySim::BootLoaderKnobs &)> knobs;
    const char *line;
    bool retried;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FaultCase.
void PrintTo(const FaultCase &c, std::ostream *os) { *os << c.name; }

class FirmwareFaults : public FirmwarePage, public ::testing::WithParamInterface<FaultCase> {};

// Each ends in its status with the busy flag cleared, so that a download to a sound boot loader
// follows at once.
TEST_P(FirmwareFaults, EndInTheirStatusAndTheNextDownloadRuns)
{
    ZySim::BootLoaderKnobs k = knobs();
    GetParam().knobs(k);
    page();
    auto &faulty = bootLoader(k);
    chosen = file("f.bin2fs", 4096);
    click("bin2fsButton");
    pickPort(faulty);
    click("downloadButton");
    waitFinished();
    EXPECT_EQ(labels.last(), QString::fromLatin1(GetParam().line));
    EXPECT_EQ(labels.contains(QStringLiteral("retry")), GetParam().retried);
    EXPECT_FALSE(dialog->firmware()->isBusy());

    // Without this, waitFinished would see the final status of the first download and return at
    // once. The faulty boot loader is still alive, so the new port has to be picked as well.
    records.clear();
    auto &good = bootLoader();
    pickPort(good);
    boxes.clear();
    click("downloadButton");
    EXPECT_EQ(boxes.size(), 1);  // only the confirmation
    waitFinished();
    EXPECT_EQ(labels.last(), QStringLiteral("Done"));
}

// A pair in naksForBlock is a block and how often it is refused. Three refusals of block 1 end in
// a failure, while two refusals of block 2 are retried and the download still gets to Done. The
// other two faults end without a retry.
INSTANTIATE_TEST_SUITE_P(
    BootLoader, FirmwareFaults,
    ::testing::Values(FaultCase{"NakScript", [](ZySim::BootLoaderKnobs &k) { k.naksForBlock = {{1, 3}}; },
                                "download failure", true},
                      FaultCase{"NakThenAck", [](ZySim::BootLoaderKnobs &k) { k.naksForBlock = {{2, 2}}; }, "Done",
                                true},
                      FaultCase{"NoStartTimeOut", [](ZySim::BootLoaderKnobs &k) { k.noStart = true; },
                                "download failure", false},
                      FaultCase{"PortBusy", [](ZySim::BootLoaderKnobs &k) { k.portBusy = true; }, "PORT Open failure",
                                false}),
    [](const ::testing::TestParamInfo<FaultCase> &i) { return std::string(i.param.name); });

// Feeds each final status straight into the download object, so that those a real run seldom gives
// are tested too.
class FinalStatus : public FirmwarePage, public ::testing::WithParamInterface<FlushStatus> {};

TEST_P(FinalStatus, ClearsTheBusyFlag)
{
    ZySim::BootLoaderKnobs k = knobs();
    // The boot loader never asks for data, which keeps the real download waiting and busy while
    // the status is put in by hand.
    k.noStart = true;
    page();
    auto &bl = bootLoader(k);
    chosen = file("g.bin2fs", 1024);
    click("bin2fsButton");
    pickPort(bl);
    click("downloadButton");
    ASSERT_TRUE(dialog->firmware()->isBusy());
    // The direct connection runs the slot inside this call, so its effect can be checked on the
    // next line. The slot is looked up by name at run time, so renaming it would still compile and
    // then fail here.
    QMetaObject::invokeMethod(dialog->firmware(), "onThreadStatus", Qt::DirectConnection, Q_ARG(FlushStatus, GetParam()),
                              Q_ARG(int, 0));
    EXPECT_FALSE(dialog->firmware()->isBusy());
    EXPECT_EQ(ui().flushStatusLabel->text(), flushStatusText(GetParam()));
    // The real thread may still be waiting for the boot loader, so the test lets it end before
    // TearDown.
    dialog->firmware()->join();
}

INSTANTIATE_TEST_SUITE_P(Statuses, FinalStatus, ::testing::Values(Done, PortOpenFailure, DownloadFailure, FirmwareError),
                         [](const ::testing::TestParamInfo<FlushStatus> &i) {
                             // Test names allow no spaces, so they become underscores.
                             return flushStatusText(i.param).replace(' ', '_').toStdString();
                         });

// Walks through the refusals in turn, each adding one box, so the index tells which step failed.
// value gives an empty text for a box that did not appear, which fails the comparison instead of
// stopping the program.
TEST_F(FirmwarePage, RefusalsSendNothing)
{
    auto &m = machine(1, false);
    page();
    auto &bl = bootLoader();
    // No image yet, though the path field holds a long typed text.
    ui().firmwarePathEdit->setText(QDir(folder.path()).filePath("typed-by-hand.bin2fs"));
    // A path typed into the field loads nothing; only the chooser does.
    click("downloadButton");
    EXPECT_EQ(boxes.value(0), QStringLiteral("请先选择一个文件做为固件源。"));
    // The chooser cancelled.
    chosen.clear();
    click("bin2fsButton");
    EXPECT_EQ(boxes.value(1), QStringLiteral("文件路径错误\n"));
    // An empty file is no image.
    chosen = file("empty.bin2fs", 0);
    click("bin2fsButton");
    EXPECT_EQ(boxes.value(2), QStringLiteral("固件文件为空或太大，未载入。"));
    // The rejected empty file must not count as a loaded image.
    click("downloadButton");
    EXPECT_EQ(boxes.value(3), QStringLiteral("请先选择一个文件做为固件源。"));
    chosen = file("h.bin2fs", 1500);
    click("bin2fsButton");
    // An empty port text, a port that is not the boot loader's, no controller connected.
    ui().portCombo->clear();
    ui().portCombo->setEditText(QString());
    click("downloadButton");
    EXPECT_EQ(boxes.value(4), QStringLiteral("请刷新列表。"));
    ui().portCombo->setEditText(QStringLiteral("/dev/null"));
    click("downloadButton");
    EXPECT_EQ(boxes.value(5), QStringLiteral("所选端口不是控制器的BOOTLOADER端口，请刷新列表。"));
    // The refresh selects the connected controller entry. The machine is plugged in but connectTo
    // was never called, so there is no controller to send the download to.
    click("refreshPortsButton");
    click("downloadButton");
    EXPECT_EQ(boxes.value(6), QStringLiteral("当前没有连接到CNC，请先点击左上角的“连/断CNC”，确认能连接后，再重试。\n"
                                             "或者选择其他的刷固件方式。"));
    // The SHA-256 confirmation declined.
    pickPort(bl);
    boxAnswer = QMessageBox::Cancel;
    click("downloadButton");
    EXPECT_TRUE(boxes.value(7).startsWith(QStringLiteral("固件SHA-256：\n")));
    EXPECT_EQ(boxes.size(), 8);
    // Time for a status or a frame to turn up in case a refused click had started something.
    spinFor(100);
    EXPECT_TRUE(records.empty());
    EXPECT_FALSE(dialog->firmware()->isBusy());
    EXPECT_EQ(bl.framesReceived(), 0);
    EXPECT_TRUE(program(m).empty());
}

TEST_F(FirmwarePage, WhileADownloadRunsASecondOneAndClosingAreRefused)
{
    ZySim::BootLoaderKnobs k = knobs();
    // Eight blocks with at least 20 ms each keep the download running for some 160 ms while the
    // clicks below are made.
    k.ackDelay = std::chrono::milliseconds(20);
    page();
    auto &bl = bootLoader(k);
    chosen = file("i.bin2fs", 8 * 1024);
    click("bin2fsButton");
    pickPort(bl);
    click("downloadButton");
    ASSERT_TRUE(dialog->firmware()->isBusy());
    boxes.clear();
    click("downloadButton");
    EXPECT_EQ(boxes.value(0), QStringLiteral("当前正在刷固件。"));
    // Loading is refused as well as downloading: the image keeps its 8192 bytes and does not
    // shrink to the new file's 1024.
    chosen = file("j.bin2fs", 1024);
    click("bin2fsButton");
    EXPECT_EQ(boxes.value(1), QStringLiteral("当前正在刷固件。"));
    EXPECT_EQ(dialog->firmware()->imageLength(), 8 * 1024);
    // Both ways of closing have to be blocked, since close and reject enter the dialog by
    // different paths. The session must stay up as well, and closing works again once the download
    // is done.
    dialog->close();
    EXPECT_TRUE(dialog->isVisible());
    dialog->reject();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(boxes.value(2), QStringLiteral("当前正在刷固件，完成后才能关闭。"));
    EXPECT_FALSE(session->isShutDown());
    waitFinished();
    EXPECT_EQ(labels.last(), QStringLiteral("Done"));
    dialog->close();
    EXPECT_FALSE(dialog->isVisible());
}

TEST_F(FirmwarePage, DestroyingTheDialogMidDownloadEndsAndJoinsTheThread)
{
    ZySim::BootLoaderKnobs k = knobs();
    // 64 blocks at 30 ms each take almost two seconds, so the dialog is destroyed well before the
    // end.
    k.ackDelay = std::chrono::milliseconds(30);
    page();
    auto &bl = bootLoader(k);
    chosen = file("k.bin2fs", 64 * 1024);
    click("bin2fsButton");
    pickPort(bl);
    click("downloadButton");
    // Waits for the first block, so that the thread is in the middle of a transfer when the dialog
    // goes.
    ASSERT_TRUE(spinUntil([&] { return std::any_of(records.begin(), records.end(), [](const Record &r) {
        return r.first == Downloading;
    }); }));
    // Must not return before the download thread has ended. Fewer than 64 frames show that the
    // transfer was cut short and not waited out.
    dialog.reset();
    const int frames = bl.framesReceived();
    EXPECT_LT(frames, 64);
    spinFor(100);
    // One frame may have been on its way when the count was taken; more than that would mean the
    // thread is still sending.
    EXPECT_LE(bl.framesReceived(), frames + 1);
}

} // namespace
