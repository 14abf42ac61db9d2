#include "MainWindow.h"
#include "XMLParser.h"
#include <QPainter>

UIAttribute::~UIAttribute() = default;

UIAttribute *UIAttribute::instance()
{
    // Never destroyed: windows and title bars may read it during shutdown.
    static UIAttribute *record = new UIAttribute;
    return record;
}

MainWindow::MainWindow(QWidget *parent, Qt::WindowFlags flags)
    : QMainWindow(parent, flags)
{
    Init();
}

MainWindow::~MainWindow() = default;

void MainWindow::paintEvent(QPaintEvent *)
{
    showUI();
}

void MainWindow::Init()
{
    setAutoFillBackground(false);
    // Replaces whatever the caller passed, window type included.
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowMaximizeButtonHint);
    setAttribute(Qt::WA_MouseTracking);

    // The reader fills the record when it is made, so ask it first.
    const QString skinFolder = design::XMLParser::instance()->skinFolder;
    const UIAttribute *ui = UIAttribute::instance();
    const QString folder = skinFolder + ui->path;
    m_topLeft.load(folder + ui->topLeft);
    m_topRight.load(folder + ui->topRight);
    m_top.load(folder + ui->top);
    m_left.load(folder + ui->left);
    m_bottomLeft.load(folder + ui->bottomLeft);
    m_bottomRight.load(folder + ui->bottomRight);
    m_bottom.load(folder + ui->bottom);
    m_right.load(folder + ui->right);
    m_background.load(folder + ui->background);
}

void MainWindow::showUI()
{
    if (m_topLeft.isNull())
        return;
    // The pictures are held for the children and the style; the window itself draws nothing.
    QPainter painter(this);
    painter.end();
}
