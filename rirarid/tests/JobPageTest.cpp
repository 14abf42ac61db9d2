// The job page: construction, layout, tool modes, accessors and the event dispatch.
#include "JobPageTestSupport.h"
#include "calibration/SaveEvent.h"
#include "panels/RunningGifCommon.h"
#include "panels/ZyStatuPanel.h"
#include "settings/ZySettingPage.h"
#include "settings/ZyToolServiceLifeWidget.h"
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTimer>

using ZyCNC::ZyRIRArid;

// The record here has no stored path of its own yet, so the test sees the default folder first and
// then the path set through the page, both in the shared record and in the copy read back by
// machine id.
TEST_F(JobPageTest, AccessorsFollowTheRecord)
{
    // Five axes rather than the four that record() gives by default and that a page without a
    // record reports, so the 5 read below can only come from this record.
    auto r = record(1, 3, 5);
    r->Name = QStringLiteral("Mill five");
    ZyRIRArid *page = makePage(r);
    EXPECT_EQ(page->getAxisNum(), 5);
    EXPECT_EQ(page->getMachineName(), QStringLiteral("Mill five"));
    EXPECT_EQ(page->getLastPath(), QDir::toNativeSeparators(tmp.path() + "/ZyCamNC"));

    // The page holds the same record through a shared pointer, so the new path must show in r
    // without any reload.
    page->setLastPath(QStringLiteral("/data/jobs"));
    EXPECT_EQ(r->historyPath, QStringLiteral("/data/jobs"));
    EXPECT_EQ(page->getLastPath(), QStringLiteral("/data/jobs"));
    auto stored = saved(r->MID);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->historyPath, QStringLiteral("/data/jobs"));
}

// A page must also work with a null record, answering each accessor with a fixed fallback instead
// of reading through the pointer.
TEST_F(JobPageTest, PageWithoutRecord)
{
    ZyRIRArid *page = makePage(nullptr);
    EXPECT_EQ(page->getAxisNum(), 4);
    EXPECT_EQ(page->getMachineName(), QStringLiteral("Zy3D Machine"));
    EXPECT_EQ(page->getLastPath(), QDir::toNativeSeparators(tmp.path() + "/ZyCamNC"));
    // There is no record to keep the path in, so the call must do nothing and the next read still
    // gives the program folder.
    page->setLastPath(QStringLiteral("/elsewhere"));
    EXPECT_EQ(page->getLastPath(), QDir::toNativeSeparators(tmp.path() + "/ZyCamNC"));
}

TEST_F(JobPageTest, LayoutAndObjectNames)
{
    ZyRIRArid *page = makePage(record(1));
    auto *d = imple(page);
    EXPECT_EQ(page->objectName(), QStringLiteral("RIRArid"));
    ASSERT_TRUE(d->stack);
    // The order matters to code that switches by index: 0 is the job view, 1 the settings, and a
    // new page starts on 0.
    EXPECT_EQ(d->stack->count(), 2);
    EXPECT_EQ(d->stack->widget(0), d->frame);
    EXPECT_EQ(d->stack->widget(1), d->settingPage);
    EXPECT_EQ(d->stack->currentIndex(), 0);
    EXPECT_EQ(d->processPanel->parentWidget(), page);
    EXPECT_EQ(d->toolLifeButton->objectName(), QStringLiteral("toolLife"));
    EXPECT_EQ(d->toolLifeButton->toolTip(), text("toolLife", "RIRArid"));
    EXPECT_EQ(d->busyOverlay->objectName(), QStringLiteral("RunningGif"));
    EXPECT_TRUE(d->restartTimer);
    // As a child of the page, the timer is deleted with it and cannot fire into a destroyed page.
    EXPECT_EQ(d->restartTimer->parent(), page);
    EXPECT_TRUE(QDir(path("config/machines")).exists());
    // Initial state.
    EXPECT_EQ(d->clipCount, 0);
    EXPECT_EQ(d->savedLine, 0);
    EXPECT_TRUE(d->airPressureOk);
    EXPECT_FALSE(d->jobRunning);
    EXPECT_FALSE(d->autoRestartPending);
    EXPECT_TRUE(d->workInfo.needsHome);
}

// The tool-life button's face comes from the skin, as the other glyph buttons' do.
TEST_F(JobPageTest, TheToolLifeButtonHasAFaceInTheDefaultSkin)
{
    QFile skin(QStringLiteral(ZY_SOURCE_DIR "/resources/Resource/skins/default/default.qss"));
    ASSERT_TRUE(skin.open(QIODevice::ReadOnly));
    // The style sheet belongs to the whole application, so the earlier one is kept and put back at
    // the end; otherwise the skin would carry over into later tests of this process.
    const QString previousSheet = qApp->styleSheet();
    qApp->setStyleSheet(QString::fromUtf8(skin.readAll()));
    ZyRIRArid *page = makePage(record(1));
    // Showing the page makes Qt polish its widgets, the step at which property values from a style
    // sheet are applied.
    page->show();
    EXPECT_EQ(imple(page)->toolLifeButton->text(), QString(QChar(0x25F7)));
    qApp->setStyleSheet(previousSheet);
}

// One row: the mode to request and whether each of the four widgets should then be shown. The name
// becomes part of the test's name, so it has to be unique and hold only letters, digits or
// underscores.
struct ToolModeCase
{
    const char *name;
    int mode;
    bool status, button, feed, list;
};
class JobPageToolMode : public JobPageTest, public ::testing::WithParamInterface<ToolModeCase>
{
};

TEST_P(JobPageToolMode, ShowsItsFourWidgets)
{
    const ToolModeCase c = GetParam();
    ZyRIRArid *page = makePage(record(1));
    auto *d = imple(page);
    d->showToolLifeWidget(1); // from a mode other than the one under test
    d->showToolLifeWidget(2);
    d->showToolLifeWidget(c.mode);
    // A hidden status panel rules out modes 0 and 1, which both show it, so these two checks are
    // enough to tell that mode 2 stayed.
    if (c.mode < 0 || c.mode > 2) { // unknown modes leave mode 2 as it was
        EXPECT_TRUE(d->statusPanel->isHidden());
        EXPECT_FALSE(d->toolLifeWidget->isHidden());
        return;
    }
    // The page is never shown here, so isVisible() would be false for every widget; isHidden()
    // reports only what was set on the widget itself.
    EXPECT_EQ(!d->statusPanel->isHidden(), c.status);
    EXPECT_EQ(!d->toolLifeButton->isHidden(), c.button);
    EXPECT_EQ(!d->feedPanel->isHidden(), c.feed);
    EXPECT_EQ(!d->toolLifeWidget->isHidden(), c.list);
}

INSTANTIATE_TEST_SUITE_P(Modes, JobPageToolMode,
                         ::testing::Values(ToolModeCase{"Normal", 0, true, true, true, false},
                                           ToolModeCase{"ListRight", 1, true, false, true, true},
                                           ToolModeCase{"ListOnly", 2, false, false, false, true},
                                           ToolModeCase{"Unknown", 3, false, false, false, true},
                                           ToolModeCase{"Negative", -1, false, false, false, true}),
                         [](const auto &info) { return std::string(info.param.name); });

// Nothing calls showToolLifeWidget() here, so the constructor alone must leave the widgets as in
// the Normal row.
TEST_F(JobPageTest, ConstructionShowsModeZero)
{
    ZyRIRArid *page = makePage(record(1));
    auto *d = imple(page);
    EXPECT_FALSE(d->statusPanel->isHidden());
    EXPECT_FALSE(d->toolLifeButton->isHidden());
    EXPECT_FALSE(d->feedPanel->isHidden());
    EXPECT_TRUE(d->toolLifeWidget->isHidden());
}

TEST_F(JobPageTest, ProbeEventReachesItsSignalWithTheEventsOwnCopy)
{
    ZyRIRArid *page = makePage(record(1));
    CNCPrbResult seen;
    const CNCPrbResult *pointer = nullptr;
    // The pointer leads into the event, which Qt deletes after delivery, so the slot copies the
    // result while it is still valid.
    QObject::connect(page, &ZyRIRArid::sinkProbResult, page, [&](CNCPrbResult *r) {
        pointer = r;
        seen = *r;
    });
    // Allocated with new because postEvent() takes ownership; a stack object would be deleted by
    // Qt.
    auto *event = new CncProbeEvent;
    event->result.axis = 'X';
    event->result.result = 4.25;
    const CNCPrbResult *inside = &event->result;
    QCoreApplication::postEvent(page, event);
    QCoreApplication::sendPostedEvents(page);
    // Only the addresses are compared, as the event is already gone; equality shows that the
    // signal carried the event's own result and not a temporary copy.
    EXPECT_EQ(pointer, inside);
    EXPECT_EQ(seen.axis, 'X');
    EXPECT_EQ(seen.result, 4.25);
}

// Type 1000 is shared by SaveEvent, CloseEvent and the toolkit's user events; and a Cnc type
// number alone does not make an event of that class.
TEST_F(JobPageTest, DispatchGoesByClassNotByNumber)
{
    ZyRIRArid *page = makePage(record(1));
    QSignalSpy probes(page, &ZyRIRArid::sinkProbResult);
    QCoreApplication::postEvent(page, new ZyCNC::CloseEvent(2002));
    QCoreApplication::postEvent(page, new QEvent(QEvent::User));
    QCoreApplication::postEvent(page, new ZyCNC::SaveEvent(2001, true));
    // Plain QEvent objects with the numbers of the Cnc events: a cast chosen by number alone would
    // read fields these objects do not have.
    QCoreApplication::postEvent(page, new QEvent(QEvent::Type(CncProbeEventType)));
    QCoreApplication::postEvent(page, new QEvent(QEvent::Type(CncRuntimeEventType)));
    QCoreApplication::postEvent(page, new QEvent(QEvent::Type(CncUnusedEventType)));
    // A genuine Cnc event of another class, which must not end up at the probe signal either.
    auto *max = new CncMaxEvent;
    max->state = true;
    QCoreApplication::postEvent(page, max);
    QCoreApplication::sendPostedEvents(page);
    EXPECT_EQ(probes.count(), 0);
}
