/*
 * Shows memory use as two progress bars whose colour follows the fill. start() begins a timer;
 * each timeout queries the system, sets the main memory bar's range and value, and then restyles
 * it from those two numbers. Both bars begin hidden, and the accessors let the owner show them.
 */
#include "MemWidget.h"
#include "SystemMemory.h"
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QtDebug>

MemWidget::MemWidget(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("MemWidget"));
    QVBoxLayout *layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);

    m_graphicsBar = new QProgressBar;
    m_graphicsBar->setFormat(QStringLiteral(" G  %p% %v/%mMB"));
    m_graphicsBar->hide();
    m_memoryBar = new QProgressBar;
    m_memoryBar->setFormat(QStringLiteral(" M  %p% %v/%mMB"));
    m_memoryBar->hide();
    layout->addWidget(m_graphicsBar);
    layout->addWidget(m_memoryBar);

    // The timer has no parent, so the destructor deletes it. The bars and the layout belong to the
    // widget.
    m_timer = new QTimer;
    setFixedWidth(120);
}

MemWidget::~MemWidget()
{
    delete m_timer;
}

void MemWidget::start()
{
    // Unique: a second start must not make every timeout refresh twice.
    connect(m_timer, SIGNAL(timeout()), this, SLOT(slotUpdateMemoryInfo()), Qt::UniqueConnection);
    m_timer->start(4000);
    slotUpdateMemoryInfo();
}

void MemWidget::slotUpdateMemoryInfo()
{
    if (!m_memoryBar)
        return;
    const ZyUI::SystemMemory m = ZyUI::querySystemMemory();
    // Shifting by 20 bits turns bytes into units of 1048576. It comes before the cast so that
    // large sizes fit an int: 17179869184 bytes become 16384.
    const int freeMb = int(m.availableBytes >> 20);
    const int totalMb = int(m.totalBytes >> 20);
    qDebug("ZeDuroza, WorkSize=%dM, Free=%dM, Total=%dM", int(m.processResidentBytes / 1000000), freeMb,
           totalMb);
    // The range must come first, because a progress bar ignores a value outside its current range.
    m_memoryBar->setRange(0, totalMb);
    m_memoryBar->setValue(totalMb - freeMb);
    setStyle(m_memoryBar);
}

void MemWidget::slotUpdateNvidiaMemoryInfo()
{
    if (!m_graphicsBar)
        return;
    int total = 0;
    int available = 0;
    ZyUI::queryGraphicsMemory(total, available);
    m_graphicsBar->setRange(0, total / 1024);
    m_graphicsBar->setValue((total - available) / 1024);
    setStyle(m_graphicsBar);
}

QString MemWidget::styleSheetFor(int value, int maximum)
{
    const float v = float(value);
    const float m = float(maximum);
    // Up to half full nothing is over. Beyond that the excess is doubled, so it runs from 0 to the
    // maximum: 75 of 100 gives 50 and r = 115. A maximum of 0 is caught before the division.
    const float over = v > m / 2 ? 2 * (v - m / 2) : 0.0f;
    const int r = maximum == 0 ? 0 : int(over * 230 / m);
    // Each step of r adds one to red and takes one from green. r = 0 gives 00e600, 115 gives
    // 737300 and 230 gives e60000. The zero padding below keeps six digits when red is small.
    const int colour = r * 0xFF00 + 0xE600;
    return QStringLiteral(" QProgressBar { background: transparent; border: 0px solid grey; border-radius: 1px; "
                          "color: rgb(230,230,230); text-align: left; } QProgressBar::chunk {background-color: "
                          "#%1; width: 1px;}")
        .arg(colour, 6, 16, QLatin1Char('0'));
}

void MemWidget::setStyle(QProgressBar *bar)
{
    // Reads the bar's current numbers, so call it after range and value are set.
    bar->setStyleSheet(styleSheetFor(bar->value(), bar->maximum()));
}
