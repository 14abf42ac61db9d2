#pragma once
#include "machinestore/ZyMachineData.h"
#include <QGroupBox>
#include <QWidget>
#include <memory>

namespace ZyCNC {

// Columns of the tool panel's grid for a tool count on a screen of the given available width:
// 3 for 5 to 9 tools; otherwise 4 (10 and more) or 2 (up to 4) on screens wider than 1200
// pixels, and 3 on narrower ones.
ZY_RIRARID_EXPORT int toolPanelColumns(int toolCount, int screenWidth);

// One tool of the tool panel: its number and its two offsets.
class ZY_RIRARID_EXPORT ZyToolWidget : public QGroupBox
{
    Q_OBJECT
public:
    explicit ZyToolWidget(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~ZyToolWidget() override;

    // The number shown; 0 when it is not a number.
    int toolId() const;
    void setToolData(const int *id, const float *x, const float *y);
    bool getToolData(int *id, float *x, float *y) const;

private:
    class Imple;
    std::shared_ptr<Imple> d;
};

// The tool tab of the settings window: a scrollable grid of the tools' offsets. Edits the
// record in memory only.
class ZY_RIRARID_EXPORT ZyToolPanel : public QWidget
{
    Q_OBJECT
public:
    explicit ZyToolPanel(std::shared_ptr<ZyMachineData> record, QWidget *parent = nullptr,
                         Qt::WindowFlags flags = Qt::WindowFlags());
    ~ZyToolPanel() override;

    // A non-empty record replaces the one held; the grid is rebuilt from the record held.
    void setMachineData(std::shared_ptr<ZyMachineData> record);
    // Writes every box's id and offsets into the tool records with the same id.
    void saveData();

private:
    class Imple;
    std::shared_ptr<Imple> d;
};

} // namespace ZyCNC
