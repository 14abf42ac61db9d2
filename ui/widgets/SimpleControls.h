#pragma once
#include "QFunctionFramework.h"
#include "UIGlobal.h"
#include "foundation/IPara.h"
#include <QAction>
#include <QFrame>
#include <QWidget>
#include <memory>

class QCheckBox;
class QLabel;
class QToolButton;

// An action that carries named parameters.
class ZY3D_UI_EXPORT UAction : public QAction, public IPara
{
    Q_OBJECT
public:
    explicit UAction(QWidget *parent = nullptr);
    virtual ~UAction();
};

// A labelled check box whose whole row toggles it.
class ZY3D_UI_EXPORT UCheckBox : public QWidget
{
    Q_OBJECT
public:
    UCheckBox(const QString &text, QWidget *parent, Qt::WindowFlags flags = Qt::WindowFlags());
    explicit UCheckBox(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    virtual ~UCheckBox();

    void setText(const QString &text);
    QString text() const;
    bool isChecked() const;
    void setChecked(bool checked);
    QCheckBox *getCheckBox() const;
    QLabel *getLabel() const;

signals:
    void stateChanged(int state);

protected:
    virtual void mousePressEvent(QMouseEvent *event) override;
    virtual void mouseReleaseEvent(QMouseEvent *event) override;

private:
    struct PImpl;
    std::shared_ptr<PImpl> m_pimpl;
};

// A menu row: a button, a text, a shortcut text and a second (hidden) button. A left-button
// release anywhere on the row clicks the main button.
class ZY3D_UI_EXPORT UMenuItem : public QFrame, public IPara
{
    Q_OBJECT
public:
    explicit UMenuItem(QWidget *parent = nullptr);
    virtual ~UMenuItem();

    QToolButton *button() const { return m_button; }
    QToolButton *button2() const { return m_button2; }
    QLabel *textLabel() const { return m_text; }
    QLabel *shortcutLabel() const { return m_shortcut; }
    void setText(const QString &text);
    void click();

protected:
    virtual void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QToolButton *m_button = nullptr;
    QToolButton *m_button2 = nullptr;
    QLabel *m_text = nullptr;
    QLabel *m_shortcut = nullptr;
};

// A fixed-width navigation sheet.
class ZY3D_UI_EXPORT UNavigationWidget : public QFunctionSheet
{
    Q_OBJECT
public:
    explicit UNavigationWidget(QWidget *parent = nullptr);
    virtual ~UNavigationWidget();
};
