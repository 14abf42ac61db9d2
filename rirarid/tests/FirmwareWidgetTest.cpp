// The firmware upload widget offscreen, on a simulated controller that restarts into the
// simulated boot loader.

#include "FirmwareTestSupport.h"
#include "ScreenShot.h"
#include "settings/ZyFirmwareWgt.h"

#include "Tarn/CTarn.h"
#include "Tarn/DriverEnvironment.h"
#include "Tarn/UsbBackend.h"
#include "ZySim/SimFirmwareUpdate.h"
#include "appconfig/LanguageLoader.h"
#include "foundation/UApplication.h"
#include "zytest/ModalCatcher.h"
#include "zytest/TempProgramFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QToolButton>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>

using namespace FirmwareTest;

namespace {

// Records the status label after every status the widget handles.
class StatusLog : public QObject {
public:
    // The filter makes the widget's events pass through this object first. A log local to a test
    // body is destroyed before the fixture's widget, and QObject takes the filter off again by
    // itself.
    explicit StatusLog(ZyCNC::ZyFlushFirmwareWgt* w) : w_(w) { w->installEventFilter(this); }
    QStringList texts;
    // Starts below any real maximum, so it still reads -1 if no queued call ever reached the
    // widget.
    int progressMaximum = -1;

    // A queued slot call arrives as a MetaCall event. The filter runs it itself and then returns
    // true, so that the label is read after the slot has changed it and Qt does not deliver the
    // same call a second time. Returning false would log the text from before the call.
    bool eventFilter(QObject* obj, QEvent* ev) override
    {
        // The inside_ flag covers a slot that spins an event loop of its own: calls delivered
        // meanwhile take the normal way, and the text is read once the outer call has returned.
        if (obj != w_ || ev->type() != QEvent::MetaCall || inside_)
            return false;
        inside_ = true;
        // QWidget declares event() protected while QObject has it public, hence the cast. A direct
        // call also bypasses the event filters.
        static_cast<QObject*>(w_)->event(ev);
        inside_ = false;
        const QString t = w_->findChild<QLabel*>("labelFlushStatus")->text();
        // Only changes are kept: a run of equal statuses gives one entry, while a text that
        // returns after another one is listed again.
        if (texts.isEmpty() || texts.last() != t)
            texts.append(t);
        progressMaximum = std::max(progressMaximum, w_->findChild<QProgressBar*>("progressFlush")->maximum());
        return true;
    }

private:
    ZyCNC::ZyFlushFirmwareWgt* w_;
    bool inside_ = false;
};

class FirmwareWidgetTest : public FirmwareFixture {
protected:
    // The program folder, time scale, USB backend and settings folder are process-wide, so they
    // are set before the driver and the widget are made, and TearDown() has to put each one back.
    void SetUp() override
    {
        FirmwareFixture::SetUp();
        ASSERT_TRUE(store.isValid());
        ZyCNCLib::setProgramFolder(QDir(store.path()).filePath("prog").toStdString());
        ZyCNCLib::setDriverTimeScale(0.01);
        backend = ZyCNCLib::makeSimulatedBackend(bus);
        ZyCNCLib::setProcessUsbBackend(backend);
        RegFilter::setStoreFolder(store.path());
        {
            // The inner scope matters: QSettings writes its file at the latest when it is
            // destroyed, so the key is on disk before any upload looks for it. The simulated
            // update below gets the same kTestKey, otherwise the boot loader could not decipher
            // what the widget packaged.
            QSettings s(ZyCNC::ZyFlushFirmwareWgt::firmwareKeyFile(), QSettings::IniFormat);
            s.setValue("Firmware/PackagingKey", QString::fromLatin1(kTestKey));
        }
        LanguageLoader::instance()->load("english", true, zytest::TempProgramFolder::builtProgramFolder());

        machine = ZySim::makeMachine(ZySim::Controller::makeSerial(7));
        machine->protocol->setReportInterval(std::chrono::milliseconds(10));
        bus.plug(machine->controller);
        update = std::make_unique<ZySim::FirmwareUpdate>(bus, *machine, kTestKey, fastKnobs());
        update->setNewFirmwareVersion(1001.5);

        tarn = ZyCNCLib::InstansceCNC();
        ASSERT_EQ(tarn->openPort(serial().c_str(), nullptr), 1);
        widget = std::make_unique<ZyCNC::ZyFlushFirmwareWgt>();
        widget->setCNC(tarn);
        // Stands in for the file dialog. It reads the chosen member at each call, so a test can
        // change the answer between clicks; an empty string counts as Cancel.
        widget->setFileChooser([this](const QString& folder) {
            ++chooserCalls;
            startFolders << folder;
            return chosen;
        });
        widget->show();
    }
    void TearDown() override
    {
        // The order is the reverse of SetUp(): the widget was given the driver, so it goes first,
        // then the port and the driver, then the update, which was built on the machine, and last
        // the process-wide settings.
        widget.reset();
        // GoogleTest runs TearDown() even after a failed ASSERT in SetUp(), when there may be no
        // driver yet.
        if (tarn) {
            tarn->closePort();
            delete tarn;
        }
        update.reset();
        machine.reset();
        ZyCNCLib::setProcessUsbBackend(nullptr);
        ZyCNCLib::setDriverTimeScale(1.0);
        ZyCNCLib::setProgramFolder(std::string());
        RegFilter::setStoreFolder(QString());
        FirmwareFixture::TearDown();
    }

    // Returns a copy, so the pointer from serial().c_str() is good only until the end of the call
    // it is passed to.
    std::string serial() const { return machine->controller->identity().serial; }

    // Writes size pseudo-random bytes that the seed makes repeatable, and keeps them in plain for
    // comparison with what the boot loader received. Each call replaces plain. A folder within
    // name has to exist already.
    QString firmwareFile(const QString& name, int size, unsigned seed)
    {
        const auto bytes = randomBytes(std::size_t(size), seed);
        const QString path = QDir(store.path()).filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(reinterpret_cast<const char*>(bytes.data()), size);
        plain = bytes;
        return path;
    }

    void click() { widget->findChild<QPushButton*>("btnGetFirmwareFile")->click(); }
    QString statusText() const { return widget->findChild<QLabel*>("labelFlushStatus")->text(); }

    // Runs the event loop while it waits, because statuses queued to the widget arrive only that
    // way. The predicate is tested first: if it already holds, no event is processed. Gives false
    // once ms milliseconds have passed.
    bool waitUntil(const std::function<bool()>& pred, int ms = 20000)
    {
        QElapsedTimer t;
        t.start();
        while (!pred()) {
            if (t.elapsed() > ms)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::msleep(1);
        }
        return true;
    }
    // Also true when no upload ever began, so a test that needs one checks isFlushing() right
    // after the click.
    bool waitIdle() { return waitUntil([this] { return !widget->isFlushing(); }); }

    QTemporaryDir store;
    ZySim::Bus bus;
    std::shared_ptr<ZyCNCLib::UsbBackend> backend;
    std::unique_ptr<ZySim::Machine> machine;
    std::unique_ptr<ZySim::FirmwareUpdate> update;
    // Owned by the fixture in spite of the plain pointer: TearDown() closes the port and deletes
    // it.
    ZyCNCLib::CTarn* tarn = nullptr;
    std::unique_ptr<ZyCNC::ZyFlushFirmwareWgt> widget;
    QString chosen;
    int chooserCalls = 0;
    QStringList startFolders;
    std::vector<std::uint8_t> plain;
};

TEST_F(FirmwareWidgetTest, UploadsAndTheControllerComesBackWithItsNewVersion)
{
    widget->setFirmwareVersion("1000.00");
    chosen = firmwareFile("fw.bin", 3000, 1);
    // Made before the click, or the first statuses would be missed.
    StatusLog log(widget.get());
    zytest::ModalCatcher boxes;
    click();
    ASSERT_TRUE(widget->isFlushing());
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(boxes.count(), 0);
    // "Waiting for signal" stands here twice because the search for the serial lies between: first
    // the running controller is sent into its boot loader, then the loader's own signal is
    // awaited.
    EXPECT_EQ(log.texts.join('|').toStdString(),
              "Waiting for signal|Finding Serial..|Waiting for signal|Starting now|Downloading...|Done");
    // The file has 3000 bytes but the transfer counts 3072, so 72 bytes of filling follow the
    // firmware.
    EXPECT_EQ(log.progressMaximum, 3072);
    EXPECT_EQ(widget->findChild<QProgressBar*>("progressFlush")->value(), 3072);
    EXPECT_EQ(machine->protocol->bootRequests(), 1);
    EXPECT_TRUE(QFile::exists(chosen + "2fs"));

    // The boot loader deciphered what the file held; the controller is back with the new version.
    auto loader = update->bootLoader();
    ASSERT_TRUE(loader);
    // The loader changes state on its own side of the bus, so its commit is waited for instead of
    // being assumed from the widget's "Done".
    ASSERT_TRUE(loader->waitForState(ZySim::BootLoader::State::Committed, std::chrono::seconds(2)));
    const auto committed = loader->committedImage();
    ASSERT_EQ(committed.size(), 3072u);
    // Compares only the 3000 bytes of the file; the 72 after them are not looked at. The size
    // check above keeps the comparison within the image.
    EXPECT_TRUE(std::equal(plain.begin(), plain.end(), committed.begin()));
    ASSERT_TRUE(waitUntil([this] { return machine->controller->isPlugged(); }));
    // The open port dates from before the restart, so it is closed and opened anew before anything
    // is read.
    tarn->closePort();
    ASSERT_EQ(tarn->openPort(serial().c_str(), nullptr), 1);
    ASSERT_TRUE(tarn->readMachineData(nullptr));
    _CNCRuntimeCoefs runtime;
    tarn->getRuntimeCoefs(&runtime);
    EXPECT_DOUBLE_EQ(runtime.fv, 1001.5);
    widget->setFirmwareVersion(QString::number(runtime.fv, 'f', 2));
    EXPECT_EQ(widget->findChild<QLabel*>("labelFirmwareVersion")->text(), "1001.50");
}

TEST_F(FirmwareWidgetTest, SecondUploadWhileOneRunsIsRefused)
{
    ZySim::BootLoaderKnobs k = fastKnobs();
    // Slow acknowledgements keep the first upload running until the second click has been dealt
    // with.
    k.ackDelay = std::chrono::milliseconds(50);
    update->setKnobs(k);
    chosen = firmwareFile("fw.bin", 20 * 1024, 2);
    zytest::ModalCatcher boxes;
    click();
    ASSERT_TRUE(widget->isFlushing());
    click();
    ASSERT_TRUE(waitUntil([&] { return boxes.count() == 1; }));
    EXPECT_EQ(boxes.last().text, LanguageLoader::instance()->lang("isFlushingMsg", "Msg", "NullValue"));
    EXPECT_EQ(boxes.last().title, QString());
    EXPECT_EQ(chooserCalls, 1);  // no chooser for the refused one
    ASSERT_TRUE(waitIdle());
    // The refusal must leave the running upload alone: it still ends normally.
    EXPECT_EQ(statusText(), "Done");
}

struct FileCase {
    const char* name;
    const char* file;  // empty: a path that names no file
    int size;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the raw
// bytes of the struct.
void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

class FirmwareFileTest : public FirmwareWidgetTest, public ::testing::WithParamInterface<FileCase> {};

TEST_P(FirmwareFileTest, UnusableChoiceIsRefused)
{
    // With an empty file name nothing is written, so gone.bin does not exist and size is not used.
    // The EmptyBin case does write its file: the suffix is right and only the length of 0 makes it
    // unusable.
    chosen = *GetParam().file ? firmwareFile(GetParam().file, GetParam().size, 3)
                              : QDir(store.path()).filePath("gone.bin");
    zytest::ModalCatcher boxes;
    click();
    ASSERT_TRUE(waitUntil([&] { return boxes.count() == 1; }));
    EXPECT_EQ(boxes.last().text, "Choose a firmware file (.bin or .bin2fs).");
    EXPECT_EQ(boxes.last().icon, QMessageBox::Warning);
    EXPECT_FALSE(widget->isFlushing());
    // The choice is turned down before the controller is asked to restart, so it keeps running its
    // present firmware.
    EXPECT_EQ(machine->protocol->bootRequests(), 0);
}

INSTANTIATE_TEST_SUITE_P(Files, FirmwareFileTest,
                         ::testing::Values(FileCase{"Missing", "", 0}, FileCase{"OtherSuffix", "fw.hex", 1024},
                                           FileCase{"EmptyBin", "empty.bin", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// Cancelling the chooser is changing one's mind: no message, nothing sent.
TEST_F(FirmwareWidgetTest, ACancelledChooserSaysNothing)
{
    chosen.clear();
    zytest::ModalCatcher boxes;
    click();
    // One round of the event loop gives a queued message the chance to appear before the count is
    // checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(chooserCalls, 1);
    EXPECT_EQ(boxes.count(), 0);
    EXPECT_FALSE(widget->isFlushing());
    EXPECT_EQ(machine->protocol->bootRequests(), 0);
}

// The chooser starts in the home folder, then where the last firmware file was chosen.
TEST_F(FirmwareWidgetTest, TheChooserStartsAtHomeThenInTheLastFolderUsed)
{
    // With the port closed the upload ends in a message soon after the choice, which is enough for
    // the folder to be remembered without a transfer.
    tarn->closePort();
    QDir(store.path()).mkpath("releases");
    chosen = firmwareFile("releases/fw.bin", 1024, 8);
    zytest::ModalCatcher boxes;
    click();
    ASSERT_TRUE(waitUntil([&] { return boxes.count() == 1; }));
    // From here on the chooser is cancelled, so the clicks only record where it would start.
    chosen.clear();
    click();
    EXPECT_EQ(startFolders, (QStringList{QDir::homePath(), QDir(store.path()).filePath("releases")}));
    // A folder that has gone since: home again.
    QDir(QDir(store.path()).filePath("releases")).removeRecursively();
    click();
    // value(2) gives an empty string if there was no third call, so the check fails instead of
    // reading past the list.
    EXPECT_EQ(startFolders.value(2), QDir::homePath());
}

// Without a chooser of its own the widget opens Qt's dialog in the suite's style on the home
// folder, kept under screens/; its Cancel says nothing.
TEST_F(FirmwareWidgetTest, TheDefaultDialogOpensAtHomeAndItsCancelIsQuiet)
{
    QFile skin(QStringLiteral(ZY_SOURCE_DIR "/resources/Resource/skins/default/default.qss"));
    ASSERT_TRUE(skin.open(QIODevice::ReadOnly));
    const QString previousSheet = qApp->styleSheet();
    qApp->setStyleSheet(QString::fromUtf8(skin.readAll()));
    // A null chooser makes the widget fall back on its own dialog.
    widget->setFileChooser(nullptr);
    zytest::ModalCatcher boxes;
    QString folder, filter;
    // Starts as true so that the check below fails if the handler never saw a dialog.
    bool native = true;
    QList<int> iconAreas;  // per cent of each tool button's face that is not its background
    // Runs while the window is up. Both branches dismiss it, since a modal window would otherwise
    // keep click() from returning.
    boxes.setHandler([&](QWidget* w) {
        if (auto* dialog = qobject_cast<QFileDialog*>(w)) {
            folder = dialog->directory().absolutePath();
            filter = dialog->nameFilters().join('|');
            native = !dialog->testOption(QFileDialog::DontUseNativeDialog);
            dialog->resize(800, 500);
            const QImage shot = keepScreen(dialog, QStringLiteral("firmware_file_dialog"));
            // Each tool button shows its icon, not a dot: most of its face is drawn.
            for (QToolButton* b : dialog->findChildren<QToolButton*>()) {
                if (!b->isVisible() || b->icon().isNull())
                    continue;
                // The button's rectangle is moved into the dialog's coordinates, because the
                // picture shows the whole dialog.
                const QRect face(b->mapTo(dialog, QPoint(0, 0)), b->size());
                // The pixel two rows below the top edge, in the middle, is taken as the
                // background; every pixel of another colour counts as drawn.
                const QRgb ground = shot.pixel(face.center().x(), face.top() + 2);
                int drawn = 0;
                for (int y = face.top(); y <= face.bottom(); ++y)
                    for (int x = face.left(); x <= face.right(); ++x)
                        drawn += shot.pixel(x, y) != ground;
                // Whole per cent, rounded down: 254 drawn pixels on a face of 24 by 24 give 25400
                // / 576 = 44.
                iconAreas << drawn * 100 / (face.width() * face.height());
            }
            dialog->reject();
        } else {
            w->close();
        }
    });
    click();
    QCoreApplication::processEvents();
    // The style sheet belongs to the whole application, so it is restored before the first ASSERT,
    // which could leave the test early.
    qApp->setStyleSheet(previousSheet);
    ASSERT_EQ(boxes.count(), 1) << "a message after the dialog";
    EXPECT_EQ(boxes.last().className, QStringLiteral("QFileDialog"));
    EXPECT_EQ(folder, QDir::homePath());
    EXPECT_EQ(filter, QStringLiteral("*.bin *.bin2fs"));
    EXPECT_FALSE(native);
    EXPECT_FALSE(widget->isFlushing());
    // Without this the loop below would pass with no button measured.
    ASSERT_FALSE(iconAreas.isEmpty());
    for (int area : iconAreas)
        EXPECT_GE(area, 35) << "an icon drawn as a dot";  // dots cover about 24 %, icons 44 % and more
}

TEST_F(FirmwareWidgetTest, DisconnectedMachineAfterPackaging)
{
    // Packaging needs no machine: fw.bin2fs is written beside fw.bin first, and only then does the
    // closed port stop the upload.
    tarn->closePort();
    chosen = firmwareFile("fw.bin", 1024, 4);
    zytest::ModalCatcher boxes;
    click();
    ASSERT_TRUE(waitUntil([&] { return boxes.count() == 1; }));
    EXPECT_EQ(boxes.last().text, "The machine is not connected.");
    EXPECT_TRUE(QFile::exists(chosen + "2fs"));
    EXPECT_FALSE(widget->isFlushing());
}

TEST_F(FirmwareWidgetTest, MissingKeyRefusesPlainFirmware)
{
    // SetUp() made the widget while the key was there; the refusal therefore shows that the key is
    // looked up for the upload and not kept from construction.
    QFile::remove(ZyCNC::ZyFlushFirmwareWgt::firmwareKeyFile());
    chosen = firmwareFile("fw.bin", 1024, 5);
    zytest::ModalCatcher boxes;
    click();
    ASSERT_TRUE(waitUntil([&] { return boxes.count() == 1; }));
    EXPECT_EQ(boxes.last().text, "The firmware packaging key is not set.");
    EXPECT_FALSE(QFile::exists(chosen + "2fs"));
    EXPECT_EQ(machine->protocol->bootRequests(), 0);
}

// After a failed download the controller waits in its boot loader: the next upload goes to it directly.
TEST_F(FirmwareWidgetTest, RetryAfterFailureGoesStraightToTheWaitingBootLoader)
{
    ZySim::BootLoaderKnobs k = fastKnobs();
    // Block 0 is refused three times, which is enough to make the first download fail.
    k.naksForBlock = {{0, 3}};
    update->setKnobs(k);
    chosen = firmwareFile("fw.bin", 2048, 6);
    click();
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(statusText(), "download failure");
    // The controller has left the bus for its boot loader and does not return by itself after the
    // failure.
    EXPECT_FALSE(machine->controller->isPlugged());
    // The boot loader gives the broken-off transfer up and asks for a new one.
    ASSERT_TRUE(update->bootLoader()->waitForState(ZySim::BootLoader::State::WaitStart, std::chrono::seconds(5)));

    // Made only now, so it holds the texts of the retry alone.
    StatusLog log(widget.get());
    zytest::ModalCatcher boxes;
    click();  // allowed at once
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(boxes.count(), 0);
    // Unlike a first upload there is no "Finding Serial..", because the loader is already on the
    // bus.
    EXPECT_EQ(log.texts.join('|').toStdString(), "Waiting for signal|Starting now|Downloading...|Done");
    // The one request is from the first attempt; the retry adds none.
    EXPECT_EQ(machine->protocol->bootRequests(), 1);
    ASSERT_TRUE(waitUntil([this] { return machine->controller->isPlugged(); }));
}

TEST_F(FirmwareWidgetTest, FinalFirmwareErrorEndsTheBusyState)
{
    ZySim::BootLoaderKnobs k = fastKnobs();
    // The loader gives no start signal, so the upload is still waiting when the error is handed
    // in.
    k.noStart = true;
    update->setKnobs(k);
    chosen = firmwareFile("fw.bin", 1024, 7);
    click();
    ASSERT_TRUE(widget->isFlushing());
    // Called directly on the GUI thread, so its effect can be checked at once without the event
    // loop.
    widget->slotFlushStatus(FirmwareError, 0);
    EXPECT_EQ(statusText(), "Firmware Error");
    EXPECT_FALSE(widget->isFlushing());
    // Comes after the busy state has ended, so aborting has to work with isFlushing() already
    // false.
    widget->abortFlush();
}

TEST_F(FirmwareWidgetTest, DestroyingTheWidgetMidDownloadStopsTheThread)
{
    ZySim::BootLoaderKnobs k = fastKnobs();
    // The delay and the 200 KB file keep the download far from its end when the widget is
    // destroyed.
    k.ackDelay = std::chrono::milliseconds(30);
    update->setKnobs(k);
    chosen = firmwareFile("fw.bin", 200 * 1024, 8);
    click();
    ASSERT_TRUE(waitUntil([this] { return statusText() == "Downloading..."; }));
    QElapsedTimer t;
    t.start();
    // Has to stop the transfer and return within two seconds, not wait for the rest of the file.
    // TearDown() then finds the pointer empty, which reset() accepts.
    widget.reset();
    EXPECT_LT(t.elapsed(), 2000);
    auto loader = update->bootLoader();
    ASSERT_TRUE(loader);
    EXPECT_NE(loader->state(), ZySim::BootLoader::State::Committed);
    // No end-of-transmission was sent, so the loader cannot take the cut-off image for a complete
    // one.
    EXPECT_EQ(loader->eotsReceived(), 0);
}

TEST_F(FirmwareWidgetTest, LayoutAndTexts)
{
    // The button has no text, so the tooltip is its only wording.
    EXPECT_EQ(widget->findChild<QPushButton*>("btnGetFirmwareFile")->text(), QString());
    EXPECT_EQ(widget->findChild<QPushButton*>("btnGetFirmwareFile")->toolTip(), "Choose a firmware file and upload it");
    QStringList captions;
    // The captions are searched by their text among all labels, so neither their order nor their
    // object names matter.
    for (QLabel* l : widget->findChildren<QLabel*>())
        captions << l->text();
    EXPECT_TRUE(captions.contains("Firmware version:"));
    EXPECT_TRUE(captions.contains("Upload status:"));
    EXPECT_EQ(statusText(), QString());
}

}  // namespace
