// Shows a window derived from MainWindow with the shipped frame skin under the X display and
// keeps a screenshot of it in the temporary folder.
#include "MainWindow.h"
#include "MemWidget.h"
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QProgressBar>
#include "SelectSkin.h"
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include "UiTestUtil.h"
#include "XMLParser.h"
#include "appconfig/ProgramFolder.h"
#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// The frame as a console draws it: corners, stretched edges and a tiled background taken from
// the pictures the window loaded, with the title and the caption buttons of UI.config.
class FrameView : public QWidget
{
public:
    // The margins and the caption height come from the frame's pictures, so these must be loaded
    // before a view is built. The frame pointer is read here at once and again at each repaint.
    explicit FrameView(const MainWindow *frame)
        : m_frame(frame)
    {
        const UIAttribute *ui = UIAttribute::instance();
        const QString folder = design::XMLParser::instance()->skinFolder + ui->path;
        QVBoxLayout *layout = new QVBoxLayout(this);
        // The side and bottom margins keep the children off the edge pictures, with 4 pixels to
        // spare. The top margin is 0 because the caption row is meant to lie on the top picture.
        layout->setContentsMargins(frame->leftPicture().width() + 4, 0, frame->rightPicture().width() + 4,
                                   frame->bottomPicture().height() + 4);
        QHBoxLayout *caption = new QHBoxLayout;
        caption->setContentsMargins(0, 0, 0, 0);
        // Title and buttons are made without a parent; they become children of this view when the
        // caption row is added to the outer layout.
        title = new QLabel(ui->title);
        title->setFixedHeight(frame->topPicture().height());
        title->setStyleSheet(QStringLiteral("color: white; font-weight: bold;"));
        caption->addWidget(title);
        caption->addStretch();
        for (const QString &icon : {ui->minimize, ui->maximize, ui->close}) {
            QToolButton *button = new QToolButton;
            button->setAutoRaise(true);
            button->setIcon(QIcon(folder + icon));
            button->setIconSize(QSize(16, 16));
            caption->addWidget(button);
            buttons << button;
        }
        layout->addLayout(caption);
        QLabel *body = new QLabel(QStringLiteral("Machine 1: Idle"));
        body->setAlignment(Qt::AlignCenter);
        // Stretch 1 gives the body all spare height, so the caption row stays at the top when the
        // window grows.
        layout->addWidget(body, 1);
    }

    QLabel *title = nullptr;
    QList<QToolButton *> buttons;

protected:
    // The background goes first because everything after it is painted over it. Corners keep their
    // own size, while edges are stretched along one direction only: with corners 10 wide, a 420
    // wide view would stretch the top picture over 400 pixels from x = 10.
    void paintEvent(QPaintEvent *) override
    {
        const MainWindow *f = m_frame;
        QPainter p(this);
        const int w = width(), h = height();
        const int top = f->topPicture().height(), bottom = f->bottomPicture().height();
        const int left = f->leftPicture().width(), right = f->rightPicture().width();
        p.drawTiledPixmap(rect(), f->backgroundPicture());
        p.drawPixmap(0, 0, f->topLeftPicture());
        p.drawPixmap(w - f->topRightPicture().width(), 0, f->topRightPicture());
        p.drawPixmap(QRect(f->topLeftPicture().width(), 0, w - f->topLeftPicture().width() - f->topRightPicture().width(), top),
                     f->topPicture());
        // The side edges fill the height left between the top and bottom pictures, so they are
        // stretched vertically but not in width.
        p.drawPixmap(QRect(0, top, left, h - top - bottom), f->leftPicture());
        p.drawPixmap(QRect(w - right, top, right, h - top - bottom), f->rightPicture());
        p.drawPixmap(0, h - bottom, f->bottomLeftPicture());
        p.drawPixmap(w - f->bottomRightPicture().width(), h - bottom, f->bottomRightPicture());
        p.drawPixmap(QRect(f->bottomLeftPicture().width(), h - bottom,
                           w - f->bottomLeftPicture().width() - f->bottomRightPicture().width(), bottom),
                     f->bottomPicture());
    }

private:
    // Not owned. The view is the central widget of this same window and is deleted with it.
    const MainWindow *m_frame;
};

class ConsoleWindow : public MainWindow
{
public:
    // The base constructor has already read UI.config and loaded the pictures when this body runs,
    // which FrameView needs for its measures.
    ConsoleWindow()
    {
        view = new FrameView(this);
        setCentralWidget(view);
        setWindowTitle(UIAttribute::instance()->title);
    }
    FrameView *view;
};

} // namespace

TEST(MainWindowShow, ShippedFrameSkinUnderTheDisplay)
{
    // Must come before the first window of the process, since the configuration is read once and
    // later changes of the folder are not picked up.
    design::setProgramFolder(uitest::shippedResources());
    ConsoleWindow window;
    window.resize(420, 240);
    window.show();
    QApplication::processEvents();

    for (const QPixmap *p : {&window.topLeftPicture(), &window.topPicture(), &window.topRightPicture(),
                             &window.leftPicture(), &window.bottomLeftPicture(), &window.bottomPicture(),
                             &window.bottomRightPicture(), &window.rightPicture(), &window.backgroundPicture()})
        EXPECT_FALSE(p->isNull());
    EXPECT_EQ(window.windowTitle(), "ZyCNC");
    EXPECT_EQ(window.view->title->text(), "ZyCNC");
    for (QToolButton *b : window.view->buttons)
        EXPECT_FALSE(b->icon().isNull());

    // grab() renders the widget itself, so other windows on the display cannot get into the
    // picture.
    const QImage shot = window.grab().toImage();
    const QString path = QDir::temp().filePath(QStringLiteral("zy_widgets_mainwindow.png"));
    EXPECT_TRUE(shot.save(path));
    std::printf("screenshot: %s\n", qPrintable(path));
    // Title bar from the top picture, background tile in the middle.
    const QImage topPicture = window.topPicture().toImage();
    // The top picture is drawn at its own height, so row 20 stays row 20 and only the columns are
    // stretched. Comparing with column 0 works as long as the picture has the same colour along
    // that row, and x = 200 stays clear of title and buttons.
    EXPECT_EQ(shot.pixel(200, 20), topPicture.pixel(0, 20));
    // Tiling starts at the view's origin, so pixel (20, 120) shows tile pixel (4, 8): 20 % 16 = 4
    // and 120 % 16 = 8. The 16 is the side of the shipped tile and has to change with it.
    EXPECT_EQ(QColor(shot.pixel(20, 120)).red(), QColor(window.backgroundPicture().toImage().pixel(20 % 16, 120 % 16)).red());
    design::setProgramFolder(QString());
}

TEST(SkinDialogShow, ClickedSheetRestylesTheProgram)
{
    QTemporaryDir folder;
    uitest::writeFile(folder.filePath("dark.qss"),
                      "QWidget { background: #20262e; color: #e8e8e8; } QListWidget { border: 1px solid #4a90d9; }");
    uitest::writeFile(folder.filePath("light.qss"), "QWidget { background: #f4f4f4; color: #202020; }");
    QSelectSkin dialog;
    dialog.setSkinPath(folder.path());
    // The light sheet is only named as the current one and never clicked, so finding it applied at
    // the end shows that closing the dialog brings it back.
    dialog.setCurrentSkin(folder.filePath("light.qss"));
    dialog.findAllSkin();
    dialog.show();
    const QList<QListWidgetItem *> dark = dialog.list()->findItems("dark", Qt::MatchExactly);
    ASSERT_EQ(dark.size(), 1);
    dialog.list()->setCurrentItem(dark.first());
    // setCurrentItem() does not emit itemClicked, so the click is signalled by hand.
    emit dialog.list()->itemClicked(dark.first());
    QApplication::processEvents();
    const QImage shot = dialog.grab().toImage();
    const QString path = QDir::temp().filePath(QStringLiteral("zy_widgets_skindialog.png"));
    EXPECT_TRUE(shot.save(path));
    std::printf("screenshot: %s\n", qPrintable(path));
    // Pixel (2, 2) is in the dialog's own margin, outside the list, so it shows the plain
    // background of the dark sheet.
    EXPECT_EQ(QColor(shot.pixel(2, 2)), QColor("#20262e"));
    dialog.closeButton()->click();
    EXPECT_EQ(qApp->styleSheet(), "QWidget { background: #f4f4f4; color: #202020; }");
    // The style sheet belongs to the whole application and would otherwise carry over into the
    // next tests.
    qApp->setStyleSheet(QString());
}

TEST(MemWidgetShow, GraphicsBarIsEmptyOnADriverWithoutTheMemoryQuery)
{
    // A GL context needs a surface to become current; the offscreen one avoids opening a window.
    QOffscreenSurface surface;
    surface.create();
    QOpenGLContext context;
    ASSERT_TRUE(context.create());
    ASSERT_TRUE(context.makeCurrent(&surface));
    MemWidget widget(nullptr);
    // The slot is called by its name at run time, so renaming it would not stop this line from
    // compiling.
    QMetaObject::invokeMethod(&widget, "slotUpdateNvidiaMemoryInfo");
    if (context.hasExtension("GL_NVX_gpu_memory_info")) {
        EXPECT_GT(widget.graphicsBar()->maximum(), 0);
    } else {
        EXPECT_EQ(widget.graphicsBar()->maximum(), 0);
        EXPECT_EQ(widget.graphicsBar()->value(), 0);
    }
    // Asking GL for an enum it does not know leaves an error pending. None may be left here for
    // the next user of the context, whichever branch was taken.
    EXPECT_EQ(context.functions()->glGetError(), GLenum(GL_NO_ERROR));
    context.doneCurrent();
}

TEST(SkinDialogShow, ListsAndAppliesTheShippedSkin)
{
    const QString skins = uitest::shippedResources() + "/Resource/skins";
    const QString sheet = skins + "/default/default.qss";
    QSelectSkin dialog;
    // The search starts one level above the sheet, so findAllSkin() has to go into subfolders to
    // find default/default.qss.
    dialog.setSkinPath(skins);
    dialog.findAllSkin();
    const QList<QListWidgetItem *> found = dialog.list()->findItems("default", Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1);
    // The entry shows just the base name; the full path travels in the item's user data.
    EXPECT_EQ(found.first()->data(Qt::UserRole).toString(), sheet);
    emit dialog.list()->itemClicked(found.first());
    QFile file(sheet);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(qApp->styleSheet(), QString(file.readAll()));
    // Only the beginning is compared, because GetSkinString() may return more text than the sheet
    // file holds.
    EXPECT_TRUE(SkinFilter::GetSkinString(sheet).startsWith(qApp->styleSheet()));
    qApp->setStyleSheet(QString());
}
