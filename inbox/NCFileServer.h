#pragma once
// The exported face of the inbox: receives uploads under ".rec", gives each complete file its final
// name, reports a job once its program (.NC) and companion (.ncd) have both arrived; of an upload
// that was cut off, what its connection wrote of the job is removed.
#include "NcInboxGlobal.h"

#include <QtCore/QObject>
#include <QtCore/QString>

#include <memory>

namespace Zy3d {
namespace net {

class fileServer;
struct InboxSettings;

class NCINBOX_EXPORT NCFileServer : public QObject
{
    Q_OBJECT
public:
    // port 0 picks a free port (tests); the CAM station pushes to configuredInboxPort().
    explicit NCFileServer(const QString& cacheDir, quint16 port = configuredInboxPort());
    ~NCFileServer() override;

    Q_INVOKABLE bool start();
    Q_INVOKABLE void stop();

    // Gives a stored upload its final name; false when it could not (the upload then fails).
    bool saveCacheFile(const QString& name);
    // Empties and removes one job folder directly inside the cache folder.
    void cleanRecvCacheDir(const QString& folder);
    bool emitSignalIfDone();

    QString recvCacheDir() const;
    quint16 serverPort() const;
    void setMaxFileSize(qint64 bytes);
    // Listen address, allowed peers and disk limits; the address takes effect at the next start.
    void applySettings(const InboxSettings& settings);
    fileServer* receiver() const { return receiver_.get(); }

signals:
    void received(QString name);

public slots:
    void onReceived(QString name);
    void onFailed(QString name);

private:
    std::unique_ptr<fileServer> receiver_;
    QString cacheDir_;
    QString pendingProgram_;
    QString suffix_;
    bool programSeen_ = false;
    bool companionSeen_ = false;
};

}  // namespace net
}  // namespace Zy3d
