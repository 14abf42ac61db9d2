#include "panels/Zy3DFileDialog.h"

#include <cstdio>
#include <cstdlib>
#include "foundation/ThreadSignalStack.h"
#include "panels/ZyNetShare.h"
#include "MsgBox.h"
#include "appconfig/LanguageLoader.h"
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QRegularExpression>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMutex>
#include <QPushButton>
#include <QStorageInfo>
#include <QTreeWidget>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace ZyCNC {
namespace fileDialog {
namespace {
QMutex platformLock;
Platform &current()
{
    static Platform platform;
    return platform;
}
} // namespace

Platform setPlatform(Platform platform)
{
    QMutexLocker lock(&platformLock);
    std::swap(current(), platform);
    return platform;
}

Platform platform()
{
    QMutexLocker lock(&platformLock);
    return current();
}

} // namespace fileDialog
} // namespace ZyCNC

namespace {
using Platform = ZyCNC::fileDialog::Platform;

QString text(const char *id)
{
    return LanguageLoader::instance()->lang(QString::fromLatin1(id), QStringLiteral("FileDialog"),
                                            QStringLiteral("NullValue"));
}

ZyCNC::fileDialog::TypeTexts typeTexts()
{
    return {text("Folder"), text("File")};
}

QString profileFolderOf(const Platform &platform)
{
    return platform.profileFolder ? platform.profileFolder() : QDir::homePath();
}

QStringList volumeRootsOf(const Platform &platform)
{
    if (platform.volumeRoots)
        return platform.volumeRoots();
    QStringList roots;
    for (const QStorageInfo &volume : QStorageInfo::mountedVolumes()) {
        if (!volume.isValid() || !volume.isReady())
            continue;
        const QString root = Zy3DFileDialog::normalizeFolder(volume.rootPath());
        if (!roots.contains(root))
            roots << root;
    }
    std::sort(roots.begin(), roots.end());
    return roots;
}

ZyCNC::ZyNetShares sharesOf(const Platform &platform)
{
    return ZyCNC::ZyNetShares(platform.gvfsFolder, platform.mountsFile);
}

// Local forms of the paths below one folder; the mounts are read once, and only for a network folder.
class LocalPaths
{
public:
    explicit LocalPaths(const QString &folder)
    {
        if (folder.startsWith(QLatin1String("//")))
            m_shares.emplace(sharesOf(ZyCNC::fileDialog::platform()));
    }
    QString of(const QString &path) const { return m_shares ? m_shares->localPath(path) : path; }

private:
    std::optional<ZyCNC::ZyNetShares> m_shares;
};

// Whole bytes up to 1024, whole kilobytes above; no larger unit.
QString sizeText(qint64 bytes)
{
    return bytes <= 1024 ? QString::number(bytes) + QLatin1String("B")
                         : QString::number(bytes / 1024) + QLatin1String("KB");
}

void informationBox(const char *id)
{
    MsgBox::information(nullptr, text(id), QMessageBox::Yes);
}

const auto resultSignal = &FindAllFolderThread::signalFolderAndFileList;
} // namespace

// ---------------------------------------------------------------------------------------------

UComboBox::UComboBox(QWidget *parent)
    : QComboBox(parent)
{
}

void UComboBox::showPopup()
{
    // The dialog's black text stays where the skin's ground is light; on a dark one the list's
    // entries are drawn light, or they could hardly be read.
    const QPalette colours = palette();
    const QColor ground = colours.color(QPalette::Base);
    QColor text = colours.color(QPalette::Text);
    if (std::abs(qGray(text.rgb()) - qGray(ground.rgb())) < 128)
        text = qGray(ground.rgb()) < 128 ? QColor(Qt::white) : QColor(Qt::black);
    view()->setStyleSheet(QStringLiteral("color: %1; background-color: %2;").arg(text.name(), ground.name()));
    QComboBox::showPopup();
}

void UComboBox::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return && !currentText().isEmpty())
        emit signlEnterTrigger(currentText());
    QComboBox::keyPressEvent(event);
}

UTableWidget::UTableWidget(QWidget *parent)
    : QTableWidget(parent)
{
}

void UTableWidget::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return) {
        const QList<QTableWidgetItem *> items = selectedItems();
        if (!items.isEmpty())
            emit signlEnterTrigger(items);
    }
    QTableWidget::keyPressEvent(event);
}

// ---------------------------------------------------------------------------------------------

namespace ZyCNC {
namespace fileDialog {
// A listed entry's type as its folder's entry gives it, a link's as what it points to.
enum class EntryType : unsigned char {
    Folder,
    File,
    FileLink,
    Other, // a link to what is neither file nor folder, which QDir lists all the same
};

// A listed entry before its stat data is read.
struct PendingEntry
{
    ListedEntry entry;
    EntryType type = EntryType::File;
    bool kept = true; // false for a file the user may not read
};
using Batch = std::vector<PendingEntry>;

// Where a name sorts.
struct SortKey
{
    QStringView name;
    PendingEntry *pending;
};

// The batches of the last listing stay, for the next to fill the same memory again: new memory
// costs a page fault per page.
struct ListingStore
{
    std::deque<Batch> batches; // elements stay where they are as it grows
    std::vector<SortKey> folders, files;
};
} // namespace fileDialog
} // namespace ZyCNC

FindAllFolderThread::FindAllFolderThread(QObject *parent)
    : QThread(parent)
    , m_store(std::make_unique<ZyCNC::fileDialog::ListingStore>())
{
    connect(this, &QThread::finished, this, &FindAllFolderThread::slotFinish);
}

FindAllFolderThread::~FindAllFolderThread()
{
    requestAbort();
    wait();
}

void FindAllFolderThread::setListing(QTreeWidgetItem *item, const QString &path, int threadId, int triggerType)
{
    m_item = item;
    m_path = path;
    m_threadId = threadId;
    m_triggerType = triggerType;
}

void FindAllFolderThread::setNameFilters(const QStringList &filters)
{
    m_filters = filters;
}

void FindAllFolderThread::setPlatform(const ZyCNC::fileDialog::Platform &platform)
{
    m_platform = platform;
}

void FindAllFolderThread::setTypeTexts(const ZyCNC::fileDialog::TypeTexts &texts)
{
    m_typeTexts = texts;
}

void FindAllFolderThread::dropCells()
{
    for (const ZyCNC::fileDialog::ListedEntries *entries : {&m_folderEntries, &m_fileEntries})
        for (ZyCNC::fileDialog::ListedEntry *entry : *entries)
            entry->cells = {};
}

void FindAllFolderThread::requestAbort()
{
    m_abort = true;
}

void FindAllFolderThread::launch(Priority priority)
{
    m_busy = true;
    m_abort = false;
    start(priority);
}

void FindAllFolderThread::slotFinish()
{
    m_busy = false;
    emit signalFolderAndFileList(m_item, m_folders, m_files, m_resultPath, m_threadId, m_triggerType, m_fileType);
}

namespace {
using ZyCNC::fileDialog::ListedEntries;
using ZyCNC::fileDialog::ListedEntry;
using ZyCNC::fileDialog::TypeTexts;

// What the table shows of an entry, from one QFileInfo (the GUI thread's fallback).
ListedEntry listedEntry(const QFileInfo &info)
{
    ListedEntry entry(info.fileName());
    entry.info = info;
    entry.modified = info.lastModified().toString(QStringLiteral("yyyy/MM/dd hh:mm"));
    entry.suffix = info.suffix();
    entry.size = info.size();
    return entry;
}

using ZyCNC::fileDialog::Batch;
using ZyCNC::fileDialog::EntryType;
using ZyCNC::fileDialog::ListingStore;
using ZyCNC::fileDialog::PendingEntry;
using ZyCNC::fileDialog::SortKey;

// Reads a folder's entries as QDirIterator gives them with QDir::AllDirs | QDir::Files |
// QDir::NoDotAndDotDot and name patterns: folders whatever the patterns, the rest by the patterns
// regardless of case (NC files arrive named both ".NC" and ".nc"); nothing hidden (a leading
// dot), no sockets, pipes or devices, no links that point nowhere. It reads the entries with
// readdir on the listed folder's descriptor and makes no QFileInfo for each: that holds the path
// twice in a block of its own, most of a listing's memory in a folder of many files.
class FolderReader
{
public:
    FolderReader(int folderFd, const QStringList &patterns)
        : m_fd(folderFd)
    {
        // A descriptor of its own for the reading, which closes it.
        const int fd = folderFd >= 0 ? ::fcntl(folderFd, F_DUPFD_CLOEXEC, 0) : -1;
        m_dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
        if (fd >= 0 && !m_dir)
            ::close(fd);
        for (const QString &pattern : patterns)
            m_patterns.emplace_back(QRegularExpression::wildcardToRegularExpression(pattern),
                                    QRegularExpression::CaseInsensitiveOption);
    }
    ~FolderReader()
    {
        if (m_dir)
            ::closedir(m_dir);
    }
    FolderReader(const FolderReader &) = delete;
    FolderReader &operator=(const FolderReader &) = delete;

    // The next listed entry; false once the folder is read.
    bool next(QString &name, EntryType &type)
    {
        while (m_dir) {
            const struct dirent *entry = ::readdir(m_dir);
            if (!entry)
                return false;
            if (entry->d_name[0] == '.' || !typeOf(*entry, type)) // hidden, "." and ".." too
                continue;
            name = QFile::decodeName(entry->d_name);
            if (type == EntryType::Folder || matches(name))
                return true;
        }
        return false;
    }

private:
    bool typeOf(const struct dirent &entry, EntryType &type) const
    {
        unsigned char kind = entry.d_type;
        struct stat st;
        if (kind == DT_UNKNOWN) { // a file system that gives no types: the entry itself tells
            if (::fstatat(m_fd, entry.d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                return false;
            kind = S_ISLNK(st.st_mode) ? DT_LNK : S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
        }
        switch (kind) {
        case DT_DIR:
            type = EntryType::Folder;
            return true;
        case DT_REG:
            type = EntryType::File;
            return true;
        case DT_LNK:
            if (::fstatat(m_fd, entry.d_name, &st, 0) != 0)
                return false;
            type = S_ISDIR(st.st_mode) ? EntryType::Folder : S_ISREG(st.st_mode) ? EntryType::FileLink : EntryType::Other;
            return true;
        default:
            return false;
        }
    }

    bool matches(const QString &name) const
    {
        if (m_patterns.empty())
            return true;
        for (const QRegularExpression &pattern : m_patterns)
            if (pattern.match(name).hasMatch())
                return true;
        return false;
    }

    const int m_fd;
    DIR *m_dir = nullptr;
    std::vector<QRegularExpression> m_patterns;
};

// A name as the file system takes it: QFile::encodeName, without a block of its own for a short
// name of ASCII characters only, which every locale's encoding spells alike.
class NativeName
{
public:
    explicit NativeName(const QString &name)
    {
        const int n = name.size();
        bool ascii = n < int(sizeof m_short);
        for (int i = 0; ascii && i < n; ++i)
            ascii = name.at(i).unicode() < 0x80 && name.at(i).unicode() != 0;
        if (ascii) {
            for (int i = 0; i < n; ++i)
                m_short[i] = char(name.at(i).unicode());
            m_short[n] = '\0';
        } else {
            m_long = QFile::encodeName(name);
        }
        m_data = ascii ? m_short : m_long.constData();
    }
    NativeName(const NativeName &) = delete;
    NativeName &operator=(const NativeName &) = delete;
    const char *data() const { return m_data; }

private:
    char m_short[128];
    QByteArray m_long;
    const char *m_data;
};

// Reads the stat data of listed entries in one listing thread. Each entry takes one stat call,
// and a file one access call (a slow or network folder pays per call), both relative to the
// listed folder's descriptor so that the kernel resolves one name instead of the whole path.
class EntryReader
{
public:
    EntryReader(const QString &folder, int folderFd)
        : m_folder(folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/'))
        , m_fd(folderFd)
    {
    }

    // False when the file is not readable, as QDir::Readable judges it: that stays access's
    // judgement, since an access control list can deny or grant what the mode bits show. A file
    // keeps its kind for the table's icon, other entries a QFileInfo with their type read here
    // rather than on the GUI thread. An entry gone since it was listed keeps empty texts.
    bool read(ListedEntry &entry, EntryType type)
    {
        const NativeName native(entry.name);
        if (type != EntryType::Folder && ::faccessat(m_fd, native.data(), R_OK, 0) != 0)
            return false;
        struct stat st;
        const bool found = ::fstatat(m_fd, native.data(), &st, 0) == 0;
        if (found && (type == EntryType::File || type == EntryType::FileLink)) {
            entry.kind = type == EntryType::File ? ListedEntry::Kind::File : ListedEntry::Kind::FileLink;
        } else {
            entry.info = QFileInfo(m_folder + entry.name);
            entry.info->isSymLink();
            entry.info->isDir();
        }
        // QFileInfo::suffix(); one text for the files that share it
        const int dot = entry.name.lastIndexOf(QLatin1Char('.'));
        const QStringView suffix = dot < 0 ? QStringView() : QStringView(entry.name).mid(dot + 1);
        if (suffix != QStringView(m_suffix))
            m_suffix = suffix.toString();
        entry.suffix = m_suffix;
        if (found) {
            entry.modified = modifiedText(st.st_mtim);
            entry.size = qint64(st.st_size);
        }
        return true;
    }

private:
    // "yyyy/MM/dd hh:mm" in local time, as QDateTime gives it. QDateTime reads the zone file anew
    // for every conversion (three times per file); the listing sets the zone once (tzset). The
    // text of one second serves the next entry too, since files written together share their
    // second (and each conversion takes the C library's zone lock).
    const QString &modifiedText(const struct timespec &mtime)
    {
        if (m_timeKnown && mtime.tv_sec == m_seconds)
            return m_time;
        m_seconds = mtime.tv_sec;
        m_timeKnown = true;
        struct tm local;
        if (!::localtime_r(&m_seconds, &local))
            return m_time = QString();
        char text[32];
        const int n = std::snprintf(text, sizeof text, "%04d/%02d/%02d %02d:%02d", local.tm_year + 1900,
                                    local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min);
        m_time = n > 0 && size_t(n) < sizeof text ? QString::fromLatin1(text, n) : QString();
        return m_time;
    }

    const QString m_folder; // ending with "/"
    const int m_fd;
    QString m_suffix;
    time_t m_seconds = 0;
    bool m_timeKnown = false;
    QString m_time;
};

// The cells of listed rows keep their text, and the name cell its icon, as members rather than
// as entries of the item's list of roles: that list takes a block of its own, larger than the
// cell, and a folder of many files makes four cells a row, each new page of them a page fault.
// What is set on such a cell later goes to the list of roles as on any item, and is what it shows.
class ListedCell : public QTableWidgetItem
{
public:
    explicit ListedCell(const QString &text)
        : m_text(text)
    {
    }
    QVariant data(int role) const override
    {
        const QVariant set = QTableWidgetItem::data(role);
        if (set.isValid())
            return set;
        return role == Qt::DisplayRole || role == Qt::EditRole ? QVariant(m_text) : own(role);
    }

protected:
    virtual QVariant own(int role) const = 0;

private:
    QString m_text;
};

// The modification, type and size cells: centred.
class ListedTextCell final : public ListedCell
{
public:
    using ListedCell::ListedCell;
    QTableWidgetItem *clone() const override { return new ListedTextCell(*this); }

private:
    QVariant own(int role) const override
    {
        return role == Qt::TextAlignmentRole ? QVariant(int(Qt::AlignCenter)) : QVariant();
    }
};

// The name cell, with the icon the GUI thread gives it.
class ListedNameCell final : public ListedCell
{
public:
    using ListedCell::ListedCell;
    QTableWidgetItem *clone() const override { return new ListedNameCell(*this); }
    void setListedIcon(const QIcon &icon) { m_icon = icon; }

private:
    QVariant own(int role) const override { return role == Qt::DecorationRole ? QVariant(m_icon) : QVariant(); }
    QIcon m_icon;
};

// Makes the table's cells of entries, in whichever thread read them. Most files of a folder
// share a suffix and many a size, so the rows share those texts.
class CellMaker
{
public:
    explicit CellMaker(const TypeTexts &texts)
        : m_texts(texts)
        , m_typeText(texts.file)
    {
    }

    void make(ListedEntry &entry, bool folder)
    {
        entry.cells[0].reset(new ListedNameCell(entry.name));
        if (!folder && entry.suffix != m_suffix) {
            m_suffix = entry.suffix;
            m_typeText = m_suffix + m_texts.file;
        }
        if (!folder && (m_sizeText.isNull() || entry.size != m_size)) {
            m_size = entry.size;
            m_sizeText = sizeText(entry.size);
        }
        entry.cells[1].reset(new ListedTextCell(entry.modified));
        entry.cells[2].reset(new ListedTextCell(folder ? m_texts.folder : m_typeText));
        entry.cells[3].reset(new ListedTextCell(folder ? QString() : m_sizeText));
    }

    // On the GUI thread, for the cells make made.
    static void setIcon(ListedEntry &entry, const QIcon &icon)
    {
        static_cast<ListedNameCell *>(entry.cells[0].get())->setListedIcon(icon);
    }

private:
    const TypeTexts m_texts;
    QString m_suffix, m_typeText; // the type text of the file before
    qint64 m_size = 0;
    QString m_sizeText;
};

// A folder's entries in batches, in the order the folder gives them. The threads that read the
// entries' stat data and make their cells take each batch as soon as it is full, while the
// folder is still being read: their cost is latency, not CPU, so a few share it. The thread that
// reads the folder joins them once it is read and has sorted the names.
class ListedBatches
{
public:
    ListedBatches(ListingStore &store, const QString &folder, int folderFd,
                  const TypeTexts &texts, const Platform &platform, const std::atomic<bool> &abort)
        : m_store(store)
        , m_folder(folder)
        , m_fd(folderFd)
        , m_texts(texts)
        , m_platform(platform)
        , m_abort(abort)
    {
        for (Batch &batch : m_store.batches)
            batch.clear();
        m_store.folders.clear();
        m_store.files.clear();
    }
    // An abandoned listing ends here: the helpers stop at their next entry. Its entries and
    // cells stay in the store until the thread's next listing or its end.
    ~ListedBatches()
    {
        finish();
        join();
    }
    ListedBatches(const ListedBatches &) = delete;
    ListedBatches &operator=(const ListedBatches &) = delete;

    // The reading thread's: the next entry of the folder. A full batch goes to the helpers, which
    // start with the first.
    void add(const QString &name, EntryType type)
    {
        if (!m_filling) {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_used == m_store.batches.size())
                m_store.batches.emplace_back();
            m_filling = &m_store.batches[m_used++];
            m_filling->reserve(batchSize); // the sort keys point into it
        }
        m_filling->push_back(PendingEntry{ListedEntry(name), type});
        PendingEntry &pending = m_filling->back();
        (type == EntryType::Folder ? m_store.folders : m_store.files).push_back(SortKey{pending.entry.name, &pending});
        if (m_filling->size() == batchSize) {
            publish();
            startHelpers();
        }
    }

    // The reading thread's: the folder is read.
    void finish()
    {
        publish();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_finished = true;
        }
        m_ready.notify_all();
    }

    // The folders in name order regardless of case, the files in name order. Only the names are
    // read, which the threads at work on the batches do not change.
    void sort()
    {
        std::sort(m_store.folders.begin(), m_store.folders.end(), [](const SortKey &a, const SortKey &b) {
            return a.name.compare(b.name, Qt::CaseInsensitive) < 0;
        });
        std::sort(m_store.files.begin(), m_store.files.end(),
                  [](const SortKey &a, const SortKey &b) { return a.name < b.name; });
    }

    // Reads the entries of the batches until none is left or the listing is to stop.
    void work()
    {
        EntryReader reader(m_folder, m_fd);
        CellMaker cells(m_texts);
        while (Batch *batch = take()) {
            if (m_platform.batchHook)
                m_platform.batchHook(m_folder, m_abort);
            for (PendingEntry &pending : *batch) {
                if (m_abort)
                    return;
                pending.kept = reader.read(pending.entry, pending.type);
                if (pending.kept)
                    cells.make(pending.entry, pending.type == EntryType::Folder);
            }
        }
    }

    void join()
    {
        for (std::thread &helper : m_helpers)
            helper.join();
        m_helpers.clear();
    }

    // After join: the kept entries in order, and their names.
    void sorted(bool folders, ListedEntries &entries, QStringList &names) const
    {
        const std::vector<SortKey> &order = folders ? m_store.folders : m_store.files;
        entries.reserve(order.size());
        names.reserve(int(order.size()));
        for (const SortKey &key : order) {
            if (!key.pending->kept)
                continue;
            entries.push_back(&key.pending->entry);
            names << key.pending->entry.name;
        }
    }

private:
    static constexpr size_t batchSize = 128;

    void publish()
    {
        if (!m_filling)
            return;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_published;
            m_filling = nullptr;
        }
        m_ready.notify_one();
    }

    void startHelpers()
    {
        if (m_helpersStarted)
            return;
        m_helpersStarted = true;
        const int helpers = std::max(1, std::min(4, QThread::idealThreadCount())) - 1;
        try {
            for (int i = 0; i < helpers; ++i)
                m_helpers.emplace_back([this] {
                    core::useOwnSignalStack();
                    work();
                });
        } catch (const std::system_error &) {
            // No thread to be had: those started, and the reading thread, do the work.
        }
    }

    // The next published batch; null once all are taken and the folder is read, or at an abort.
    Batch *take()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_abort) {
            if (m_taken < m_published)
                return &m_store.batches[m_taken++];
            if (m_finished)
                return nullptr;
            // An abort comes without a notification: it is looked at every few milliseconds.
            m_ready.wait_for(lock, std::chrono::milliseconds(20));
        }
        return nullptr;
    }

    ListingStore &m_store;
    const QString m_folder;
    const int m_fd;
    const TypeTexts m_texts;
    const Platform &m_platform;
    const std::atomic<bool> &m_abort;

    std::mutex m_mutex; // guards the store's batch list and the counts below
    std::condition_variable m_ready;
    size_t m_used = 0, m_published = 0, m_taken = 0;
    bool m_finished = false;

    Batch *m_filling = nullptr; // the reading thread's batch being filled
    bool m_helpersStarted = false;
    std::vector<std::thread> m_helpers;
};

// The listed folder open for the reading of its entries and their stat calls; -1 where it cannot
// be opened, and the folder lists nothing.
class ListedFolderFd
{
public:
    explicit ListedFolderFd(const QString &folder)
        : m_fd(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
    }
    ~ListedFolderFd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    ListedFolderFd(const ListedFolderFd &) = delete;
    ListedFolderFd &operator=(const ListedFolderFd &) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

bool sameNames(const QStringList &names, const ListedEntries *entries)
{
    if (!entries || size_t(names.size()) != entries->size())
        return false;
    for (int i = 0; i < names.size(); ++i)
        if (names.at(i) != (*entries)[size_t(i)]->name)
            return false;
    return true;
}
} // namespace

bool FindAllFolderThread::listFolder(const QString &localFolder)
{
    m_folders.clear();
    m_files.clear();
    m_folderEntries.clear();
    m_fileEntries.clear();
    ::tzset(); // the zone as it stands now, for every modification time of this listing
    const ListedFolderFd folder(localFolder);
    ListedBatches batches(*m_store, localFolder, folder.fd(), m_typeTexts, m_platform, m_abort);
    // Entry by entry rather than in one call, so an abort ends a slow network folder. Only
    // readable files are listed (QDir::Readable's test, made with the stat data).
    FolderReader entries(folder.fd(), m_filters);
    QString name;
    EntryType type;
    while (entries.next(name, type)) {
        if (m_abort)
            return false;
        batches.add(name, type);
    }
    batches.finish();
    batches.sort();
    batches.work();
    batches.join();
    if (m_abort)
        return false;
    batches.sorted(true, m_folderEntries, m_folders);
    batches.sorted(false, m_fileEntries, m_files);
    return true;
}

void FindAllFolderThread::run()
{
    core::useOwnSignalStack();
    m_folders.clear();
    m_files.clear();
    m_folderEntries.clear();
    m_fileEntries.clear();
    m_selectedName.clear();
    m_resultPath = m_path;
    if (m_path.isEmpty())
        return;
    if (m_platform.listingHook)
        m_platform.listingHook(m_path, m_abort);
    if (m_abort)
        return;

    QString path = m_path;
    if (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    QString local = path;
    const bool network = path.startsWith(QLatin1String("//"));
    if (network) {
        const ZyCNC::ZyNetShares shares = sharesOf(m_platform);
        const ZyCNC::ZyNetShares::Resolved resolved = shares.resolve(path);
        if (resolved.hostRoot) {
            // A host's folder holds the shares mounted from it.
            for (const ZyCNC::ZyNetShare &share : shares.sharesOf(resolved.host))
                m_folders << share.share;
            m_resultPath = QStringLiteral("//%1/").arg(resolved.host);
            m_fileType = m_folders.isEmpty() ? 2 : 1;
            return;
        }
        local = resolved.localPath;
        if (local.isEmpty()) {
            m_fileType = 2;
            return;
        }
    }

    const QFileInfo info(local);
    if (info.isDir()) {
        QString shown = path;
        if (!network && info.isSymLink())
            shown = local = info.symLinkTarget();
        if (!shown.endsWith(QLatin1Char('/')))
            shown += QLatin1Char('/');
        m_resultPath = shown;
        m_fileType = 1;
        listFolder(local);
    } else if (info.exists()) {
        m_fileType = 0;
        m_files = QStringList{info.fileName()};
        if (m_triggerType == 4 || m_triggerType == 5) {
            // A typed file: its folder is listed with that file in it, so Open takes it.
            if (!listFolder(info.absolutePath()))
                return;
            if (!m_files.contains(info.fileName())) {
                m_files << info.fileName();
                std::sort(m_files.begin(), m_files.end());
                m_fileEntries.clear();
            }
            m_selectedName = info.fileName();
            m_resultPath = path.left(path.lastIndexOf(QLatin1Char('/')) + 1);
        }
    } else {
        m_fileType = 2;
    }
}

// ---------------------------------------------------------------------------------------------

namespace {
// The icons of a listed folder's files. The provider takes a file's icon from the platform's theme
// where that draws file icons (a new icon for every file), and otherwise gives its own icon for a
// file or for a link to one whatever the file: once it gave its own file icon for one file,
// the rows share that and its link icon instead of asking per row.
class ListedFileIcons
{
public:
    explicit ListedFileIcons(const QFileIconProvider &provider)
        : m_provider(provider)
    {
    }

    // infoOf gives a listed file's QFileInfo, which the listing did not keep.
    template <typename InfoOf>
    QIcon of(const ListedEntry &entry, bool listedFile, const InfoOf &infoOf)
    {
        if (!listedFile || entry.kind == ListedEntry::Kind::Other)
            return m_provider.icon(*entry.info);
        const bool link = entry.kind == ListedEntry::Kind::FileLink;
        QIcon &shared = link ? m_link : m_file;
        if (!shared.isNull())
            return shared;
        QIcon icon = m_provider.icon(infoOf());
        if (m_own < 0)
            m_own = !link && icon.cacheKey() == m_provider.icon(QFileIconProvider::File).cacheKey();
        if (m_own > 0)
            shared = icon;
        return icon;
    }

private:
    const QFileIconProvider &m_provider;
    int m_own = -1; // unknown until the first plain file
    QIcon m_file, m_link;
};
} // namespace

class Zy3DFileDialog::Imple
{
public:
    UComboBox *pathBox = nullptr;
    UComboBox *filterBox = nullptr;
    QPushButton *up = nullptr;
    QPushButton *search = nullptr;
    QPushButton *open = nullptr;
    QPushButton *cancel = nullptr;
    QTreeWidget *tree = nullptr;
    UTableWidget *table = nullptr;
    QLineEdit *nameBox = nullptr;

    QString currentFolder;
    QString chosenFile;
    QString profileFolder;
    QStringList nameFilters{QStringLiteral("*.*")};
    QTreeWidgetItem *lastItem = nullptr;
    QTreeWidgetItem *profileRoot = nullptr;
    QTreeWidgetItem *drivesRoot = nullptr;
    QTreeWidgetItem *netRoot = nullptr;
    bool ascendingNext = true;
    QList<FindAllFolderThread *> pool;
    QMetaObject::Connection pathReturn;
    QMetaObject::Connection searchClick;
    QFileIconProvider icons;

    // The folder names are joined to; empty for the drives and network roots.
    QString prefix() const { return normalizeFolder(currentFolder); }
};

namespace {
QPushButton *dialogButton(QWidget *parent, const char *id, int width, int height)
{
    auto button = new QPushButton(text(id), parent);
    button->setFixedSize(width, height);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}
} // namespace

Zy3DFileDialog::Zy3DFileDialog(QWidget *parent)
    : QDialog(parent)
    , d(std::make_shared<Imple>())
{
    setFixedSize(800, 600);
    setFocusPolicy(Qt::ClickFocus);
    setStyleSheet(QStringLiteral("color:black;font-size:12pt;"));

    d->up = dialogButton(this, "top", 80, 48);
    d->pathBox = new UComboBox(this);
    d->pathBox->setEditable(true);
    d->pathBox->setView(new QListView(d->pathBox));
    d->pathBox->setFixedHeight(48);
    d->search = dialogButton(this, "search", 100, 48);

    d->tree = new QTreeWidget(this);
    d->tree->setObjectName(QStringLiteral("FileBrowsTree"));
    d->tree->setFixedWidth(200);
    d->tree->setHeaderHidden(true);
    d->tree->header()->setStyleSheet(QStringLiteral("color:black;"));
    d->profileRoot = new QTreeWidgetItem(d->tree, QStringList{text("Computer")});
    d->drivesRoot = new QTreeWidgetItem(d->tree, QStringList{text("Device")});
    d->netRoot = new QTreeWidgetItem(d->tree, QStringList{text("Net")});
    d->profileRoot->setIcon(0, d->icons.icon(QFileIconProvider::Computer));
    d->drivesRoot->setIcon(0, d->icons.icon(QFileIconProvider::Drive));
    d->netRoot->setIcon(0, d->icons.icon(QFileIconProvider::Network));

    d->table = new UTableWidget(this);
    d->table->setObjectName(QStringLiteral("FileTableWidget"));
    d->table->setColumnCount(4);
    d->table->setHorizontalHeaderLabels(
        {text("FileName"), text("ModifyDate"), text("FileType"), text("FileSize")});
    const int widths[] = {200, 150, 80, 80};
    for (int column = 0; column < 4; ++column)
        d->table->setColumnWidth(column, widths[column]);
    d->table->horizontalHeader()->setStretchLastSection(true);
    d->table->horizontalHeader()->setFixedHeight(40);
    d->table->setSelectionBehavior(QAbstractItemView::SelectRows);
    d->table->setSelectionMode(QAbstractItemView::SingleSelection);
    d->table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    d->table->setShowGrid(false);
    d->table->setAlternatingRowColors(false);
    d->table->verticalHeader()->hide();
    d->table->verticalHeader()->setDefaultSectionSize(32);

    auto nameLabel = new QLabel(text("FileName"), this);
    nameLabel->setFixedSize(80, 40);
    d->nameBox = new QLineEdit(this);
    d->nameBox->setFixedHeight(40);
    d->filterBox = new UComboBox(this);
    d->filterBox->setView(new QListView(d->filterBox));
    d->filterBox->setFixedSize(150, 40);
    d->filterBox->addItem(QStringLiteral("*.*"));
    d->open = dialogButton(this, "Open", 100, 40);
    d->cancel = dialogButton(this, "Cancel", 100, 40);

    auto grid = new QGridLayout(this);
    grid->setContentsMargins(10, 10, 20, 10);
    grid->setSpacing(20);
    auto top = new QHBoxLayout;
    top->setSpacing(10);
    top->setContentsMargins(0, 0, 0, 0);
    top->addWidget(d->up);
    top->addWidget(d->pathBox);
    top->addWidget(d->search);
    grid->addLayout(top, 0, 0, 1, 2);
    grid->addWidget(d->tree, 1, 0);
    grid->addWidget(d->table, 1, 1);
    auto nameRow = new QHBoxLayout;
    nameRow->setSpacing(5);
    nameRow->addWidget(nameLabel);
    nameRow->addWidget(d->nameBox);
    nameRow->addWidget(d->filterBox);
    grid->addLayout(nameRow, 2, 0, 1, 2);
    auto buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addStretch();
    buttons->addWidget(d->open);
    buttons->addWidget(d->cancel);
    grid->addLayout(buttons, 3, 0, 1, 2);

    d->profileFolder = profileFolderOf(ZyCNC::fileDialog::platform());

    netShareSettings *settings = netShareSettings::instance();
    const QString ini = settings->iniPath();
    const QString lastFolder = settings->readValue(ini, QString::fromLatin1(netShareSettings::AccessPathKey));
    d->pathBox->addItem(lastFolder);
    d->currentFolder = normalizeFolder(lastFolder);
    int read = 0;
    for (const QString &host : settings->loadHosts(ini, &read))
        new QTreeWidgetItem(d->netRoot, QStringList{QStringLiteral("//%1").arg(host)});
    settings->writeValue(ini, QString::fromLatin1(netShareSettings::HostCountKey), QString::number(read));

    connect(d->tree, &QTreeWidget::itemClicked, this, &Zy3DFileDialog::slotItemClick);
    connect(d->table, &UTableWidget::signlEnterTrigger, this,
            QOverload<QList<QTableWidgetItem *>>::of(&Zy3DFileDialog::slotEnterTrigger));
    connect(d->table, &QTableWidget::itemDoubleClicked, this, &Zy3DFileDialog::slotItemDoubleClicked);
    connect(d->table, &QTableWidget::itemClicked, this, &Zy3DFileDialog::slotItemClicked);
    connect(d->up, &QPushButton::clicked, this, &Zy3DFileDialog::slotBtnClick);
    reconnectSource(4); // Return in the path box and the search button, disconnected while they list
    reconnectSource(5);
    connect(d->open, &QPushButton::clicked, this, &Zy3DFileDialog::slotBtnClick);
    connect(d->cancel, &QPushButton::clicked, this, &Zy3DFileDialog::slotBtnClick);
    connect(d->filterBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &Zy3DFileDialog::slotCurIndexChanged);
    connect(d->table->horizontalHeader(), &QHeaderView::sectionClicked, this, &Zy3DFileDialog::slotHeaderViewClick);
}

Zy3DFileDialog::~Zy3DFileDialog()
{
    // Destroying a running thread would end the program: ask every listing to stop first.
    for (FindAllFolderThread *thread : d->pool)
        thread->requestAbort();
    for (FindAllFolderThread *thread : d->pool)
        thread->wait();
}

QString Zy3DFileDialog::normalizeFolder(const QString &folder)
{
    QString normal = folder;
    normal.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Empty stands for the drives and network roots, since "/" is a real folder here.
    if (!normal.isEmpty() && !normal.endsWith(QLatin1Char('/')))
        normal += QLatin1Char('/');
    return normal;
}

QStringList Zy3DFileDialog::parseFilterEntry(const QString &entry)
{
    const int open = entry.indexOf(QLatin1Char('('));
    const int close = entry.lastIndexOf(QLatin1Char(')'));
    if (open < 0 || close <= open)
        return QStringList{entry};
    return entry.mid(open + 1, close - open - 1).split(QLatin1Char(','));
}

void Zy3DFileDialog::setNameFilters(const QStringList &filters)
{
    // Blocked throughout: an entry inserted above the current one moves the index, and the change
    // slot would take that entry's patterns and list.
    const QSignalBlocker block(d->filterBox);
    d->nameFilters = filters;
    for (const QString &pattern : filters) {
        const QString entry = QStringLiteral("%1 File(%2)")
                                  .arg(pattern.section(QLatin1Char('.'), 1).toUpper(), pattern);
        if (d->filterBox->findText(entry) < 0)
            d->filterBox->addItem(entry);
    }
    if (filters.size() != 1)
        d->filterBox->insertItem(0, QStringLiteral("File(%1)").arg(filters.join(QLatin1Char(','))));
    d->filterBox->setCurrentIndex(d->filterBox->count() - 1);
}

void Zy3DFileDialog::setDirectory(const QString &folder)
{
    d->currentFolder = normalizeFolder(folder);
    d->pathBox->setEditText(d->currentFolder);
    startListing(nullptr, d->currentFolder, 0);
}

void Zy3DFileDialog::selectedFile(QString &file) const
{
    file = d->chosenFile;
}

QString Zy3DFileDialog::currentFolder() const
{
    return d->currentFolder;
}

QString Zy3DFileDialog::itemPath(QTreeWidgetItem *item) const
{
    QStringList texts;
    while (item && item->parent()) {
        QString part = item->text(0);
        part.replace(QLatin1Char('\\'), QLatin1Char('/'));
        if (part.endsWith(QLatin1Char('/')))
            part.chop(1);
        texts.prepend(part);
        item = item->parent();
    }
    QString path;
    for (const QString &part : texts)
        path += part + QLatin1Char('/');
    if (item == d->profileRoot)
        path = normalizeFolder(d->profileFolder) + path;
    return path;
}

void Zy3DFileDialog::startListing(QTreeWidgetItem *item, const QString &path, int triggerType)
{
    qDebug() << QStringLiteral("threadNum:%1").arg(d->pool.size());
    // Only the newest listing may fill the table; older ones can still add tree children.
    for (FindAllFolderThread *thread : d->pool) {
        if (!thread->isBusy())
            continue;
        disconnect(thread, resultSignal, this, &Zy3DFileDialog::slotFolderAndFileList);
        connect(thread, resultSignal, this, &Zy3DFileDialog::slotThreadIsRunning, Qt::UniqueConnection);
    }
    auto idle = std::find_if(d->pool.begin(), d->pool.end(),
                             [](FindAllFolderThread *thread) { return !thread->isBusy(); });
    FindAllFolderThread *thread = nullptr;
    if (idle == d->pool.end()) {
        thread = new FindAllFolderThread(this);
        d->pool.append(thread);
    } else {
        thread = *idle;
    }
    connect(thread, resultSignal, this, &Zy3DFileDialog::slotFolderAndFileList, Qt::UniqueConnection);
    thread->setListing(item, path, d->pool.indexOf(thread), triggerType);
    thread->setNameFilters(d->nameFilters);
    thread->setPlatform(ZyCNC::fileDialog::platform());
    thread->setTypeTexts(typeTexts());
    thread->launch(QThread::InheritPriority);
}

void Zy3DFileDialog::fillFileTable(const QStringList &names, bool folders, bool clear,
                                   const ZyCNC::fileDialog::ListedEntries *entries)
{
    if (clear) {
        d->table->clearContents();
        d->table->setRowCount(0);
    }
    const QString prefix = d->prefix();
    const LocalPaths local(prefix);
    const bool listed = sameNames(names, entries);
    ListedFileIcons icons(d->icons);
    CellMaker cells(typeTexts()); // for the rows the listing made no cells for
    ZyCNC::fileDialog::ListedEntry found;
    // All rows at once, and no repaint per cell: a folder of many files fills in one go. The
    // model's change report per cell is held back for one over all new rows: the rows are new
    // and the view lays them out anyway.
    const bool updates = d->table->updatesEnabled();
    d->table->setUpdatesEnabled(false);
    const int first = d->table->rowCount();
    d->table->setRowCount(first + names.size());
    QAbstractItemModel *model = d->table->model();
    const bool blocked = model->blockSignals(true);
    for (int i = 0, row = first; i < names.size(); ++i, ++row) {
        const auto infoOf = [&] { return QFileInfo(local.of(prefix + names.at(i))); };
        ZyCNC::fileDialog::ListedEntry *entry = listed ? (*entries)[size_t(i)] : nullptr;
        if (!entry) {
            found = listedEntry(infoOf());
            found.name = names.at(i); // a volume's root or a share, which its local path names otherwise
            entry = &found;
        }
        if (!entry->cells[0])
            cells.make(*entry, folders);
        CellMaker::setIcon(*entry, icons.of(*entry, listed && !folders, infoOf));
        for (int column = 0; column < 4; ++column)
            d->table->setItem(row, column, entry->cells[size_t(column)].release());
    }
    model->blockSignals(blocked);
    if (!names.isEmpty() && !blocked)
        emit model->dataChanged(model->index(first, 0), model->index(first + names.size() - 1, 3));
    d->table->setUpdatesEnabled(updates);
}

void Zy3DFileDialog::addTreeChildren(QTreeWidgetItem *item, const QStringList &folders)
{
    // A tree item is filled once and never refreshed.
    if (!item || item->childCount() > 0)
        return;
    const QString base = normalizeFolder(itemPath(item));
    const LocalPaths local(base);
    for (const QString &name : folders) {
        auto child = new QTreeWidgetItem(item, QStringList{name});
        const QString full = base + name;
        child->setIcon(0, d->icons.icon(QFileInfo(local.of(full))));
    }
}

void Zy3DFileDialog::slotItemClick(QTreeWidgetItem *item, int)
{
    if (!item)
        return;
    d->currentFolder = normalizeFolder(itemPath(item));
    d->pathBox->setEditText(d->currentFolder);
    if (item == d->netRoot) {
        d->lastItem = item;
        d->table->clearContents();
        d->table->setRowCount(0);
        if (item->childCount() > 0)
            item->setExpanded(true);
        return;
    }
    if (item == d->drivesRoot) {
        d->lastItem = item;
        const QStringList roots = volumeRootsOf(ZyCNC::fileDialog::platform());
        if (item->childCount() == 0) {
            for (const QString &root : roots) {
                auto child = new QTreeWidgetItem(item, QStringList{root});
                child->setIcon(0, d->icons.icon(QFileInfo(root)));
            }
        } else {
            item->setExpanded(true);
        }
        fillFileTable(roots, true, true);
        return;
    }
    if (item == d->lastItem)
        return;
    startListing(item, d->currentFolder, 3);
    d->lastItem = item;
}

void Zy3DFileDialog::slotFolderAndFileList(QTreeWidgetItem *item, QStringList folders, QStringList files,
                                           QString path, int threadId, int triggerType, int fileType)
{
    qDebug() << "listFursh";
    FindAllFolderThread *thread = d->pool.value(threadId);
    // Before anything that may start a listing on this same thread again.
    if (thread)
        disconnect(thread, resultSignal, this, &Zy3DFileDialog::slotFolderAndFileList);
    const auto fill = [&] {
        // Where the language changed during the listing, its cells show the words before.
        if (thread && thread->typeTexts() != typeTexts())
            thread->dropCells();
        addTreeChildren(item, folders);
        fillFileTable(folders, true, true, thread ? &thread->folderEntries() : nullptr);
        fillFileTable(files, false, false, thread ? &thread->fileEntries() : nullptr);
    };
    if (triggerType == 4 || triggerType == 5) {
        reconnectSource(triggerType);
        if (fileType == 2) {
            informationBox("Content");
            return;
        }
        if (fileType == 0)
            d->currentFolder = path; // the typed file's folder
        rememberNetHost();
        fill();
        const QString selected = thread && fileType == 0 ? thread->selectedName() : QString();
        for (int row = 0; !selected.isEmpty() && row < d->table->rowCount(); ++row) {
            QTableWidgetItem *cell = d->table->item(row, 0);
            if (cell && cell->text() == selected && d->table->item(row, 2)->text() != text("Folder")) {
                d->table->setCurrentCell(row, 0);
                d->nameBox->setText(selected);
                break;
            }
        }
    } else if (triggerType == 2) {
        if (fileType == 1) {
            d->currentFolder = path;
            d->pathBox->setEditText(path);
            fill();
        } else if (fileType == 2) {
            informationBox("Content");
        } else {
            chooseCurrentFile();
        }
    } else {
        fill();
    }
}

void Zy3DFileDialog::reconnectSource(int triggerType)
{
    if (triggerType == 4 && !d->pathReturn)
        d->pathReturn = connect(d->pathBox, &UComboBox::signlEnterTrigger, this,
                                QOverload<QString>::of(&Zy3DFileDialog::slotEnterTrigger));
    if (triggerType == 5 && !d->searchClick)
        d->searchClick = connect(d->search, &QPushButton::clicked, this, &Zy3DFileDialog::slotBtnClick);
}

void Zy3DFileDialog::slotThreadIsRunning(QTreeWidgetItem *item, QStringList folders, QStringList, QString,
                                         int threadId, int triggerType, int)
{
    if (FindAllFolderThread *thread = d->pool.value(threadId))
        disconnect(thread, resultSignal, this, &Zy3DFileDialog::slotThreadIsRunning);
    reconnectSource(triggerType);
    qDebug() << "listNoFursh";
    addTreeChildren(item, folders);
}

void Zy3DFileDialog::slotEnterTrigger(QString typed)
{
    disconnect(d->pathReturn);
    d->pathReturn = {};
    d->currentFolder = normalizeFolder(typed);
    startListing(nullptr, d->currentFolder, 4);
}

void Zy3DFileDialog::slotEnterTrigger(QList<QTableWidgetItem *> items)
{
    if (!items.isEmpty())
        slotItemDoubleClicked(items.first());
}

void Zy3DFileDialog::slotItemDoubleClicked(QTableWidgetItem *item)
{
    if (!item)
        return;
    d->lastItem = nullptr;
    QTableWidgetItem *name = d->table->item(item->row(), 0);
    if (name)
        startListing(nullptr, d->prefix() + name->text(), 2);
}

void Zy3DFileDialog::slotItemClicked(QTableWidgetItem *item)
{
    QTableWidgetItem *name = item ? d->table->item(item->row(), 0) : nullptr;
    const QString full = name ? d->prefix() + name->text() : QString();
    const QFileInfo info(LocalPaths(full).of(full));
    d->nameBox->setText(name && info.isFile() ? name->text() : QString());
}

void Zy3DFileDialog::chooseCurrentFile()
{
    QTableWidgetItem *name = d->table->item(d->table->currentRow(), 0);
    if (!name)
        return;
    const QString full = d->prefix() + name->text();
    const QString local = LocalPaths(full).of(full);
    if (!QFileInfo(local).isFile())
        return;
    d->chosenFile = local;
    accept();
}

void Zy3DFileDialog::slotBtnClick()
{
    QObject *button = sender();
    if (button == d->up) {
        QString folder = d->prefix();
        if (folder.endsWith(QLatin1Char('/')))
            folder.chop(1);
        folder = folder.left(folder.lastIndexOf(QLatin1Char('/')) + 1);
        const bool volumeRoot = volumeRootsOf(ZyCNC::fileDialog::platform()).contains(d->prefix());
        // A volume's root, the host of a share and the top stay where they are.
        if (folder.isEmpty() || folder == QLatin1String("//") || volumeRoot)
            folder = d->currentFolder;
        d->currentFolder = normalizeFolder(folder);
        d->pathBox->setEditText(d->currentFolder);
        startListing(nullptr, d->currentFolder, 0);
    } else if (button == d->search) {
        disconnect(d->searchClick);
        d->searchClick = {};
        d->currentFolder = normalizeFolder(d->pathBox->currentText());
        startListing(nullptr, d->currentFolder, 5);
    } else if (button == d->open) {
        chooseCurrentFile();
    } else if (button == d->cancel) {
        reject();
    }
}

void Zy3DFileDialog::slotCurIndexChanged(int index)
{
    d->nameFilters = parseFilterEntry(d->filterBox->itemText(index));
    startListing(nullptr, d->prefix(), 0);
}

void Zy3DFileDialog::slotHeaderViewClick(int column)
{
    d->table->sortItems(column, d->ascendingNext ? Qt::AscendingOrder : Qt::DescendingOrder);
    d->ascendingNext = !d->ascendingNext;
}

void Zy3DFileDialog::rememberNetHost()
{
    const QString prefix = d->prefix();
    d->pathBox->setEditText(prefix);
    if (!prefix.startsWith(QLatin1String("//")))
        return;
    netShareSettings *settings = netShareSettings::instance();
    const QString host = prefix.split(QLatin1Char('/')).value(2);
    for (int i = 0; i < d->netRoot->childCount(); ++i)
        if (d->netRoot->child(i)->text(0).remove(QLatin1Char('/')) == host)
            return;
    if (!ZyCNC::isIPv4Host(host)) {
        informationBox("IPContent");
        return;
    }
    new QTreeWidgetItem(d->netRoot, QStringList{QStringLiteral("//%1").arg(host)});
    settings->storeHost(settings->iniPath(), host);
}

void Zy3DFileDialog::done(int result)
{
    netShareSettings *settings = netShareSettings::instance();
    settings->writeValue(settings->iniPath(), QString::fromLatin1(netShareSettings::AccessPathKey), d->currentFolder);
    QDialog::done(result);
}
