#pragma once
#include "Buttons.h"
#include "NavBar.h"
#include "QFunction.h"
#include "QTaskRegion.h"
#include "UIGlobal.h"
#include <QFrame>
#include <QStackedWidget>
#include <QMap>
#include <QPair>
#include <QPointer>
#include <QVBoxLayout>

class MemWidget;
class QSheetButton;
class QSmallButton;
class QSmallToolButton;
class QStackedWidget;
class QTaskRegion;
class QToolButton;
class QVLine;

// A row of sheet buttons.
class ZY3D_UI_EXPORT QFunctionSheet : public QFrame
{
    Q_OBJECT
public:
    // The parent is not used: the sheet gets one when a layout adopts it.
    explicit QFunctionSheet(QWidget *parent = nullptr);
    virtual ~QFunctionSheet();

    QSheetButton *addButton(const QString &text, bool addStretch = false);
    void addStretch();
    void addWidget(QWidget *widget);
};

// The sheet of an application title bar: sheet buttons on the left, small buttons on the right,
// and the title bar's window controls that the framework connects.
class ZY3D_UI_EXPORT QFunctionSheetV1 : public QFrame
{
    Q_OBJECT
public:
    explicit QFunctionSheetV1(QWidget *parent = nullptr);
    virtual ~QFunctionSheetV1();

    QSheetButton *addButton(const QString &text);
    QSheetButton *addButton(const QString &text, int stretch);
    QVLine *addSeparator();
    QSmallButton *addSmallButton(const QString &iconPath);

    QHBoxLayout *leftRow() const { return m_left; }
    QHBoxLayout *rightRow() const { return m_right; }

    QToolButton *getFullScreenButton() const { return m_fullScreen; }
    QSmallToolButton *getHelpButton() const { return m_help; }
    QToolButton *getSkinButton() const { return m_skin; }
    QToolButton *getWebButton() const { return m_web; }
    QSmallToolButton *getCloseDesignButton() const { return m_closeDesign; }
    MemWidget *getMemWidget() const { return m_mem; }
    void setFullScreenButton(QToolButton *button) { m_fullScreen = button; }
    void setHelpButton(QSmallToolButton *button) { m_help = button; }
    void setSkinButton(QToolButton *button) { m_skin = button; }
    void setWebButton(QToolButton *button) { m_web = button; }
    void setCloseDesignButton(QSmallToolButton *button) { m_closeDesign = button; }
    void setMemWidget(MemWidget *widget) { m_mem = widget; }

private:
    QHBoxLayout *m_left = nullptr;
    QHBoxLayout *m_right = nullptr;
    QToolButton *m_fullScreen = nullptr;
    QSmallToolButton *m_help = nullptr;
    QToolButton *m_skin = nullptr;
    QToolButton *m_web = nullptr;
    QSmallToolButton *m_closeDesign = nullptr;
    MemWidget *m_mem = nullptr;
};

// Regions registered under sheet buttons or navigation steps; activating one shows its region and
// checks its button alone.
class ZY3D_UI_EXPORT QFunctionFramework : public QVBoxLayout
{
    Q_OBJECT
public:
    explicit QFunctionFramework(QWidget *parent = nullptr);
    virtual ~QFunctionFramework();

    void setFunctionSheet(QFunctionSheet *sheet);
    void setNavFrame(NavFrame *frame);

    QSheetButton *addTitleButton(const QString &text);
    // Null members when there is no sheet.
    QPair<QSheetButton *, QFunctionRegion *> addFunctionRegion(const QString &name, BoxMode mode);
    QSheetButton *addFunctionRegion(const QString &name, QFunctionRegion *region);
    NavButton *addNavButton(const NavBarStep &step, QFunctionRegion *region);
    void removeRegion(QSheetButton *button);

    void setActivedRegion(QSheetButton *button);
    void setActiveNavButton(NavButton *button);
    NavButton *getActivedNavButton() const { return m_activeNav; }

    void enableStateButtons(bool enable);
    void toggleFunctionRegionVisible(bool visible);
    void toggleSheetVisible(QFunctionRegion *region, bool visible);
    void setSheetVisible(bool visible);
    void setClientWidget(QWidget *widget, const QString &, const QString &);

    QFunctionSheet *getSheet() const { return m_sheet; }
    NavFrame *getNavFrame() const { return m_navFrame; }
    NavBar *getNavBar() const;
    QWidget *Parent() const { return m_parent; }
    BoxMode getPropBoxMode() const { return m_boxMode; }
    void setPropBoxMode(BoxMode mode) { m_boxMode = mode; }
    // The registered region of a button; null when the button is not registered.
    QFunctionRegion *regionOf(QToolButton *button) const { return m_regions.value(button, nullptr); }

public slots:
    virtual void doChangeSheet();

private:
    void registerRegion(QToolButton *button, QFunctionRegion *region);
    bool activate(QToolButton *button, const char *nullLine);

    QWidget *m_parent;
    QFunctionSheet *m_sheet = nullptr;
    NavFrame *m_navFrame = nullptr;
    NavButton *m_activeNav = nullptr;
    QMap<QToolButton *, QFunctionRegion *> m_regions;
    BoxMode m_boxMode = BoxVertical;
};

// The title-bar framework: regions in a property container, per-region apply frames, client
// pages with a tabbed header, and the title bar's full-screen, help, skin, web and close-design
// buttons turned into signals and events for the host.
class ZY3D_UI_EXPORT QFunctionFrameworkV1 : public QVBoxLayout
{
    Q_OBJECT
public:
    enum EventType { PropToolEvent = 1001, FullScreenOnEvent = 5083, FullScreenOffEvent = 5084 };

    explicit QFunctionFrameworkV1(QWidget *parent = nullptr);
    virtual ~QFunctionFrameworkV1();

    void setFunctionSheet(QFunctionSheetV1 *sheet);
    void setPropContainer(QStackedWidget *container) { m_propContainer = container; }
    void setApplyContainer(QStackedWidget *container) { m_applyContainer = container; }
    QStackedWidget *getApplyStackedWidget() const { return m_applyContainer; }
    QStackedWidget *getPropContainer() const { return m_propContainer; }

    QSheetButton *addTitleButton(const QString &text);
    QVLine *addSeparatorLine();
    // Null members when there is no sheet.
    QPair<QSheetButton *, QFunctionRegion *> addFunctionRegion(const QString &name, BoxMode mode);
    QSheetButton *addFunctionRegion(const QString &name, QFunctionRegion *region);
    // Nothing without an apply container.
    void addApplyFrame(QSheetButton *button, QWidget *frame);
    void removeRegion(QSheetButton *button);

    int addClient(QWidget *widget, const QString &text, const QString &iconPath);
    int clientCount() const;
    QWidget *getClient(int index) const;
    int getClientIndex(QWidget *widget) const;
    QWidget *getActivedClient() const;
    int getActivedClientIndex() const;
    QStackedWidget *getClientWidget() const { return m_clients; }
    void setActivedClient(int index);

    void setActivedRegion(QSheetButton *button);
    void showCurrentFuntionSheet();

    void enableStateButtons(bool enable);
    void toggleFunctionRegionVisible(bool visible);
    void toggleSheetVisible(QFunctionRegion *region, bool visible);
    void setSheetVisible(bool visible);
    void toggleRegionVisible(bool visible);
    void updateStackRegion();
    void updateToolbarPos() {}
    void resizeSignal(const QWidget *) {}

    QFunctionSheetV1 *getSheet() const { return m_sheet; }
    QTaskRegion *getTaskRegion() const { return m_taskRegion; }
    QFrame *getRegionFrame() const { return m_regionFrame; }
    // Null without a sheet.
    QToolButton *getWebButton() const;
    QWidget *Parent() const { return m_parent; }
    BoxMode getPropBoxMode() const { return m_boxMode; }
    void setPropBoxMode(BoxMode mode) { m_boxMode = mode; }
    QFunctionRegion *regionOf(QSheetButton *button) const { return m_regions.value(button, nullptr); }

signals:
    void signalCloseFuntionSheet();
    void signalShowFuntionSheet();
    void openHelp();
    void signalSkin();

public slots:
    virtual void doChangeSheet();
    void doFullScreen();
    void doChangePage(int index);
    void doRemovePage(int index);
    void doWeb();
    void doCloseCurrentSheet();
    void doOpenHelp();

private:
    void registerRegion(QSheetButton *button, QFunctionRegion *region);
    void changeStackRegion(const int &index);
    void showCurrentCloseBt(int show);
    void adjustContainer();

    QWidget *m_parent;
    QFunctionSheetV1 *m_sheet = nullptr;
    // Made here without parent; a host may adopt them, and may destroy them before the layout.
    QPointer<QStackedWidget> m_clients;
    QPointer<QFrame> m_regionFrame;
    QPointer<QTaskRegion> m_taskRegion;
    QStackedWidget *m_propContainer = nullptr;
    QStackedWidget *m_applyContainer = nullptr;
    QMap<QSheetButton *, QFunctionRegion *> m_regions;
    QMap<QSheetButton *, QWidget *> m_applyFrames;
    BoxMode m_boxMode = BoxVertical;
};
