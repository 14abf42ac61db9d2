#pragma once
// The 3D-mouse daemon's events in our own form. This header sees no Qt and no X11 header, so the
// daemon's adapter (whose header pulls in Xlib's macros) and the Qt side both include it.
#include "foundation/RenderExport.h"
#include <memory>

namespace core {

struct U3DRawEvent
{
    enum Type { None = 0, Motion = 1, Button = 2, Device = 3, Other = 4 };
    int type = None;
    int axis[6] = {0, 0, 0, 0, 0, 0};  // tx, ty, tz, rx, ry, rz as the device reports them
    unsigned int period = 0;           // milliseconds since the last motion event
    int button = 0;                    // device button number, from 0
    bool press = false;
    bool deviceAdded = false;          // Device: added (true) or removed
};

// Where 3D-mouse events come from: the daemon, or a test's feed. Non-blocking.
class ZY_RENDER_EXPORT U3DEventSource
{
public:
    virtual ~U3DEventSource();
    // Connects; false when there is nothing to connect to.
    virtual bool open() = 0;
    virtual void close() = 0;
    // The descriptor that becomes readable when events wait; -1 when there is none.
    virtual int fd() const = 0;
    // Takes the next waiting event; false when none waits.
    virtual bool poll(U3DRawEvent &event) = 0;
    // False once the peer has gone (the descriptor stays readable at end of stream).
    virtual bool connected() const = 0;

    // The daemon's connection through libspnav (one per process).
    static std::unique_ptr<U3DEventSource> createDaemonSource();
};

} // namespace core
