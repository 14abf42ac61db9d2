#pragma once
// Drives the X server's real pointer (XTest), so that events reach the program the way a user's
// do: through the server, at global positions, with the server's own timing of double clicks.
#include <QPoint>
#include <functional>

namespace uitest {

class XPointer
{
public:
    XPointer();
    ~XPointer();
    XPointer(const XPointer &) = delete;
    XPointer &operator=(const XPointer &) = delete;

    // False without an X display or the XTest extension.
    bool isValid() const { return m_display != nullptr; }

    void moveTo(const QPoint &global);
    void press(int button = 1);
    void release(int button = 1);
    void click(const QPoint &global, int button = 1);
    void doubleClick(const QPoint &global);
    // Press at from, move there in a few steps, release at to.
    void drag(const QPoint &from, const QPoint &to);

    // Lets the program handle what the server sent, until the condition holds (at most 3 s).
    static bool settle(const std::function<bool()> &condition);

private:
    void flush();
    void *m_display = nullptr;
};

} // namespace uitest
