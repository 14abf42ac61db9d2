#pragma once
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QtGlobal>

namespace zytest {

// Records every Qt message (qDebug, qWarning, ...) written while it lives, from any thread.
// Captures nest: the innermost one records; the previous handler comes back on destruction.
class MessageCapture
{
public:
    struct Message
    {
        QtMsgType type;
        QString text;
        QByteArray category;  // the logging category's name ("default" for plain qDebug)
    };

    explicit MessageCapture(bool passThrough = false);
    ~MessageCapture();
    MessageCapture(const MessageCapture &) = delete;
    MessageCapture &operator=(const MessageCapture &) = delete;

    QVector<Message> messages() const;
    QStringList lines() const;                      // texts of all messages
    QStringList lines(QtMsgType type) const;        // texts of one type
    int count(const QString &text) const;           // messages equal to the text
    bool contains(const QString &fragment) const;   // some message contains the fragment
    void clear();

private:
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &text);

    mutable QMutex m_mutex;
    QVector<Message> m_messages;
    bool m_passThrough;
    MessageCapture *m_previousCapture;
    QtMessageHandler m_previousHandler;
};

} // namespace zytest
