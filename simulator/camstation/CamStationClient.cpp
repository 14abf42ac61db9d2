/*
 * Frames files for upload and sends them over a blocking TCP socket. An upload encodes the header
 * and name field, appends the content, sends it all in pieces and then waits for the fixed reply.
 * Failing steps return false, and those that go through fail() leave their text in error_. A
 * connection must be made first and can then carry several uploads in turn.
 */
#include "CamStationClient.h"

#include <QtCore/QDataStream>

namespace camstation {

QByteArray encodeHeader(const QString& name, qint64 contentSize)
{
    QByteArray nameField;
    {
        QDataStream out(&nameField, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_4_8);
        out << name;
    }
    QByteArray header;
    QDataStream out(&header, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_4_8);
    // The name field is measured in encoded bytes, not characters: the name "a" takes 4 length
    // bytes plus 2, so 10 bytes of content give a total of 16 + 6 + 10 = 32.
    out << qint64(16 + nameField.size() + contentSize) << qint64(nameField.size());
    return header + nameField;
}

QByteArray encodeUpload(const QString& name, const QByteArray& content)
{
    return encodeHeader(name, content.size()) + content;
}

QByteArray expectedReply()
{
    QByteArray reply;
    QDataStream out(&reply, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_4_8);
    // Streaming a C string writes a 32-bit length that counts the terminating zero, then the bytes
    // with that zero: 4 + 4 = 8 bytes.
    out << "200";
    return reply;
}

Client::Client(int timeoutMs) : timeoutMs_(timeoutMs) {}

bool Client::fail(const QString& why)
{
    error_ = why;
    return false;
}

bool Client::connectTo(const QString& host, quint16 port)
{
    socket_.connectToHost(host, port);
    if (!socket_.waitForConnected(timeoutMs_))
        return fail(QStringLiteral("cannot connect to %1:%2: %3").arg(host).arg(port).arg(socket_.errorString()));
    return true;
}

void Client::disconnectFrom()
{
    socket_.disconnectFromHost();
    // The socket may already be unconnected here, and then there is nothing to wait for.
    if (socket_.state() != QAbstractSocket::UnconnectedState)
        socket_.waitForDisconnected(timeoutMs_);
}

bool Client::isConnected() const
{
    return socket_.state() == QAbstractSocket::ConnectedState;
}

bool Client::sendRaw(const QByteArray& bytes, int pieceSize)
{
    // With a piece size of 65536, 100000 bytes go out as 65536 and then 34464. An empty array
    // skips the loop and succeeds.
    const int step = pieceSize > 0 ? pieceSize : qMax(1, bytes.size());
    for (int at = 0; at < bytes.size(); at += step) {
        if (socket_.write(bytes.constData() + at, qMin(step, bytes.size() - at)) < 0)
            return fail(QStringLiteral("write failed: %1").arg(socket_.errorString()));
        // Each piece leaves before the next is written, so the server sees it on its own.
        while (socket_.bytesToWrite() > 0) {
            if (!socket_.waitForBytesWritten(timeoutMs_))
                return fail(QStringLiteral("send failed: %1").arg(socket_.errorString()));
        }
    }
    return true;
}

bool Client::waitForReply()
{
    const QByteArray expected = expectedReply();
    // The time-out applies to each wait, so a reply arriving in parts may take longer in total.
    while (socket_.bytesAvailable() < expected.size()) {
        if (!socket_.waitForReadyRead(timeoutMs_))
            return fail(socket_.state() == QAbstractSocket::ConnectedState
                            ? QStringLiteral("no reply")
                            : QStringLiteral("connection closed without a reply"));
    }
    // Takes exactly one reply; bytes beyond it stay buffered for the next call.
    const QByteArray reply = socket_.read(expected.size());
    if (reply != expected)
        return fail(QStringLiteral("unexpected reply %1").arg(QString::fromLatin1(reply.toHex(' '))));
    return true;
}

bool Client::waitForClose()
{
    while (socket_.state() == QAbstractSocket::ConnectedState) {
        // A failed wait counts as a time-out only while still connected; otherwise the close is
        // what ended it. Incoming data is discarded and starts a new wait.
        if (!socket_.waitForReadyRead(timeoutMs_) && socket_.state() == QAbstractSocket::ConnectedState)
            return false;
        socket_.readAll();
    }
    return true;
}

bool Client::upload(const QString& name, const QByteArray& content, int pieceSize)
{
    return sendRaw(encodeUpload(name, content), pieceSize) && waitForReply();
}

}  // namespace camstation
