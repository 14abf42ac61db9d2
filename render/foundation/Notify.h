#pragma once
#include "foundation/RenderExport.h"
#include <memory>
#include <ostream>
#include <sstream>

namespace core {

// Smaller is more important.
enum NotifySeverity {
    ALWAYS = 0,
    FATAL = 1,
    WARN = 2,
    NOTICE = 3,
    INFO = 4,
    DEBUG_INFO = 5,
    DEBUG_FP = 6
};

// Receives each flushed message exactly as it was written.
class ZY_RENDER_EXPORT NotifyHandler
{
public:
    virtual ~NotifyHandler() = default;
    virtual void notify(NotifySeverity severity, const char *message) = 0;
};

// ALWAYS, FATAL and WARN to standard error, the rest to standard output.
class ZY_RENDER_EXPORT StandardNotifyHandler : public NotifyHandler
{
public:
    void notify(NotifySeverity severity, const char *message) override;
};

// The default handler: the debugger output channel, which is standard error here.
class ZY_RENDER_EXPORT WinDebugNotifyHandler : public NotifyHandler
{
public:
    void notify(NotifySeverity severity, const char *message) override;
};

// Collects one message between flushes; a flush hands it to the process-wide handler.
class ZY_RENDER_EXPORT NotifyStreamBuffer : public std::stringbuf
{
public:
    void setSeverity(NotifySeverity severity) { m_severity = severity; }
    NotifySeverity getSeverity() const { return m_severity; }

protected:
    int sync() override;

private:
    NotifySeverity m_severity = NOTICE;
};

class ZY_RENDER_EXPORT NotifyStream : public std::ostream
{
public:
    NotifyStream();
    ~NotifyStream() override;
    NotifyStreamBuffer *buffer() { return &m_buffer; }

private:
    NotifyStreamBuffer m_buffer;
};

class ZY_RENDER_EXPORT NullStreamBuffer : public std::streambuf
{
protected:
    std::streamsize xsputn(const char *, std::streamsize n) override { return n; }
    int_type overflow(int_type c) override { return traits_type::not_eof(c); }
};

class ZY_RENDER_EXPORT NullStream : public std::ostream
{
public:
    NullStream();
    ~NullStream() override;

private:
    NullStreamBuffer m_buffer;
};

// The stream for a severity: end each message with a flush (std::endl). Each thread writes into
// a stream of its own, and handler calls are serialised, so worker threads may log freely.
ZY_RENDER_EXPORT std::ostream &notify(NotifySeverity severity);
ZY_RENDER_EXPORT bool isNotifyEnabled(NotifySeverity severity);
ZY_RENDER_EXPORT NotifySeverity getNotifyLevel();
ZY_RENDER_EXPORT void setNotifyLevel(NotifySeverity severity);
ZY_RENDER_EXPORT std::shared_ptr<NotifyHandler> getNotifyHandler();
// An empty pointer silences delivery.
ZY_RENDER_EXPORT void setNotifyHandler(const std::shared_ptr<NotifyHandler> &handler);
// Level from RENDER_NOTIFY_LEVEL (else RENDERNOTIFYLEVEL), NOTICE by default; keeps the handler.
ZY_RENDER_EXPORT bool initNotifyLevel();

} // namespace core
