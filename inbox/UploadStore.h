#pragma once
// The file half of the inbox: stores each upload below the cache folder under a temporary suffix
// while it arrives, gives it its final name before it is acknowledged, and removes what a failed
// upload of the connection wrote. Every path is built from checked names (UploadName), never by
// joining strings.
#include "NcInboxGlobal.h"
#include "UploadParser.h"

#include <QtCore/QString>

#include <QtCore/QHash>
#include <QtCore/QStringList>

#include <functional>

class QFile;

namespace Zy3d {
namespace net {

class NCINBOX_EXPORT UploadStore : public UploadParser::Sink
{
public:
    // Called with a complete upload's name after its file is flushed and closed, before the reply;
    // false fails the upload.
    using Finisher = std::function<bool(const QString& name)>;
    // Bytes free for this program on the disk of a folder; negative when unknown.
    using FreeSpace = std::function<qint64(const QString& folder)>;

    explicit UploadStore(const QString& cacheDir);
    ~UploadStore() override;

    QString cacheDir() const { return cacheDir_; }
    void setSuffix(const QString& suffix) { suffix_ = suffix; }
    QString suffix() const { return suffix_; }
    void setFinisher(Finisher finisher) { finisher_ = std::move(finisher); }
    // A file is begun only when, stored, it leaves freeReserve bytes free on the disk and the cache
    // folder holds at most maxTotal bytes; negative values check nothing (the default).
    void setDiskLimits(qint64 freeReserve, qint64 maxTotal);
    // An empty source restores the disk's own figure.
    void setFreeSpaceSource(FreeSpace source) { freeSpace_ = std::move(source); }
    // A new connection: what earlier connections wrote is never removed by this one.
    void newConnection();

    bool beginFile(const QString& name, qint64 contentSize) override;
    bool writeContent(const char* data, qint64 size) override;
    bool finishFile() override;

    // The name of the upload being stored once it was accepted; empty otherwise.
    const QString& current() const { return name_; }
    // The name of the upload that finishFile completed, once; empty when there is none.
    QString takeCompleted();
    // Ends the current upload as failed: removes its partial file, the files this connection
    // completed in the same job folder, and that folder when this connection made it. Returns the
    // upload's name, empty when none was being stored.
    QString discard();
    // Closes and deletes the output file, if any.
    void closeFile();

    // Renames folder/file + suffix to folder/file, replacing an older file of that name; false
    // when the name is not plain or the final name could not be given.
    static bool giveFinalName(const QString& cacheDir, const QString& name, const QString& suffix);
    // Empties and removes one job folder directly inside the cache folder; sub-folders and the
    // cache folder itself always stay.
    static void removeJobFolder(const QString& cacheDir, const QString& folder);

private:
    // What this connection wrote in one job folder.
    struct Written
    {
        bool madeFolder = false;
        QStringList files;
    };

    void resetUpload();
    bool roomFor(const QString& folder, const QString& file, qint64 contentSize) const;
    void removeWritten(const QString& folder);

    QString cacheDir_;
    QString suffix_;
    Finisher finisher_;
    QFile* file_ = nullptr;
    FreeSpace freeSpace_;
    qint64 freeReserve_ = -1;
    qint64 maxTotal_ = -1;
    QString name_;        // the current upload's name once accepted
    QString folder_;      // its job folder
    QString fileName_;    // its file name in that folder
    QString tempPath_;    // its file while it may still have to be removed
    qint64 size_ = 0;     // its announced content size
    qint64 written_ = 0;  // content bytes stored so far
    int loggedTenth_ = 0; // the last tenth of the content logged as progress
    QString completed_;   // set by finishFile, taken once the parser returns
    QHash<QString, Written> connectionWrote_;
};

}  // namespace net
}  // namespace Zy3d
