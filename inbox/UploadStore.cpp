#include "UploadStore.h"

#include "UploadName.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QDirIterator>
#include <QtCore/QFileInfo>
#include <QtCore/QStorageInfo>

#include <cstdio>

namespace Zy3d {
namespace net {

namespace {

// The cache folder may not be made yet: its disk is that of the nearest folder that is there.
qint64 diskFreeFor(const QString& folder)
{
    QString path = QDir(folder).absolutePath();
    while (!QFileInfo(path).isDir()) {
        const QString up = QFileInfo(path).path();
        if (up == path)
            break;
        path = up;
    }
    return QStorageInfo(path).bytesAvailable();
}

}  // namespace

UploadStore::UploadStore(const QString& cacheDir) : cacheDir_(cacheDir) {}

UploadStore::~UploadStore()
{
    closeFile();
}

void UploadStore::closeFile()
{
    if (!file_)
        return;
    file_->close();
    delete file_;
    file_ = nullptr;
}

void UploadStore::resetUpload()
{
    name_.clear();
    folder_.clear();
    fileName_.clear();
    tempPath_.clear();
    size_ = written_ = 0;
    loggedTenth_ = 0;
}

void UploadStore::setDiskLimits(qint64 freeReserve, qint64 maxTotal)
{
    freeReserve_ = freeReserve;
    maxTotal_ = maxTotal;
}

void UploadStore::newConnection()
{
    connectionWrote_.clear();
}

bool UploadStore::roomFor(const QString& folder, const QString& file, qint64 contentSize) const
{
    if (freeReserve_ >= 0) {
        const qint64 free = freeSpace_ ? freeSpace_(cacheDir_) : diskFreeFor(cacheDir_);
        if (free < 0 || free - contentSize < freeReserve_) {
            qCWarning(lcInbox).nospace() << "fileServer: upload " << QString(folder + QLatin1Char('/') + file)
                                         << " of " << contentSize
                                         << " bytes refused: it would leave less than the free-disk reserve of "
                                         << freeReserve_ << " bytes (" << free << " bytes free)";
            return false;
        }
    }
    if (maxTotal_ >= 0) {
        qint64 held = 0;
        QDirIterator it(cacheDir_, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            if (!it.fileInfo().isSymLink())
                held += it.fileInfo().size();
        }
        // A file of the same name is replaced, so it makes no room for itself.
        const QString finalPath = UploadName::pathInside(cacheDir_, {folder, file});
        if (!finalPath.isEmpty() && QFileInfo(finalPath).isFile())
            held -= QFileInfo(finalPath).size();
        if (held + contentSize > maxTotal_) {
            qCWarning(lcInbox).nospace() << "fileServer: upload " << QString(folder + QLatin1Char('/') + file)
                                         << " of " << contentSize
                                         << " bytes refused: the inbox would hold more than its total of "
                                         << maxTotal_ << " bytes (" << held << " bytes held)";
            return false;
        }
    }
    return true;
}

bool UploadStore::beginFile(const QString& name, qint64 contentSize)
{
    qCDebug(lcInbox) << "fileServer::onReadyRead:fileName" << name;
    QString folder, fileName, why;
    if (!UploadName::split(name, &folder, &fileName, &why)) {
        qCDebug(lcInbox) << "fileServer: name refused:" << name << why;
        return false;
    }
    const QString dirPath = UploadName::pathInside(cacheDir_, {folder});
    const QString filePath = UploadName::pathInside(cacheDir_, {folder, fileName + suffix_});
    if (dirPath.isEmpty() || filePath.isEmpty()) {
        qCDebug(lcInbox) << "fileServer: name leads outside the cache folder:" << name;
        return false;
    }
    closeFile();
    if (!roomFor(folder, fileName, contentSize)) {
        // The job cannot be stored whole, so what this connection stored of it goes too.
        removeWritten(folder);
        return false;
    }
    // From here on the upload is a job: a failure is reported and what it wrote removed.
    name_ = name;
    folder_ = folder;
    fileName_ = fileName;
    size_ = contentSize;
    Written& wrote = connectionWrote_[folder];
    if (!QDir(dirPath).exists() && QDir().mkpath(dirPath))
        wrote.madeFolder = true;
    qCDebug(lcInbox) << "fileServer::onReadyRead:mkpath" << dirPath;
    file_ = new QFile(filePath);
    if (!file_->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        qCDebug(lcInbox) << "server: open file error!" << file_->errorString();
        closeFile();
        return false;
    }
    tempPath_ = filePath;
    return true;
}

bool UploadStore::writeContent(const char* data, qint64 size)
{
    if (!file_ || file_->write(data, size) != size) {
        qCDebug(lcInbox) << "fileServer: write error" << (file_ ? file_->errorString() : QString());
        return false;
    }
    // A few lines per upload, however the content is cut into reads.
    written_ += size;
    const int tenth = written_ >= size_ ? 10 : int(double(written_) * 10 / double(size_));
    if (tenth > loggedTenth_) {
        loggedTenth_ = tenth;
        qCDebug(lcInbox).nospace() << "fileServer::readProgress " << name_ << " " << tenth * 10 << " %";
    }
    return true;
}

bool UploadStore::finishFile()
{
    qCDebug(lcInbox) << "fileServer::onReceivedFile:" << name_;
    // The reply promises the file is stored: flush and close before answering.
    const bool flushed = file_ && file_->flush();
    if (file_)
        file_->close();
    if (!flushed || !file_ || file_->error() != QFileDevice::NoError) {
        qCDebug(lcInbox) << "fileServer: write error" << (file_ ? file_->errorString() : QString());
        return false;
    }
    closeFile();
    if (finisher_ && !finisher_(name_)) {
        qCDebug(lcInbox) << "fileServer: the file could not get its final name:" << name_;
        return false;
    }
    QStringList& files = connectionWrote_[folder_].files;
    if (!files.contains(fileName_))
        files << fileName_;
    completed_ = name_;
    resetUpload();
    return true;
}

QString UploadStore::takeCompleted()
{
    QString name;
    name.swap(completed_);
    return name;
}

QString UploadStore::discard()
{
    const QString name = name_;
    const QString folder = folder_;
    closeFile();
    if (!tempPath_.isEmpty())
        QFile::remove(tempPath_);  // nothing partial stays behind, under any name
    if (!folder.isEmpty())
        removeWritten(folder);
    resetUpload();
    return name;
}

void UploadStore::removeWritten(const QString& folder)
{
    const auto it = connectionWrote_.find(folder);
    if (it == connectionWrote_.end())
        return;
    // Only this connection's own files: jobs received before it stay as they are.
    for (const QString& file : qAsConst(it->files)) {
        const QString path = UploadName::pathInside(cacheDir_, {folder, file});
        if (!path.isEmpty() && QFileInfo(path).isFile())
            QFile::remove(path);
    }
    if (it->madeFolder) {
        const QString dir = UploadName::pathInside(cacheDir_, {folder});
        if (!dir.isEmpty())
            QDir().rmdir(dir);  // only when it is empty
    }
    connectionWrote_.erase(it);
    qCDebug(lcInbox) << "fileServer: removed what the connection wrote in" << folder;
}

bool UploadStore::giveFinalName(const QString& cacheDir, const QString& name, const QString& suffix)
{
    QString folder, file;
    if (suffix.isEmpty() || !UploadName::split(name, &folder, &file))
        return false;
    const QString finalPath = UploadName::pathInside(cacheDir, {folder, file});
    const QString tempPath = UploadName::pathInside(cacheDir, {folder, file + suffix});
    if (finalPath.isEmpty() || tempPath.isEmpty() || !QFileInfo(tempPath).isFile())
        return false;
    // One rename replaces an older file of that name at once: it is there, old or new, throughout.
    return ::rename(QFile::encodeName(tempPath).constData(), QFile::encodeName(finalPath).constData()) == 0;
}

void UploadStore::removeJobFolder(const QString& cacheDir, const QString& folder)
{
    // The folder name comes from the network: only a plain child of the cache folder is cleaned.
    const QString path = UploadName::pathInside(cacheDir, {folder});
    if (path.isEmpty()) {
        qCDebug(lcInbox) << "NCFileServer::cleanRecvCacheDir: refused" << folder;
        return;
    }
    QDir dir(path);
    if (!dir.exists())
        return;
    const auto entries = dir.entryList(QDir::Dirs | QDir::Files | QDir::Drives | QDir::Hidden | QDir::System |
                                       QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        // Built like every other path, so names such as ":x" stay names below the folder.
        const QString entryPath = UploadName::pathInside(cacheDir, {folder, entry});
        if (!entryPath.isEmpty() && !QFileInfo(entryPath).isDir())
            QFile::remove(entryPath);  // a sub-folder stays, and so does the job folder then
    }
    // The cache folder itself stays, whatever it holds.
    QDir().rmdir(path);
    qCDebug(lcInbox) << "NCFileServer::cleanRecvCacheDir:path" << folder;
}

}  // namespace net
}  // namespace Zy3d
