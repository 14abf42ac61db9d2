#pragma once
#include "UIGlobal.h"
#include <QFrame>
#include <QList>
#include <QString>

class QAutoToolButton;
class QBigButton;
class QBigToolButton;
class QBoxLayout;
class QFormLayout;
class QFunctionFramework;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QLayout;
class QMediumButton;
class QMediumToolButton;
class QSheetButton;
class QSmallButton;
class QSmallToolButton;
class QToolButton;
class QVBoxLayout;
class NavButton;

// Where a panel's title strip sits.
enum TitleBarPosition { TitleBarTop = 0, TitleBarLeft = 1 };
// Kind of a panel's client layout; the indented one is a 60-pixel indent and a vertical box.
enum LayoutMode { LayoutHBox = 0, LayoutVBox = 1, LayoutGrid = 2, LayoutForm = 3, LayoutIndentedVBox = 4 };
// Direction of a region's content box.
enum BoxMode { BoxHorizontal = 0, BoxVertical = 1 };

// The layout for a mode with the given spacing and margin. For the indented mode that is the inner
// vertical box (margin 0) of a horizontal box holding a 60-pixel indent first; outer, when given,
// receives the layout to set on the widget (the box itself for the other modes).
ZY3D_UI_EXPORT QLayout *createModeLayout(LayoutMode mode, int spacing, int margin, QLayout **outer = nullptr);

// A titled panel of controls; its advanced button can fold the client frame away.
class ZY3D_UI_EXPORT QFunction : public QFrame
{
    Q_OBJECT
public:
    QFunction(TitleBarPosition position, LayoutMode mode, QString title = QString(), bool showTitle = true,
              bool addStretch = true);
    virtual ~QFunction();

    // Each adds to the given layout, or to the client layout when it is null.
    QBigButton *addBigButton(QLayout *layout, const QString &text, const QString &iconPath);
    QBigToolButton *addBigToolButton(QLayout *layout, const QString &text, const QString &iconPath);
    QMediumButton *addMediumButton(QLayout *layout, const QString &text, const QString &iconPath);
    QMediumToolButton *addMediumToolButton(QLayout *layout, const QString &text, const QString &iconPath);
    QSmallButton *addSmallButton(QLayout *layout, const QString &text, const QString &iconPath);
    QSmallToolButton *addSmallToolButton(QLayout *layout, const QString &text, const QString &iconPath);
    QSmallButton *addSmallButton(QLayout *layout, const QString &iconPath);
    QSmallToolButton *addSmallToolButton(QLayout *layout, const QString &iconPath);
    // Always in the client layout, at most 86 wide.
    QAutoToolButton *addAutoToolButton(const QString &text, const QString &iconPath);

    // Null (and nothing added) when the parent layout is not a horizontal or vertical box.
    QHBoxLayout *addHBoxLayout(QLayout *parent, int margin);
    QVBoxLayout *addVBoxLayout(QLayout *parent, int margin);
    QGridLayout *addGridLayout(QLayout *parent, int horizontalSpacing, int verticalSpacing);
    QFormLayout *addFormLayout(QLayout *parent, int horizontalSpacing, int verticalSpacing);

    void addSpacing(int size, QLayout *layout = nullptr);
    void addStretch(int factor = 0);
    void addWidget(QWidget *widget, QLayout *layout = nullptr);
    void setClientLayoutSpacing(int spacing);

    void setTitle(QString title);
    QString title() const { return m_title; }
    void showAdvancedButton(bool show);
    void enableAdvanceButtonSlot(bool enable);

    QToolButton *getAdvanceButton() const { return m_advanced; }
    QFrame *getClientFrame() const { return m_clientFrame; }
    QLayout *getClientLayout() const { return m_clientLayout; }
    QFrame *getTitleStrip() const { return m_titleStrip; }
    QLabel *getTitleLabel() const { return m_titleLabel; }
    LayoutMode layoutMode() const { return m_mode; }
    TitleBarPosition titlePosition() const { return m_position; }
    bool isExpand() const { return m_expanded; }
    void setExpandValue(bool expanded) { m_expanded = expanded; }

public slots:
    void slotAdvancedExpand();

private:
    template <class Button> Button *place(Button *button, QLayout *layout);
    template <class Layout> Layout *nest(Layout *child, QLayout *parent);
    bool isBoxMode() const { return m_mode == LayoutHBox || m_mode == LayoutVBox; }

    TitleBarPosition m_position;
    LayoutMode m_mode;
    QFrame *m_titleStrip = nullptr;
    QLabel *m_titleLabel = nullptr;
    QToolButton *m_advanced = nullptr;
    QFrame *m_clientFrame = nullptr;
    QLayout *m_clientLayout = nullptr;
    bool m_expanded = true;
    QString m_title;
};

// One page of the function-page framework: a bordered box stacking panels and lines.
class ZY3D_UI_EXPORT QFunctionRegion : public QFrame
{
    Q_OBJECT
public:
    explicit QFunctionRegion(QWidget *parent = nullptr, BoxMode mode = BoxHorizontal);
    virtual ~QFunctionRegion();

    QFunction *addFunction(LayoutMode mode);
    QFunction *addFunction(LayoutMode mode, const QString &title, bool showTitle);
    QFunction *addFunction(LayoutMode mode, const QString &title, bool showTitle, bool addStretch);
    void addFunction(QFunction *function);

    // A spacing, a line across the box direction, the same spacing again.
    void addLine(int space);
    void addSpacing(int size);
    void addStretch(int factor);
    // A fresh horizontal content box; the widgets stay alive without a place.
    void clear();

    QBoxLayout *getContextLayout() const { return m_content; }
    QWidget *getFunction(int index) const { return m_functions.at(index); }
    int functionCount() const { return m_functions.size(); }
    QFrame *getBorderFrame() const { return m_border; }
    QString getName() const { return m_name; }
    void setName(const QString &name) { m_name = name; }
    const BoxMode &getLayoutMode() const { return m_boxMode; }
    QFunctionFramework *getFunctionFramework() const { return m_framework; }
    QSheetButton *getSheetButton() const { return m_sheetButton; }
    NavButton *getNavButton() const { return m_navButton; }

    virtual void adjustWidgetSize();

private:
    QString m_name;
    BoxMode m_boxMode;
    QFunctionFramework *m_framework = nullptr;
    QSheetButton *m_sheetButton = nullptr;
    NavButton *m_navButton = nullptr;
    QFrame *m_border = nullptr;
    QBoxLayout *m_content = nullptr;
    QList<QWidget *> m_functions;
};
