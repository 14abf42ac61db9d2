// The viewer window in this process: the progress bar while the worker thread reads, the message
// box for a damaged file, and what a close or a second open during a read does.
#include "MeshFile.h"
#include "MeshViewWindow.h"
#include "scene/Document.h"
#include "scene/Drawable.h"
#include "mesh/Mesh.h"
#include "scene/Node.h"
#include "spatial/ITree.h"
#include "viewer/IEventHandler.h"
#include "viewer/IViewer.h"
#include "viewer/QPreviewModelDialog.h"
#include "ExampleMeshes.h"
#include <QAbstractItemView>
#include <QCoreApplication>
#include <QLabel>
#include <QStatusBar>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QThread>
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

// Counts the viewer's frames.
class FrameCounter : public core::IEventHandler
{
public:
    void decorate(core::IViewer *) override { ++frames; }
    int frames = 0;
};

// One bar for the whole load: it rises through the stages of every file, each named in the
// status, and is full only once a frame has been drawn with the meshes in the scene.
TEST_F(MeshViewWindowGL, TheBarRisesThroughEveryStageAndIsFullOnceTheModelIsDrawn)
{
    const QString big = writeBigStl();
    const struct
    {
        QStringList files;
        QStringList said;
    } cases[] = {
        {{big},
         {"Reading big.stl...", "Merging the corners of big.stl...", "Finding the normals and neighbours of big.stl...",
          "Building the pick tree of big.stl...", "Preparing the buffers of big.stl...", "Drawing big.stl..."}},
        {{big, bar},
         {"Reading big.stl...", "Merging the corners of big.stl...", "Finding the normals and neighbours of big.stl...",
          "Building the pick tree of big.stl...", "Preparing the buffers of big.stl...", "Reading bar.stl...",
          "Merging the corners of bar.stl...", "Finding the normals and neighbours of bar.stl...",
          "Building the pick tree of bar.stl...", "Preparing the buffers of bar.stl...", "Drawing big.stl, bar.stl..."}},
    };
    auto *progress = window->findChild<QProgressBar *>();
    ASSERT_TRUE(progress);
    QLabel *status = window->statusBar()->findChild<QLabel *>();
    ASSERT_TRUE(status);
    auto counter = std::make_shared<FrameCounter>();
    window->viewer()->addEventHandler(counter);
    struct Step
    {
        int value;
        QString status;
        int shown;
        int frames;
    };
    std::vector<Step> steps;
    QObject::connect(progress, &QProgressBar::valueChanged, [&](int value) {
        int shown = 0;
        const std::shared_ptr<core::Node> root = window->viewer()->getDocument()->rootNode();
        for (int i = 0; i < root->childCount(); ++i)
            shown += root->getChildNode(i)->drawableCount();
        steps.push_back({value, status->text(), shown, counter->frames});
    });
    bool busy = false;
    QTimer watch;
    watch.setInterval(0);
    QObject::connect(&watch, &QTimer::timeout, [&] { busy = busy || (progress->isVisible() && progress->maximum() == 0); });
    for (const auto &c : cases) {
        SCOPED_TRACE(c.files.join(", ").toStdString());
        steps.clear();
        busy = false;
        watch.start();
        ASSERT_TRUE(window->openFiles(c.files, true));
        const int framesAtReturn = counter->frames;
        EXPECT_TRUE(progress->isVisible()) << "the first frame is still to come";
        QElapsedTimer waited;
        waited.start();
        while (progress->isVisible() && waited.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        watch.stop();
        EXPECT_FALSE(progress->isVisible());
        EXPECT_FALSE(busy) << "the bar is never a busy one";
        ASSERT_GE(steps.size(), size_t(c.said.size()));
        QStringList said;
        std::vector<int> reading;
        for (size_t i = 0; i < steps.size(); ++i) {
            if (i > 0) {
                EXPECT_GT(steps[i].value, steps[i - 1].value) << "step " << i;
            }
            if (said.isEmpty() || said.last() != steps[i].status)
                said << steps[i].status;
            if (steps[i].status == QStringLiteral("Reading big.stl..."))
                reading.push_back(steps[i].value);
            if (steps[i].value == 100) {
                EXPECT_EQ(steps[i].shown, c.files.size());
                EXPECT_GT(steps[i].frames, framesAtReturn) << "full before the model's first frame";
            }
        }
        EXPECT_EQ(said.join(" | ").toStdString(), c.said.join(" | ").toStdString());
        // The bar starts empty, and the read's share ends well below the full bar.
        ASSERT_FALSE(reading.empty());
        EXPECT_EQ(reading.front(), 0);
        EXPECT_LT(reading.back(), 20);
        EXPECT_EQ(steps.back().value, 100);
    }
    window->viewer()->removeEventHandler(counter);
    EXPECT_EQ(status->text(), QFileInfo(big).absoluteFilePath() + QStringLiteral(", ") + QFileInfo(bar).absoluteFilePath());
}

// A window slow to take the read's percents (here: each one takes longer than the bar's step)
// shows the read's last percent before the merge begins; the merge still raises the bar.
TEST_F(MeshViewWindowGL, EachStageRaisesTheBarAlsoAfterTheReadsLastPercentWasShown)
{
    const QString big = writeBigStl();
    auto *progress = window->findChild<QProgressBar *>();
    ASSERT_TRUE(progress);
    QLabel *status = window->statusBar()->findChild<QLabel *>();
    ASSERT_TRUE(status);
    QStringList said;
    int lastRead = -1;
    QObject::connect(progress, &QProgressBar::valueChanged, [&](int value) {
        if (said.isEmpty() || said.last() != status->text())
            said << status->text();
        if (status->text() == QStringLiteral("Reading big.stl...")) {
            lastRead = value;
            QThread::msleep(60);
        }
    });
    ASSERT_TRUE(window->openFiles({big}, true));
    QElapsedTimer waited;
    waited.start();
    while (progress->isVisible() && waited.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_GT(lastRead, 0) << "the read's percents were shown";
    EXPECT_EQ(said.join(" | ").toStdString(),
              "Reading big.stl... | Merging the corners of big.stl... | Finding the normals and neighbours of big.stl... | "
              "Building the pick tree of big.stl... | Preparing the buffers of big.stl... | Drawing big.stl...");
}

// The pick tree is built while the window keeps serving events; the mesh joins the scene with
// that tree as its current one, its corners merged.
TEST_F(MeshViewWindowGL, ThePickTreeIsBuiltWhileTheWindowServesEventsAndTheSceneKeepsIt)
{
    int served = 0;
    QTimer watch;
    watch.setInterval(0);
    QObject::connect(&watch, &QTimer::timeout, [&] { ++served; });
    watch.start();
    ASSERT_TRUE(window->openFiles({bar}, true));
    watch.stop();
    EXPECT_GT(served, 0);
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
