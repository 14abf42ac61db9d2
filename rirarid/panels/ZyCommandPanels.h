#pragma once
#include "jobpage/ZyWorkInfo.h"
#include <QFrame>
#include <QWidget>
#include <memory>

class Zy3DFileDialog;

namespace ZyCNC {

// What the process panel calls back on the machine page that holds it.
class ZY_RIRARID_EXPORT ZyImportPage
{
public:
    virtual ~ZyImportPage();
    // The folder the file dialog opens on.
    virtual QString getLastPath() = 0;
    virtual void setLastPath(QString path) = 0;
    // Shows the page's busy overlay with that text.
    virtual void startRunningGif(QString text) = 0;
};

// Import of an NC file, start and stop of the job.
class ZY_RIRARID_EXPORT ProcessPanel : public QFrame
{
    Q_OBJECT
public:
    // The parent is the machine page; a parent that is no ZyImportPage leaves the panel without page.
    explicit ProcessPanel(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~ProcessPanel() override;

signals:
    void sinkInput(QString path);
    void sinkStart();
    void sinkStop();

public slots:
    void slotInput();
    void updateStatu(ZyCNC::ZyWorkInfo cur_statu);

private:
    class Imple;
    std::shared_ptr<Imple> d;
};

// Auto-align, reset, material change, homing, the tool clamp and the settings window.
class ZY_RIRARID_EXPORT ZyControlPanel : public QFrame
{
    Q_OBJECT
public:
    explicit ZyControlPanel(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~ZyControlPanel() override;

signals:
    void sinkAutoAlign();
    void sinkReset();
    void sinkHome();
    void sinkMaterial();
    void sinkOpenClip();
    void sinkSetting();

public slots:
    void updateStatu(ZyCNC::ZyWorkInfo info);

private:
    class Imple;
    std::shared_ptr<Imple> d;
};

// The feed override, 50 % to 100 % in steps of 10 %.
class ZY_RIRARID_EXPORT ModifyFeedPanel : public QWidget
{
    Q_OBJECT
public:
    explicit ModifyFeedPanel(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~ModifyFeedPanel() override;

    // Moves the slider without emitting signalSetFeedRate; the slider's range clamps it.
    void setFeedRate(float rate);

signals:
    void signalSetFeedRate(float rate);

public slots:
    void slotSliderValueChanged(int value);

private:
    class Imple;
    std::shared_ptr<Imple> d;
};

} // namespace ZyCNC
