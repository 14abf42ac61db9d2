/*
 * Routes log messages by severity. notify() gives the calling thread either its own collecting
 * stream or one that discards, and flushing the collecting stream passes its text to a
 * process-wide handler under a lock. Level and handler sit in one shared state that is set up from
 * the environment on first use. Text left unflushed stays in the thread's buffer and goes out with
 * the next flush, under the severity set last.
 */
#include "foundation/Notify.h"
#include <QByteArray>
#include <QtGlobal>
#include <atomic>
#include <cstdio>
#include <iostream>
#include <mutex>

namespace core {

namespace {
struct NotifyState
{
    std::atomic<bool> needsInit{true};
    std::atomic<int> level{NOTICE};
    std::recursive_mutex mutex;  // guards the handler and serialises its calls; a handler may log
    std::shared_ptr<NotifyHandler> handler;
};

NotifyState &state()
{
    // Built on first use, so static initialisers elsewhere can log whatever order they run in.
    static NotifyState s;
    return s;
}

void ensureInit()
{
    if (state().needsInit.load())
        initNotifyLevel();
}

NotifyStream &threadNotifyStream()
{
    thread_local NotifyStream stream;
    return stream;
}

NullStream &threadNullStream()
{
    thread_local NullStream stream;
    return stream;
}

bool enabled(NotifySeverity severity)
{
    // At level NOTICE (3), WARN (2) passes and INFO (4) does not.
    return static_cast<int>(severity) <= state().level.load();
}
} // namespace

void StandardNotifyHandler::notify(NotifySeverity severity, const char *message)
{
    std::fputs(message, severity < NOTICE ? stderr : stdout);
}

void WinDebugNotifyHandler::notify(NotifySeverity, const char *message)
{
    std::fputs(message, stderr);
}

int NotifyStreamBuffer::sync()
{
    // The text is taken and the buffer emptied before the handler runs, so a handler that logs on
    // this thread does not send the same message again.
    const std::string text = str();
    str(std::string());
    NotifyState &s = state();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    if (s.handler)
        s.handler->notify(m_severity, text.c_str());
    return 0;
}

NotifyStream::NotifyStream() : std::ostream(nullptr)
{
    // The base class is constructed before m_buffer, hence the null buffer at first. Setting the
    // real one here also clears the error state the null one caused.
    rdbuf(&m_buffer);
}

NotifyStream::~NotifyStream() = default;

NullStream::NullStream() : std::ostream(nullptr)
{
    rdbuf(&m_buffer);
}

NullStream::~NullStream() = default;

bool initNotifyLevel()
{
    NotifyState &s = state();
    int level = NOTICE;
    // A variable that is set but empty still counts as set, so it hides the older name and ends in
    // the warning below.
    const char *name = qEnvironmentVariableIsSet("RENDER_NOTIFY_LEVEL") ? "RENDER_NOTIFY_LEVEL"
                                                                       : "RENDERNOTIFYLEVEL";
    if (qEnvironmentVariableIsSet(name)) {
        const QByteArray value = qgetenv(name).toUpper();
        // Matched as substrings, first hit wins, so longer words must precede those they contain.
        // "DEBUG_FP" gives 6; with "DEBUG" ahead of it, it would give 5.
        static const struct
        {
            const char *word;
            NotifySeverity severity;
        } words[] = {{"ALWAYS", ALWAYS},         {"FATAL", FATAL},       {"WARN", WARN},
                     {"NOTICE", NOTICE},         {"DEBUG_INFO", DEBUG_INFO},
                     {"DEBUG_FP", DEBUG_FP},     {"DEBUG", DEBUG_INFO},  {"INFO", INFO}};
        bool found = false;
        for (const auto &w : words) {
            if (value.contains(w.word)) {
                level = w.severity;
                found = true;
                break;
            }
        }
        // Written to std::cout because notify() would find needsInit still set and call this
        // function again without end.
        if (!found)
            std::cout << "Warning: invalid RENDER_NOTIFY_LEVEL set (" << value.constData() << ")"
                      << std::endl;
    }
    s.level = level;
    {
        std::lock_guard<std::recursive_mutex> lock(s.mutex);
        if (!s.handler)
            s.handler = std::make_shared<WinDebugNotifyHandler>();
    }
    // Cleared last, so a thread that sees false finds level and handler in place.
    s.needsInit = false;
    return true;
}

std::ostream &notify(NotifySeverity severity)
{
    ensureInit();
    if (!enabled(severity))
        return threadNullStream();
    NotifyStream &stream = threadNotifyStream();
    stream.buffer()->setSeverity(severity);
    return stream;
}

bool isNotifyEnabled(NotifySeverity severity)
{
    ensureInit();
    return enabled(severity);
}

NotifySeverity getNotifyLevel()
{
    ensureInit();
    return static_cast<NotifySeverity>(state().level.load());
}

void setNotifyLevel(NotifySeverity severity)
{
    // Without this, the first later use would replace the chosen level with the environment's.
    ensureInit();
    state().level = severity;
}

std::shared_ptr<NotifyHandler> getNotifyHandler()
{
    ensureInit();
    std::lock_guard<std::recursive_mutex> lock(state().mutex);
    return state().handler;
}

void setNotifyHandler(const std::shared_ptr<NotifyHandler> &handler)
{
    // Comes first because initNotifyLevel fills an empty handler with the default, which would
    // undo a request for silence.
    ensureInit();
    std::lock_guard<std::recursive_mutex> lock(state().mutex);
    state().handler = handler;
}

} // namespace core
