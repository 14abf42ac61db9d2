#pragma once
#include <QString>
#include <QStringList>

namespace zytest {

// Records what happens to the entries of one folder while it lives (Linux inotify), in the order
// the system did it: "create <name>", "attrib <name>", "modify <name>", "delete <name>",
// "moved_from <name>", "moved_to <name>". The kernel queues each event when its call returns, so
// events() holds everything done before it is called.
class FolderEvents
{
public:
    explicit FolderEvents(const QString &folder);
    ~FolderEvents();
    FolderEvents(const FolderEvents &) = delete;
    FolderEvents &operator=(const FolderEvents &) = delete;

    bool isValid() const { return fd_ >= 0; }
    // Everything recorded so far (kept: a second call returns it again with what came since).
    QStringList events();
    // The names whose mode changed after content went into them (a rename carries the content
    // to its new name), once per change.
    QStringList modeChangesAfterContent();

private:
    int fd_ = -1;
    QStringList events_;
};

} // namespace zytest
