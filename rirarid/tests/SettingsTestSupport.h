#pragma once
// Settings widgets under test: a temporary program folder, English texts, a clock the test steps.
#include "StoreTestSupport.h"
#include "appconfig/LanguageLoader.h"
#include "machinestore/ZyMachineData.h"
#include "machinestore/ZyMachines.h"
#include "settings/ZyToolLifeTiming.h"

#include <memory>

class SettingsTest : public StoreFolderTest
{
protected:
    void SetUp() override
    {
        StoreFolderTest::SetUp();
        makeFolder("config");
        LanguageLoader::instance()->load(QStringLiteral("english"), true, QStringLiteral(ZY_SOURCE_DIR "/resources"));
        ZyCNC::timing::setToolClock([this] { return nowMs; });
    }
    void TearDown() override
    {
        ZyCNC::timing::setToolClock(ZyCNC::timing::Clock());
        ZyCNC::timing::setToolMinuteMs(0);
        StoreFolderTest::TearDown();
    }

    static QString text(const char *id, const char *module)
    {
        return LanguageLoader::instance()->lang(QString::fromLatin1(id), QString::fromLatin1(module), "NullValue");
    }

    // The record as its machine file holds it; null when there is no file.
    std::shared_ptr<ZyCNC::ZyMachineData> saved(const QString &mid = QStringLiteral("0")) const
    {
        auto r = std::make_shared<ZyCNC::ZyMachineData>();
        r->MID = mid;
        for (auto &tool : r->tools)
            tool.currentTime = -1;
        return ZyCNC::ZyMachines().importMachine(r) ? r : nullptr;
    }

    qint64 nowMs = 1000000;
};

// The tool record with that id.
inline ZyCNC::ZyToolRecord &toolOf(ZyCNC::ZyMachineData &record, int id)
{
    for (auto &tool : record.tools)
        if (tool.tId == id)
            return tool;
    ADD_FAILURE() << "no tool " << id;
    static ZyCNC::ZyToolRecord none;
    return none;
}
