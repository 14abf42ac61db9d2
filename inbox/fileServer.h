#pragma once
// The receiving half of the inbox: a TCP server that serves one CAM station at a time, stores each
// upload below the cache folder under a temporary suffix and acknowledges it with uploadReply().
// A client that sends nothing for the time-out, or whose upload moves slower than the floor (both
// in InboxTiming.h), is dropped, so no peer holds the only client slot. Runs in the event loop of
// the thread that owns it.
#include "NcInboxGlobal.h"
#include "UploadParser.h"
#include "UploadStore.h"

#include <QtCore/QObject>
#include <QtCore/QElapsedTimer>
#include <QtCore/QHash>
#include <QtCore/QPair>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QVector>
#include <QtNetwork/QAbstractSocket>
#include <QtNetwork/QHostAddress>

class QTcpServer;
class QTcpSocket;
class QTimer;

namespace Zy3d {
namespace net {

class NCINBOX_EXPORT fileServer : public QObject
{
    Q_OBJECT
public:
    // port 0 picks a free port at the first start and keeps it for later starts.
    fileServer(const QString& cacheDir, quint16 port = configuredInboxPort());
    ~fileServer() override;

    // Listens on the listen address; false (and the reason logged) when the port is taken or the
    // address is not one.
    Q_INVOKABLE bool start();
    // Stops listening and drops the client; listening resumes only with the next start.
    Q_INVOKABLE void stop();

    QString recvCacheDir() const { return store_.cacheDir(); }
    void setSuffix(const QString& suffix) { store_.setSuffix(suffix); }
    QString suffix() const { return store_.suffix(); }
    // Runs for each complete upload before it is acknowledged; false fails it.
    void setFinisher(UploadStore::Finisher finisher) { store_.setFinisher(std::move(finisher)); }
    // Closes and deletes the output file, if any.
    void closeFile() { store_.closeFile(); }

    bool isListening() const;
    // The port listened on (the one picked when constructed with 0); 0 before the first start.
    quint16 serverPort() const;
    // Why the last start did not listen ("" after a start that did): the port and the reason.
    quint16 wantedPort() const { return port_ != 0 ? port_ : boundPort_; }
    QString listenError() const { return listenError_; }
    // Uploads with more content than this are refused before anything is stored.
    void setMaxFileSize(qint64 bytes) { parser_.setMaxFileSize(bytes); }
    qint64 maxFileSize() const { return parser_.maxFileSize(); }
    // Empty: every IPv4 interface (the default). Takes effect at the next start.
    void setListenAddress(const QString& address);
    // Addresses ("192.168.1.20") or networks ("192.168.1.0/24"); empty lets every peer connect.
    // Anyone else is closed at once without a reply. An entry that is neither is logged and skipped.
    void setAllowedPeers(const QStringList& peers);
    bool peerAllowed(const QHostAddress& peer) const;
    // See UploadStore::setDiskLimits.
    void setDiskLimits(qint64 freeReserve, qint64 maxTotal) { store_.setDiskLimits(freeReserve, maxTotal); }
    void setFreeSpaceSource(UploadStore::FreeSpace source) { store_.setFreeSpaceSource(std::move(source)); }

signals:
    void received(QString name);
    void failed(QString name);

public slots:
    void onAccept();
    void onReadyRead();
    void onDisconnected();
    void onError(QAbstractSocket::SocketError error);

private slots:
    void onIdleTimeout();
    void onRateCheck();

private:
    bool admit(const QHostAddress& peer);
    void adopt(QTcpSocket* socket);
    void processAvailable();
    void endClient(bool drain);
    void serveNext();

    QTcpServer* server_;
    QTimer* idleTimer_;
    QTimer* rateTimer_;
    QPointer<QTcpSocket> client_;
    quint16 port_;
    quint16 boundPort_ = 0;
    bool enabled_ = true;
    bool wanted_ = false;  // start() was called and stop() was not
    UploadStore store_;
    UploadParser parser_;
    QByteArray buffer_;
    QString listenError_;
    QHostAddress listenAddress_{QHostAddress::AnyIPv4};
    QString badListenAddress_;  // the setting when it is not an address
    QVector<QPair<QHostAddress, int>> allowed_;
    bool allowAll_ = true;
    QHash<QString, qint64> refusalLogged_;  // peer -> when its refusal was last logged
    QElapsedTimer clock_;
    // The rate floor: bytes of the connection at each of the last checks, a check every quarter
    // of the time-out, and the first check after the last completed file (0: the connection's start).
    QVector<qint64> checkBytes_;
    qint64 clientBytes_ = 0;
    int checks_ = 0;
    int windowFrom_ = 0;
};

}  // namespace net
}  // namespace Zy3d
