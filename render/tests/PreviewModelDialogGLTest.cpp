// The model preview file dialog under Xvfb with llvmpipe: each mesh format shown with its
// dimension marker, refused files keeping the shown mesh, the return to the shown file, a
// selection change during a read, the colour line edit's clicks, and one screenshot.
#include "meshproc/LogStream.h"
#include "scene/Document.h"
#include "scene/Drawable.h"
#include "scene/Node.h"
#include "viewer/IViewer.h"
#include "viewer/QColorLineEdit.h"
#include "viewer/QPreviewModelDialog.h"
#include "PreviewFixtures.h"
#include <QApplication>
#include <QMouseEvent>
#include <QSignalSpy>
#include <functional>
#include <ostream>
#include <QDir>
#include <gtest/gtest.h>

using previewtest::PreviewFixtureFiles;

namespace {

// Plays the part of the dialog's file list by emitting currentChanged, then judges the outcome
// from the scene in its viewer, its current path and the last log entry. SetUp opens the dialog on
// the fixture folder and holds the test back until the viewer has GL. The three good fixture
// meshes differ in x extent, 1 for stl, 2 for ply and 3 for obj, so shownSize tells which file is
// on screen. Two parameterized suites build on this fixture. The colour line edit's test needs no
// dialog and sends a mouse press straight to the widget.
class PreviewDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A failed ASSERT in SetUp makes gtest skip the test body, so the tests can use dialog
        // without a null check.
        ASSERT_TRUE(files.dir.isValid());
        dialog = std::make_unique<QPreviewModelDialog>(nullptr, "Open", files.dir.path(), "Meshes (*.stl *.ply *.obj)");
        dialog->setMaxFileSize(previewtest::kPreviewTestCap);
        dialog->show();
        // The viewer's GL context comes up only after the window is shown and events have run, so
        // wait for both conditions before selecting a file.
        ASSERT_TRUE(previewtest::waitFor([this] {
            return dialog->isVisible() && dialog->getViewer()->isGLInitialized();
        }));
    }

    // Directly connected slots finish before emit returns, which is why the tests can look at the
    // scene right after this call.
    void select(const QString &path) { emit dialog->currentChanged(path); }
    std::shared_ptr<core::Node> root() const { return dialog->getViewer()->getDocument()->rootNode(); }
    // The x extent of the one mesh shown, 0 when none is.
    float shownSize() const
    {
        // More than one drawable also gives 0, so an old mesh left beside the new one fails the
        // size checks.
        if (root()->drawableCount() != 1)
            return 0.0f;
        return root()->getDrawable(0)->getBoundingBox().max[0];
    }
    // Without a log or an entry this is an empty string, which then fails the checks for the path
    // and the reason.
    QString lastLog() const
    {
        const core::LogStream *log = dialog->getViewer()->Log();
        return log && !log->entries.isEmpty() ? log->entries.last().second : QString();
    }

    PreviewFixtureFiles files;
    // Declared after files and therefore destroyed before it, so the dialog is gone before the
    // files it was opened on.
    std::unique_ptr<QPreviewModelDialog> dialog;
};

struct PmdFormatCase
{
    const char *name;
    // A pointer to member, because the parameters are listed before a fixture object with real
    // paths exists; the test resolves it with files.*file.
    QString PreviewFixtureFiles::*file;
    float size;
    // Found by gtest through argument lookup, so a failure prints the case name and not the bytes
    // of the struct.
    friend void PrintTo(const PmdFormatCase &c, std::ostream *os) { *os << c.name; }
};

class PreviewDialogFormatTest : public PreviewDialogTest, public ::testing::WithParamInterface<PmdFormatCase>
{
};

TEST_P(PreviewDialogFormatTest, ShowsTheMeshWithItsMarker)
{
    // The dot binds tighter than .*, so this reads as files.*(GetParam().file).
    const QString path = files.*GetParam().file;
    select(path);
    EXPECT_FLOAT_EQ(shownSize(), GetParam().size);
    EXPECT_EQ(root()->childCount(), 1);  // the dimension marker
    EXPECT_EQ(dialog->currentPath(), path);
}

// The last argument turns the case name into the test's suffix, as in
// ShowsTheMeshWithItsMarker/stl; gtest takes letters, digits and underscores there.
INSTANTIATE_TEST_SUITE_P(Formats, PreviewDialogFormatTest,
                         ::testing::Values(PmdFormatCase{"stl", &PreviewFixtureFiles::stl, 1.0f},
                                           PmdFormatCase{"ply", &PreviewFixtureFiles::ply, 2.0f},
                                           PmdFormatCase{"obj", &PreviewFixtureFiles::obj, 3.0f}),
                         [](const auto &info) { return std::string(info.param.name); });

struct PmdRefusedCase
{
    const char *name;
    QString PreviewFixtureFiles::*file;
    // A part of the expected log message, matched with contains so that the rest of the wording
    // may change.
    const char *logged;
    friend void PrintTo(const PmdRefusedCase &c, std::ostream *os) { *os << c.name; }
};

class PreviewDialogRefusedTest : public PreviewDialogTest, public ::testing::WithParamInterface<PmdRefusedCase>
{
};

TEST_P(PreviewDialogRefusedTest, LogsAndKeepsTheShownMesh)
{
    // A good mesh goes first, so that keeping it can be observed. The size is asserted, since a
    // later 2.0 would prove nothing if the ply had not been shown.
    select(files.ply);
    ASSERT_FLOAT_EQ(shownSize(), 2.0f);
    const QString bad = files.*GetParam().file;
    select(bad);
    // The last log entry has to hold both the path and the reason, so a message logged after the
    // refusal would break these checks.
    EXPECT_TRUE(lastLog().contains(bad)) << qPrintable(lastLog());
    EXPECT_TRUE(lastLog().contains(GetParam().logged)) << qPrintable(lastLog());
    EXPECT_FLOAT_EQ(shownSize(), 2.0f);
    EXPECT_EQ(root()->childCount(), 1);
    EXPECT_EQ(dialog->currentPath(), files.ply);
}

INSTANTIATE_TEST_SUITE_P(
    Files, PreviewDialogRefusedTest,
    ::testing::Values(PmdRefusedCase{"zero_vertices", &PreviewFixtureFiles::empty, "holds no vertices"},
                      PmdRefusedCase{"oversized", &PreviewFixtureFiles::oversized, "more than the preview limit"},
                      PmdRefusedCase{"unreadable", &PreviewFixtureFiles::unreadable, "could not be read"},
                      PmdRefusedCase{"unknown_format", &PreviewFixtureFiles::unknown, "could not be read"}),
    [](const auto &info) { return std::string(info.param.name); });

// The refused file in the middle must not disturb what is remembered of the stl: selecting it
// again leaves size 1 and one marker, not a second one.
TEST_F(PreviewDialogTest, ReturningToTheShownFileKeepsIt)
{
    select(files.stl);
    select(files.unreadable);
    select(files.stl);
    EXPECT_FLOAT_EQ(shownSize(), 1.0f);
    EXPECT_EQ(root()->childCount(), 1);
}

TEST_F(PreviewDialogTest, AFolderClearsAndTheFileIsReadAgain)
{
    select(files.stl);
    select(files.folder);
    // The mesh and its marker both have to go, since the marker is a child node and not a drawable
    // of the root.
    EXPECT_EQ(root()->drawableCount(), 0);
    EXPECT_EQ(root()->childCount(), 0);
    EXPECT_TRUE(dialog->currentPath().isEmpty());
    select(files.stl);
    EXPECT_FLOAT_EQ(shownSize(), 1.0f);
}

// The read processes events, so the selections queued here arrive while the first file is read.
TEST_F(PreviewDialogTest, ASelectionDuringAReadShowsOnlyTheNewestFile)
{
    struct Step
    {
        // The path selected directly; during holds those queued to arrive while it is read, and
        // shown is the x extent expected at the end.
        QString first;
        QStringList during;
        float shown;
    };
    // The steps share one dialog, so each starts from the mesh the step before left. Step three
    // ends on the stl, size 1. In step four the obj is overtaken by the unreadable file, which is
    // refused, so the result is still 1 and not the obj's 3.
    const Step steps[] = {
        {files.stl, {files.ply}, 2.0f},
        {files.stl, {files.ply, files.obj}, 3.0f},
        {files.ply, {files.obj, files.stl}, 1.0f},   // back to the file shown before
        {files.obj, {files.unreadable}, 1.0f},       // a refused file keeps the shown one
    };
    for (const Step &step : steps) {
        // Queued calls wait until events are processed and then run in posting order, so the last
        // path in during is the newest selection. They must be posted before the direct select
        // below, which is what processes them.
        for (const QString &path : step.during)
            QMetaObject::invokeMethod(dialog.get(), [this, path] { select(path); }, Qt::QueuedConnection);
        select(step.first);
        EXPECT_FLOAT_EQ(shownSize(), step.shown) << qPrintable(step.first);
        EXPECT_EQ(root()->childCount(), 1);
    }
}

TEST_F(PreviewDialogTest, Screenshot)
{
    dialog->resize(800, 640);
    select(files.obj);
    const QImage shot = previewtest::previewDialogShot(dialog.get(), dialog->getViewer());
    ASSERT_FALSE(shot.isNull());
    // QImage::save does not create missing folders.
    QDir().mkpath(ZY_SCREENSHOT_DIR);
    EXPECT_TRUE(shot.save(ZY_SCREENSHOT_DIR "/preview_model_dialog.png"));
}

struct PmdClickCase
{
    const char *name;
    Qt::MouseButton button;
    // How many clicked signals one press of this button must give.
    int clicks;
    friend void PrintTo(const PmdClickCase &c, std::ostream *os) { *os << c.name; }
};

class ColorLineEditTest : public ::testing::TestWithParam<PmdClickCase>
{
};

TEST_P(ColorLineEditTest, ClickedOnlyForTheLeftButton)
{
    QColorLineEdit edit;
    // The spy has to be connected before the press is sent, because it records only later signals.
    QSignalSpy spy(&edit, &QColorLineEdit::clicked);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), GetParam().button, GetParam().button, Qt::NoModifier);
    // sendEvent delivers the press before it returns, so the count can be read at once and the
    // widget need not be shown.
    QApplication::sendEvent(&edit, &press);
    EXPECT_EQ(spy.count(), GetParam().clicks);
    EXPECT_TRUE(press.isAccepted());  // the line edit handled the press too
}

INSTANTIATE_TEST_SUITE_P(Buttons, ColorLineEditTest,
                         ::testing::Values(PmdClickCase{"left", Qt::LeftButton, 1},
                                           PmdClickCase{"right", Qt::RightButton, 0}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
