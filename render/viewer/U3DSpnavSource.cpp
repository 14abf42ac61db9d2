// The only source that includes spnav.h: it pulls in <X11/Xlib.h>, whose macros (None, Bool,
// Status, ...) break Qt's headers, so nothing of Qt is included here.
#include "viewer/U3DEventSource.h"
#include <spnav.h>
#include <sys/socket.h>
#include <cerrno>

namespace core {

U3DEventSource::~U3DEventSource() = default;

namespace {

class SpnavDaemonSource final : public U3DEventSource
{
public:
    // Calling close() again after disconnectSource() has already closed the source is harmless,
    // because m_open is false by then.
    ~SpnavDaemonSource() override { close(); }

    bool open() override
    {
        // A second open() reports success without calling the library again, so one spnav_close()
        // always balances the one spnav_open().
        if (m_open)
            return true;
        m_open = spnav_open() != -1;
        return m_open;
    }

    void close() override
    {
        if (m_open)
            spnav_close();
        m_open = false;
    }

    int fd() const override { return m_open ? spnav_fd() : -1; }

    bool poll(U3DRawEvent &out) override
    {
        if (!m_open)
            return false;
        spnav_event ev;
        if (spnav_poll_event(&ev) == 0)
            return false;
        // The caller reuses one event object for a whole batch, so it is reset first; otherwise a
        // button event would still carry the axis values of the motion before it.
        out = U3DRawEvent();
        switch (ev.type) {
        case SPNAV_EVENT_MOTION:
            out.type = U3DRawEvent::Motion;
            out.axis[0] = ev.motion.x;
            out.axis[1] = ev.motion.y;
            out.axis[2] = ev.motion.z;
            out.axis[3] = ev.motion.rx;
            out.axis[4] = ev.motion.ry;
            out.axis[5] = ev.motion.rz;
            out.period = ev.motion.period;
            break;
        case SPNAV_EVENT_BUTTON:
            out.type = U3DRawEvent::Button;
            out.button = ev.button.bnum;
            out.press = ev.button.press != 0;
            break;
        case SPNAV_EVENT_DEV:
            out.type = U3DRawEvent::Device;
            out.deviceAdded = ev.dev.op == SPNAV_DEV_ADD;
            break;
        default:
            // An event of another kind still counts as taken, so the caller's loop goes on to
            // those waiting behind it.
            out.type = U3DRawEvent::Other;
            break;
        }
        return true;
    }

    bool connected() const override
    {
        if (!m_open)
            return false;
        char byte;
        // Peeking leaves the byte in the socket for spnav_poll_event(). A result of 0 is end of
        // stream and means disconnected; -1 with EAGAIN only means that nothing waits, so the peer
        // still counts as connected.
        const ssize_t n = ::recv(spnav_fd(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        return n != 0 && !(n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
    }

private:
    bool m_open = false;
};

} // namespace

std::unique_ptr<U3DEventSource> U3DEventSource::createDaemonSource()
{
    return std::make_unique<SpnavDaemonSource>();
}

} // namespace core
