#include "fileServer.h"

#include "InboxTiming.h"
#include "UploadName.h"

#include <QtCore/QTimer>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>

namespace Zy3d {
namespace net {

namespace {

// Bounded socket buffers: a client waiting for its turn, or one sending faster than the disk
// takes it, is held back by TCP instead of filling memory.
constexpr qint64 kSocketBufferSize = 1 << 20;
constexpr qint64 kReadChunk = 256 * 1024;

class InboxTcpServer : public QTcpServer
{
public:
    using QTcpServer::QTcpServer;

protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto* socket = new QTcpSocket(this);
        socket->setReadBufferSize(kSocketBufferSize);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        addPendingConnection(socket);
    }
};

}  // namespace

fileServer::fileServer(const QString& cacheDir, quint16 port)
    : server_(new InboxTcpServer(this)), idleTimer_(new QTimer(this)), port_(port), store_(cacheDir),
      parser_(store_)
{
    // One client at a time: the next one waits in the listen queue until this one has gone.
    server_->setMaxPendingConnections(1);
    connect(server_, SIGNAL(newConnection()), this, SLOT(onAccept()));
    idleTimer_->setSingleShot(true);
    connect(idleTimer_, SIGNAL(timeout()), this, SLOT(onIdleTimeout()));
}

fileServer::~fileServer()
{
    enabled_ = false;
    server_->close();
    // A cut-off upload is still reported with failed.
    endClient(false);
    closeFile();
}

bool fileServer::isListening() const
{
    return server_->isListening();
}

quint16 fileServer::serverPort() const
{
    return server_->isListening() ? server_->serverPort() : boundPort_;
}

bool fileServer::start()
{
    if (!enabled_)
        return false;
    wanted_ = true;
    if (server_->isListening())
        return true;
    qCDebug(lcInbox) << "fileServer::start";
    const quint16 port = wantedPort();
    if (!server_->listen(QHostAddress::AnyIPv4, port)) {
        // Another program (often a second suite) holds the port: what the CAM station pushes goes there.
        listenError_ = server_->errorString();
        qCWarning(lcInbox, "the NC inbox is not listening on port %u: %s", uint(port), qPrintable(listenError_));
        server_->close();
        return false;
    }
    listenError_.clear();
    boundPort_ = server_->serverPort();
    qCDebug(lcInbox) << "fileServer::listening";
    if (!client_) {
        store_.discard();
        parser_.reset();
    } else {
        server_->pauseAccepting();
    }
    return true;
}

void fileServer::stop()
{
    wanted_ = false;
    if (server_->isListening())
        server_->close();
    endClient(false);
}

void fileServer::onAccept()
{
    qCDebug(lcInbox) << "fileServer::acceptConnection";
    if (client_)
        return;  // stays queued until the current client has gone
    QTcpSocket* socket = server_->nextPendingConnection();
    if (socket)
        adopt(socket);
}

void fileServer::adopt(QTcpSocket* socket)
{
    server_->pauseAccepting();
    client_ = socket;
    parser_.reset();
    store_.discard();
    connect(socket, SIGNAL(readyRead()), this, SLOT(onReadyRead()));
    connect(socket, SIGNAL(disconnected()), this, SLOT(onDisconnected()));
    connect(socket, SIGNAL(errorOccurred(QAbstractSocket::SocketError)), this,
            SLOT(onError(QAbstractSocket::SocketError)));
    // A client that waited its turn may have sent everything, or gone, meanwhile.
    QPointer<QTcpSocket> waited(socket);
    QTimer::singleShot(0, this, [this, waited] {
        if (!waited || client_ != waited)
            return;
        if (waited->bytesAvailable() > 0)
            processAvailable();
        if (client_ == waited && waited->state() != QAbstractSocket::ConnectedState)
            endClient(true);
    });
}

void fileServer::onReadyRead()
{
    if (!client_ || sender() != client_)
        return;
    qCDebug(lcInbox) << "fileServer::readProgress";
    processAvailable();
}

void fileServer::processAvailable()
{
    QPointer<QTcpSocket> socket = client_;
    while (socket && client_ == socket && socket->bytesAvailable() > 0) {
        buffer_.resize(int(qMin(socket->bytesAvailable(), kReadChunk)));
        const qint64 got = socket->read(buffer_.data(), buffer_.size());
        if (got <= 0)
            break;
        qint64 offset = 0;
        while (offset < got) {
            const qint64 used = parser_.feed(buffer_.constData() + offset, got - offset);
            if (used < 0) {
                qCDebug(lcInbox) << "fileServer: upload refused:" << parser_.error();
                endClient(false);
                return;
            }
            offset += used;
            const QString name = store_.takeCompleted();
            if (!name.isEmpty()) {
                socket->write(uploadReply());
                qCDebug(lcInbox) << "fileServer::write to client";
                emit received(name);
                qCDebug(lcInbox) << "fileServer::onReceivedFile: emit received";
                qCDebug(lcInbox) << "fileServer::onReceivedFile";
                if (client_ != socket)
                    return;  // stopped from a slot
            }
        }
    }
    if (parser_.midUpload())
        idleTimer_->start(timing::uploadIdleTimeoutMs());
    else
        idleTimer_->stop();
}

void fileServer::onDisconnected()
{
    if (!client_ || sender() != client_)
        return;
    qCDebug(lcInbox) << "fileServer::onDisconnected";
    endClient(true);
}

void fileServer::onError(QAbstractSocket::SocketError error)
{
    if (!client_ || sender() != client_)
        return;
    qCDebug(lcInbox) << client_->errorString();
    // The peer closing is followed by disconnected, after the last data has been read.
    if (error != QAbstractSocket::RemoteHostClosedError)
        endClient(false);
}

void fileServer::onIdleTimeout()
{
    if (!client_)
        return;
    qCDebug(lcInbox) << "fileServer: client silent in the middle of an upload, dropped";
    endClient(false);
}

void fileServer::endClient(bool drain)
{
    QTcpSocket* socket = client_;
    if (!socket)
        return;
    if (drain && socket->bytesAvailable() > 0) {
        processAvailable();  // what arrived before the close still counts
        if (client_ != socket)
            return;
    }
    client_ = nullptr;
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
    idleTimer_->stop();
    const QString cut = store_.discard();
    parser_.reset();
    if (!cut.isEmpty())
        emit failed(cut);
    serveNext();
}

void fileServer::serveNext()
{
    if (!enabled_ || !wanted_)
        return;
    if (!server_->isListening()) {
        start();
        return;
    }
    if (server_->hasPendingConnections())
        adopt(server_->nextPendingConnection());
    else
        server_->resumeAccepting();
}

}  // namespace net
}  // namespace Zy3d
