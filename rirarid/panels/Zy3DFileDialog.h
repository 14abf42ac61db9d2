#pragma once
#include "machinestore/ZyRIRAridGlobal.h"
#include <QComboBox>
#include <QDialog>
#include <QFileInfo>
#include <QStringList>
#include <QTableWidget>
#include <QThread>
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QTreeWidgetItem;

namespace ZyCNC {
namespace fileDialog {

// What the file dialog takes from the computer; an empty member means the real source.
struct ZY_RIRARID_EXPORT Platform
{
    std::function<QString()> profileFolder;   // the home folder
    std::function<QStringList()> volumeRoots; // mounted volumes, each root ending with "/"
    QString gvfsFolder;                       // <runtime folder>/gvfs
    QString mountsFile;                       // /proc/mounts
    // Called at the start of every listing, in the listing thread (tests hold a listing with it).
    std::function<void(const QString &path, const std::atomic<bool> &abort)> listingHook;
    // Called before the stat calls and cells of each batch of a folder's entries, in whichever
    // listing thread takes the batch, several at once (tests hold a listing there).
    std::function<void(const QString &folder, const std::atomic<bool> &abort)> batchHook;
};
// Returns the platform that was set before.
ZY_RIRARID_EXPORT Platform setPlatform(Platform platform);
ZY_RIRARID_EXPORT Platform platform();

// The words of the table's type column: a folder's, and a file's after its suffix.
struct ZY_RIRARID_EXPORT TypeTexts
{
    QString folder;
    QString file;
    bool operator==(const TypeTexts &other) const { return folder == other.folder && file == other.file; }
    bool operator!=(const TypeTexts &other) const { return !(*this == other); }
};

// One row of the file table as the listing thread found it: the entry, its stat data read there,
// the texts taken from them and the table's cells that show them.
struct ZY_RIRARID_EXPORT ListedEntry
{
    ListedEntry() = default;
    explicit ListedEntry(const QString &entryName)
        : name(entryName)
    {
    }
    // QFileInfo has no move constructor; its copy only takes a reference and cannot fail, so an
    // entry moves into its list without copying its texts or cells.
    ListedEntry(ListedEntry &&other) noexcept
        : name(std::move(other.name))
        , info(other.info)
        , kind(other.kind)
        , modified(std::move(other.modified))
        , suffix(std::move(other.suffix))
        , size(other.size)
        , cells(std::move(other.cells))
    {
    }
    ListedEntry &operator=(ListedEntry &&) = default;
    ~ListedEntry() = default;

    // What the table's icon takes. A file read by a listing keeps only its kind, File or
    // FileLink, instead of a QFileInfo: in a folder of many files those would be most of the
    // listing's memory, and every page of new memory costs a page fault. Other entries (folders,
    // links to what is neither file nor folder, entries gone since they were listed) have info.
    enum class Kind : unsigned char { Other, File, FileLink };

    QString name;
    std::optional<QFileInfo> info;
    Kind kind = Kind::Other;
    QString modified; // "yyyy/MM/dd hh:mm"
    QString suffix;
    qint64 size = 0;
    // The name, modification, type and size cells, made in the thread that read the entry. The
    // table takes them on the GUI thread; those it does not take go with the entry.
    std::array<std::unique_ptr<QTableWidgetItem>, 4> cells;
};
// A listing's entries in the table's order; the listing thread that read them keeps them.
using ListedEntries = std::vector<ListedEntry *>;
// Where a listing thread keeps the entries it read.
struct ListingStore;

} // namespace fileDialog
} // namespace ZyCNC

// A combo box that reports Return with its text.
class ZY_RIRARID_EXPORT UComboBox : public QComboBox
{
    Q_OBJECT
public:
    explicit UComboBox(QWidget *parent = nullptr);
    // The list opens in a window of its own, where the dialog's black text would sit on the
    // skin's ground: it takes the colours the box itself shows.
    void showPopup() override;

signals:
    void signlEnterTrigger(QString text);

protected:
    void keyPressEvent(QKeyEvent *event) override;
};

// A table that reports Return with its selected items.
class ZY_RIRARID_EXPORT UTableWidget : public QTableWidget
{
    Q_OBJECT
public:
    explicit UTableWidget(QWidget *parent = nullptr);

signals:
    void signlEnterTrigger(QList<QTableWidgetItem *> items);

protected:
    void keyPressEvent(QKeyEvent *event) override;
};

// Lists one folder in its own thread; the result is emitted on the thread of its owner.
class ZY_RIRARID_EXPORT FindAllFolderThread : public QThread
{
    Q_OBJECT
public:
    explicit FindAllFolderThread(QObject *parent = nullptr);
    // Stops a running listing and waits for it.
    ~FindAllFolderThread() override;

    void setListing(QTreeWidgetItem *item, const QString &path, int threadId, int triggerType);
    void setNameFilters(const QStringList &filters);
    void setPlatform(const ZyCNC::fileDialog::Platform &platform);
    // The words the listing's cells show in the type column.
    void setTypeTexts(const ZyCNC::fileDialog::TypeTexts &texts);
    const ZyCNC::fileDialog::TypeTexts &typeTexts() const { return m_typeTexts; }

    // The listing ends at the next entry.
    void requestAbort();
    // Started and its result not yet handed over: such a thread is not free for a new listing.
    bool isBusy() const { return m_busy; }
    // A typed path that named a file: that file's name in the listing of its folder.
    QString selectedName() const { return m_selectedName; }
    // The last listing's folders and files with their stat data and cells, in the order of the
    // lists it emitted; empty where the lists did not come from one folder's entries. The table
    // takes the cells out of them.
    const ZyCNC::fileDialog::ListedEntries &folderEntries() const { return m_folderEntries; }
    const ZyCNC::fileDialog::ListedEntries &fileEntries() const { return m_fileEntries; }
    // Frees the last listing's cells, for cells of the entries to be made again.
    void dropCells();

    // Starts the listing set before; the thread is busy until slotFinish hands its result over.
    void launch(Priority priority = InheritPriority);

signals:
    void signalFolderAndFileList(QTreeWidgetItem *item, QStringList folders, QStringList files, QString path,
                                 int threadId, int triggerType, int fileType);

public slots:
    void slotFinish();

protected:
    void run() override;

private:
    bool listFolder(const QString &localFolder);

    // The entries of the last listing, kept for the next one to reuse their memory.
    std::unique_ptr<ZyCNC::fileDialog::ListingStore> m_store;

    QTreeWidgetItem *m_item = nullptr;
    QString m_path = QStringLiteral("/");
    QString m_resultPath;
    QStringList m_filters{QStringLiteral("*.*")};
    QStringList m_folders;
    QStringList m_files;
    ZyCNC::fileDialog::ListedEntries m_folderEntries;
    ZyCNC::fileDialog::ListedEntries m_fileEntries;
    QString m_selectedName;
    int m_threadId = 0;
    int m_triggerType = 0;
    int m_fileType = 2;
    bool m_busy = false;
    std::atomic<bool> m_abort{false};
    ZyCNC::fileDialog::Platform m_platform;
    ZyCNC::fileDialog::TypeTexts m_typeTexts;
};

// The suite's own dialog for picking one NC program file.
class ZY_RIRARID_EXPORT Zy3DFileDialog : public QDialog
{
    Q_OBJECT
public:
    explicit Zy3DFileDialog(QWidget *parent = nullptr);
    // Stops every listing thread and waits for it.
    ~Zy3DFileDialog() override;

    void setNameFilters(const QStringList &filters);
    void setDirectory(const QString &folder);
    void selectedFile(QString &file) const;
    QString currentFolder() const;

    // Backslashes become slashes and a non-empty folder ends with one.
    static QString normalizeFolder(const QString &folder);
    // The patterns of a filter-box entry: between the first "(" and the last ")", split at ",".
    static QStringList parseFilterEntry(const QString &entry);

public slots:
    void slotItemClick(QTreeWidgetItem *item, int column);
    void slotFolderAndFileList(QTreeWidgetItem *item, QStringList folders, QStringList files, QString path,
                               int threadId, int triggerType, int fileType);
    void slotThreadIsRunning(QTreeWidgetItem *item, QStringList folders, QStringList files, QString path,
                             int threadId, int triggerType, int fileType);
    void slotEnterTrigger(QString text);
    void slotEnterTrigger(QList<QTableWidgetItem *> items);
    void slotItemDoubleClicked(QTableWidgetItem *item);
    void slotItemClicked(QTableWidgetItem *item);
    void slotBtnClick();
    void slotCurIndexChanged(int index);
    void slotHeaderViewClick(int column);
    // Every way of closing stores the current folder as the last folder.
    void done(int result) override;

protected:
    QString itemPath(QTreeWidgetItem *item) const;
    void startListing(QTreeWidgetItem *item, const QString &path, int triggerType);
    // entries, when given and naming the same entries in the same order, spare the stat calls;
    // the table takes the cells they hold.
    void fillFileTable(const QStringList &names, bool folders, bool clear,
                       const ZyCNC::fileDialog::ListedEntries *entries = nullptr);
    void addTreeChildren(QTreeWidgetItem *item, const QStringList &folders);
    void chooseCurrentFile();
    void rememberNetHost();
    // Connects the source of a typed listing (4: path box Return, 5: search button) again.
    void reconnectSource(int triggerType);

private:
    class Imple;
    std::shared_ptr<Imple> d;
};
