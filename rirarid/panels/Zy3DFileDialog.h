#pragma once
#include "machinestore/ZyRIRAridGlobal.h"
#include <QComboBox>
#include <QDialog>
#include <QFileInfo>
#include <QStringList>
#include <QTableWidget>
#include <QThread>
#include <atomic>
#include <functional>
#include <memory>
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
};
// Returns the platform that was set before.
ZY_RIRARID_EXPORT Platform setPlatform(Platform platform);
ZY_RIRARID_EXPORT Platform platform();

// One row of the file table as the listing thread found it: the entry, its stat data read there,
// and the texts taken from them.
struct ZY_RIRARID_EXPORT ListedEntry
{
    ListedEntry() = default;
    ListedEntry(const QString &entryName, const QFileInfo &entryInfo)
        : name(entryName)
        , info(entryInfo)
    {
    }
    ListedEntry(const ListedEntry &) = default;
    // QFileInfo has no move constructor; its copy only takes a reference and cannot fail, so a
    // growing or sorted list moves its entries' texts instead of copying each.
    ListedEntry(ListedEntry &&other) noexcept
        : name(std::move(other.name))
        , info(other.info)
        , modified(std::move(other.modified))
        , suffix(std::move(other.suffix))
        , size(other.size)
    {
    }
    ListedEntry &operator=(const ListedEntry &) = default;
    ListedEntry &operator=(ListedEntry &&) = default;
    ~ListedEntry() = default;

    QString name;
    QFileInfo info;
    QString modified; // "yyyy/MM/dd hh:mm"
    QString suffix;
    qint64 size = 0;
};
using ListedEntries = std::vector<ListedEntry>;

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

    // The listing ends at the next entry.
    void requestAbort();
    // Started and its result not yet handed over: such a thread is not free for a new listing.
    bool isBusy() const { return m_busy; }
    // A typed path that named a file: that file's name in the listing of its folder.
    QString selectedName() const { return m_selectedName; }
    // The last listing's folders and files with their stat data, in the order of the lists it
    // emitted; empty where the lists did not come from one folder's entries.
    const ZyCNC::fileDialog::ListedEntries &folderEntries() const { return m_folderEntries; }
    const ZyCNC::fileDialog::ListedEntries &fileEntries() const { return m_fileEntries; }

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
    // entries, when given and naming the same entries in the same order, spare the stat calls.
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
