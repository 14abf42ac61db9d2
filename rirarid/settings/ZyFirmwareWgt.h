#pragma once
// The firmware upload panel of the configuration page: the controller's firmware version, the
// state of a running upload with a progress bar, and the button that picks a firmware file,
// packages it, sends the controller into its boot loader and starts the download.

#include "machinestore/ZyRIRAridGlobal.h"
#include "ZyFlushFirmwareThread.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

namespace ZyCNCLib {
class CTarn;
}

namespace ZyCNC {

class ZY_RIRARID_EXPORT ZyFlushFirmwareWgt : public QWidget {
    Q_OBJECT

public:
    explicit ZyFlushFirmwareWgt(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    // Ends a running download and waits for its thread first.
    ~ZyFlushFirmwareWgt() override;

    void setCNC(ZyCNCLib::CTarn* driver);
    void setFirmwareVersion(const QString& text);

    // Picks the firmware file, starting in folder; empty when cancelled. The default is a file
    // dialog filtered to "*.bin *.bin2fs".
    using FileChooser = std::function<QString(const QString& folder)>;
    void setFileChooser(FileChooser chooser);
    // Where the chooser starts: the folder of the last file chosen, else the home folder.
    QString startFolder() const;

    // The INI file that holds the packaging key (group "Firmware", key "PackagingKey"): firmware.ini
    // in the suite's INI store folder.
    static QString firmwareKeyFile();

    bool isFlushing() const;
    // Ends a running download and waits until its thread has stopped (the console closes).
    void abortFlush();

public slots:
    void slotBtnGetFileClicked();
    void slotFlushStatus(FlushStatus status, int num);

private:
    struct Imple;
    std::shared_ptr<Imple> m_imple;
};

}  // namespace ZyCNC
