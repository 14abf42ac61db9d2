// The preview pane of the mesh file dialog under Xvfb with llvmpipe: each mesh format shown,
// refused files keeping the shown mesh, a selection change during a read, the Chinese captions,
// and one screenshot.
#include "PreviewRender.h"
#include "meshproc/LogStream.h"
#include "scene/Drawable.h"
#include "scene/Node.h"
#include "viewer/IViewer.h"
#include "PreviewFixtures.h"
#include <QApplication>
#include <QFileDialog>
#include <QToolButton>
#include <QUrl>
#include <functional>
#include <ostream>
#include <QDir>
#include <gtest/gtest.h>

using previewtest::PreviewFixtureFiles;

namespace {

// Builds a file dialog with an attached preview pane for each test. A selection is made by
// emitting the dialog's own signal, and the result is read back from the pane's scene node, its
// current path and the viewer's log. The fixture meshes differ in size, so one number tells which
// file is shown.
class PreviewRenderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(files.dir.isValid());
        dialog = std::make_unique<QFileDialog>(nullptr, "Open", files.dir.path(), "Meshes (*.stl *.ply *.obj)");
        pane = new PreviewRender();
        pane->attachTo(dialog.get());
        // The limit must lie below the size of the oversized fixture file and above the others, or
        // the refusal cases change.
        pane->setMaxFileSize(previewtest::kPreviewTestCap);
        dialog->show();
        // Tests select a file straight after SetUp, so the pane has to be visible with a GL
        // context before it returns.
        ASSERT_TRUE(previewtest::waitFor([this] {
            return pane->isVisible() && pane->viewer()->isGLInitialized();
        }));
    }

    void select(const QString &path) { emit dialog->currentChanged(path); }
    // Returns the largest x of the bounding box when exactly one drawable is present and 0
    // otherwise. A leftover second mesh therefore fails a size check just as an empty pane does.
    float shownSize() const
    {
        if (pane->node()->drawableCount() != 1)
            return 0.0f;
        return pane->node()->getDrawable(0)->getBoundingBox().max[0];
    }
    // Gives an empty string when there is no log or no entry, so a caller's contains check fails
    // instead of crashing.
    QString lastLog() const
    {
        const core::LogStream *log = pane->viewer()->Log();
        return log && !log->entries.isEmpty() ? log->entries.last().second : QString();
    }

    // Declared before the dialog and so destroyed after it: the folder still exists while the
    // dialog shuts down.
    PreviewFixtureFiles files;
    std::unique_ptr<QFileDialog> dialog;
    PreviewRender *pane = nullptr;  // owned by the dialog
};

struct PrCase
{
    const char *name;
    // A pointer to member, because the table is built before a fixture object with real paths
    // exists. The test applies it to its own files object.
    QString PreviewFixtureFiles::*file;
    float shown;         // the size shown after the tetrahedron of size 2
    const char *logged;  // empty: nothing refused
    // gtest finds this by argument lookup and prints the case name instead of the raw bytes of the
    // struct.
    friend void PrintTo(const PrCase &c, std::ostream *os) { *os << c.name; }
};

class PreviewRenderFileTest : public PreviewRenderTest, public ::testing::WithParamInterface<PrCase>
{
};

TEST_P(PreviewRenderFileTest, ShowsOrRefusesTheFile)
{
    // Showing the size 2 mesh first separates the outcomes: a refused file leaves 2, while an
    // accepted one gives 1 or 3.
    select(files.ply);
    ASSERT_FLOAT_EQ(shownSize(), 2.0f);
    const QString path = files.*GetParam().file;
    select(path);
    EXPECT_FLOAT_EQ(shownSize(), GetParam().shown);
    const QString logged = QString::fromUtf8(GetParam().logged);
    if (logged.isEmpty()) {
        EXPECT_EQ(pane->currentPath(), path);
    } else {
        EXPECT_TRUE(lastLog().contains(path) && lastLog().contains(logged)) << qPrintable(lastLog());
        // A refused file must not become the current path, since the pane still shows the earlier
        // mesh.
        EXPECT_EQ(pane->currentPath(), files.ply);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, PreviewRenderFileTest,
    ::testing::Values(PrCase{"stl", &PreviewFixtureFiles::stl, 1.0f, ""},
                      PrCase{"obj", &PreviewFixtureFiles::obj, 3.0f, ""},
                      PrCase{"zero_vertices", &PreviewFixtureFiles::empty, 2.0f, "holds no vertices"},
                      PrCase{"oversized", &PreviewFixtureFiles::oversized, 2.0f, "more than the preview limit"},
                      PrCase{"unreadable", &PreviewFixtureFiles::unreadable, 2.0f, "could not be read"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(PreviewRenderTest, AFolderClearsThePane)
{
    select(files.stl);
    select(files.folder);
    EXPECT_EQ(pane->node()->drawableCount(), 0);
    // Selecting the same file again has to load it anew; a pane that still remembered its path
    // after the folder would stay empty.
    select(files.stl);
    EXPECT_FLOAT_EQ(shownSize(), 1.0f);
}

// The read processes events, so the selections queued here arrive while the first file is read.
TEST_F(PreviewRenderTest, FastSelectionChangesShowOnlyTheNewestFile)
{
    // Each row is queued before the ply file is selected, and the last entry must win. For the
    // second row, ply starts loading, obj and then stl arrive, and the stl size 1 remains. In the
    // third row the unreadable file must not stop the obj file after it, which gives 3.
    const QStringList during[] = {{files.obj}, {files.obj, files.stl}, {files.unreadable, files.obj}};
    const float shown[] = {3.0f, 1.0f, 3.0f};
    for (int i = 0; i < 3; ++i) {
        // A queued call runs when events are processed, so these wait until the read started by
        // the direct select below.
        for (const QString &path : during[i])
            QMetaObject::invokeMethod(dialog.get(), [this, path] { select(path); }, Qt::QueuedConnection);
        select(files.ply);
        EXPECT_FLOAT_EQ(shownSize(), shown[i]) << i;
    }
}

TEST(PreviewRenderCaptions, ChineseCaptionsOnTheDialog)
{
    QFileDialog dialog;
    // The named tool buttons searched for below are child widgets of Qt's own dialog; a native
    // dialog does not offer them.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    PreviewRender::translateCaptions(&dialog);
    const std::pair<QFileDialog::DialogLabel, const char *> labels[] = {
        {QFileDialog::LookIn, "查找:"},  {QFileDialog::FileName, "文件名称:"}, {QFileDialog::FileType, "文件类型:"},
        {QFileDialog::Accept, "打开"},   {QFileDialog::Reject, "取消"},
    };
    for (const auto &label : labels)
        EXPECT_EQ(dialog.labelText(label.first), QString::fromUtf8(label.second)) << label.second;
    const std::pair<const char *, const char *> tips[] = {
        {"backButton", "后退"},   {"toParentButton", "向上"},       {"newFolderButton", "新建文件夹"},
        {"listModeButton", "列表"}, {"detailModeButton", "详细信息"},
    };
    // These are the object names Qt gives its buttons. The assertion stops the test before a
    // missing button is dereferenced.
    for (const auto &tip : tips) {
        auto *button = dialog.findChild<QToolButton *>(tip.first);
        ASSERT_NE(button, nullptr) << tip.first;
        EXPECT_EQ(button->toolTip(), QString::fromUtf8(tip.second)) << tip.first;
    }
}

TEST_F(PreviewRenderTest, Screenshot)
{
    PreviewRender::translateCaptions(dialog.get());
    dialog->resize(900, 480);
    select(files.stl);
    EXPECT_GE(pane->viewer()->asWidget()->width(), 100);
    EXPECT_GE(pane->viewer()->asWidget()->height(), 100);
    const QImage shot = previewtest::previewDialogShot(dialog.get(), pane->viewer());
    ASSERT_FALSE(shot.isNull());
    // QImage::save does not create folders. The macro must expand to a string literal, because the
    // next line joins it to the file name.
    QDir().mkpath(ZY_SCREENSHOT_DIR);
    EXPECT_TRUE(shot.save(ZY_SCREENSHOT_DIR "/preview_render_dialog.png"));
}

} // namespace
