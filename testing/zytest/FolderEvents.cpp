/*
 * Watches one folder through inotify and turns the kernel's records into lines of text. The
 * constructor sets up the watch, events() empties the queue into a list that keeps growing, and
 * modeChangesAfterContent() goes through that list from the start on each call.
 */
#include "zytest/FolderEvents.h"

#include <QFile>
#include <QSet>

#include <cerrno>
#include <sys/inotify.h>
#include <unistd.h>

namespace zytest {

FolderEvents::FolderEvents(const QString &folder)
{
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    const uint32_t mask = IN_CREATE | IN_ATTRIB | IN_MODIFY | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
    // If the folder can't be watched, the descriptor is closed and set to -1; isValid() is then
    // false and events() returns an empty list.
    if (fd_ >= 0 && ::inotify_add_watch(fd_, QFile::encodeName(folder).constData(), mask) < 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

FolderEvents::~FolderEvents()
{
    if (fd_ >= 0)
        ::close(fd_);
}

QStringList FolderEvents::events()
{
    // Aligned because the bytes are read in place as inotify_event records.
    alignas(inotify_event) char buffer[16 * 1024];
    for (;;) {
        const ssize_t n = fd_ >= 0 ? ::read(fd_, buffer, sizeof buffer) : -1;
        // The descriptor doesn't block, so an empty queue gives -1 and ends the loop instead of
        // waiting.
        if (n <= 0)
            break;
        for (ssize_t at = 0; at < n;) {
            const auto *e = reinterpret_cast<const inotify_event *>(buffer + at);
            const QString name = e->len ? QFile::decodeName(e->name) : QString();
            const char *what = (e->mask & IN_CREATE)       ? "create"
                               : (e->mask & IN_ATTRIB)     ? "attrib"
                               : (e->mask & IN_MODIFY)     ? "modify"
                               : (e->mask & IN_DELETE)     ? "delete"
                               : (e->mask & IN_MOVED_FROM) ? "moved_from"
                               : (e->mask & IN_MOVED_TO)   ? "moved_to"
                                                           : "other";
            events_ << QString::fromLatin1(what) + QLatin1Char(' ') + name;
            // Records differ in length: len counts the name with its padding zeros.
            at += ssize_t(sizeof(inotify_event)) + ssize_t(e->len);
        }
    }
    return events_;
}

QStringList FolderEvents::modeChangesAfterContent()
{
    // Names that hold content at this point. Creating, deleting or moving a name away takes it
    // out: "modify a", "moved_from a", "moved_to b", "attrib b" reports b only.
    QSet<QString> filled;
    QStringList late;
    for (const QString &event : events()) {
        const QString what = event.section(QLatin1Char(' '), 0, 0);
        const QString name = event.section(QLatin1Char(' '), 1);
        if (what == QLatin1String("modify") || what == QLatin1String("moved_to"))
            filled.insert(name);
        else if (what == QLatin1String("attrib") && filled.contains(name))
            late << name;
        else if (what != QLatin1String("attrib"))
            filled.remove(name);
    }
    return late;
}

} // namespace zytest
