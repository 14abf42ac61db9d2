// The viewer window in this process: the progress bar while the worker thread reads, the message
// box for a damaged file, and what a close or a second open during a read does.
#include "MeshFile.h"
#include "MeshViewWindow.h"
#include "scene/Document.h"
#include "scene/Drawable.h"
#include "mesh/Mesh.h"
#include "scene/Node.h"
#include "spatial/ITree.h"
#include "viewer/IViewer.h"
#include "viewer/QPreviewModelDialog.h"
#include "ExampleMeshes.h"
#include <QAbstractItemView>
#include <QCoreApplication>
#include <QLabel>
#include <QStatusBar>
#include <QElapsedTimer>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <zytest/ModalCatcher.h>
#include <vector>

namespace {

class MeshViewWindowGL : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        options.snapshotFolder = dir.path();
        window = std::make_unique<meshview::MeshViewWindow>(options);
        window->show();
        bar = dir.filePath(QStringLiteral("bar.stl"));
        ASSERT_TRUE(exampletest::writeBarStl(bar));
    }
    // Big enough that the read outlasts several of the waiting thread's 10 ms event rounds.
    QString writeBigStl()
    {
        const QString path = dir.filePath(QStringLiteral("big.stl"));
        const std::vector<exampletest::Triangle> strip = exampletest::stripTriangles(400000);
        EXPECT_TRUE(exampletest::writeFile(path, exampletest::binaryStl(strip, quint32(strip.size()))));
        return path;
    }
    QTemporaryDir dir;
    meshview::ViewOptions options;
    std::unique_ptr<meshview::MeshViewWindow> window;
    QString bar;
};

TEST_F(MeshViewWindowGL, TheProgressBarFollowsTheReadAndGoesWhenItEnds)
{
    const QString big = writeBigStl();
    auto *progress = window->findChild<QProgressBar *>();
    ASSERT_TRUE(progress);
    std::vector<int> values;
    QObject::connect(progress, &QProgressBar::valueChanged, [&](int value) { values.push_back(value); });
    ASSERT_TRUE(window->openFiles({big}, true));
    EXPECT_TRUE(window->hasModel());
    ASSERT_GE(values.size(), 3u) << "the read's reports reached the bar";
    for (size_t i = 1; i < values.size(); ++i)
        EXPECT_GT(values[i], values[i - 1]);
    EXPECT_FALSE(progress->isVisible());
}

// The pick tree is built while the window keeps serving events, with the bar busy and the status
// saying so; the mesh joins the scene with that tree as its current one, its corners merged.
TEST_F(MeshViewWindowGL, ThePickTreeIsBuiltWhileTheWindowServesEventsAndTheSceneKeepsIt)
{
    auto *progress = window->findChild<QProgressBar *>();
    ASSERT_TRUE(progress);
    QStringList texts;
    bool busy = false;
    QTimer watch;
    watch.setInterval(0);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        for (const QLabel *label : window->statusBar()->findChildren<QLabel *>())
            if (!texts.contains(label->text()))
                texts << label->text();
        busy = busy || (progress->isVisible() && progress->maximum() == 0);
    });
    watch.start();
    ASSERT_TRUE(window->openFiles({bar}, true));
    watch.stop();
    EXPECT_TRUE(texts.contains(QStringLiteral("Preparing bar.stl..."))) << texts.join(", ").toStdString();
    EXPECT_TRUE(busy);
    EXPECT_EQ(progress->maximum(), 100);
    const std::shared_ptr<core::Node> root = window->viewer()->getDocument()->rootNode();
    std::shared_ptr<core::Drawable> shown;
    for (int i = 0; i < root->childCount() && !shown; ++i)
        if (root->getChildNode(i)->drawableCount() == 1)
            shown = root->getChildNode(i)->getDrawable(0);
    ASSERT_TRUE(shown);
    ASSERT_TRUE(shown->tree());
    EXPECT_EQ(shown->tree()->type(), meshview::kPickTreeCode);
    // The bar's 12 facets share its 8 corners once read.
    ASSERT_TRUE(shown->asMesh());
    EXPECT_EQ(shown->asMesh()->numFace(), 12);
    EXPECT_EQ(shown->asMesh()->numVertex(), 8);
}

TEST_F(MeshViewWindowGL, ADamagedFileIsShownInAMessageAndTheModelStays)
{
    ASSERT_TRUE(window->openFiles({bar}, true));
    const QString broken = dir.filePath(QStringLiteral("broken.stl"));
    ASSERT_TRUE(exampletest::writeTruncatedStl(broken));
    zytest::ModalCatcher catcher;
    EXPECT_FALSE(window->openFiles({broken}, true));
    ASSERT_EQ(catcher.count(), 1);
    EXPECT_EQ(catcher.last().icon, QMessageBox::Warning);
    EXPECT_EQ(catcher.last().text, QStringLiteral("Cannot open broken.stl: the file is damaged or is not a STL file."));
    EXPECT_TRUE(window->hasModel());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("bar.stl - ZyMeshView"));
}

TEST_F(MeshViewWindowGL, ASecondOpenDuringAReadIsRefused)
{
    const QString big = writeBigStl();
    int second = -1;
    // Runs in the first event round of the read.
    QTimer::singleShot(0, window.get(), [&] { second = window->openFiles({bar}, true) ? 1 : 0; });
    ASSERT_TRUE(window->openFiles({big}, true));
    EXPECT_EQ(second, 0);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("big.stl - ZyMeshView"));
}

TEST_F(MeshViewWindowGL, ACloseDuringAReadClosesTheWindowOnceTheReadIsOver)
{
    const QString big = writeBigStl();
    bool closedAtOnce = true;
    QTimer::singleShot(0, window.get(), [&] { closedAtOnce = window->close(); });
    EXPECT_FALSE(window->openFiles({big}, true));
    EXPECT_FALSE(closedAtOnce) << "the window waits for the read";
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(window->isLoading());
}

} // namespace

namespace {

TEST_F(MeshViewWindowGL, TheOpenDialogPreviewsTheFileAndTheWindowShowsWhatWasChosen)
{
    zytest::ModalCatcher catcher;
    QString previewed;
    catcher.setHandler([&](QWidget *modal) {
        auto *dialog = qobject_cast<QPreviewModelDialog *>(modal);
        if (!dialog) {
            modal->close();
            return;
        }
        dialog->setDirectory(dir.path());
        // Typed into the file list, as a user picks the file: that makes it current. The list fills
        // from a file-system thread, so the typing is tried until the file is there.
        auto *list = dialog->findChild<QAbstractItemView *>(QStringLiteral("treeView"));  // the detail view
        if (!list) {
            ADD_FAILURE() << "the dialog has no detail view";
            dialog->close();
            return;
        }
        QElapsedTimer clock;
        clock.start();
        while (dialog->currentPath().isEmpty() && clock.elapsed() < 10000) {
            list->keyboardSearch(QStringLiteral("bar.stl"));
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }
        previewed = dialog->currentPath();
        static_cast<QDialog *>(dialog)->accept();  // as the Open button does
    });
    window->chooseFiles();
    ASSERT_EQ(catcher.count(), 1);
    EXPECT_EQ(catcher.last().className, QStringLiteral("QPreviewModelDialog"));
    EXPECT_EQ(previewed.toStdString(), bar.toStdString()) << "the dialog's preview showed the selected file";
    EXPECT_TRUE(window->hasModel());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("bar.stl - ZyMeshView"));
}

} // namespace
