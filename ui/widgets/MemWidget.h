#pragma once
#include "UIGlobal.h"
#include <QWidget>

class QProgressBar;
class QTimer;

// Two thin bars: graphics memory and main memory in use, coloured green to red past one half.
class ZY3D_UI_EXPORT MemWidget : public QWidget
{
    Q_OBJECT
public:
    explicit MemWidget(QWidget *parent);
    virtual ~MemWidget();

    // Starts the 4 s refresh of the memory bar and refreshes it at once. Starting again only
    // restarts the timer; the refresh stays connected once.
    void start();

    QProgressBar *graphicsBar() const { return m_graphicsBar; }
    QProgressBar *memoryBar() const { return m_memoryBar; }
    QTimer *timer() const { return m_timer; }

    // The bar style for a fill of value out of maximum.
    static QString styleSheetFor(int value, int maximum);

private slots:
    void slotUpdateNvidiaMemoryInfo();
    void slotUpdateMemoryInfo();

private:
    void setStyle(QProgressBar *bar);

    QProgressBar *m_graphicsBar = nullptr;
    QProgressBar *m_memoryBar = nullptr;
    QTimer *m_timer = nullptr;
};
