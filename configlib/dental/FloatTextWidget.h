#pragma once
#include "appconfig/ConfigExport.h"
#include "viewer/IEventHandler.h"
#include <QFrame>
#include <QString>
#include <memory>

namespace core {
class IGraphPosition;
class IViewer;
} // namespace core

// The process's one floating help panel over the lower-left corner of a 3D viewer. Features put
// short help texts into it, by language id and module or as literal text; the panel shows them on
// its button and, one per line, in a list that pops up above it.
//
// Show type 0 shows the texts on the button and pops the list up while the pointer is over the
// panel; any other type shows "Help" and toggles the list with the button or F1.
//
// The panel is made on the first Instance() and deleted before the application object goes (a
// post routine), so no widget outlives QApplication.
class ZY3D_CONFIG_EXPORT FloatTextWidget : public QFrame
{
    Q_OBJECT
public:
    using ShowType = int;

    static FloatTextWidget *Instance();

    // Binds the panel to a viewer once and returns the panel's overlay; later calls, and calls
    // without a viewer, return the overlay bound before (null when there is none).
    std::shared_ptr<core::IGraphPosition> createGraph(core::IViewer *viewer, ShowType type);

    void setText(const QString &id, const QString &module);
    void setDirectText(const QString &key, const QString &text);
    void addText(const QString &id, const QString &module);
    void addDirectText(const QString &key, const QString &text);
    void removeText(const QString &id, const QString &module);
    void removeDirectText(const QString &key);
    void clearText();
    void backupText();
    void recoveText();
    // Commands "set", "add", "remove", "clear", "backup" and "recove"; others are ignored. A value
    // is a language module name, or the literal text of a direct entry.
    void processText(const QString &command, const QString &key, const QString &value, bool direct);

    void setChildWidgetLeftOffset(float offset);
    // -1: the list sits right above the panel; otherwise its top at this offset from the top.
    void setChildWidgetTopBegin(float top);
    // Places the list overlay beside the panel overlay.
    void updatePosition();

public slots:
    void showHideFloatText();

protected:
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    FloatTextWidget();
    ~FloatTextWidget() override;
    static void destroyInstance();

    struct PImpl;
    std::shared_ptr<PImpl> d;
};

// F1 (on release) toggles the panel's list in the viewer it is added to.
class ZY3D_CONFIG_EXPORT HelpHandler : public core::IEventHandler
{
public:
    explicit HelpHandler(FloatTextWidget *panel);
    bool handle(QEvent *event, core::IViewer *viewer) override;

private:
    FloatTextWidget *m_panel;
};
