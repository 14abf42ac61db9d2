#include "NCFileServer.h"

#include "InboxSettings.h"
#include "UploadStore.h"
#include "fileServer.h"


namespace Zy3d {
namespace net {

NCFileServer::NCFileServer(const QString& cacheDir, quint16 port)
    : receiver_(new fileServer(cacheDir, port)), cacheDir_(cacheDir), suffix_(QStringLiteral(".rec"))
{
    receiver_->setSuffix(suffix_);
    // The final name is given before the reply, so a file that cannot get it is never acknowledged.
    receiver_->setFinisher([this](const QString& name) { return saveCacheFile(name); });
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
    // The file already has its final name (saveCacheFile ran before the reply).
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
    // The receiver has removed what the connection wrote of the job; jobs received before stay.
    qCDebug(lcInbox) << "NCFileServer: upload cut off:" << name;
}

void NCFileServer::applySettings(const InboxSettings& settings)
{
    receiver_->setListenAddress(settings.listenAddress);
    receiver_->setAllowedPeers(settings.allowedPeers);
    receiver_->setDiskLimits(settings.freeDiskReserve, settings.maxTotal);
}

bool NCFileServer::saveCacheFile(const QString& name)
{
    return UploadStore::giveFinalName(cacheDir_, name, suffix_);
}

void NCFileServer::cleanRecvCacheDir(const QString& folder)
{
    UploadStore::removeJobFolder(cacheDir_, folder);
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
