// The debug panel over a stub viewer and a small scene: its buttons, titles and each slot, with
// the prompts answered by the test.
#include "SnapshotDoubles.h"
#include "geometry/BoundingBoxDrawable.h"
#include "geometry/PointGeometry.h"
#include "mesh/MeshIO.h"
#include "renderers/DrawableRender.h"
#include "viewer/DebugWidget.h"
#include "zytest/MessageCapture.h"
#include "zytest/ModalCatcher.h"
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QInputDialog>
#include <QMessageBox>
#include <QMetaMethod>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTreeView>
#include <gtest/gtest.h>

using snapshottest::StubViewer;

namespace {

// The names are resolved at run time through the meta-object, so a slot renamed in the panel still
// compiles here and shows up as a failed run(). The nineteen entries match the slot count that the
// first test checks.
const char *const kPanelSlots[] = {
    "slotSetVBO",        "slotSetDisplayList", "slotSetGeneric",    "slotPerMesh",           "slotPerVert",
    "slotSetKdTree",     "slotKdTree2",        "slotDrawManipNode", "slotDirtyBound",        "slotPrintEventHandler",
    "slotEnableAlpha",   "slotDisableAlpha",   "slotSetManipNode",  "slotPolygonOffset",     "slotDrawDeleteElement",
    "slotWriteTriMesh",  "slotDirtyNormalSplit", "slotSetMeshColor", "slotDrawNodeSphere"};

// Each test queues answers, runs a slot by name and then looks at the scene, the captured log and
// the recorded prompt labels. Modal dialogs would otherwise block the test, so the catcher's
// handler closes each one it is given.
class DebugPanelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        snapshottest::buildScene(*viewer.getDocument());
        panel.setViewer(&viewer);
        // Prompts: a text or number from the queue, or a cancel when it is empty.
        catcher.setHandler([this](QWidget *w) {
            if (auto *input = qobject_cast<QInputDialog *>(w)) {
                // The label is recorded before the answer is looked up, so a cancelled prompt
                // leaves its label too.
                labels << input->labelText();
                // An empty queue stands for the user pressing cancel. Tests use this by running a
                // slot without filling answers first.
                if (answers.isEmpty()) {
                    input->reject();
                    return;
                }
                // Answers are consumed from the front, so a slot with several prompts takes them
                // in the order it asks, as with "set", "5", "1" for the polygon offset.
                const QString a = answers.takeFirst();
                // The queue holds text, so the answer is converted to the type the dialog is
                // asking for. Text that is no number becomes 0.
                if (input->inputMode() == QInputDialog::IntInput)
                    input->setIntValue(a.toInt());
                else if (input->inputMode() == QInputDialog::DoubleInput)
                    input->setDoubleValue(a.toDouble());
                else
                    input->setTextValue(a);
                input->accept();
            } else if (auto *files = qobject_cast<QFileDialog *>(w)) {
                labels << files->windowTitle();
                if (answers.isEmpty()) {
                    files->reject();
                    return;
                }
                files->selectFile(answers.takeFirst());
                // done() is protected in QFileDialog but public in QDialog, hence the cast. It
                // also skips the checks of accept(), which would step into an existing folder
                // instead of closing; the failed-write test needs the folder's path returned as
                // the chosen file.
                static_cast<QDialog *>(files)->done(QDialog::Accepted);
            } else if (auto *box = qobject_cast<QMessageBox *>(w)) {
                labels << box->text();
                box->done(QMessageBox::Ok);
            } else {
                // Any other widget is just closed, without a label, so that it cannot hold up the
                // test.
                w->close();
            }
        });
    }

    // Returns a plain pointer that owns nothing, so it is good only while the scene keeps the
    // drawable.
    core::Drawable *find(const char *name) { return viewer.getDocument()->findDrawable(name).get(); }
    // invokeMethod returns false when no slot has this name. On the same thread the call is
    // direct, so the slot and its prompts are finished on return. The ASSERT leaves only this
    // helper, and the calling test goes on after a failure.
    void run(const char *slot) { ASSERT_TRUE(QMetaObject::invokeMethod(&panel, slot)) << slot; }
    // Counts what hangs directly on the root node. The box slots add their drawables there, and
    // the built scene starts with none, so the number equals the boxes added.
    int rootDrawables() { return viewer.getDocument()->rootNode()->drawableCount(); }

    // Declared before the panel, so it is destroyed after it and the panel's viewer pointer holds
    // for the panel's whole life.
    StubViewer viewer;
    DebugWidget panel;
    zytest::ModalCatcher catcher;
    zytest::MessageCapture capture;
    // Replies still to be given, first one next; empty means cancel.
    QStringList answers;
    // Labels, window titles or message texts of the prompts, in the order they appeared.
    QStringList labels;
};

TEST_F(DebugPanelTest, NineteenButtonsInTheirGridCellsEachCallingItsSlot)
{
    int slotCount = 0;
    const QMetaObject *meta = panel.metaObject();
    // Starting at methodOffset() leaves out the methods inherited from the base classes, so only
    // the panel's own slots are counted. Each comparison adds 0 or 1.
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i)
        slotCount += meta->method(i).methodType() == QMetaMethod::Slot;
    EXPECT_EQ(slotCount, 19);
    EXPECT_TRUE(panel.windowFlags() & Qt::WindowStaysOnTopHint);

    auto *grid = qobject_cast<QGridLayout *>(panel.layout());
    ASSERT_TRUE(grid);
    // Six full rows of three and one button in the seventh make nineteen. The row and column
    // belong to the check, so moving a button means changing its entry here.
    const struct
    {
        int row, column;
        const char *text;
    } cells[] = {{0, 0, "Render - VBO"}, {0, 1, "Render - DisplayList"}, {0, 2, "Render - Generic"},
                 {1, 0, "Color - PerMesh"}, {1, 1, "Color - PerVert"}, {1, 2, "绘制包围盒[D , N]"},
                 {2, 0, "CreateIntersection--KdTree"}, {2, 1, "KdTree2"}, {2, 2, "Print EventHandler"},
                 {3, 0, "Draw ManipNode"}, {3, 1, "Set MainipNode"}, {3, 2, "Drawable.DirtyBound"},
                 {4, 0, "Enable Alpha"}, {4, 1, "Disable Alpha"}, {4, 2, "PolygonOffset"},
                 {5, 0, "TriMesh: 绘制删除但未渲染的点面"}, {5, 1, "TriMesh: 输出"}, {5, 2, "DirtyNormalSplit"},
                 {6, 0, "SetMeshColor"}};
    for (const auto &c : cells) {
        QLayoutItem *item = grid->itemAtPosition(c.row, c.column);
        // Stops at an empty cell, because the next line uses the widget without a further check.
        ASSERT_TRUE(item && item->widget()) << c.text;
        EXPECT_EQ(qobject_cast<QPushButton *>(item->widget())->text(), QString::fromUtf8(c.text));
    }
    // A click reaches its slot: "Print EventHandler" logs.
    qobject_cast<QPushButton *>(grid->itemAtPosition(2, 2)->widget())->click();
    EXPECT_TRUE(capture.contains("EventHandler.count="));
}

TEST_F(DebugPanelTest, SelectionSettersTitleThePanelAndClearTheOther)
{
    core::Drawable *upper = find("upper");
    panel.setDrawable(upper);
    // The title carries the object's address in hexadecimal, so the expected text is built from
    // the pointer itself.
    EXPECT_EQ(panel.windowTitle(), "Zy3D - Drawable: " + QString::number(quintptr(upper), 16));
    // Passing null must leave the other selection alone: the drawable and the title stay. Only a
    // real node replaces the drawable, and the same holds the other way round further down.
    panel.setNode(nullptr);
    EXPECT_EQ(panel.drawable(), upper);
    EXPECT_EQ(panel.windowTitle(), "Zy3D - Drawable: " + QString::number(quintptr(upper), 16));
    core::Node *tooth = viewer.getDocument()->findNode("tooth").get();
    panel.setNode(tooth);
    EXPECT_EQ(panel.drawable(), nullptr);
    EXPECT_EQ(panel.windowTitle(), "Zy3D - Node: " + QString::number(quintptr(tooth), 16));
    panel.setDrawable(nullptr);
    EXPECT_EQ(panel.node(), tooth);
    panel.setDrawable(upper);
    EXPECT_EQ(panel.node(), nullptr);
}

// Without a selection, or with a drawable that is no mesh, no slot changes the scene or asks.
TEST_F(DebugPanelTest, SlotsWithoutAMeshSelectedDoNothing)
{
    viewer.widget = nullptr;
    // Two passes: nothing selected, then a drawable that is no mesh. The cast gives both list
    // elements one type, which the braced list needs.
    for (core::Drawable *selected : {static_cast<core::Drawable *>(nullptr), find("label")}) {
        panel.setDrawable(selected);
        for (const char *slot : kPanelSlots) {
            // QByteArray compares the characters; comparing the two const char pointers directly
            // would compare addresses. With four names skipped, fifteen slots run in each pass.
            if (QByteArray(slot) == "slotDrawManipNode" || QByteArray(slot) == "slotDrawNodeSphere" ||
                QByteArray(slot) == "slotDirtyBound" || QByteArray(slot) == "slotPrintEventHandler")
                continue;  // these act on the viewer or any drawable
            run(slot);
        }
    }
    // No prompt may appear either: a slot has to check the selection before it asks the user
    // anything.
    EXPECT_EQ(catcher.count(), 0);
    EXPECT_EQ(rootDrawables(), 0);
    EXPECT_EQ(viewer.renders, 0);
}

TEST_F(DebugPanelTest, RenderMethodAndColourModeSlots)
{
    core::Drawable *upper = find("upper");
    panel.setDrawable(upper);
    const struct
    {
        const char *slot;
        core::RenderMethod method;
    } methods[] = {{"slotSetGeneric", core::RM_GENERIC}, {"slotSetDisplayList", core::RM_DISPLAYLIST},
                   {"slotSetVBO", core::RM_VBO}};
    // Each step expects a method different from the one before, so from the second step on a slot
    // that does nothing cannot pass.
    for (const auto &m : methods) {
        run(m.slot);
        EXPECT_EQ(upper->render()->mode().renderMethod, m.method) << m.slot;
    }
    run("slotPerMesh");
    EXPECT_EQ(upper->render()->mode().colorMode, core::CMPerMesh);
    run("slotPerVert");
    EXPECT_EQ(upper->render()->mode().colorMode, core::CMPerVert);
}

TEST_F(DebugPanelTest, AlphaOnHalvesTheOpacityAndBlendsOffKeepsIt)
{
    core::Drawable *implant = find("implant");
    panel.setDrawable(implant);
    run("slotEnableAlpha");
    EXPECT_TRUE(implant->render()->mode().blend);
    EXPECT_FLOAT_EQ(implant->asTriMesh()->getOpacity(), 0.5f);
    // Turning alpha off clears the blend flag but does not restore the earlier opacity, so 0.5
    // remains on the mesh.
    run("slotDisableAlpha");
    EXPECT_FALSE(implant->render()->mode().blend);
    EXPECT_FLOAT_EQ(implant->asTriMesh()->getOpacity(), 0.5f);
}

TEST_F(DebugPanelTest, MeshColourFromTheAnsweredText)
{
    core::Drawable *crown = find("crown");
    panel.setDrawable(crown);
    // Three parts leave alpha at 1, and blending stays off. The later answer with a fourth part of
    // 0.5 switches blending on.
    answers = QStringList{"1,0,0"};
    run("slotSetMeshColor");
    EXPECT_EQ(labels.value(0), "颜色?");
    EXPECT_EQ(crown->getColor(), core::Color4<float>(1, 0, 0, 1));
    EXPECT_FALSE(crown->render()->mode().blend);
    answers = QStringList{"1,0,0,0.5"};
    run("slotSetMeshColor");
    EXPECT_TRUE(crown->render()->mode().blend);
    EXPECT_EQ(capture.count("SetColor.OK"), 2);
    answers = QStringList{"0,1"};  // neither 3 nor 4 parts
    run("slotSetMeshColor");
    // The queue was emptied by the call before, so this one is cancelled. The prompt still counts:
    // four calls give four prompts, but only the first two log success.
    run("slotSetMeshColor");  // cancelled
    EXPECT_EQ(capture.count("SetColor.OK"), 2);
    EXPECT_EQ(catcher.count(), 4);
}

TEST_F(DebugPanelTest, PolygonOffsetShowSetAndRemove)
{
    core::Drawable *crown = find("crown");
    panel.setDrawable(crown);
    answers = QStringList{"show"};
    run("slotPolygonOffset");
    // With nothing set on the drawable, "show" prints these defaults instead of failing.
    EXPECT_TRUE(capture.contains("Style=0, Factory=-1.000000, units=0.000000"));
    // "set" asks two more questions, so three answers are needed: the command, the factor 5 and
    // the units 1. With fewer, the remaining prompts would be cancelled.
    answers = QStringList{"set", "5", "1"};
    run("slotPolygonOffset");
    EXPECT_EQ(crown->valueInt("PolygonOffset"), 3);
    EXPECT_DOUBLE_EQ(crown->value("PolyOffsetFactor").toDouble(), 5.0);
    EXPECT_DOUBLE_EQ(crown->value("PolyOffsetUnits").toDouble(), 1.0);
    answers = QStringList{"show"};
    run("slotPolygonOffset");
    EXPECT_TRUE(capture.contains("Style=3, Factory=5.000000, units=1.000000"));
    answers = QStringList{"remove"};
    run("slotPolygonOffset");
    EXPECT_FALSE(crown->exist("PolygonOffset"));
    // The first label comes from "show", the next three from "set". The prompts of the later two
    // commands are left out by mid(0, 4).
    EXPECT_EQ(labels.mid(0, 4), (QStringList{"command:", "command:", "factory:", "units:"}));
}

TEST_F(DebugPanelTest, KdTreeSlotsRebuildTheTreesEvenWhenCancelled)
{
    core::Drawable *upper = find("upper");
    panel.setDrawable(upper);
    // The prompt asks about removal, yet the tree exists after a cancel as well as after the
    // answer "1", so the reply does not decide whether a tree is built.
    run("slotSetKdTree");  // cancelled
    EXPECT_EQ(labels.value(0), "Remove KdTree?");
    EXPECT_EQ(upper->intersectionTreeType(), 1);
    EXPECT_TRUE(upper->tree());
    answers = QStringList{"1"};
    run("slotSetKdTree");
    EXPECT_TRUE(upper->tree());
    run("slotKdTree2");
    EXPECT_EQ(upper->treeMap().count(6), 1u);
}

TEST_F(DebugPanelTest, BoxesOfTheManipulatorTheDrawableAndTheNode)
{
    // Runs with nothing selected, since this box comes from the viewer's manipulator and not from
    // the selection.
    run("slotDrawManipNode");
    ASSERT_EQ(rootDrawables(), 1);
    auto manip = std::dynamic_pointer_cast<core::BoundingBoxDrawable>(viewer.getDocument()->rootNode()->getDrawable(0));
    ASSERT_TRUE(manip);
    EXPECT_EQ(manip->refBox().diag(), viewer.getManipulatorBox().diag());

    core::Drawable *crown = find("crown");
    panel.setDrawable(crown);
    run("slotDrawNodeSphere");
    core::Node *tooth = viewer.getDocument()->findNode("tooth").get();
    // Selecting the node clears the drawable, so the same slot now boxes the node. The boxes are
    // appended in call order: manipulator at 0, drawable at 1, node at 2.
    panel.setNode(tooth);
    run("slotDrawNodeSphere");
    ASSERT_EQ(rootDrawables(), 3);
    auto ofDrawable = std::dynamic_pointer_cast<core::BoundingBoxDrawable>(viewer.getDocument()->rootNode()->getDrawable(1));
    auto ofNode = std::dynamic_pointer_cast<core::BoundingBoxDrawable>(viewer.getDocument()->rootNode()->getDrawable(2));
    ASSERT_TRUE(ofDrawable && ofNode);
    EXPECT_EQ(ofDrawable->paraDrawable(), crown);
    EXPECT_EQ(ofNode->paraNode(), tooth);
    EXPECT_EQ(ofNode->render()->mode().drawMode, core::DMWire);
    // Three boxes were added but two renders counted, so not every one of these slot calls asks
    // for a redraw.
    EXPECT_EQ(viewer.renders, 2);
}

TEST_F(DebugPanelTest, BoundAndHandlerDumps)
{
    panel.setDrawable(find("upper"));
    run("slotDirtyBound");
    // The box is read after the slot has run and printed with the same %f format, so the text
    // matches to its six decimals.
    const double diag = viewer.getDocument()->rootNode()->getBoundingBox(false).diag();
    EXPECT_TRUE(capture.contains(QString::asprintf("Root.Box=%f", diag)));
    auto handler = std::make_shared<core::IEventHandler>();
    handler->setName("probe");
    handler->setValid(false);
    viewer.addEventHandler(handler);
    run("slotPrintEventHandler");
    // The count is taken from the viewer, so the test does not depend on how many handlers it
    // starts with.
    EXPECT_TRUE(capture.contains(QString::asprintf("EventHandler.count=%d", viewer.getEventHandlerCount())));
    EXPECT_TRUE(capture.contains("    Handler=probe, Valid=0"));
}

TEST_F(DebugPanelTest, ManipulatorNodeFromTheTreeRow)
{
    QStandardItemModel model;
    model.appendRow(new QStandardItem("M.Node"));
    auto *rootRow = new QStandardItem("Root");
    auto jaw = viewer.getDocument()->findNode("jaw");
    // The node travels as a void pointer under this role, and the slot has to read the same role
    // and type. The shared pointer jaw keeps the node alive while the row refers to it.
    rootRow->setData(QVariant::fromValue<void *>(jaw.get()), Qt::UserRole + 11);
    model.appendRow(rootRow);
    QTreeView tree;
    tree.setModel(&model);
    panel.setTreeView(&tree);
    panel.setModelIndex(model.index(0, 0));  // a top-level row: row 1 is taken
    run("slotSetManipNode");
    EXPECT_EQ(viewer.getDocument()->manipulatorNode(), jaw);
    EXPECT_TRUE(capture.contains("SetManIpNode=jaw"));
}

TEST_F(DebugPanelTest, DeletedFacesOfATriangleMeshShownAsPoints)
{
    core::Drawable *implant = find("implant");
    auto tri = implant->asTriMesh();
    // OpenMesh has no status flags on a mesh until they are requested, so both requests must come
    // before status() is used.
    tri->request_face_status();
    tri->request_vertex_status();
    // Sets the flag on one face directly, without touching its vertices. The face stays in the
    // arrays because nothing collects it, and the log therefore reads no deleted vertex and one
    // deleted face.
    tri->status(*tri->faces_begin()).set_deleted(true);
    panel.setDrawable(implant);
    // The count before the call is also the index at which the new point drawable will be
    // appended. Its three points are the corners of the one deleted triangle.
    const int before = implant->parent()->drawableCount();
    run("slotDrawDeleteElement");
    EXPECT_TRUE(capture.contains("  DV=0, DF=1"));
    ASSERT_EQ(implant->parent()->drawableCount(), before + 1);
    auto points = std::dynamic_pointer_cast<core::PointGeometry>(implant->parent()->getDrawable(before));
    ASSERT_TRUE(points);
    EXPECT_EQ(points->points().size(), 3u);
    EXPECT_FLOAT_EQ(points->pointSize(), 6.0f);
}

// The mesh goes where the save dialog says, and a write that fails is reported.
TEST_F(DebugPanelTest, WriteTriMeshAsksForTheFileAndReportsAFailedWrite)
{
    QTemporaryDir out;
    panel.setDrawable(find("implant"));
    answers = QStringList{out.filePath("implant.um")};
    run("slotWriteTriMesh");
    EXPECT_EQ(labels.value(0), "Save as...");
    auto back = core::MeshIO::readMesh(out.filePath("implant.um"), 0, nullptr, false);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->numFace(), 12);
    // One prompt in all: a successful write shows the save dialog and no message box.
    EXPECT_EQ(catcher.count(), 1);

    ASSERT_TRUE(QDir().mkpath(out.filePath("taken.um")));  // a folder where the file should go
    answers = QStringList{out.filePath("taken.um")};
    run("slotWriteTriMesh");
    // Three prompts by now: the first save, the second save and the message box, whose text is
    // therefore label 2. The cancelled save below adds just its own dialog.
    ASSERT_EQ(catcher.count(), 3);
    EXPECT_EQ(labels.value(2), "Could not write " + out.filePath("taken.um"));
    EXPECT_TRUE(capture.contains("DebugWidget: could not write"));

    run("slotWriteTriMesh");  // cancelled: nothing written, nothing reported
    EXPECT_EQ(catcher.count(), 4);
}

} // namespace
