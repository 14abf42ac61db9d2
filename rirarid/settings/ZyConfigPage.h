#pragma once
#include "machinestore/ZyMachineData.h"
#include <QWidget>
#include <functional>
#include <memory>

namespace ZyCNCLib { class CTarn; }

namespace ZyCNC {

// The configuration page: the last NC file and its resume line, the half-rotation compensation,
// the air-pressure protection time, the reference jig tolerance; back-up and recovery of the
// machine file, the reference jig centre, import and export requests, and the firmware upload.
class ZY_RIRARID_EXPORT ZyConfigPage : public QWidget
{
    Q_OBJECT
public:
    explicit ZyConfigPage(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~ZyConfigPage() override;

    // Binds the record and its resume file once, when the settings window is built.
    void initMachineData(std::shared_ptr<ZyMachineData> record);
    // A non-empty record replaces the one held; the fields are reloaded from the record held.
    void setMachineData(std::shared_ptr<ZyMachineData> record);
    void applyChanges();

    void setCNC(ZyCNCLib::CTarn *driver);
    void setFirmwareVersion(const QString &version);

    // Picks the NC file for Browse, starting in the folder given; empty when none was chosen.
    // The default runs the page's own NC file dialog.
    using FileChooser = std::function<QString(const QString &folder)>;
    void setFileChooser(FileChooser chooser);

signals:
    void sinkRecover();
    void signalUpdate(std::shared_ptr<ZyMachineData> data);
    void signalImportConfig();
    void signalExportConfig();

public slots:
    void slotBtnBrowseClicked();
    void slotBtnShowSavedLinesCLicked();
    void doRecoverData();
    void doSaveHistoryData();
    void slotBtnSaveAsReferenceClicked();

private:
    class Imple;
    std::shared_ptr<Imple> d;
};

// An empty page; nothing creates it.
class ZY_RIRARID_EXPORT ZyNewPage : public QWidget
{
    Q_OBJECT
public:
    explicit ZyNewPage(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~ZyNewPage() override;

private:
    class Imple;
    std::shared_ptr<Imple> d;
};

} // namespace ZyCNC
