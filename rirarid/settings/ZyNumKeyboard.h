#pragma once
#include "machinestore/ZyRIRAridGlobal.h"
#include <QFrame>
#include <QString>
#include <memory>

namespace ZyCNC {

// The process's one on-screen numeric keypad for touch screens. While switched on it follows
// the application's focus: an editable spin box that gets the focus shows the keypad at the
// cursor and receives its keys as ordinary key presses. The choice is kept in
// config/keyboard.ini under the program folder.
//
// The keypad is made on the heap on the first instance() call and deleted before the
// application object goes (a post routine), so no widget outlives QApplication.
class ZY_RIRARID_EXPORT ZyNumKeyboard : public QFrame
{
    Q_OBJECT
public:
    // One key of the keypad: Qt key code, face text, place in the grid.
    struct KeyDef
    {
        int key;
        QString text;
        int row;
        int column;
    };

    static ZyNumKeyboard *instance();

    // The window the keypad belongs to: it becomes the keypad's parent.
    void attach(QWidget *host);
    // Forgets the host; the keypad is left without parent.
    void detach();

    // Whether the keypad follows the focus (the remembered choice).
    bool isEnabled() const;
    // Switches following the focus on or off and remembers the choice. Switching off leaves a
    // showing keypad on screen.
    void setEnabled(bool enabled);

    void setCloseButtonVisible(bool visible);
    // Gives the keypad back to its host (or to no parent) and shows its close key again.
    void restoreHost();

    // The settings file: <program folder>/config/keyboard.ini.
    static QString settingsPath();

public slots:
    void slotFocusChanged(QWidget *old, QWidget *now);
    void slotBtnGroupClicked(int key);
    void slotBtnCloseClicked();

private:
    ZyNumKeyboard();
    ~ZyNumKeyboard() override;
    static void destroyInstance();
    void showNearCursor();

    class Imple;
    std::shared_ptr<Imple> d;
};

} // namespace ZyCNC
