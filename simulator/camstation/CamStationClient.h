#pragma once
// A blocking client of the NC file upload protocol. It needs no event loop, so it can run in a
// program of its own or in a worker thread beside a server that runs in the test's event loop.
#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtNetwork/QTcpSocket>

namespace camstation {

// One upload on the wire: total and nameSize (big-endian signed 64-bit), the name as a
// QDataStream (version 12) QString, then the content. total counts all of it.
QByteArray encodeHeader(const QString& name, qint64 contentSize);
QByteArray encodeUpload(const QString& name, const QByteArray& content);
// What the inbox answers for every stored file.
QByteArray expectedReply();

// How long the station waits for a connection or a reply at an inbox with the given time-out. The
// inbox drops a peer that holds its only slot without completing anything within its time-out and a
// quarter; the station waits half the time-out beyond it, so its job gets the slot instead of being
// given up half sent.
constexpr int waitOutlastingMs(int inboxTimeoutMs)
{
    return inboxTimeoutMs + inboxTimeoutMs / 2;
}
// The wait at an inbox with its default time-out of 60 s.
constexpr int kDefaultTimeoutMs = waitOutlastingMs(60000);

class Client
{
public:
    explicit Client(int timeoutMs = kDefaultTimeoutMs);

    bool connectTo(const QString& host, quint16 port);
    void disconnectFrom();
    bool isConnected() const;

    // Sends one file in pieces of pieceSize bytes and checks the reply.
    bool upload(const QString& name, const QByteArray& content, int pieceSize = 64 * 1024);
    // Sends bytes as they are, in pieces; pieceSize <= 0 sends them in one write.
    bool sendRaw(const QByteArray& bytes, int pieceSize = 0);
    // Waits for the 8-byte reply and checks it.
    bool waitForReply();
    // Waits until the server closes the connection; true when it did.
    bool waitForClose();

    QString errorString() const { return error_; }
    QTcpSocket& socket() { return socket_; }

private:
    bool fail(const QString& why);

    QTcpSocket socket_;
    int timeoutMs_;
    QString error_;
};

}  // namespace camstation
