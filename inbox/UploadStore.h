#pragma once
// The file half of the inbox: stores each upload below the cache folder under a temporary suffix
// while it arrives, gives it its final name before it is acknowledged, and removes what a failed
// upload left. Every path is built from checked names (UploadName), never by joining strings.
#include "NcInboxGlobal.h"
#include "UploadParser.h"

#include <QtCore/QString>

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

    explicit UploadStore(const QString& cacheDir);
    ~UploadStore() override;

    QString cacheDir() const { return cacheDir_; }
    void setSuffix(const QString& suffix) { suffix_ = suffix; }
    QString suffix() const { return suffix_; }
    void setFinisher(Finisher finisher) { finisher_ = std::move(finisher); }

    bool beginFile(const QString& name, qint64 contentSize) override;
    bool writeContent(const char* data, qint64 size) override;
    bool finishFile() override;

    // The name of the upload being stored once it was accepted; empty otherwise.
    const QString& current() const { return name_; }
    // The name of the upload that finishFile completed, once; empty when there is none.
    QString takeCompleted();
    // Removes the current upload's file and the job folder it made (while still empty); returns
    // the upload's name, empty when none was being stored.
    QString discard();
    // Closes and deletes the output file, if any.
    void closeFile();

    // Renames folder/file + suffix to folder/file, replacing an older file of that name; false
    // when the name is not plain or the final name could not be given.
    static bool giveFinalName(const QString& cacheDir, const QString& name, const QString& suffix);
    // Empties and removes one job folder directly inside the cache folder; sub-folders and the
    // cache folder itself always stay.
    static void removeJobFolder(const QString& cacheDir, const QString& folder);
    // The cleanup of an upload cut off after its name arrived: its job folder goes.
    static void removeFailedJob(const QString& cacheDir, const QString& name);

private:
    void resetUpload();

    QString cacheDir_;
    QString suffix_;
    Finisher finisher_;
    QFile* file_ = nullptr;
    QString name_;        // the current upload's name once accepted
    QString tempPath_;    // its file while it may still have to be removed
    QString madeFolder_;  // the job folder it created, removed again if it fails
    QString completed_;   // set by finishFile, taken once the parser returns
};

}  // namespace net
}  // namespace Zy3d
