/*
 * Feeds encoded uploads to UploadParser in chosen pieces and watches what reaches its sink:
 * beginFile once the name is complete, writeContent for the bytes, finishFile at the end. An
 * upload is two 64-bit sizes, total and nameSize, then the name as a 32-bit byte length with
 * UTF-16 data, then the content. The total counts all of these, so the content size is total - 16
 * - nameSize. Valid streams come from encodeUpload, impossible ones from the local header and
 * nameField helpers.
 */
#include "CamStationClient.h"
#include "UploadParser.h"

#include <QtCore/QDataStream>
#include <QtCore/QStringList>
#include <gtest/gtest.h>

#include <limits>

using Zy3d::net::UploadParser;

namespace {

// Records what the parser hands on: one "name=content" entry per completed file.
struct RecordingSink : UploadParser::Sink
{
    QStringList files;
    QString current;
    QByteArray content;
    int begun = 0;
    bool refuseName = false;

    bool beginFile(const QString& name, qint64) override
    {
        // Counted before the refusal is returned, so zero means the parser never got as far as
        // offering a name.
        ++begun;
        current = name;
        content.clear();
        return !refuseName;
    }
    bool writeContent(const char* data, qint64 size) override
    {
        // Appends because one file's content may arrive over several calls; beginFile empties the
        // buffer for the next file.
        content.append(data, int(size));
        return true;
    }
    bool finishFile() override
    {
        files << current + "=" + QString::fromLatin1(content);
        return true;
    }
};

// Feeds the stream in pieces of the given size, handing back whatever a call did not use.
bool feedInPieces(UploadParser& parser, const QByteArray& stream, int piece)
{
    for (int at = 0; at < stream.size(); at += piece) {
        const QByteArray chunk = stream.mid(at, piece);
        qint64 offset = 0;
        // feed may use less than it was given, for instance when an upload ends inside the chunk,
        // so the rest is offered again. Each call must use at least one byte or fail, or this loop
        // would not end.
        while (offset < chunk.size()) {
            const qint64 used = parser.feed(chunk.constData() + offset, chunk.size() - offset);
            if (used < 0)
                return false;
            offset += used;
        }
    }
    return true;
}

TEST(UploadParser, SplitsUploadsWhateverThePieces)
{
    // The first file's last bytes and the next header arrive together; the last upload is empty.
    const QByteArray stream = camstation::encodeUpload("job1/part.NC", "G0 X1\nM30\n") +
                              camstation::encodeUpload("job1\\part.ncd", "T1") +
                              camstation::encodeUpload("job1/empty.NC", QByteArray());
    const QStringList expected = {"job1/part.NC=G0 X1\nM30\n", "job1/part.ncd=T1", "job1/empty.NC="};
    // 15, 16 and 17 fall around the end of the 16-byte header, 1 splits every field, and the full
    // size delivers all three uploads in one call.
    for (int piece : {1, 2, 3, 5, 15, 16, 17, 33, stream.size()}) {
        RecordingSink sink;
        UploadParser parser(sink);
        ASSERT_TRUE(feedInPieces(parser, stream, piece)) << piece << parser.error().toStdString();
        EXPECT_EQ(sink.files, expected) << piece;
        EXPECT_FALSE(parser.midUpload()) << piece;
    }
}

TEST(UploadParser, WaitsForTheWholeHeaderAndName)
{
    RecordingSink sink;
    UploadParser parser(sink);
    const QByteArray stream = camstation::encodeUpload("job1/part.NC", "X");
    ASSERT_EQ(parser.feed(stream.constData(), 15), 15);
    EXPECT_TRUE(parser.midUpload());
    // Reaches byte 25: the header, the 4-byte length and 5 of the name's 24 bytes, so the sink
    // must not have heard of it yet.
    ASSERT_EQ(parser.feed(stream.constData() + 15, 10), 10);
    EXPECT_EQ(sink.begun, 0);
    EXPECT_FALSE(parser.named());
    // Stops one byte before the end. The name is now complete, but the single content byte "X" is
    // held back, so the file has begun and not finished.
    ASSERT_EQ(parser.feed(stream.constData() + 25, stream.size() - 26), stream.size() - 26);
    EXPECT_EQ(sink.begun, 1);
    EXPECT_TRUE(parser.named());
    EXPECT_EQ(parser.name(), QStringLiteral("job1/part.NC"));
    EXPECT_TRUE(sink.files.isEmpty());
}

QByteArray header(qint64 total, qint64 nameSize)
{
    QByteArray out;
    QDataStream ds(&out, QIODevice::WriteOnly);
    ds << total << nameSize;
    return out;
}

// The declared length is separate from the data so that the two can disagree.
QByteArray nameField(quint32 declaredBytes, const QByteArray& utf16)
{
    QByteArray out;
    QDataStream ds(&out, QIODevice::WriteOnly);
    ds << declaredBytes;
    return out + utf16;
}

TEST(UploadParser, RefusesImpossibleSizesBeforeStoringAnything)
{
    // The explicit length keeps the zero bytes, which are the upper halves of big-endian UTF-16
    // units.
    const QByteArray name = QByteArray("\0a\0/\0b", 6);  // "a/b"
    const qint64 nameSize = 4 + name.size();
    // 16 + 10 = 26, the total of an upload with this name and no content.
    const qint64 minTotal = 16 + nameSize;
    struct Case
    {
        const char* what;
        QByteArray bytes;
    };
    // Each entry aims at one rule. With the limit of 1000 set below, minTotal + 1001 is one byte
    // too much. The odd length 7 agrees with nameSize 11 and total 27, so only its oddness is
    // wrong. The lowest qint64 values would overflow in an unchecked subtraction, and 0xffffffff
    // is how QDataStream marks a null QString.
    const Case cases[] = {
        {"nameSize 0", header(minTotal, 0)},
        {"nameSize negative", header(minTotal, -8)},
        {"nameSize below the length field", header(minTotal, 3)},
        {"nameSize huge", header(std::numeric_limits<qint64>::max(), qint64(1) << 40)},
        {"nameSize lowest", header(minTotal, std::numeric_limits<qint64>::min())},
        {"total negative", header(-1, nameSize)},
        {"total lowest", header(std::numeric_limits<qint64>::min(), nameSize)},
        {"total below header and name", header(minTotal - 1, nameSize)},
        {"content above the maximum", header(minTotal + 1001, nameSize)},
        {"string length disagrees", header(minTotal, nameSize) + nameField(4, name)},
        {"odd string length", header(minTotal + 1, nameSize + 1) + nameField(7, name + "x")},
        {"null string", header(minTotal, nameSize) + nameField(0xffffffffu, name)},
    };
    for (const Case& c : cases) {
        RecordingSink sink;
        UploadParser parser(sink);
        parser.setMaxFileSize(1000);
        // The 64 extra bytes let a parser that misses the bad size read on and be caught, instead
        // of merely waiting for more input.
        EXPECT_FALSE(feedInPieces(parser, c.bytes + QByteArray(64, 'x'), 1)) << c.what;
        EXPECT_TRUE(parser.failed()) << c.what;
        EXPECT_FALSE(parser.error().isEmpty()) << c.what;
        EXPECT_EQ(sink.begun, 0) << c.what;
    }
}

TEST(UploadParser, AcceptsContentUpToTheMaximum)
{
    RecordingSink sink;
    UploadParser parser(sink);
    parser.setMaxFileSize(4);
    EXPECT_TRUE(feedInPieces(parser, camstation::encodeUpload("a/b", "1234"), 3));
    EXPECT_EQ(sink.files, QStringList{"a/b=1234"});
    // The same parser goes on after a finished upload and the limit still holds: 4 bytes passed, 5
    // do not.
    EXPECT_FALSE(feedInPieces(parser, camstation::encodeUpload("a/b", "12345"), 3));
}

TEST(UploadParser, StopsWhenTheSinkRefusesTheName)
{
    RecordingSink sink;
    sink.refuseName = true;
    UploadParser parser(sink);
    // The whole upload fits in one piece, so the refusal has to stop feed midway, before the
    // content already at hand is turned into a file.
    EXPECT_FALSE(feedInPieces(parser, camstation::encodeUpload("a/b", "1234"), 100));
    EXPECT_TRUE(parser.failed());
    EXPECT_TRUE(sink.files.isEmpty());
}

}  // namespace
