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
#include <QDirIterator>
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
#include <optional>
#include <thread>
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

FindAllFolderThread::FindAllFolderThread(QObject *parent)
    : QThread(parent)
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

// What the table shows of an entry, from one QFileInfo (the GUI thread's fallback).
ListedEntry listedEntry(const QFileInfo &info)
{
    ListedEntry entry;
    entry.name = info.fileName();
    entry.info = info;
    entry.modified = info.lastModified().toString(QStringLiteral("yyyy/MM/dd hh:mm"));
    entry.suffix = info.suffix();
    entry.size = info.size();
    return entry;
}

// "yyyy/MM/dd hh:mm" in local time, as QDateTime gives it. QDateTime reads the zone file anew
// for every conversion (three times per file); the listing sets the zone once (tzset).
QString listingModifiedText(const struct timespec &mtime)
{
    const time_t seconds = mtime.tv_sec;
    struct tm local;
    if (!::localtime_r(&seconds, &local))
        return QString();
    char text[32];
    const int n = std::snprintf(text, sizeof text, "%04d/%02d/%02d %02d:%02d", local.tm_year + 1900,
                                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min);
    return n > 0 && size_t(n) < sizeof text ? QString::fromLatin1(text, n) : QString();
}

// Fills the entry's stat data with one stat call, and for a file one access call (a slow or
// network folder pays per call), both relative to the listed folder's descriptor so that the
// kernel resolves one name instead of the whole path. False when the file is not readable, as
// QDir::Readable judges it: that stays access's judgement, since an access control list can deny
// or grant what the mode bits show. The entry's QFileInfo came from the directory iterator,
// which already knows its type (file, folder, link) for the table's icon. An entry gone since it
// was listed keeps empty texts and the QFileInfo a fresh look at it would give.
bool statListedEntry(ListedEntry &entry, int folderFd, bool needReadable)
{
    const QByteArray native = QFile::encodeName(folderFd >= 0 ? entry.name : entry.info.filePath());
    const int at = folderFd >= 0 ? folderFd : AT_FDCWD;
    if (needReadable && ::faccessat(at, native.constData(), R_OK, 0) != 0)
        return false;
    struct stat st;
    if (::fstatat(at, native.constData(), &st, 0) != 0) {
        entry.info = QFileInfo(entry.info.filePath());
        return true;
    }
    entry.info.isSymLink(); // known from the directory entry unless the file system gave no type
    entry.modified = listingModifiedText(st.st_mtim);
    entry.size = qint64(st.st_size);
    return true;
}

// The stat calls of a listing shared among a few threads: their cost is latency, not CPU.
bool statListedEntries(ListedEntries &entries, int folderFd, bool needReadable, const std::atomic<bool> &abort)
{
    const size_t n = entries.size();
    std::vector<char> keep(n, 1);
    std::atomic<size_t> next{0};
    const auto work = [&] {
        for (size_t i = next++; i < n && !abort; i = next++)
            keep[i] = statListedEntry(entries[i], folderFd, needReadable) ? 1 : 0;
    };
    const size_t helpers = n < 256 ? 0 : size_t(std::max(1, std::min(4, QThread::idealThreadCount()))) - 1;
    std::vector<std::thread> threads;
    for (size_t t = 0; t < helpers; ++t)
        threads.emplace_back([&work] {
            core::useOwnSignalStack();
            work();
        });
    work();
    for (std::thread &t : threads)
        t.join();
    if (abort)
        return false;
    size_t kept = 0;
    for (size_t i = 0; i < n; ++i)
        if (keep[i])
            entries[kept++] = std::move(entries[i]);
    entries.resize(kept);
    return true;
}

// The listed folder open for the stat calls of its entries; -1 where it cannot be opened, and
// the calls take the entries' full paths.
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

QStringList namesOf(const ListedEntries &entries)
{
    QStringList names;
    names.reserve(int(entries.size()));
    for (const ListedEntry &entry : entries)
        names << entry.name;
    return names;
}

bool sameNames(const QStringList &names, const ListedEntries *entries)
{
    if (!entries || size_t(names.size()) != entries->size())
        return false;
    for (int i = 0; i < names.size(); ++i)
        if (names.at(i) != (*entries)[size_t(i)].name)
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
    // Entry by entry rather than one entryInfoList call, so an abort ends a slow network folder.
    // One pass: folders whatever the patterns (QDir::AllDirs), files by them. Without
    // QDir::CaseSensitive the patterns match regardless of case, as NC files arrive named both
    // ".NC" and ".nc". Only readable files are listed (QDir::Readable's test, made in
    // statListedEntries).
    QDirIterator entries(localFolder, m_filters, QDir::AllDirs | QDir::Files | QDir::NoDotAndDotDot);
    while (entries.hasNext()) {
        if (m_abort)
            return false;
        entries.next();
        const QFileInfo info = entries.fileInfo();
        ListedEntries &into = info.isDir() ? m_folderEntries : m_fileEntries;
        into.emplace_back(entries.fileName(), info);
        into.back().suffix = info.suffix();
    }
    ::tzset();  // the zone as it stands now, for every modification time of this listing
    const ListedFolderFd folder(localFolder);
    if (!statListedEntries(m_folderEntries, folder.fd(), false, m_abort)
        || !statListedEntries(m_fileEntries, folder.fd(), true, m_abort))
        return false;
    std::sort(m_folderEntries.begin(), m_folderEntries.end(), [](const ListedEntry &a, const ListedEntry &b) {
        return a.name.compare(b.name, Qt::CaseInsensitive) < 0;
    });
    std::sort(m_fileEntries.begin(), m_fileEntries.end(),
              [](const ListedEntry &a, const ListedEntry &b) { return a.name < b.name; });
    m_folders = namesOf(m_folderEntries);
    m_files = namesOf(m_fileEntries);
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

    QIcon of(const QFileInfo &info, bool listedFile)
    {
        if (!listedFile || !info.isFile())
            return m_provider.icon(info);
        QIcon &shared = info.isSymLink() ? m_link : m_file;
        if (!shared.isNull())
            return shared;
        QIcon icon = m_provider.icon(info);
        if (m_own < 0)
            m_own = !info.isSymLink() && icon.cacheKey() == m_provider.icon(QFileIconProvider::File).cacheKey();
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
    d->nameFilters = filters;
    for (const QString &pattern : filters) {
        const QString entry = QStringLiteral("%1 File(%2)")
                                  .arg(pattern.section(QLatin1Char('.'), 1).toUpper(), pattern);
        if (d->filterBox->findText(entry) < 0)
            d->filterBox->addItem(entry);
    }
    if (filters.size() != 1)
        d->filterBox->insertItem(0, QStringLiteral("File(%1)").arg(filters.join(QLatin1Char(','))));
    const QSignalBlocker block(d->filterBox);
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
    const QString folderText = text("Folder");
    const QString fileText = text("File");
    const bool listed = sameNames(names, entries);
    ListedFileIcons icons(d->icons);
    // The text cells are copies of one centred cell, each given its text (an empty one is the
    // null text that cell already has).
    QTableWidgetItem centred{QString()};
    centred.setTextAlignment(Qt::AlignCenter);
    QString suffix, typeText = fileText; // the type text of the file before, as most share it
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
        const QString &name = names.at(i);
        const ZyCNC::fileDialog::ListedEntry &entry =
            listed ? (*entries)[size_t(i)] : (found = listedEntry(QFileInfo(local.of(prefix + name))));
        d->table->setItem(row, 0, new QTableWidgetItem(icons.of(entry.info, listed && !folders), name));
        if (!folders && entry.suffix != suffix) {
            suffix = entry.suffix;
            typeText = suffix + fileText;
        }
        const QString size = folders ? QString() : sizeText(entry.size);
        const QString *cells[] = {&entry.modified, folders ? &folderText : &typeText, &size};
        for (int column = 1; column < 4; ++column) {
            QTableWidgetItem *cell = centred.clone();
            cell->setText(*cells[column - 1]);
            d->table->setItem(row, column, cell);
        }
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
