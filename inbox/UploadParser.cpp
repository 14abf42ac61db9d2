/*
 * Runs a state machine over whatever chunks feed is handed: header and name bytes gather in
 * pending_ until their field is whole, while content goes straight to the sink unbuffered. The
 * name step starts only once both announced sizes passed their checks. A refusal is sticky: feed
 * returns -1 until reset is called.
 */
#include "UploadParser.h"

#include "UploadName.h"

#include <QtCore/QtEndian>

#include <algorithm>

namespace Zy3d {
namespace net {

namespace {
// The name field: 4-byte length, then at most kMaxNameChars UTF-16 units.
constexpr qint64 kMinNameSize = 4;
constexpr qint64 kMaxNameSize = 4 + 2 * qint64(kMaxNameChars);
}  // namespace

UploadParser::UploadParser(Sink& sink) : sink_(sink) {}

void UploadParser::reset()
{
    step_ = Step::Header;
    pending_.clear();
    total_ = nameSize_ = contentLeft_ = 0;
    name_.clear();
    error_.clear();
}

qint64 UploadParser::fail(const QString& why)
{
    step_ = Step::Failed;
    pending_.clear();
    error_ = why;
    return -1;
}

bool UploadParser::takeHeader()
{
    const auto* p = reinterpret_cast<const uchar*>(pending_.constData());
    total_ = qFromBigEndian<qint64>(p);
    nameSize_ = qFromBigEndian<qint64>(p + 8);
    pending_.clear();
    if (nameSize_ < kMinNameSize || nameSize_ > kMaxNameSize) {
        fail(QStringLiteral("name size %1 is out of range").arg(nameSize_));
        return false;
    }
    // Also refuses a negative total. With nameSize_ already bounded, the sum cannot overflow and
    // the subtraction below cannot go negative: total 120 with nameSize 24 leaves 120 - 16 - 24 =
    // 80 content bytes.
    if (total_ < kHeaderSize + nameSize_) {
        fail(QStringLiteral("total size %1 is smaller than header and name").arg(total_));
        return false;
    }
    contentLeft_ = total_ - kHeaderSize - nameSize_;
    if (contentLeft_ > maxFileSize_) {
        fail(QStringLiteral("file of %1 bytes is above the maximum of %2").arg(contentLeft_).arg(maxFileSize_));
        return false;
    }
    step_ = Step::Name;
    return true;
}

bool UploadParser::takeName()
{
    const auto* p = reinterpret_cast<const uchar*>(pending_.constData());
    const quint32 bytes = qFromBigEndian<quint32>(p);
    // A null QString is streamed with length 0xFFFFFFFF, which cannot equal nameSize_ - 4, so it
    // ends here too. Passing also proves that pending_ holds every unit the loop reads.
    if (qint64(bytes) != nameSize_ - 4 || bytes % 2 != 0) {
        fail(QStringLiteral("name field does not hold a string of %1 bytes").arg(nameSize_ - 4));
        return false;
    }
    QString raw(int(bytes / 2), Qt::Uninitialized);
    for (int i = 0; i < raw.size(); ++i)
        raw[i] = QChar(qFromBigEndian<quint16>(p + 4 + 2 * i));
    pending_.clear();
    name_ = UploadName::normalized(raw);
    step_ = Step::Content;
    if (!sink_.beginFile(name_, contentLeft_)) {
        fail(QStringLiteral("the file could not be begun"));
        return false;
    }
    return true;
}

qint64 UploadParser::feed(const char* data, qint64 size)
{
    qint64 used = 0;
    while (step_ != Step::Failed) {
        if (step_ == Step::Header || step_ == Step::Name) {
            const qint64 want = (step_ == Step::Header ? kHeaderSize : nameSize_) - pending_.size();
            const qint64 take = std::min(want, size - used);
            pending_.append(data + used, int(take));
            used += take;
            if (take < want)
                return used;  // wait for the rest of this field
            if (step_ == Step::Header ? !takeHeader() : !takeName())
                return -1;
            continue;
        }
        // Content: only the bytes that belong to this file.
        const qint64 take = std::min(contentLeft_, size - used);
        // An empty file skips the write but still reaches finishFile, in the same call that
        // completed its name.
        if (take > 0 && !sink_.writeContent(data + used, take))
            return fail(QStringLiteral("the content could not be written"));
        used += take;
        contentLeft_ -= take;
        if (contentLeft_ > 0)
            return used;
        if (!sink_.finishFile())
            return fail(QStringLiteral("the file could not be completed"));
        // Returning after one file lets the caller acknowledge it before bytes of the next upload
        // are parsed.
        reset();
        return used;
    }
    return -1;
}

}  // namespace net
}  // namespace Zy3d
