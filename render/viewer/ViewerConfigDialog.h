#pragma once
#include "foundation/RenderExport.h"
#include <QDialog>
#include <memory>

namespace core {
class IViewer;
}
class QColorLineEdit;
class QLineEdit;
class QPushButton;
class QSlider;

// "Viewer Config": edits, saves and applies the light settings of one viewer name.
class ZY_RENDER_EXPORT ViewerConfigDialog : public QDialog
{
    Q_OBJECT
public:
    ViewerConfigDialog(core::IViewer *viewer, const QString &name, QWidget *parent = nullptr,
                       Qt::WindowFlags flags = Qt::WindowFlags());
    ~ViewerConfigDialog() override;

    QSlider *brightnessSlider() const;
    QColorLineEdit *colorField() const;
    QLineEdit *directionField() const;
    QPushButton *saveButton() const;
    QPushButton *closeButton() const;
    QPushButton *getViewButton() const;

public slots:
    // Saves the working copy and, only when that succeeded, applies it; a failure is shown.
    void slotSaveFile();
    void slotColorClicked();
    void slotSpeclarValue(int value);
    void slotGetView();

private:
    struct PImpl;
    std::shared_ptr<PImpl> m_impl;
};
