/*
 * Checks opening files by UTF-8 path, converting such a path to 16-bit units, and the text of a
 * matrix dump. The file tests work in a temporary directory that is removed when the test ends.
 */
#include "foundation/FileUtil.h"
#include "zytest/MessageCapture.h"
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(FileUtil, OpensUtf8PathsAndReadsBytesUnchanged)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QString::fromUtf8("牙冠_模型.stl"));
    // The length is given because the data starts with a zero byte. A text-mode read could alter
    // the line end or stop at 0x1a.
    const QByteArray bytes("\x00\x01\xff\r\n\x1a", 6);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    FILE *in = FileUtil::openFile(path.toUtf8().constData(), "rb");
    ASSERT_NE(in, nullptr);
    char buf[16] = {};
    EXPECT_EQ(std::fread(buf, 1, sizeof buf, in), 6u);
    std::fclose(in);
    EXPECT_EQ(QByteArray(buf, 6), bytes);
}

TEST(FileUtil, LongPathsOpenAndFailuresGiveNull)
{
    QTemporaryDir dir;
    QString deep = dir.path();
    // Each round adds 41 characters until there are at least 400; each é takes two bytes in UTF-8.
    while (deep.size() < 400)
        deep += "/" + QString(40, QChar(0x00e9));
    ASSERT_TRUE(QDir().mkpath(deep));
    const QByteArray file = (deep + "/m.ply").toUtf8();
    FILE *out = FileUtil::openFile(file.constData(), "wb");
    ASSERT_NE(out, nullptr);
    std::fclose(out);
    EXPECT_EQ(FileUtil::openFile((dir.path() + "/missing").toUtf8().constData(), "rb"), nullptr);
    EXPECT_EQ(FileUtil::openFile(nullptr, "rb"), nullptr);
    EXPECT_EQ(FileUtil::openFile(file.constData(), nullptr), nullptr);
}

TEST(FileUtil, WideNameHonoursTheBufferSize)
{
    unsigned short out[4] = {9, 9, 9, 9};
    // The bytes e7 89 99 decode to 0x7259. The count 2 leaves out the terminator, and out[3] stays
    // untouched.
    EXPECT_EQ(FileUtil::getWideCharFileName("a\xe7\x89\x99", out, 4), 2);
    EXPECT_EQ(out[0], u'a');
    EXPECT_EQ(out[1], 0x7259);
    EXPECT_EQ(out[2], 0);
    EXPECT_EQ(out[3], 9);
    unsigned short tiny[2] = {9, 9};
    // "abc" needs four units with its terminator, so nothing is written.
    EXPECT_EQ(FileUtil::getWideCharFileName("abc", tiny, 2), -1);
    EXPECT_EQ(tiny[0], 9);
}

TEST(OutputData, MatrixDumpLines)
{
    core::Matrix44f m;
    m(1, 3) = -2.5f;
    zytest::MessageCapture capture;
    OutputData::OutputMatrix("M", m);
    EXPECT_EQ(capture.lines(), QStringList({"M=", "    1.000000, 0.000000, 0.000000, 0.000000",
                                            "    0.000000, 1.000000, 0.000000, -2.500000",
                                            "    0.000000, 0.000000, 1.000000, 0.000000",
                                            "    0.000000, 0.000000, 0.000000, 1.000000"}));
}
