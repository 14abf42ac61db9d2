#pragma once
#include "UIGlobal.h"
#include <QFrame>
#include <QPointer>
#include <QToolButton>

class QHBoxLayout;
class QLabel;
class QSlider;
class UPopupFrame;

// A toggle button that opens a small pop-up panel under itself while it is on.
class ZY3D_UI_EXPORT UPopupButton : public QToolButton
{
    Q_OBJECT
public:
    explicit UPopupButton(QWidget *parent = nullptr);
    virtual ~UPopupButton();

    void setPopupFrame(UPopupFrame *frame, Qt::Orientation orientation);
    UPopupFrame *getPopupFrame() const { return m_frame; }
    void enablePopup(bool enable) { m_popupEnabled = enable; }
    bool isPopupEnabled() const { return m_popupEnabled; }
    void setCheckable(bool checkable);
    bool getCheckale() const { return m_checkable; }
    void setCheckState(bool on);
    bool getCheckState() const { return m_checkState; }
    bool isChecked() const { return QToolButton::isChecked(); }

signals:
    void signalPopupFrame();
    void signalClicked();

public slots:
    void slotPopupFrame();
    void slotButtonClickedFromPopFrame();

protected:
    virtual bool event(QEvent *event) override;

private slots:
    void setChecked(bool checked);

private:
    void showTip();

    bool m_checkable = false;
    bool m_checkState = false;
    QPointer<UPopupFrame> m_frame;
    bool m_popupEnabled = true;
};

// The pop-up panel of a UPopupButton: a separate pop-up window under the button.
class ZY3D_UI_EXPORT UPopupFrame : public QFrame
{
    Q_OBJECT
public:
    explicit UPopupFrame(QWidget *parent = nullptr);
    virtual ~UPopupFrame();

    void setPartner(QWidget *partner);
    QWidget *partner() const { return m_partner; }
    void setHasParentPopup(bool has) { m_hasParentPopup = has; }
    bool hasParentPopup() const { return m_hasParentPopup; }
    QHBoxLayout *mainLayout() const { return m_mainLayout; }
    int orientation() const { return m_orientation; }
    void setOrientation(int orientation) { m_orientation = orientation; }

signals:
    void signalButtonClicked();

protected:
    virtual bool event(QEvent *event) override;

private:
    bool pointerOnPartner() const;

    int m_orientation = Qt::Horizontal;
    QHBoxLayout *m_mainLayout = nullptr;
    QPointer<QWidget> m_partner;
    bool m_hasParentPopup = false;
    bool m_ancestryChecked = false;
};

// A pop-up panel holding a 0-100 slider.
class ZY3D_UI_EXPORT UPopupSlider : public UPopupFrame
{
    Q_OBJECT
public:
    explicit UPopupSlider(QWidget *parent = nullptr);
    virtual ~UPopupSlider();

    QLabel *iconLabel() const { return m_icon; }
    QSlider *slider() const { return m_slider; }
    QLabel *label() const { return m_info; }

private:
    QLabel *m_icon = nullptr;
    QSlider *m_slider = nullptr;
    QLabel *m_info = nullptr;
};

// A tool button, a slider and a value label; the slider's value is also kept as a fraction.
class ZY3D_UI_EXPORT UButtonSlider : public QFrame
{
    Q_OBJECT
public:
    explicit UButtonSlider(QWidget *parent = nullptr);
    virtual ~UButtonSlider();

    QToolButton *button() const { return m_button; }
    QSlider *slider() const { return m_slider; }
    QLabel *label() const { return m_label; }
    float alpha() const { return m_alpha; }
    void setAlpha(float alpha) { m_alpha = alpha; }
    bool getCheckState() const;
    void setCheckState(bool checked);
    bool isBlockSignals() const;
    void setBlockSignals(bool block);

    // A printf-style format with exactly one floating conversion ("%.2f"); any other format
    // shows the plain number.
    void setFormat(const QString &format) { m_format = format; }
    QString format() const { return m_format; }
    void setText(float value);
    void setValue(int value, bool updateAlpha);
    int sliderValue() const;

    // Whether a format holds exactly one conversion, a floating one (f, F, e, E, g, G, a, A)
    // without '*' and without a long-double length.
    static bool isFloatFormat(const QString &format);

private:
    QToolButton *m_button = nullptr;
    QSlider *m_slider = nullptr;
    QLabel *m_label = nullptr;
    QString m_format;
    float m_alpha = 1.0f;
};
