/*
 * Takes a firmware upload from the button click to the last status report. startFlush picks a
 * file, has it packaged into the modem, makes sure a boot loader is there or asks the controller
 * for one, and starts a ZyFlushFirmwareThread. The thread's reports come back through
 * slotFlushStatus, which updates the label and the bar. Panel and thread share one modem object,
 * whose busy flag keeps a second upload from starting. The image is loaded before the boot command
 * is sent, so a file that is refused leaves the controller untouched.
 */
#include "ZyFirmwareWgt.h"

#include "BootLoaderPort.h"
#include "XModemBrn.h"
#include "ZyFirmwareImage.h"
#include "Tarn/CTarn.h"
#include "appconfig/LanguageLoader.h"
#include "foundation/UApplication.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace ZyCNC {

struct ZyFlushFirmwareWgt::Imple {
    ZyFlushFirmwareWgt* owner = nullptr;
    ZyCNCLib::CTarn* driver = nullptr;
    QLabel* firmwareCaption = nullptr;
    QLabel* firmwareVersion = nullptr;
    QLabel* statusCaption = nullptr;
    QLabel* status = nullptr;
    QProgressBar* progress = nullptr;
    QPushButton* fileButton = nullptr;
    // Null until the first startFlush and reused after that, which is why isFlushing and
    // showFlushStatus test it first.
    std::shared_ptr<BrnModem::XModemBrn> modem;
    // The thread object deletes itself after it has finished; the QPointer then turns null, so
    // abortFlush never touches a dead thread.
    QPointer<ZyFlushFirmwareThread> thread;
    FileChooser chooser;
    QString lastFolder;

    static QString lang(const char* id, const char* module)
    {
        return LanguageLoader::instance()->lang(QString::fromLatin1(id), QString::fromLatin1(module),
                                                QStringLiteral("NullValue"));
    }

    void warn(const char* id) { QMessageBox::warning(owner, QString(), lang(id, "Msg"), QMessageBox::Ok); }

    // The stretches above and below keep the grid vertically centred. The bar spans columns 0 to 8
    // and the button takes column 9.
    void buildLayout()
    {
        firmwareCaption = new QLabel(lang("firmwareVersion", "RIRArid"), owner);
        firmwareVersion = new QLabel(owner);
        firmwareVersion->setObjectName(QStringLiteral("labelFirmwareVersion"));
        statusCaption = new QLabel(lang("flushStatus", "RIRArid"), owner);
        status = new QLabel(owner);
        status->setObjectName(QStringLiteral("labelFlushStatus"));
        progress = new QProgressBar(owner);
        progress->setObjectName(QStringLiteral("progressFlush"));
        fileButton = new QPushButton(owner);
        fileButton->setObjectName(QStringLiteral("btnGetFirmwareFile"));
        fileButton->setToolTip(lang("getFirmwareFile", "RIRArid"));

        auto* grid = new QGridLayout;
        grid->setContentsMargins(0, 0, 0, 0);
        grid->addWidget(firmwareCaption, 0, 4);
        grid->addWidget(firmwareVersion, 0, 5);
        grid->addWidget(statusCaption, 1, 4);
        grid->addWidget(status, 1, 5);
        grid->addWidget(progress, 2, 0, 1, 9);
        grid->addWidget(fileButton, 2, 9);
        auto* box = new QVBoxLayout(owner);
        box->setContentsMargins(0, 0, 0, 0);
        box->addStretch();
        box->addLayout(grid);
        box->addStretch();
    }

    // Packages the file and hands the image to the modem; false (with the operator told where
    // the file itself is at fault) when nothing was handed on.
    bool loadFirmwareFile(const QString& path)
    {
        QByteArray image;
        const FirmwarePackaging r = packageFirmwareFile(path, readFirmwareKey(firmwareKeyFile()), image);
        switch (r) {
        case FirmwarePackaging::Ok:
            return modem->setData(reinterpret_cast<const std::uint8_t*>(image.constData()),
                                  std::uint32_t(image.size()));
        // These four are faults of the chosen file and share one message. Returning false makes
        // startFlush stop before it looks at ports or talks to the controller.
        case FirmwarePackaging::NotAFile:
        case FirmwarePackaging::WrongSuffix:
        case FirmwarePackaging::Empty:
        case FirmwarePackaging::TooLarge:
            warn("firmwareFileErrorMsg");
            return false;
        case FirmwarePackaging::NoKey:
            qWarning() << "Firmware upload: no packaging key is set in" << firmwareKeyFile();
            warn("firmwareKeyErrorMsg");
            return false;
        case FirmwarePackaging::ReadFailed:
        case FirmwarePackaging::WriteFailed:
            qDebug() << "Firmware upload: the firmware file could not be read or its container written";
            return false;
        }
        return false;
    }

    // The folder is tested again at each call, so one that has vanished since the last upload,
    // such as a removed drive, falls back to the home folder.
    QString startFolder() const
    {
        return !lastFolder.isEmpty() && QFileInfo(lastFolder).isDir() ? lastFolder : QDir::homePath();
    }

    // Qt's own dialog, drawn with the suite's style, on the given folder (never the working
    // folder, which the skin loader moves).
    QString chooseFile(const QString& folder)
    {
        QFileDialog dialog(owner, lang("getFirmwareFile", "RIRArid"), folder, QStringLiteral("*.bin *.bin2fs"));
        dialog.setObjectName(QStringLiteral("firmwareFileDialog"));
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        // The skin's button padding leaves the dialog's small tool buttons no room for their icons.
        dialog.setStyleSheet(QStringLiteral("QToolButton { padding: 1px; }"));
        // The size of the NC file dialog, and fixed like it: the window manager draws a resizable
        // window's grip strip, light on the dark skin, along its bottom edge.
        dialog.setFixedSize(800, 600);
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return QString();
        return dialog.selectedFiles().first();
    }

    // Each early return comes before setBusy(true), so a refused attempt leaves the modem idle and
    // the operator can click again at once.
    void startFlush()
    {
        if (!modem)
            modem = std::make_shared<BrnModem::XModemBrn>();
        if (modem->isBusy()) {
            warn("isFlushingMsg");
            return;
        }
        const QString path = chooser ? chooser(startFolder()) : chooseFile(startFolder());
        // A cancelled chooser is the operator changing their mind: nothing to say.
        if (path.isEmpty())
            return;
        // A chooser set from outside may return any string, so the path is checked here as well.
        // lastFolder changes only for an existing file, but before packaging: a file that is then
        // refused still sets the next start folder.
        if (!QFileInfo(path).isFile()) {
            warn("firmwareFileErrorMsg");
            return;
        }
        lastFolder = QFileInfo(path).absolutePath();
        if (!loadFirmwareFile(path))
            return;

        // A boot loader already waiting (an earlier download failed): download to it directly.
        const QStringList present = bootLoaderPorts();
        // Only a single port is unambiguous. With one port found the download goes straight to it;
        // with none, or with two or more, the controller is sent the boot command and the ports
        // already present are passed to the thread as known.
        const bool direct = present.size() == 1;
        if (!direct) {
            if (!driver || !driver->isPortOpen()) {
                warn("connectionFailMsg");
                return;
            }
            if (!driver->sendCommand("$boot=1\n")) {
                warn("bootFailMsg");
                return;
            }
        }
        // Set before the thread starts, so that no second click can slip past the isBusy test
        // above. showFlushStatus clears it again.
        modem->setBusy(true);
        auto* t = new ZyFlushFirmwareThread(0, modem, owner);
        if (direct)
            t->setPortName(present.first());
        else
            t->setKnownPorts(present);
        // Reports emitted by the running thread reach the panel as queued calls, and Qt can only
        // queue argument types it has registered, so this has to come before the thread starts.
        registerFlushStatusType();
        QObject::connect(t, SIGNAL(signalFlushStatus(FlushStatus, int)), owner,
                         SLOT(slotFlushStatus(FlushStatus, int)));
        QObject::connect(t, SIGNAL(finished()), t, SLOT(deleteLater()));
        thread = t;
        t->start(QThread::InheritPriority);
    }

    // The meaning of num depends on the status: with Waiting it is the end of the bar's range,
    // with Downloading the position in it. Waiting with 200 sets the range 0 to 200, and
    // Downloading with 50 then shows a quarter. Other statuses leave the bar as it stands.
    void showFlushStatus(FlushStatus s, int num)
    {
        status->setText(flushStatusText(s));
        if (s == Waiting) {
            progress->setRange(0, num);
            progress->setValue(0);
        } else if (s == Downloading) {
            progress->setValue(num);
        }
        if (isFinalFlushStatus(s) && modem)
            modem->setBusy(false);
    }
};

ZyFlushFirmwareWgt::ZyFlushFirmwareWgt(QWidget* parent, Qt::WindowFlags flags)
    : QWidget(parent, flags), m_imple(std::make_shared<Imple>())
{
    // The owner must be set before buildLayout, which makes it the parent of each widget.
    m_imple->owner = this;
    m_imple->buildLayout();
    connect(m_imple->fileButton, SIGNAL(clicked()), this, SLOT(slotBtnGetFileClicked()));
}

ZyFlushFirmwareWgt::~ZyFlushFirmwareWgt() { abortFlush(); }

void ZyFlushFirmwareWgt::setCNC(ZyCNCLib::CTarn* driver) { m_imple->driver = driver; }

void ZyFlushFirmwareWgt::setFirmwareVersion(const QString& text) { m_imple->firmwareVersion->setText(text); }

void ZyFlushFirmwareWgt::setFileChooser(FileChooser chooser) { m_imple->chooser = std::move(chooser); }

QString ZyFlushFirmwareWgt::firmwareKeyFile() { return QDir(RegFilter::storeFolder()).filePath("firmware.ini"); }

QString ZyFlushFirmwareWgt::startFolder() const { return m_imple->startFolder(); }

bool ZyFlushFirmwareWgt::isFlushing() const { return m_imple->modem && m_imple->modem->isBusy(); }

// requestAbort only asks; wait then blocks the caller until the thread has ended. Reports queued
// during the wait are delivered once the event loop runs again, so isFlushing can still be true
// right after this returns.
void ZyFlushFirmwareWgt::abortFlush()
{
    if (m_imple->thread) {
        m_imple->thread->requestAbort();
        m_imple->thread->wait();
    }
}

void ZyFlushFirmwareWgt::slotBtnGetFileClicked() { m_imple->startFlush(); }

void ZyFlushFirmwareWgt::slotFlushStatus(FlushStatus status, int num) { m_imple->showFlushStatus(status, num); }

}  // namespace ZyCNC
