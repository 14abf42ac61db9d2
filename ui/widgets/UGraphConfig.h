#pragma once
#include "UIGlobal.h"
#include "scene/IRenderCore.h"
#include "viewer/IViewer.h"
#include <QDialog>
#include <memory>

class QComboBox;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;

// Places a viewer's overlay graphs: lists its named graph positions, shows the anchor mode and
// offsets of the one picked, and applies edited values back to it.
class ZY3D_UI_EXPORT UGraphConfig : public QDialog, public core::IRenderCore
{
    Q_OBJECT
public:
    UGraphConfig(core::IViewer *viewer, QWidget *parent);
    virtual ~UGraphConfig();

    void loadGraphList();

    QListWidget *graphList() const { return m_list; }
    QComboBox *anchorBox() const { return m_anchor; }
    QLineEdit *xOffsetEdit() const { return m_x; }
    QLineEdit *yOffsetEdit() const { return m_y; }
    QPushButton *applyButton() const { return m_apply; }
    // The position picked last, while the viewer still keeps it.
    core::IGraphPosition *selected() const { return m_selected.lock().get(); }

public slots:
    void doApply();
    void doSelectGraph(QListWidgetItem *item);

private:
    core::IViewer *m_viewer;
    QListWidget *m_list = nullptr;
    QComboBox *m_anchor = nullptr;
    QLineEdit *m_x = nullptr;
    QLineEdit *m_y = nullptr;
    QPushButton *m_apply = nullptr;
    // Not owned: the viewer may drop a position, which then is no longer applied to.
    std::weak_ptr<core::IGraphPosition> m_selected;
};
