#include "fileServer.h"

#include "InboxSettings.h"
#include "InboxTiming.h"
#include "UploadName.h"

#include <QtCore/QDebug>
#include <QtCore/QTimer>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>

#include <functional>
#include <iterator>

namespace Zy3d {
namespace net {

namespace {

// Bounded socket buffers: a client waiting for its turn, or one sending faster than the disk
// takes it, is held back by TCP instead of filling memory.
constexpr qint64 kSocketBufferSize = 1 << 20;
constexpr qint64 kReadChunk = 256 * 1024;

// A refused peer's next refusal is logged a minute later at the earliest.
constexpr qint64 kRefusalLogIntervalMs = 60000;
constexpr int kMaxRefusalsRemembered = 4096;
// The rate floor looks at the bytes of the last four checks, one every quarter of the time-out.
constexpr int kChecksPerWindow = 4;

class InboxTcpServer : public QTcpServer
{
public:
    InboxTcpServer(QObject* parent, std::function<bool(const QHostAddress&)> admit)
        : QTcpServer(parent), admit_(std::move(admit))
    {
    }

protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto* socket = new QTcpSocket(this);
        socket->setReadBufferSize(kSocketBufferSize);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        if (!admit_(socket->peerAddress())) {
            socket->abort();  // at once, without a reply, before it can take the client slot
            delete socket;
            return;
        }
        addPendingConnection(socket);
    }

private:
    std::function<bool(const QHostAddress&)> admit_;
};

// An IPv4 peer seen through an IPv6 socket compares as the IPv4 address it is.
QHostAddress plainAddress(const QHostAddress& address)
{
    bool isV4 = false;
    const quint32 v4 = address.protocol() == QAbstractSocket::IPv6Protocol ? address.toIPv4Address(&isV4) : 0;
    return isV4 ? QHostAddress(v4) : address;
}

}  // namespace

fileServer::fileServer(const QString& cacheDir, quint16 port)
    : server_(new InboxTcpServer(this, [this](const QHostAddress& peer) { return admit(peer); })),
      idleTimer_(new QTimer(this)), rateTimer_(new QTimer(this)), port_(port), store_(cacheDir), parser_(store_)
{
    // One client at a time: the next one waits in the listen queue until this one has gone.
    server_->setMaxPendingConnections(1);
    connect(server_, SIGNAL(newConnection()), this, SLOT(onAccept()));
    idleTimer_->setSingleShot(true);
    connect(idleTimer_, SIGNAL(timeout()), this, SLOT(onIdleTimeout()));
    connect(rateTimer_, SIGNAL(timeout()), this, SLOT(onRateCheck()));
    store_.setDiskLimits(kDefaultFreeDiskReserve, kDefaultMaxInboxTotal);
    clock_.start();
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
    if (!badListenAddress_.isEmpty()) {
        // Listening anywhere else than asked could open the inbox wider than its owner wants.
        QString quoted;
        QDebug(&quoted) << badListenAddress_;
        listenError_ = QStringLiteral("the listen address %1 is not an address").arg(quoted.trimmed());
        qCWarning(lcInbox, "the NC inbox is not listening on port %u: %s", uint(port), qPrintable(listenError_));
        return false;
    }
    if (!server_->listen(listenAddress_, port)) {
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
        store_.newConnection();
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

void fileServer::setListenAddress(const QString& address)
{
    badListenAddress_.clear();
    listenAddress_ = QHostAddress(QHostAddress::AnyIPv4);
    if (address.trimmed().isEmpty())
        return;
    const QHostAddress parsed(address.trimmed());
    if (parsed.isNull())
        badListenAddress_ = address;
    else
        listenAddress_ = parsed;
}

void fileServer::setAllowedPeers(const QStringList& peers)
{
    allowed_.clear();
    allowAll_ = peers.isEmpty();
    for (const QString& entry : peers) {
        const QString text = entry.trimmed();
        QPair<QHostAddress, int> net(QHostAddress(), -1);
        if (text.contains(QLatin1Char('/'))) {
            net = QHostAddress::parseSubnet(text);
        } else {
            const QHostAddress one(text);
            if (!one.isNull())
                net = qMakePair(one, one.protocol() == QAbstractSocket::IPv4Protocol ? 32 : 128);
        }
        if (net.first.isNull() || net.second < 0) {
            // Skipped, not widened: a list with no usable entry lets nobody in.
            qCWarning(lcInbox) << "inbox allowed peer" << entry << "is neither an address nor a network; skipped";
            continue;
        }
        allowed_.append(qMakePair(plainAddress(net.first), net.second));
    }
}

bool fileServer::peerAllowed(const QHostAddress& peer) const
{
    if (allowAll_)
        return true;
    const QHostAddress plain = plainAddress(peer);
    for (const auto& net : allowed_) {
        if (plain.isInSubnet(net))
            return true;
    }
    return false;
}

bool fileServer::admit(const QHostAddress& peer)
{
    if (peerAllowed(peer))
        return true;
    const QString key = plainAddress(peer).toString();
    const qint64 now = clock_.elapsed();
    const auto last = refusalLogged_.constFind(key);
    if (last == refusalLogged_.constEnd() || now - *last >= kRefusalLogIntervalMs) {
        if (refusalLogged_.size() >= kMaxRefusalsRemembered) {
            for (auto it = refusalLogged_.begin(); it != refusalLogged_.end();)
                it = now - *it >= kRefusalLogIntervalMs ? refusalLogged_.erase(it) : std::next(it);
        }
        // Many peers at once are still one line a minute each, and the table stays bounded.
        if (refusalLogged_.size() < kMaxRefusalsRemembered) {
            refusalLogged_.insert(key, now);
            qCWarning(lcInbox, "fileServer: connection from %s refused: not an allowed peer", qPrintable(key));
        }
    }
    return false;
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
    store_.newConnection();
    clientBytes_ = 0;
    checks_ = 0;
    checkBytes_ = {0};
    windowFrom_ = 0;
    const int timeoutMs = timing::uploadIdleTimeoutMs();
    idleTimer_->start(timeoutMs);
    rateTimer_->start(qMax(1, timeoutMs / kChecksPerWindow));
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
    processAvailable();
}

void fileServer::processAvailable()
{
    QPointer<QTcpSocket> socket = client_;
    bool moved = false;
    while (socket && client_ == socket && socket->bytesAvailable() > 0) {
        buffer_.resize(int(qMin(socket->bytesAvailable(), kReadChunk)));
        const qint64 got = socket->read(buffer_.data(), buffer_.size());
        if (got <= 0)
            break;
        moved = true;
        clientBytes_ += got;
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
                windowFrom_ = checks_ + 1;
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
    if (moved && socket && client_ == socket)
        idleTimer_->start(timing::uploadIdleTimeoutMs());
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
    if (client_->bytesAvailable() > 0) {
        processAvailable();  // the event loop was late, not the client
        return;
    }
    qCDebug(lcInbox, "fileServer: client sent nothing for %d ms, dropped", timing::uploadIdleTimeoutMs());
    endClient(false);
}

void fileServer::onRateCheck()
{
    if (!client_)
        return;
    ++checks_;
    checkBytes_.append(clientBytes_);
    if (checkBytes_.size() > kChecksPerWindow + 1)
        checkBytes_.removeFirst();
    // Judged over a whole window since the last file was completed (or the connection began), so
    // time spent idle before an upload counts against it and a drip is dropped one check after the
    // time-out at the latest; between files only the idle time-out applies.
    if (!parser_.midUpload() || checks_ < windowFrom_ + kChecksPerWindow)
        return;
    const qint64 windowMs = qint64(rateTimer_->interval()) * kChecksPerWindow;
    const qint64 moved = checkBytes_.last() - checkBytes_.first() + client_->bytesAvailable();
    if (moved * 1000 >= timing::kMinUploadBytesPerSecond * windowMs)
        return;
    qCDebug(lcInbox, "fileServer: upload moved %lld bytes in %lld ms, below %lld bytes/s; dropped",
            static_cast<long long>(moved), static_cast<long long>(windowMs),
            static_cast<long long>(timing::kMinUploadBytesPerSecond));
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
    rateTimer_->stop();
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
