#pragma once
#include "UIGlobal.h"
#include <QFrame>
#include <QString>
#include <QToolButton>
#include <QVector>
#include <memory>

// One workflow step of a navigation bar.
struct ZY3D_UI_EXPORT NavBarStep
{
    QString name;      // object name of the step's button
    QString text;      // caption and tooltip
    int id = -1;       // button id, also its id in the bar's group
    bool isLast = false; // the joint after it is the closing joint
};

class NavButton;
class NavSpanButton;

// A breadcrumb bar of checkable steps with joint pieces between and around them. All looks come
// from object names the skin selects on.
class ZY3D_UI_EXPORT NavBar : public QWidget
{
    Q_OBJECT
public:
    explicit NavBar(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    virtual ~NavBar();

    NavButton *addStep(const NavBarStep &step);
    void addSteps(const QVector<NavBarStep> &steps);
    void addStretch();

    // Wires the step with group id first to the joints at positions first and second.
    bool doConnect(const int &first, const int &second);

    NavButton *getNavButton(int id) const;
    NavButton *getNavButton(const NavBarStep &step) const;
    void getNavButtonList(QVector<NavButton *> &list) const;

    // Every joint, in layout order (the leading one first).
    QVector<NavSpanButton *> spans() const;

signals:
    void sinkClick(int id);

protected slots:
    void slotToggled(bool checked);

private:
    struct Imple;
    std::shared_ptr<Imple> m_imple;
};

// A step of the navigation bar.
class ZY3D_UI_EXPORT NavButton : public QToolButton
{
    Q_OBJECT
public:
    NavButton(const int &id, QWidget *parent);
    virtual ~NavButton();

    int getId() const;
    void setName(const QString &name);
    // Puts the joints into the press states when checked, back to normal otherwise.
    void invokeSinkEvent();

signals:
    void sinkMousePressEvent();
    void sinkMouseMoveEvent();
    void sinkLeaveEvent();
    void sinkEnterEvent();
    void sinkShow();
    void sinkHide();

public slots:
    void slotEnter();
    void slotLeave();
    void slotMouseMoveEvent();
    void slotMousePressEvent();

protected:
    virtual void showEvent(QShowEvent *event) override;
    virtual void hideEvent(QHideEvent *event) override;

private:
    struct Imple;
    std::shared_ptr<Imple> m_imple;
};

// A joint between two steps: its upper-left triangle belongs to the step on its left.
class ZY3D_UI_EXPORT NavSpanButton : public QToolButton
{
    Q_OBJECT
public:
    enum SPAN_POSITION { SPAN_MIDDLE = 0, SPAN_FIRST = 1, SPAN_LAST = 2 };
    enum State { Normal = 0, FirstHover = 1, SecondHover = 2, FirstClick = 3, SecondClick = 4, FirstPress = 5,
                 SecondPress = 6 };

    explicit NavSpanButton(QWidget *parent = nullptr);
    virtual ~NavSpanButton();

    void setButtonPosition(const SPAN_POSITION &position);

    int state() const;
    SPAN_POSITION buttonPosition() const;
    bool firstShown() const;
    bool secondShown() const;

    // The object name for a state and place; empty where the name stays as it was.
    static QString objectNameFor(int state, SPAN_POSITION position, bool secondShown);
    // Whether a press at (x, y) of a w x h joint is in its first half: the upper-left triangle
    // up to and including the diagonal from the top-right to the bottom-left corner.
    static bool isFirstHalf(int x, int y, int w, int h);

signals:
    void mouseMoveInFirst();
    void mouseMoveInSecond();
    void leaveEvent();
    void pressFirst();
    void pressSecond();

public slots:
    void slotFirstHover();
    void slotFirstPress();
    void slotSecondHover();
    void slotSecondPress();
    void slotLeave();
    void slotEnterFirst();
    void slotEnterSecond();
    void slotFirstHide();
    void slotFirstShow();
    void slotSecondHide();
    void slotSecondShow();

protected:
    virtual void mousePressEvent(QMouseEvent *event) override;
    virtual void mouseMoveEvent(QMouseEvent *event) override;
    virtual void enterEvent(QEvent *event) override;
    virtual void leaveEvent(QEvent *event) override;

private:
    void setState(int state);
    void applyStyle();

    struct Imple;
    std::shared_ptr<Imple> m_imple;
};

// A navigation bar with a configuration button on its left.
class ZY3D_UI_EXPORT NavFrame : public QFrame
{
    Q_OBJECT
public:
    NavFrame(QWidget *parent, int spacing);
    virtual ~NavFrame();

    NavBar *getNavBar() const;
    QToolButton *getAdvButton() const;

private:
    struct PImpl;
    std::shared_ptr<PImpl> m_pimpl;
};
