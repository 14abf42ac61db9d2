#include "settings/ZySettingPage.h"

namespace ZyCNC {

class ZySettingPage::Imple
{
public:
    std::shared_ptr<ZyMachineData> record;
    ZyCNCLib::CTarn *driver = nullptr;
    QString firmwareVersion;
};

ZySettingPage::ZySettingPage(std::shared_ptr<ZyMachineData> record, QWidget *parent,
                             Qt::WindowFlags flags)
    : QWidget(parent, flags), d(std::make_shared<Imple>())
{
    setObjectName(QStringLiteral("SettingPage"));
    d->record = std::move(record);
}

ZySettingPage::~ZySettingPage() = default;

void ZySettingPage::setMachineData(std::shared_ptr<ZyMachineData> record) { d->record = std::move(record); }
void ZySettingPage::setCNC(ZyCNCLib::CTarn *driver) { d->driver = driver; }
void ZySettingPage::setFirmwareVersion(const QString &version) { d->firmwareVersion = version; }
void ZySettingPage::slotUpdateStatus(ZyWorkInfo) {}

} // namespace ZyCNC
