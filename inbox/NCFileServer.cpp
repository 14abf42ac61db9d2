#include "NCFileServer.h"

#include "UploadName.h"
#include "fileServer.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

namespace Zy3d {
namespace net {

NCFileServer::NCFileServer(const QString& cacheDir, quint16 port)
    : receiver_(new fileServer(cacheDir, port)), cacheDir_(cacheDir), suffix_(QStringLiteral(".rec"))
{
    receiver_->setSuffix(suffix_);
    connect(receiver_.get(), SIGNAL(received(QString)), this, SLOT(onReceived(QString)));
    connect(receiver_.get(), SIGNAL(failed(QString)), this, SLOT(onFailed(QString)));
}

NCFileServer::~NCFileServer()
{
    // The receiver reports a cut-off upload while this object can still clean up after it.
    receiver_.reset();
}

bool NCFileServer::start()
{
    return receiver_->start();
}

void NCFileServer::stop()
{
    receiver_->stop();
}

QString NCFileServer::recvCacheDir() const
{
    return cacheDir_;
}

quint16 NCFileServer::serverPort() const
{
    return receiver_->serverPort();
}

void NCFileServer::setMaxFileSize(qint64 bytes)
{
    receiver_->setMaxFileSize(bytes);
}

void NCFileServer::onReceived(QString name)
{
    saveCacheFile(name);
    if (name.endsWith(QLatin1String(".NC"), Qt::CaseInsensitive)) {
        programSeen_ = true;
        pendingProgram_ = name;
    } else if (name.endsWith(QLatin1String(".ncd"), Qt::CaseInsensitive)) {
        companionSeen_ = true;
    }
    if (programSeen_ && companionSeen_) {
        const QString program = pendingProgram_;
        programSeen_ = companionSeen_ = false;
        pendingProgram_.clear();
        emit received(program);
    }
}

void NCFileServer::onFailed(QString name)
{
    const QStringList parts = UploadName::normalized(name).split(QLatin1Char('/'), Qt::KeepEmptyParts);
    if (parts.size() >= 2 && !parts[parts.size() - 2].isEmpty())
        cleanRecvCacheDir(parts[parts.size() - 2]);
}

void NCFileServer::saveCacheFile(const QString& name)
{
    QString folder, file;
    if (!UploadName::split(name, &folder, &file))
        return;
    const QString finalPath = UploadName::pathInside(cacheDir_, {folder, file});
    const QString tempPath = UploadName::pathInside(cacheDir_, {folder, file + suffix_});
    if (finalPath.isEmpty() || tempPath.isEmpty())
        return;
    if (QFileInfo::exists(finalPath))
        QFile::remove(finalPath);
    if (QFileInfo::exists(tempPath))
        QFile::rename(tempPath, finalPath);
}

void NCFileServer::cleanRecvCacheDir(const QString& folder)
{
    // The folder name comes from the network: only a plain child of the cache folder is cleaned.
    const QString path = UploadName::pathInside(cacheDir_, {folder});
    if (path.isEmpty()) {
        qCDebug(lcInbox) << "NCFileServer::cleanRecvCacheDir: refused" << folder;
        return;
    }
    QDir dir(path);
    if (!dir.exists())
        return;
    const auto entries = dir.entryList(QDir::Dirs | QDir::Files | QDir::Drives | QDir::Hidden | QDir::System |
                                       QDir::NoDotAndDotDot);
    for (const QString& entry : entries)
        QFile::remove(dir.filePath(entry));  // a sub-folder stays, and so does the job folder then
    // The cache folder itself stays, whatever it holds.
    QDir(cacheDir_).rmdir(folder);
    qCDebug(lcInbox) << "NCFileServer::cleanRecvCacheDir:path" << folder;
}

bool NCFileServer::emitSignalIfDone()
{
    if (!(programSeen_ && companionSeen_))
        return false;
    emit received(pendingProgram_);
    return true;
}

}  // namespace net
}  // namespace Zy3d
