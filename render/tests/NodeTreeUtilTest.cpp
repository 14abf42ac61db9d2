// The "Node Tree" inspector over a stub viewer: refresh, toggling, draw modes, save as and the
// scene export, and a screenshot of the window.
#include "SnapshotDoubles.h"
#include "mesh/MeshIO.h"
#include "renderers/DrawableRender.h"
#include "scene/NodeTreeUtil.h"
#include "viewer/DebugWidget.h"
#include "zytest/MessageCapture.h"
#include "zytest/ModalCatcher.h"
#include "zytest/TempProgramFolder.h"
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileDialog>
#include <QLineEdit>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTreeView>
#include <gtest/gtest.h>

using core::NodeTreeUtil;
using snapshottest::StubViewer;

namespace {

class NodeTreeUtilTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The scene has to exist before updateTree, which fills the rows from the viewer's
        // document.
        snapshottest::buildScene(*viewer.getDocument());
        inspector.updateTree(&viewer);
    }

    // Makes the first row whose name text ends with the given text current.
    bool select(const QString &suffix)
    {
        // The search starts at the first top-level row, goes down into the children and stops at
        // one hit. A suffix such as ":upper" is enough because row texts put other words before
        // the name.
        const QModelIndexList found = inspector.model()->match(inspector.model()->index(0, 0), Qt::DisplayRole,
                                                               suffix, 1, Qt::MatchEndsWith | Qt::MatchRecursive);
        if (found.isEmpty())
            return false;
        // The actions work on the current row, so a test selects first and triggers afterwards.
        inspector.treeView()->setCurrentIndex(found.first());
        return true;
    }

    // Runs a menu action by its visible text. An unknown text is recorded as a failure, so a
    // renamed action cannot turn a test into one that does nothing.
    void trigger(const QString &text)
    {
        for (QAction *a : inspector.treeView()->actions())
            if (a->text() == text) {
                a->trigger();
                return;
            }
        ADD_FAILURE() << "no action " << text.toStdString();
    }

    // Declared before the inspector, which is built with its address and destroyed first.
    StubViewer viewer;
    NodeTreeUtil inspector{&viewer, nullptr};
    // Built with the fixture, so it is already listening when SetUp fills the tree.
    zytest::MessageCapture capture;
};

TEST_F(NodeTreeUtilTest, WindowAndMenu)
{
    EXPECT_EQ(inspector.objectName(), "NodeTreeUtil");
    EXPECT_EQ(inspector.windowTitle(), "Node Tree");
    EXPECT_EQ(inspector.minimumSize(), QSize(700, 400));
    EXPECT_EQ(inspector.treeView()->objectName(), "node_tree_view");
    QStringList texts, hidden;
    for (QAction *a : inspector.treeView()->actions()) {
        texts << a->text();
        if (!a->isVisible())
            hidden << a->text();
    }
    // The comparison covers order as well as wording, so moving an entry in the menu fails here
    // too.
    EXPECT_EQ(texts, (QStringList{"Update NodeTree", "SaveAs...", "Show/Hide Drawable or Node", "HideMesh-FreeRender",
                                  "Node.ClearDrawable", "Show Drawable.Para", "Show Debug Dialog", "Export Scene",
                                  "Exit"}));
    EXPECT_EQ(hidden, (QStringList{"HideMesh-FreeRender", "Node.ClearDrawable"}));
    // With this policy Qt builds the context menu from the view's own actions, so the list checked
    // above is the menu the user gets.
    EXPECT_EQ(inspector.treeView()->contextMenuPolicy(), Qt::ActionsContextMenu);
    EXPECT_TRUE(inspector.debugWidget()->isHidden());
}

TEST_F(NodeTreeUtilTest, TwoTopLevelRowsTheManipulatorAndTheRoot)
{
    QStandardItemModel *model = inspector.model();
    ASSERT_EQ(model->rowCount(), 2);
    // Formatted with %f like the row text, so both sides carry six decimals.
    const QString box = QString::asprintf("%f", double(viewer.getManipulatorBox().diag()));
    EXPECT_EQ(model->item(0)->text(), "M.Node:Root, Fov=1.00, Scale=1.00, Box=" + box);
    EXPECT_TRUE(model->item(1)->text().endsWith("Root"));
    EXPECT_EQ(model->item(1)->rowCount(), 2);  // jaw and plain

    // A box now takes the place of the root as manipulator. The centre expected in the log is the
    // midpoint of the corners: (0 + 2) / 2, (0 + 4) / 2 and (0 + 6) / 2 give 1, 2, 3.
    viewer.getDocument()->setManipulatorNode(core::Box3<float>(core::Point3f(0, 0, 0), core::Point3f(2, 4, 6)));
    inspector.updateTree(&viewer);
    EXPECT_EQ(model->item(0)->text(), "M.Box, Fov=1.00, Scale=1.00");
    EXPECT_TRUE(capture.contains("ManipulatorBox=[Min=0.000000, 0.000000, 0.000000, Max=2.000000, 4.000000, "
                                 "6.000000, Center=1.000000, 2.000000, 3.000000]"));
}

TEST_F(NodeTreeUtilTest, ToggleVisibilityOfNodesAndDrawablesButNotOfTopLevelRows)
{
    auto root = viewer.getDocument()->rootNode();
    ASSERT_TRUE(select("Root"));
    trigger("Show/Hide Drawable or Node");
    EXPECT_TRUE(root->visible());
    // Refusing the top-level row must not cause a redraw either.
    EXPECT_EQ(viewer.renders, 0);

    ASSERT_TRUE(select(":upper"));
    trigger("Show/Hide Drawable or Node");
    EXPECT_FALSE(viewer.getDocument()->findDrawable("upper")->visible());
    ASSERT_TRUE(select("tooth"));
    trigger("Show/Hide Drawable or Node");
    // The toggle leaves this node visible, so it covers the way from hidden to shown, while upper
    // covers the opposite way.
    EXPECT_TRUE(viewer.getDocument()->findNode("tooth")->visible());
    // One render for each of the two toggles that took effect.
    EXPECT_EQ(viewer.renders, 2);
}

TEST_F(NodeTreeUtilTest, ARowWhoseDrawableLeftTheSceneDoesNothing)
{
    // The shared pointer keeps the drawable alive after its removal, so its flag can still be read
    // below.
    auto upper = viewer.getDocument()->findDrawable("upper");
    ASSERT_TRUE(viewer.getDocument()->removeDrawable(upper));
    ASSERT_TRUE(select(":upper"));  // the list still shows it until the next refresh
    trigger("Show/Hide Drawable or Node");
    trigger("HideMesh-FreeRender");
    EXPECT_TRUE(upper->visible());
    EXPECT_EQ(viewer.renders, 0);
    // This time the row is chosen while its node still exists, and the node goes afterwards. The
    // action must look the node up again and find nothing.
    ASSERT_TRUE(select("plain"));
    viewer.getDocument()->removeNode("plain");
    trigger("Node.ClearDrawable");
    EXPECT_EQ(viewer.renders, 0);
}

TEST_F(NodeTreeUtilTest, DoubleClickSwitchesBetweenSmoothAndPoints)
{
    auto crown = viewer.getDocument()->findDrawable("crown");
    ASSERT_TRUE(select(":crown"));
    const QModelIndex index = inspector.treeView()->currentIndex();
    // The signal is emitted directly, so no shown window or mouse position is needed.
    emit inspector.treeView()->doubleClicked(index);
    EXPECT_EQ(crown->render()->mode().drawMode, core::DMPoints);
    emit inspector.treeView()->doubleClicked(index);
    EXPECT_EQ(crown->render()->mode().drawMode, core::DMSmooth);
    // Wire is neither of the two modes the double click switches between; from there it must go to
    // smooth, not to points.
    crown->render()->setDrawMode(core::DMWire);
    emit inspector.treeView()->doubleClicked(index);
    EXPECT_EQ(crown->render()->mode().drawMode, core::DMSmooth);
    EXPECT_EQ(viewer.renders, 3);
}

TEST_F(NodeTreeUtilTest, ClickAndDebugDialogHandTheSelectionToThePanel)
{
    ASSERT_TRUE(select(":crown"));
    emit inspector.treeView()->clicked(inspector.treeView()->currentIndex());
    auto crown = viewer.getDocument()->findDrawable("crown");
    EXPECT_EQ(inspector.debugWidget()->drawable(), crown.get());
    // The panel is given either a drawable or a node, so a drawable row leaves the node null.
    EXPECT_EQ(inspector.debugWidget()->node(), nullptr);
    trigger("Show Debug Dialog");
    EXPECT_TRUE(inspector.debugWidget()->isVisible());
    EXPECT_EQ(inspector.debugWidget()->modelIndex(), inspector.treeView()->currentIndex());
    // The title ends with the drawable's address in hexadecimal, which ties the panel to this very
    // object.
    EXPECT_TRUE(inspector.debugWidget()->windowTitle().endsWith(QString::number(quintptr(crown.get()), 16)));
}

TEST_F(NodeTreeUtilTest, ShowParaLogsEveryEntry)
{
    ASSERT_TRUE(select(":label"));
    trigger("Show Drawable.Para");
    // The count itself is left open, so a new parameter does not break the test.
    EXPECT_TRUE(capture.contains("Drawable=label, ParaList.Count="));
    EXPECT_TRUE(capture.contains("    ParaName=classname, Value=Text"));
}

TEST_F(NodeTreeUtilTest, ExportSceneGoesToTheDesktopFolder)
{
    QTemporaryDir home;
    const QByteArray oldHome = qgetenv("HOME"), oldConfig = qgetenv("XDG_CONFIG_HOME");
    // The desktop folder is derived from the environment, so the export lands in the temporary
    // home and not on the real desktop.
    qputenv("HOME", home.path().toUtf8());
    // Qt reads the user's folder settings from the config directory. Pointing it at a place
    // without any makes the desktop fall back to Desktop under HOME.
    qputenv("XDG_CONFIG_HOME", home.filePath("config").toUtf8());
    QDir().mkpath(home.filePath("Desktop"));
    trigger("Export Scene");
    // Put back before the checks, because a failing ASSERT would leave the test early.
    qputenv("HOME", oldHome);
    qputenv("XDG_CONFIG_HOME", oldConfig);
    // Searched recursively because the file lies in a subfolder whose name starts with scene_ and
    // is not known in full.
    QDirIterator it(home.filePath("Desktop"), {"node_scene.xml"}, QDir::Files, QDirIterator::Subdirectories);
    ASSERT_TRUE(it.hasNext());
    EXPECT_TRUE(it.next().contains("/Desktop/scene_"));
}

// The save dialog is a real, non-native file dialog; the catcher types the name and accepts.
TEST_F(NodeTreeUtilTest, SaveAsWritesTheMeshWhereTheDialogSays)
{
    // The debug writer writes only with out.debug beside the program; this binary looks first here.
    zytest::TempProgramFolder program;
    ASSERT_TRUE(QDir().mkpath(program.filePath("out.debug")));
    QTemporaryDir out;
    zytest::ModalCatcher catcher;
    QString title, filter;
    // The handler captures this by reference, so assigning a new path, or clearing it, decides
    // what the next dialog does.
    QString answer = out.filePath("saved/upper.um");
    catcher.setHandler([&](QWidget *w) {
        auto *dialog = qobject_cast<QFileDialog *>(w);
        // Within the lambda a failed ASSERT returns from the handler only; the test itself goes
        // on.
        ASSERT_TRUE(dialog);
        title = dialog->windowTitle();
        filter = dialog->nameFilters().join(';');
        if (answer.isEmpty()) {
            dialog->reject();
            return;
        }
        dialog->selectFile(answer);
        // accept is protected in QFileDialog, so it is called by name through the meta-object.
        QMetaObject::invokeMethod(dialog, "accept");
    });
    ASSERT_TRUE(QDir().mkpath(out.filePath("saved")));
    ASSERT_TRUE(select(":upper"));
    trigger("SaveAs...");
    EXPECT_EQ(catcher.count(), 1);
    EXPECT_EQ(title, "Save as...");
    EXPECT_EQ(filter, "*.um");
    ASSERT_TRUE(QFile::exists(answer));
    // Reading the file back shows that it holds a usable mesh, which its mere existence would not.
    auto back = core::MeshIO::readMesh(answer, 0, nullptr, false);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->numFace(), 12);

    answer = out.filePath("saved/implant.stl");
    ASSERT_TRUE(select(":implant"));
    trigger("SaveAs...");
    // The offered type depends on the mesh: um for upper, stl for implant.
    EXPECT_EQ(filter, "*.stl");
    auto tri = core::MeshIO::readMesh(answer, 0, nullptr, false);
    ASSERT_TRUE(tri);
    EXPECT_EQ(tri->numFace(), 12);

    answer.clear();  // cancelled: nothing written
    ASSERT_TRUE(select(":crown"));
    trigger("SaveAs...");
    // The cancelled dialog counts as well, since it was opened before it was rejected.
    EXPECT_EQ(catcher.count(), 3);
}

TEST_F(NodeTreeUtilTest, Screenshot)
{
    inspector.resize(760, 460);
    inspector.show();
    // Lets pending layout and paint events run, so the picture shows the finished window.
    QApplication::processEvents();
    const QString file = QDir(QStringLiteral(ZY_SCREENSHOT_DIR)).filePath("node_tree_util.png");
    // Saving does not create folders, so the target has to be there first.
    QDir().mkpath(QFileInfo(file).absolutePath());
    EXPECT_TRUE(inspector.grab().save(file));
}

} // namespace
