#pragma once
// Splits the byte stream of one connection into uploads: 16-byte header (total, nameSize), the
// name as a QDataStream QString, then exactly total - 16 - nameSize content bytes. Whatever follows
// belongs to the next upload's header. Sizes are checked before anything is stored.
#include "NcInboxGlobal.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

namespace Zy3d {
namespace net {

class NCINBOX_EXPORT UploadParser
{
public:
    // Receives the parts of each upload; returning false ends the connection's stream.
    class Sink
    {
    public:
        virtual ~Sink() = default;
        virtual bool beginFile(const QString& name, qint64 contentSize) = 0;
        virtual bool writeContent(const char* data, qint64 size) = 0;
        virtual bool finishFile() = 0;
    };

    explicit UploadParser(Sink& sink);

    void setMaxFileSize(qint64 bytes) { maxFileSize_ = bytes; }
    qint64 maxFileSize() const { return maxFileSize_; }

    // Consumes bytes up to and including the end of at most one upload; returns how many were
    // used (the caller feeds the rest again), or -1 once the stream was refused (see error()).
    qint64 feed(const char* data, qint64 size);

    // Some bytes of an upload arrived and it is not complete yet.
    bool midUpload() const { return step_ != Step::Header || !pending_.isEmpty(); }
    // The current upload's name was read and accepted by the sink.
    bool named() const { return step_ == Step::Content; }
    // The current upload's name with slashes; empty before it was read.
    const QString& name() const { return name_; }
    const QString& error() const { return error_; }
    bool failed() const { return step_ == Step::Failed; }

    // Forget the current upload (a new connection, or after a failure).
    void reset();

private:
    enum class Step { Header, Name, Content, Failed };

    qint64 fail(const QString& why);
    bool takeHeader();
    bool takeName();

    Sink& sink_;
    Step step_ = Step::Header;
    QByteArray pending_;  // the part of a header or name that arrived so far
    qint64 total_ = 0;
    qint64 nameSize_ = 0;
    qint64 contentLeft_ = 0;
    qint64 maxFileSize_ = kDefaultMaxFileSize;
    QString name_;
    QString error_;
};

}  // namespace net
}  // namespace Zy3d
