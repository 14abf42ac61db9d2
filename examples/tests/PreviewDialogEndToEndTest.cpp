// The viewer's open dialog with its 3D preview as a user meets it, on an X server of its own with a
// window manager: the file is picked by its name in the list with the server's real pointer
// (XTest), the preview draws it (read back from the server), and the Open button opens it; the
// same with the preview pane on a plain file dialog.
#include "MeshViewWindow.h"
#include "viewer/IViewer.h"
#include "viewer/QPreviewModelDialog.h"
#include "ExampleMeshes.h"
#include "MeshFile.h"
#include "PreviewRender.h"
#include <QAbstractItemView>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWindow>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <zytest/ModalCatcher.h>
#include <zytest/OwnDisplay.h>
#include <zytest/XPointer.h>

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

const char kPreviewDialogOwnDisplay[] = "ZY_PREVIEW_DIALOG_OWN_DISPLAY";
constexpr int kPreviewDialogWaitMs = 30000;  // generous: the machine may be busy with other tests

bool waitUntil(const std::function<bool()> &condition)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > kPreviewDialogWaitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// The server's picture of a widget as shown on screen.
QImage onScreen(const QWidget *widget)
{
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return QImage();
    const QPoint at = widget->mapToGlobal(QPoint(0, 0));
    XImage *x = XGetImage(display, DefaultRootWindow(display), at.x(), at.y(), unsigned(widget->width()),
                          unsigned(widget->height()), AllPlanes, ZPixmap);
    QImage image;
    if (x) {
        image = QImage(widget->width(), widget->height(), QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y)
            for (int xx = 0; xx < image.width(); ++xx)
                image.setPixel(xx, y, QRgb(XGetPixel(x, xx, y) | 0xff000000u));
        XDestroyImage(x);
    }
    XCloseDisplay(display);
    return image;
}

bool colourApart(const QColor &a, const QColor &b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) > 30;
}

// Pixels that differ from the top-left one by more than a little.
int pixelsApartFromTheCorner(const QImage &image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += colourApart(image.pixelColor(x, y), image.pixelColor(0, 0)) ? 1 : 0;
    return count;
}

// Pixels that changed by more than a little between two pictures of one size.
int pixelsChanged(const QImage &before, const QImage &after)
{
    if (before.isNull() || before.size() != after.size())
        return 0;
    int count = 0;
    for (int y = 0; y < before.height(); ++y)
        for (int x = 0; x < before.width(); ++x)
            count += colourApart(before.pixelColor(x, y), after.pixelColor(x, y)) ? 1 : 0;
    return count;
}

bool windowManagerRuns()
{
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
    bool found = false;
    if (check != 0) {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char *data = nullptr;
        if (XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type, &format,
                               &items, &after, &data) == Success) {
            found = items == 1;
            if (data)
                XFree(data);
        }
    }
    XCloseDisplay(display);
    return found;
}

class PreviewDialogEndToEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty(kPreviewDialogOwnDisplay))
            GTEST_SKIP() << "runs on a display of its own through PreviewDialogOwnDisplay.Opens";
        ASSERT_TRUE(pointer.isValid()) << "needs an X display with the XTest extension";
        ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty()) << "openbox is not installed";
        windowManager.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        windowManager.start(QStringLiteral("openbox"), QStringList());
        ASSERT_TRUE(windowManager.waitForStarted(10000));
        ASSERT_TRUE(waitUntil(windowManagerRuns)) << "openbox did not take the screen";
        ASSERT_TRUE(dir.isValid());
        bar = dir.filePath(QStringLiteral("bar.stl"));
        ASSERT_TRUE(exampletest::writeBarStl(bar));
    }
    void TearDown() override
    {
        if (windowManager.state() != QProcess::NotRunning) {
            windowManager.terminate();
            if (!windowManager.waitForFinished(10000))
                windowManager.kill();
            windowManager.waitForFinished(5000);
        }
    }

    uitest::XPointer pointer;
    QProcess windowManager;
    QTemporaryDir dir;
    QString bar;
};

// What a pick in a dialog with a preview saw.
struct Picked
{
    int listPixels = 0;
    int previewPixels = 0;
    QString current;
};

// In the dialog shown: bar.stl clicked in its list with the pointer, the preview watched until it
// draws the file, then the Open button clicked. current gives the file the preview shows.
Picked pickWithThePointer(uitest::XPointer &pointer, QFileDialog *dialog, QWidget *preview, const QString &bar,
                          const std::function<QString()> &current)
{
    Picked seen;
    dialog->setDirectory(QFileInfo(bar).absolutePath());
    auto *list = dialog->findChild<QAbstractItemView *>(QStringLiteral("treeView"));  // the detail view
    // The list fills from a file-system thread.
    QModelIndex entry;
    const bool listed = list && waitUntil([&] {
        if (!dialog->windowHandle() || !dialog->windowHandle()->isExposed())
            return false;
        const QModelIndex root = list->rootIndex();
        for (int row = 0; row < list->model()->rowCount(root); ++row) {
            const QModelIndex at = list->model()->index(row, 0, root);
            if (at.data().toString() == QFileInfo(bar).fileName())
                entry = at;
        }
        return entry.isValid() && !list->visualRect(entry).isEmpty();
    });
    if (!listed) {
        ADD_FAILURE() << "the file never showed in the dialog's list";
        dialog->reject();
        return seen;
    }
    // The list is drawn: its names and lines stand out from its background.
    waitUntil([&] { return (seen.listPixels = pixelsApartFromTheCorner(onScreen(list->viewport()))) > 20; });
    const QImage empty = onScreen(preview);
    pointer.click(list->viewport()->mapToGlobal(list->visualRect(entry).center()));
    waitUntil([&] {
        if (current() != bar)
            return false;
        seen.previewPixels = pixelsChanged(empty, onScreen(preview));
        return seen.previewPixels > 400;
    });
    seen.current = current();
    auto *buttons = dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
    QPushButton *open = buttons ? buttons->button(QDialogButtonBox::Open) : nullptr;
    if (!open) {
        ADD_FAILURE() << "the dialog has no Open button";
        dialog->reject();
        return seen;
    }
    pointer.click(open->mapToGlobal(open->rect().center()));
    if (!waitUntil([&] { return !dialog->isVisible(); })) {
        ADD_FAILURE() << "the Open button did not close the dialog";
        dialog->reject();
    }
    return seen;
}

TEST_F(PreviewDialogEndToEnd, APointerPicksTheFileThePreviewDrawsItAndOpenShowsIt)
{
    meshview::ViewOptions options;
    options.snapshotFolder = dir.path();
    meshview::MeshViewWindow window(options);
    window.show();
    ASSERT_TRUE(waitUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }));

    zytest::ModalCatcher catcher;
    Picked seen;
    catcher.setHandler([&](QWidget *modal) {
        auto *dialog = qobject_cast<QPreviewModelDialog *>(modal);
        if (!dialog) {
            modal->close();
            return;
        }
        seen = pickWithThePointer(pointer, dialog, dialog->getViewer()->asWidget(), bar,
                                  [dialog] { return dialog->currentPath(); });
    });
    window.chooseFiles();
    ASSERT_EQ(catcher.count(), 1);
    EXPECT_GT(seen.listPixels, 20) << "the file list was not drawn";
    EXPECT_EQ(seen.current.toStdString(), bar.toStdString()) << "the click made the file current";
    EXPECT_GT(seen.previewPixels, 400) << "the preview drew no model";
    EXPECT_TRUE(window.hasModel());
    EXPECT_EQ(window.windowTitle(), QStringLiteral("bar.stl - ZyMeshView"));
}

// The preview pane on a plain file dialog, opened from the same window.
TEST_F(PreviewDialogEndToEnd, ThePaneOnAFileDialogPreviewsWhatThePointerPicks)
{
    meshview::MeshViewWindow window{meshview::ViewOptions()};
    window.show();
    ASSERT_TRUE(waitUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }));
    QFileDialog dialog(&window, QStringLiteral("Open"), dir.path(), meshview::meshNameFilter());
    auto *pane = new PreviewRender();
    pane->attachTo(&dialog);
    zytest::ModalCatcher catcher;
    Picked seen;
    catcher.setHandler([&](QWidget *modal) {
        if (modal != &dialog) {
            modal->close();
            return;
        }
        seen = pickWithThePointer(pointer, &dialog, pane->viewer()->asWidget(), bar, [pane] { return pane->currentPath(); });
    });
    ASSERT_EQ(dialog.exec(), int(QDialog::Accepted));
    EXPECT_GT(seen.listPixels, 20) << "the file list was not drawn";
    EXPECT_EQ(seen.current.toStdString(), bar.toStdString()) << "the click made the file current";
    EXPECT_GT(seen.previewPixels, 400) << "the preview drew no model";
    EXPECT_EQ(dialog.selectedFiles(), QStringList{bar});
}

TEST(PreviewDialogOwnDisplay, Opens)
{
    if (!qEnvironmentVariableIsEmpty(kPreviewDialogOwnDisplay))
        GTEST_SKIP() << "already on its own display";
    uitest::expectPassOnOwnDisplay(kPreviewDialogOwnDisplay, QStringLiteral("PreviewDialogEndToEnd.*"));
}

} // namespace
