// The README's code listing is the marked region of the compiled listing file, byte for byte.
#include <QFile>
#include <gtest/gtest.h>

namespace {

// Cuts the region between two marker lines out of one file of the source tree and demands it,
// fenced as cpp, inside one section of another; a file that cannot be opened reads as empty, so
// the marker or heading assertion fails.
QByteArray readSource(const char *relative)
{
    QFile file(QStringLiteral(ZY_SOURCE_DIR "/") + QString::fromLatin1(relative));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(ReadmeListing, TheReadmeShowsTheCompiledListingAsItStands)
{
    const QByteArray source = readSource("examples/snippet/ReadmeListing.cpp");
    const QByteArray begin("// [readme listing]\n"), end("// [/readme listing]\n");
    const int from = source.indexOf(begin);
    const int to = source.indexOf(end);
    ASSERT_GE(from, 0);
    ASSERT_GT(to, from);
    const QByteArray listing = source.mid(from + begin.size(), to - from - begin.size());
    ASSERT_FALSE(listing.trimmed().isEmpty());

    const QByteArray readme = readSource("README.md");
    const int section = readme.indexOf("\n## The 3D toolkit\n");
    ASSERT_GE(section, 0) << "README.md has no section \"The 3D toolkit\"";
    // Starting one past the section's own newline keeps the search from finding this heading
    // again; in the last section next is -1 and mid takes the rest.
    const int next = readme.indexOf("\n## ", section + 1);
    const QByteArray body = readme.mid(section, next < 0 ? -1 : next - section);
    EXPECT_TRUE(body.contains("```cpp\n" + listing + "```\n"))
        << "the README's listing differs from examples/snippet/ReadmeListing.cpp; copy the marked region";
}

} // namespace
