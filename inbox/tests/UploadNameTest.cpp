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

TEST(UploadName, RefusesControlCharacters)
{
    EXPECT_FALSE(UploadName::split(QStringLiteral("job1/a") + QChar(0) + QStringLiteral(".NC"), nullptr, nullptr));
    EXPECT_FALSE(UploadName::split(QStringLiteral("job\n1/a.NC"), nullptr, nullptr));
}

TEST(UploadName, PathStaysInsideAndAvoidsLinks)
{
    QTemporaryDir root;
    const QString cache = root.path() + "/cache";
    ASSERT_TRUE(QDir().mkpath(cache + "/job1"));
    ASSERT_TRUE(QDir().mkpath(root.path() + "/outside"));
    ASSERT_TRUE(QFile::link(root.path() + "/outside", cache + "/link"));

    EXPECT_EQ(UploadName::pathInside(cache, {"job1", "a.NC"}), QDir::cleanPath(cache + "/job1/a.NC"));
    EXPECT_EQ(UploadName::pathInside(cache + "/", {"job1"}), QDir::cleanPath(cache + "/job1"));
    EXPECT_TRUE(UploadName::pathInside(cache, {"link", "a.NC"}).isEmpty());
    EXPECT_TRUE(UploadName::pathInside(cache, {"link"}).isEmpty());
    EXPECT_TRUE(UploadName::pathInside(cache, {".."}).isEmpty());
    EXPECT_TRUE(UploadName::pathInside(cache, {"job1", ".."}).isEmpty());
    EXPECT_TRUE(UploadName::pathInside(cache, {"a/b"}).isEmpty());
    EXPECT_TRUE(UploadName::pathInside(cache, {}).isEmpty());
}

}  // namespace
