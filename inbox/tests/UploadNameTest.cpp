/*
 * Checks two ways of handling an uploaded name: split, which cuts it into one folder and one file,
 * and pathInside, which joins parts to a path below a given directory. A refusal shows as false
 * plus a reason from split, and as an empty path from pathInside. The surrogate cases go through
 * both functions and expect the same verdict. Only the last test needs real directories, because
 * refusing links depends on what is on disk.
 */
#include "UploadName.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <gtest/gtest.h>

using Zy3d::net::UploadName;

namespace {

struct NameCase
{
    const char* name;
    bool accepted;
    const char* folder;
    const char* file;
};

TEST(UploadName, AcceptsExactlyOneFolderAndOneFile)
{
    // Either slash separates, and exactly two non-empty parts must result, neither of them "." nor
    // "..". So "C:/part.NC" passes with "C:" as a plain folder name, while "//part.NC" is refused
    // and not collapsed to something shorter.
    const NameCase cases[] = {
        {"job1/part.NC", true, "job1", "part.NC"},
        {"job1\\part.NC", true, "job1", "part.NC"},
        {"C:/part.NC", true, "C:", "part.NC"},
        {"job 1/a b.ncd", true, "job 1", "a b.ncd"},
        {"part.NC", false, "", ""},
        {"/part.NC", false, "", ""},
        {"job1/", false, "", ""},
        {"", false, "", ""},
        {"a/b/c.NC", false, "", ""},
        {"../part.NC", false, "", ""},
        {"..\\part.NC", false, "", ""},
        {"./part.NC", false, "", ""},
        {"job1/..", false, "", ""},
        {"job1/.", false, "", ""},
        {"job1\\..\\..\\x.NC", false, "", ""},
        {"//part.NC", false, "", ""},
    };
    for (const NameCase& c : cases) {
        // Declared per case so that a reason left by an earlier refusal cannot satisfy the check
        // below.
        QString folder, file, why;
        EXPECT_EQ(UploadName::split(QString::fromUtf8(c.name), &folder, &file, &why), c.accepted) << c.name;
        if (c.accepted) {
            EXPECT_EQ(folder, QString::fromUtf8(c.folder)) << c.name;
            EXPECT_EQ(file, QString::fromUtf8(c.file)) << c.name;
        } else {
            EXPECT_FALSE(why.isEmpty()) << c.name;
        }
    }
}

// Names whose parts the file-name encoding would change: they would name another file.
TEST(UploadName, RefusesPartsThatAreNotValidUtf16)
{
    // High followed by low is a valid pair, U+10000. Either one alone, or the two reversed, has no
    // UTF-8 form.
    const QChar high(0xD800), low(0xDC00);
    const struct {
        const char* what;
        QString name;
        bool accepted;
    } cases[] = {
        {"lone high surrogate file", QStringLiteral("k/") + high, false},
        {"lone low surrogate file", QStringLiteral("k/a") + low + QStringLiteral(".NC"), false},
        {"surrogate folder", QString(high) + QStringLiteral("/a.NC"), false},
        {"reversed pair", QStringLiteral("k/") + low + high, false},
        {"high surrogate at the end of the folder", QStringLiteral("job") + high + QStringLiteral("/a.NC"), false},
        {"paired surrogates", QStringLiteral("k/") + high + low + QStringLiteral(".NC"), true},
        {"non-ASCII letters", QString::fromUtf8("Auftr\xC3\xA4ge/\xE9\xAA\xA8.NC"), true},
        {"question mark", QStringLiteral("k/?.NC"), true},
        {"colon first", QStringLiteral(":job/:a.NC"), true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UploadName::split(c.name, nullptr, nullptr), c.accepted) << c.what;
        const QStringList parts = c.name.split(QLatin1Char('/'));
        // The parts go in directly, without passing through split, so pathInside has to make the
        // same check by itself.
        EXPECT_EQ(!UploadName::pathInside(QStringLiteral("/tmp/cache"), parts).isEmpty(), c.accepted) << c.what;
    }
}

TEST(UploadName, RefusesControlCharacters)
{
    // A NUL ends a C string, so a system call given this name would see just "job1/a".
    EXPECT_FALSE(UploadName::split(QStringLiteral("job1/a") + QChar(0) + QStringLiteral(".NC"), nullptr, nullptr));
    EXPECT_FALSE(UploadName::split(QStringLiteral("job\n1/a.NC"), nullptr, nullptr));
}

TEST(UploadName, PathStaysInsideAndAvoidsLinks)
{
    QTemporaryDir root;
    const QString cache = root.path() + "/cache";
    ASSERT_TRUE(QDir().mkpath(cache + "/job1"));
    ASSERT_TRUE(QDir().mkpath(root.path() + "/outside"));
    // The link sits inside the cache but its target does not, so its path looks contained as text
    // and only a look at the disk tells otherwise.
    ASSERT_TRUE(QFile::link(root.path() + "/outside", cache + "/link"));

    // a.NC was never created: a path is returned for a file that is still to be written.
    EXPECT_EQ(UploadName::pathInside(cache, {"job1", "a.NC"}), QDir::cleanPath(cache + "/job1/a.NC"));
    EXPECT_EQ(UploadName::pathInside(cache + "/", {"job1"}), QDir::cleanPath(cache + "/job1"));
    // A link is refused both as a folder on the way and, in the next check, as the last part.
    EXPECT_TRUE(UploadName::pathInside(cache, {"link", "a.NC"}).isEmpty());
    EXPECT_TRUE(UploadName::pathInside(cache, {"link"}).isEmpty());
    EXPECT_TRUE(UploadName::pathInside(cache, {".."}).isEmpty());
    // This would resolve to the cache directory itself, as would the empty list below; neither
    // names an entry inside it.
    EXPECT_TRUE(UploadName::pathInside(cache, {"job1", ".."}).isEmpty());
    EXPECT_TRUE(UploadName::pathInside(cache, {"a/b"}).isEmpty());
    EXPECT_TRUE(UploadName::pathInside(cache, {}).isEmpty());
}

}  // namespace
