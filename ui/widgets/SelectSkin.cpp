/*
 * Finds style sheet files and lets the user try them on the running program. The dialog scans a
 * folder tree into its list, each row carrying its file path, and a click loads that file into the
 * application while a signal passes the path on. OK sends the path of the current row and closes;
 * Close puts back the sheet named by setCurrentSkin(). Apart from the dialog, SkinFilter joins
 * several sheets of one folder into one text.
 */
#include "SelectSkin.h"
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>

namespace {

// A file that cannot be opened reads as empty text.
QString readWhole(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString(file.readAll());
}

QStringList folderEntries(const QDir &dir)
{
    // Unsorted leaves the order to the file system, so neither the joined sheets nor the list have
    // a fixed order. Leaving out the dot entries keeps the recursive scan from visiting the folder
    // itself and its parent.
    return dir.entryList(QDir::Dirs | QDir::Files | QDir::Drives | QDir::Hidden | QDir::NoDotAndDotDot,
                         QDir::Unsorted);
}

QString entryPath(const QDir &dir, const QString &entry)
{
    return QDir::toNativeSeparators(dir.path() + QDir::separator() + entry);
}

} // namespace

QString SkinFilter::GetSkinString(const QString &styleSheetPath)
{
    const QDir dir = QFileInfo(styleSheetPath).absoluteDir();
    if (!dir.exists())
        return QString();

    QStringList texts;
    if (QFile::exists(styleSheetPath))
        texts << readWhole(styleSheetPath);
    for (const QString &entry : folderEntries(dir)) {
        const QString path = entryPath(dir, entry);
        const QFileInfo info(path);
        // The extension may be in any case but the prefix must be lower case: "skin_blue.v2.QSS"
        // counts, "Skin_blue.qss" does not.
        if (info.isFile() && info.suffix().toLower() == QLatin1String("qss")
            && info.completeBaseName().startsWith(QLatin1String("skin_")) && info.exists())
            texts << readWhole(path);
    }
    return texts.join(QStringLiteral("\n"));
}

QSelectSkin::QSelectSkin(QWidget *parent)
    : QDialog(parent)
{
    initWidget();
    m_list->clear();
    m_visited.clear();
    findAllQssFile(m_skinPath);
}

QSelectSkin::~QSelectSkin() = default;

void QSelectSkin::initWidget()
{
    setWindowTitle(tr("Skin Manager"));
    setMinimumSize(500, 300);

    QVBoxLayout *layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(5, 5, 5, 5);
    layout->addWidget(new QLabel(tr("Select Skin")));
    layout->addSpacing(10);
    m_list = new QListWidget;
    m_list->setIconSize(QSize(32, 32));
    layout->addWidget(m_list);
    layout->addStretch();

    QHBoxLayout *row = new QHBoxLayout;
    m_ok = new QPushButton(tr("OK"));
    m_close = new QPushButton(tr("Close"));
    row->addStretch();
    row->addWidget(m_ok);
    row->addSpacing(5);
    row->addSpacing(5);
    row->addWidget(m_close);
    layout->addLayout(row);

    connect(m_ok, SIGNAL(clicked()), this, SLOT(slotOk()));
    connect(m_close, SIGNAL(clicked()), this, SLOT(slotCancel()));
    connect(m_list, SIGNAL(itemClicked(QListWidgetItem *)), this, SLOT(slotSelectItem(QListWidgetItem *)));
}

void QSelectSkin::findAllSkin()
{
    m_list->clear();
    // Without this a second scan would take the top folder as done and leave the list empty.
    m_visited.clear();
    findAllQssFile(m_skinPath);
}

void QSelectSkin::setSkinPath(const QString &folder)
{
    // Only stored: the list changes at the next findAllSkin().
    m_skinPath = folder;
}

void QSelectSkin::setCurrentSkin(const QString &styleSheetPath)
{
    m_currentSkin = styleSheetPath;
}

// Returns false when this folder or one below it does not exist; the scan of the others goes on
// all the same.
bool QSelectSkin::findAllQssFile(const QString &folder)
{
    const QDir dir(folder);
    if (!dir.exists())
        return false;
    // A folder link that points back up would otherwise recurse without end.
    const QString canonical = dir.canonicalPath();
    if (m_visited.contains(canonical))
        return true;
    // Noted before the loop, so that a link met further down already finds it.
    m_visited.insert(canonical);
    bool ok = true;
    for (const QString &entry : folderEntries(dir)) {
        const QString path = entryPath(dir, entry);
        const QFileInfo info(path);
        if (info.isFile() && info.suffix().toLower() == QLatin1String("qss")) {
            QListWidgetItem *item =
                new QListWidgetItem(QIcon(QStringLiteral(":/Orvane/Resources/app.ico")), info.completeBaseName());
            item->setData(Qt::UserRole, path);
            m_list->addItem(item);
        } else if (info.isDir()) {
            if (!findAllQssFile(path))
                ok = false;
        }
    }
    return ok;
}

void QSelectSkin::slotSelectItem(QListWidgetItem *item)
{
    if (!item)
        return;
    const QString path = item->data(Qt::UserRole).toString();
    qApp->setStyleSheet(readWhole(path));
    emit signalRefreshRender(path);
}

void QSelectSkin::slotOk()
{
    QListWidgetItem *item = m_list->currentItem();
    // Without a current row OK does nothing and the dialog stays open.
    if (!item)
        return;
    emit signalUseSkin(item->data(Qt::UserRole).toString());
    accept();
}

void QSelectSkin::slotCancel()
{
    reject();
}

void QSelectSkin::reject()
{
    // A current skin that cannot be read gives empty text, which takes the style sheet off the
    // program.
    qApp->setStyleSheet(readWhole(m_currentSkin));
    emit signalRefreshRender(m_currentSkin);
    QDialog::reject();
}

void QSelectSkin::slotUnSkin()
{
    emit signalUnSkin();
    emit signalRefreshRender(QString());
    // Not reject(), which would put the current skin back.
    accept();
}
