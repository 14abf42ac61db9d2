// The GL widget viewer and its render utility without a GL context (the offscreen platform
// gives none): factory, document and log, input-to-queue table, overlays, decorations, the
// block-child-render protocol and the delayed deletion queue.
#include "meshproc/LogStream.h"
#include "meshproc/MeshDecorateInterface.h"
#include "renderers/IRender.h"
#include "renderers/LightNode.h"
#include "scene/Document.h"
#include "scene/Node.h"
#include "scene/NodeTreeUtil.h"
#include "viewer/EventQueue.h"
#include "viewer/IViewer.h"
#include "viewer/RenderUtil.h"
#include "viewer/UGLViewer.h"
#include "viewer/ViewerPrivateImplement.h"
#include "SceneDoubles.h"
#include "ViewerFrameDoubles.h"
#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QWheelEvent>
#include <gtest/gtest.h>
#include <zytest/MessageCapture.h>

using namespace core;

namespace {

// Counts repaint requests and still passes them on to the real widget. Tests set the count to zero
// just before the step they measure, so requests made during set-up do not count.
class VoCountingGLViewer : public UGLViewer
{
public:
    int updates = 0;
    void update() override
    {
        ++updates;
        UGLViewer::update();
    }
};

// Stands for a widget that got no GL context (the plain offscreen platform gives none; under
// an X server it may give one, so the test does not rely on it).
class VoNoContextViewer : public UGLViewer
{
public:
    bool isValid() const override { return false; }
};

// Each spy appends to a list that the test owns, so several spies sharing one list show the order
// of calls between decorations as well as within one.
class VoDecorationSpy : public MeshDecorateInterface
{
public:
    VoDecorationSpy(QStringList &calls, QString name) : m_calls(calls), m_name(std::move(name)) {}
    bool startDecorate(ViewerSetting *setting, UGLViewer *viewer) override
    {
        // The question mark appears when the setting handed in is not the viewer's own, which
        // makes the comparison of the call list fail.
        m_calls << m_name + (setting == viewer->getSetting() ? " start" : " start?");
        return true;
    }
    void decorate(ViewerSetting *, RenderInfo *) override {}
    void finishDecorate(ViewerSetting *, UGLViewer *) override { m_calls << m_name + " finish"; }

private:
    QStringList &m_calls;
    QString m_name;
};

// Paints at once, as the window system's expose would.
void voPaintNow(QWidget &widget)
{
    // sendEvent delivers before it returns, so the effects of the paint can be checked on the next
    // line without running the event loop.
    QPaintEvent paint(widget.rect());
    QCoreApplication::sendEvent(&widget, &paint);
}

const auto voQueuedTypes = viewertest::queuedTypes;

} // namespace

TEST(ViewerFactory, TypesNumberingAndProjectionBeforeFirstPaint)
{
    // A type the factory does not make gives null instead of a fallback viewer.
    EXPECT_EQ(IViewer::CreateViewer(2, 15), nullptr);
    std::unique_ptr<IViewer> first(IViewer::CreateViewer(0, 7));
    std::unique_ptr<IViewer> second(IViewer::CreateViewer(0, 15));
    ASSERT_TRUE(first && second);
    // Numbered in creation order from 0; other tests of this program may have made viewers first.
    EXPECT_GE(first->valueInt("_ID"), 0);
    // This holds because no other viewer is made between the two calls; creating one in between
    // would shift the number.
    EXPECT_EQ(second->valueInt("_ID"), first->valueInt("_ID") + 1);
    EXPECT_EQ(first->viewerType(), IViewer::VT_GL_WIDGET);
    EXPECT_EQ(first->getActionMask(), 7);
    EXPECT_EQ(first->getProjectionMode(), PM_ORTHOGRAPHIC);
    EXPECT_FLOAT_EQ(first->getSetting()->fov, 1.0f);
    // The dynamic_cast crosses from the IViewer part to the QWidget part of the same object, and
    // asWidget() must give that same pointer.
    EXPECT_EQ(first->asWidget(), dynamic_cast<QWidget *>(first.get()));
    // Viewer ids count up from the first widget; render-information ids from 1.
    EXPECT_EQ(second->getId(), first->getId() + 1);
    EXPECT_EQ(first->getDocument()->getViewer(), first.get());
    EXPECT_NE(first->getNodeTreeUtil(), nullptr);
    EXPECT_FALSE(first->getNodeTreeUtil()->isVisible());
}

TEST(ViewerDocument, GivenDocumentIsKeptAndReplacedOneLetGo)
{
    // Inheriting the constructors is enough to create a bare IViewer around a given document, so
    // the ownership rules are tested without a widget.
    struct VoPlainViewer : IViewer
    {
        using IViewer::IViewer;
    };
    auto given = Document::CreateDocument("Given");
    auto replacement = Document::CreateDocument("Second");
    {
        // The inner scope destroys the viewer before the last check, which shows that the document
        // outlives it and that its back pointer is cleared.
        VoPlainViewer viewer(given);
        EXPECT_EQ(viewer.getDocument(), given.get());
        EXPECT_EQ(given->getViewer(), &viewer);
        viewer.setDocument(replacement);
        // Document and viewer point at each other, so a swap must clear the old document's pointer
        // as well as set the new one's.
        EXPECT_EQ(given->getViewer(), nullptr);
        EXPECT_EQ(replacement->getViewer(), &viewer);
        // Null is ignored: the viewer keeps the document it has and is not left without one.
        viewer.setDocument(nullptr);
        EXPECT_EQ(viewer.getDocument(), replacement.get());
    }
    EXPECT_EQ(replacement->getViewer(), nullptr);
}

TEST(ViewerLog, EntriesGoToTheDocumentsStreamWhole)
{
    UGLViewer viewer;
    LogStream *log = viewer.Log();
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(log, viewer.Log());
    // The formatted entry is 5000 characters plus "-42", 5003 in all. A fixed-size format buffer
    // shorter than that would cut the end off, which the length and endsWith checks would show.
    const std::string longText(5000, 'x');
    // The capture has to exist before Logf runs, as it is the echoed message that is looked for
    // below.
    zytest::MessageCapture messages;
    viewer.Logf(3, "%s-%d", longText.c_str(), 42);
    ASSERT_EQ(log->entries.size(), 1);
    EXPECT_EQ(log->entries[0].first, 3);
    EXPECT_EQ(log->entries[0].second.size(), 5003);
    EXPECT_TRUE(log->entries[0].second.endsWith("x-42"));
    EXPECT_TRUE(messages.contains("LOG: 3 xxx"));
    // A replaced document brings its own stream.
    viewer.setDocument(Document::CreateDocument("Other"));
    EXPECT_TRUE(viewer.Log()->entries.isEmpty());
}

TEST(ViewerWithoutContext, RefusesGLSetUpAndLogsOnce)
{
    VoNoContextViewer viewer;
    viewer.resize(64, 48);
    viewer.show();
    voPaintNow(viewer);
    // The second paint meets the same missing context; the single log entry checked below shows
    // that the message is not repeated for each frame.
    voPaintNow(viewer);
    EXPECT_FALSE(viewer.isGLInitialized());
    EXPECT_FALSE(viewer.exist("GL_VENDOR"));
    EXPECT_FALSE(viewer.isDirectRendering());
    ASSERT_EQ(viewer.Log()->entries.size(), 1);
    EXPECT_EQ(viewer.Log()->entries[0].second, "No valid GL context: the viewer draws nothing.");
}

TEST(ViewerCursor, PositionIsReadWithoutGrabbingTheMouse)
{
    UGLViewer viewer;
    viewer.show();
    // Start values that getCursorPosition has to overwrite; if it left them alone, the comparison
    // with QCursor::pos() would normally fail.
    int x = -7, y = -7;
    viewer.getCursorPosition(x, y);
    EXPECT_EQ(QPoint(x, y), QCursor::pos());
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
}

TEST(ViewerCallbacks, HomeViewAndEdgeAccessors)
{
    // Static variables can be used in a lambda without a capture, and a lambda without captures
    // converts to a plain function pointer.
    static int homeCalls = 0;
    static void *homeArgument = nullptr;
    UGLViewer viewer;
    int token = 0;
    viewer.registerHomeViewPointer([](void *a) { ++homeCalls; homeArgument = a; }, &token);
    viewer.callHomeViewPointer();
    EXPECT_EQ(homeCalls, 1);
    EXPECT_EQ(homeArgument, &token);
    viewer.toggleBackFaceCulling(true);
    EXPECT_FALSE(viewer.getBackFaceCulling());
    const int children = viewer.getDocument()->rootNode()->childCount();
    // A null child is dropped, so the root's child count stays as it was.
    viewer.addChild(nullptr);
    EXPECT_EQ(viewer.getDocument()->rootNode()->childCount(), children);
}

// ---- input to the queue ----

TEST(ViewerInput, EventsAreQueuedAsTheTableSays)
{
    UGLViewer viewer;
    viewer.resize(80, 60);
    QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
    // The event is accepted beforehand, so finding it unaccepted afterwards means that delivery
    // cleared the flag.
    key.accept();
    QCoreApplication::sendEvent(&viewer, &key);
    EXPECT_FALSE(key.isAccepted());  // the parent sees keys too
    QKeyEvent keyUp(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier);
    QCoreApplication::sendEvent(&viewer, &keyUp);
    // Of the eight events sent here, this left press at (0, 0) is the one missing from the
    // expected list. The release at the same point is queued, and so is the right press at (5, 6).
    QMouseEvent pressAtOrigin(QEvent::MouseButtonPress, QPointF(0, 0), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&viewer, &pressAtOrigin);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(0, 0), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    // Switched off just before the release, so the check after it shows that the release itself
    // turns the default trackball on again.
    viewer.setActiveDefaultTrackball(false);
    QCoreApplication::sendEvent(&viewer, &release);
    EXPECT_TRUE(viewer.isDefaultTrackBall());
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 6), Qt::RightButton, Qt::RightButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&viewer, &press);
    QMouseEvent move(QEvent::MouseMove, QPointF(7, 8), Qt::NoButton, Qt::RightButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&viewer, &move);
    // An angle delta of 120 is one notch of an ordinary mouse wheel.
    QWheelEvent wheel(QPointF(7, 8), QPointF(7, 8), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&viewer, &wheel);
    QCoreApplication::postEvent(&viewer, new QUserEvent(3, 17));
    // This delivers the posted events of the given type at once, so the user event reaches the
    // queue before the list is compared.
    QCoreApplication::sendPostedEvents(&viewer, QEvent::Type(QUserEvent::UserEventType));
    const std::vector<QEvent::Type> expected = {QEvent::KeyPress, QEvent::KeyRelease, QEvent::MouseButtonRelease,
                                                QEvent::MouseButtonPress, QEvent::MouseMove, QEvent::Wheel,
                                                QEvent::Type(QUserEvent::UserEventType)};
    EXPECT_EQ(voQueuedTypes(viewer), expected);
}

TEST(ViewerInput, RepaintEventAndUserEventAndLeave)
{
    static int leaves = 0;
    VoCountingGLViewer viewer;
    viewer.registerLeaveEventPointer([] { ++leaves; });
    viewer.updates = 0;
    QCoreApplication::postEvent(&viewer, new QUserEvent(3, 17));
    // Type 0 delivers posted events of every type for this receiver, without an event loop.
    QCoreApplication::sendPostedEvents(&viewer, 0);
    EXPECT_EQ(viewer.updates, 0);  // queued, not repainted by itself
    // Type 8080 asks for a repaint, whereas the user event before it was queued and left the count
    // at 0.
    QCoreApplication::postEvent(&viewer, new QEvent(QEvent::Type(8080)));
    QCoreApplication::sendPostedEvents(&viewer, 0);
    EXPECT_EQ(viewer.updates, 1);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&viewer, &leave);
    EXPECT_EQ(leaves, 1);
}

TEST(ViewerInput, HidingForgetsPressedButtons)
{
    UGLViewer viewer;
    viewer.show();
    // Set by hand in place of a real press. A hidden widget may not get the matching release, and
    // without the reset the button would count as held when the viewer is shown again.
    viewer.getTrackball().current_button = 3;
    viewer.hide();
    EXPECT_EQ(viewer.getTrackball().current_button, 0);
}

// ---- overlays and decorations ----

TEST(ViewerOverlays, OneEntryPerLowerCasedName)
{
    UGLViewer viewer;
    QLabel first, second;
    EXPECT_EQ(viewer.addSimpleWidget("Info", nullptr), nullptr);
    viewer.addSimpleWidget("Info", &first);
    // "INFO" and "Info" share one lower-cased key, so the second widget replaces the first and the
    // map stays at one entry. The entry itself keeps the spelling of the latest call.
    const auto kept = viewer.addProxyWidget("INFO", &second, Qt::Tool);
    ASSERT_EQ(viewer.graphPositionMap()->size(), 1u);
    EXPECT_EQ(viewer.findGraph("info"), kept);
    EXPECT_EQ(viewer.findGraphPosition("iNfO")->simpleWidget(), &second);
    EXPECT_EQ(kept->getName(), "INFO");
    // Removing an unknown name leaves the map unchanged.
    viewer.removeGraph("nothing");
    EXPECT_EQ(viewer.graphPositionMap()->size(), 1u);
    viewer.removeGraph("Info");
    EXPECT_EQ(viewer.findGraph("info"), nullptr);
    EXPECT_FALSE(second.isHidden() && second.isVisible());
}

TEST(ViewerDecorations, UpdateFinishesThenStartsEachInOrder)
{
    UGLViewer viewer;
    QStringList calls;
    viewer.addDecoration(std::make_shared<VoDecorationSpy>(calls, "a"));
    viewer.addDecoration(std::make_shared<VoDecorationSpy>(calls, "b"));
    viewer.updateDecoration();
    // Each decoration is finished and restarted before the next one is touched. The finish comes
    // even though nothing was started earlier, so finishDecorate must cope with that.
    EXPECT_EQ(calls, QStringList({"a finish", "a start", "b finish", "b start"}));
}

TEST(ViewerHelp, HelpTextBecomesAnExpandEntry)
{
    UGLViewer viewer;
    viewer.implement()->displayHelp();
    // The help is stored under its translated title in realTimeEntries. A missing key would give
    // an empty string, and both checks below would fail.
    const QString help = viewer.Log()->realTimeEntries.value(QObject::tr("操作方法"));
    EXPECT_TRUE(help.contains(QString::fromUtf8("旋转模型")));
    EXPECT_EQ(help.count("<tr>"), 5);
}

// ---- the render utility ----

TEST(ViewerRenderUtil, RegistryKeepsOneUtilityPerViewerUntilRemoved)
{
    UGLViewer viewer;
    RenderUtil *util = RenderUtil::instance(&viewer);
    EXPECT_EQ(util, viewer.getRenderUtil());
    EXPECT_EQ(RenderUtil::instance(&viewer), util);
    EXPECT_EQ(RenderUtil::registeredWidget(&viewer), viewer.asWidget());
    // The disabled light marks this utility. A new utility could get the same address, so the
    // enabled light found later is better proof of a fresh object than comparing pointers.
    util->light(1)->disable();
    // After this call util must be treated as gone; the test goes on with the pointer from a new
    // instance() call.
    RenderUtil::RemoveViewer(&viewer);
    EXPECT_EQ(RenderUtil::registeredWidget(&viewer), nullptr);
    RenderUtil *fresh = RenderUtil::instance(&viewer);
    EXPECT_TRUE(fresh->light(1)->isEnabled());
    EXPECT_EQ(fresh->getRender(), nullptr);
}

TEST(ViewerRenderUtil, UnknownRenderTypeLeavesNoRendererAndRepaints)
{
    VoCountingGLViewer viewer;
    viewer.updates = 0;
    EXPECT_EQ(viewer.getRenderUtil()->createRender(RenderUtil::RenderType(5), RenderUtil::ST_PHONG), nullptr);
    // A repaint is requested even though no renderer was made.
    EXPECT_EQ(viewer.updates, 1);
}

TEST(ViewerRenderUtil, ChildViewersRepaintAfterTheMainOne)
{
    VoCountingGLViewer child, main;
    // This flag sets main apart: the static call goes through the registered viewers, asks child
    // for a repaint and leaves main's count at 0.
    main.getRenderUtil()->mainRender = true;
    child.updates = main.updates = 0;
    RenderUtil::UpdateAllChildRender();
    EXPECT_EQ(child.updates, 1);
    EXPECT_EQ(main.updates, 0);
}

TEST(ViewerRenderUtil, BlockedChildSkipsItsPaintAndKeepsItsEvents)
{
    UGLViewer viewer;
    viewer.setName("child");
    viewer.show();
    viewer.getEventQueue()->addEvent(std::make_shared<QUserEvent>(1, 2));
    RenderUtil::SetBlockChildRender(true);
    zytest::MessageCapture messages;
    voPaintNow(viewer);
    // The block is a static switch shared by the viewers, so it is lifted before the checks and
    // cannot leak into later tests.
    RenderUtil::SetBlockChildRender(false);
    EXPECT_EQ(messages.count("UGLViewer.PaintEvent=Return, Name=child"), 1);
    EXPECT_EQ(voQueuedTypes(viewer).size(), 1u);
    // With the block lifted, the next paint takes the event that the blocked one had left in the
    // queue.
    voPaintNow(viewer);
    EXPECT_TRUE(voQueuedTypes(viewer).empty());
}

TEST(ViewerRenderUtil, DelayedDeletionRemovesQueuedDrawablesOnApplyOnly)
{
    UGLViewer viewer;
    RenderUtil *util = viewer.getRenderUtil();
    auto node = viewer.getDocument()->rootNode();
    auto kept = std::make_shared<scenetest::PlainDrawable>(false, false);
    auto gone = std::make_shared<scenetest::PlainDrawable>(false, false);
    node->addDrawable(kept);
    node->addDrawable(gone);
    util->addDelayDeleteDrawable(kept);
    // Clearing forgets the request without removing the drawable, so kept is still on the node at
    // the end.
    util->clearDelayDeleteDrawable();
    util->addDelayDeleteDrawable(gone);
    // Queued twice on purpose: the queue does not merge duplicates, hence the count of 2, and
    // applying it must cope with a drawable that the first entry has already removed.
    util->addDelayDeleteDrawable(gone);
    EXPECT_EQ(util->delayDeleteDrawableCount(), 2);
    util->applyDelayDeleteDrawable();
    EXPECT_EQ(util->delayDeleteDrawableCount(), 0);
    EXPECT_EQ(node->getDrawableIndex(gone), -1);
    EXPECT_NE(node->getDrawableIndex(kept), -1);
}

TEST(ViewerRenderUtil, UpdatesFollowTheWidgetAndSleepZeroReturns)
{
    UGLViewer viewer;
    RenderUtil *util = viewer.getRenderUtil();
    EXPECT_TRUE(util->isUpdate());
    util->enableUpdate(false);
    EXPECT_FALSE(util->isUpdate());
    util->setTrackballRadius(2.5f);
    EXPECT_FLOAT_EQ(viewer.getTrackball().radius, 2.5f);
    RenderUtil::sleep(0);
    // Zero and negative times must return at once. Converted to an unsigned number, -3 would
    // become a huge wait and the test would hang.
    RenderUtil::sleep(-3);
}

// ---- texture names and sizes ----

struct VoTexturePathCase
{
    const char *name;
    const char *texture;
    bool accepted;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// VoTexturePathCase; otherwise a failing case is printed as raw bytes.
void PrintTo(const VoTexturePathCase &c, std::ostream *os)
{
    *os << c.name;
}

class ViewerTexturePath : public ::testing::TestWithParam<VoTexturePathCase>
{
};

TEST_P(ViewerTexturePath, ResolvedOnlyInsideTheMeshFolder)
{
    // The folder is empty, so the accepted names do not exist on disk: a name is judged by its
    // form, and an empty result means refusal.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = ViewerPrivateImplement::resolveTexturePath(dir.path(), GetParam().texture);
    EXPECT_EQ(!path.isEmpty(), GetParam().accepted) << path.toStdString();
    if (GetParam().accepted) {
        // The added slash matters: without it a sibling folder whose name merely begins with the
        // same text would match too.
        EXPECT_TRUE(path.startsWith(dir.path() + "/"));
    }
}

// Any ".." part is refused, even in "tex/../wood.png", which would end up inside the folder.
// Backslashes and drive letters are refused on every platform. The names become test name
// suffixes, so they must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Names, ViewerTexturePath,
    ::testing::Values(VoTexturePathCase{"plain", "wood.png", true}, VoTexturePathCase{"subfolder", "tex/wood.png", true},
                      VoTexturePathCase{"dotInside", "tex/../wood.png", false},
                      VoTexturePathCase{"parent", "../wood.png", false},
                      VoTexturePathCase{"backslashParent", "..\\..\\etc\\passwd", false},
                      VoTexturePathCase{"absolute", "/etc/passwd", false},
                      VoTexturePathCase{"drive", "C:/Windows/win.ini", false},
                      VoTexturePathCase{"empty", "", false}),
    [](const ::testing::TestParamInfo<VoTexturePathCase> &info) { return std::string(info.param.name); });

TEST(ViewerTextureSize, PowersOfTwoWithinTheLimit)
{
    // Each side is rounded up to a power of two and then cut to the limit: 300 x 200 becomes 512 x
    // 256, or 256 x 256 when the limit is 256. For 5000 x 3, 5000 goes to 8192 and is cut to 4096,
    // while 3 becomes 4. Sides that are already powers of two, 1 included, stay.
    const struct { QSize image; int max; QSize target; } cases[] = {
        {{300, 200}, 4096, {512, 256}}, {{300, 200}, 256, {256, 256}}, {{256, 256}, 4096, {256, 256}},
        {{1, 1}, 4096, {1, 1}},         {{5000, 3}, 4096, {4096, 4}}};
    for (const auto &c : cases)
        EXPECT_EQ(ViewerPrivateImplement::textureTargetSize(c.image, c.max), c.target)
            << c.image.width() << "x" << c.image.height() << " max " << c.max;
}

TEST(ViewerFormat, DepthAlphaAndDoubleBuffer)
{
    // This is the format the viewer asks for, not what a context grants, so it can be checked
    // without GL. A swap interval of 1 ties each buffer swap to a screen refresh.
    const QGLFormat f = ViewerPrivateImplement::glFormat();
    EXPECT_EQ(f.depthBufferSize(), 24);
    EXPECT_TRUE(f.alpha());
    EXPECT_EQ(f.alphaBufferSize(), 8);
    EXPECT_TRUE(f.doubleBuffer());
    EXPECT_EQ(f.swapInterval(), 1);
}
