#include "UploadStore.h"

#include "UploadName.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <cstdio>

namespace Zy3d {
namespace net {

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
    tempPath_.clear();
    madeFolder_.clear();
}

bool UploadStore::beginFile(const QString& name, qint64 contentSize)
{
    Q_UNUSED(contentSize);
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
    // From here on the upload is a job: a failure is reported and its folder removed.
    closeFile();
    name_ = name;
    const bool existed = QDir(dirPath).exists();
    if (!existed && QDir().mkpath(dirPath))
        madeFolder_ = dirPath;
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
    closeFile();
    if (!tempPath_.isEmpty())
        QFile::remove(tempPath_);  // nothing partial stays behind, under any name
    if (!madeFolder_.isEmpty())
        QDir().rmdir(madeFolder_);  // only when it is still empty
    resetUpload();
    return name;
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

void UploadStore::removeFailedJob(const QString& cacheDir, const QString& name)
{
    const QStringList parts = UploadName::normalized(name).split(QLatin1Char('/'), Qt::KeepEmptyParts);
    if (parts.size() >= 2 && !parts[parts.size() - 2].isEmpty())
        removeJobFolder(cacheDir, parts[parts.size() - 2]);
}

}  // namespace net
}  // namespace Zy3d
