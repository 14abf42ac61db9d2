#pragma once
// A constructed job page whose driver is the scripted stand-in, with its modal boxes answered
// and recorded as "title|text".
#include "JobPageTestSupport.h"
#include "MsgBox.h"
#include "ScriptedTarn.h"
#include <QMessageBox>

class ScriptedPageTest : public JobPageTest
{
protected:
    void SetUp() override
    {
        JobPageTest::SetUp();
        rec = record(1);
        page = makePage(rec);
        d = imple(page);
        ASSERT_TRUE(connected(page));
        // No controller answers the page's own connection: its read-failure box goes.
        delete d->dataBox;
        d->dataBox = nullptr;
        ownDriver = d->driver;
        d->driver = &tarn;
        answerer = std::make_unique<MsgBox::ScopedAnswerer>([this](const MsgBoxRequest &r) {
            boxes << r.title + "|" + r.text;
            return answer;
        });
    }
    void TearDown() override
    {
        answerer.reset();
        // The page deletes its driver at its full exit: it gets its own one back first.
        if (d && d->driver == &tarn)
            d->driver = ownDriver;
        JobPageTest::TearDown();
    }

    std::shared_ptr<ZyCNC::ZyMachineData> rec;
    ZyCNC::ZyRIRArid *page = nullptr;
    ZyCNC::ZyRIRArid::Imple *d = nullptr;
    ScriptedTarn tarn;
    ZyCNCLib::CTarn *ownDriver = nullptr;
    QStringList boxes;
    QMessageBox::StandardButton answer = QMessageBox::Yes; // what every modal box is answered
    std::unique_ptr<MsgBox::ScopedAnswerer> answerer;
};
