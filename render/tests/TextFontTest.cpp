// The face search and the process-wide face cache, without GL: a temporary program folder
// stands in for the program's fonts folder, DejaVu faces for the configured ones.
#include "geometry/UText.h"
#include "zytest/MessageCapture.h"
#include "zytest/TempProgramFolder.h"
#include <FTGL/ftgl.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A face that is not found and one that cannot be opened both give an empty array, which SetUp
// turns into a failed assertion.
QByteArray systemFace(const QString &name)
{
    const QString path = UText::findFontFile(name);
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// Each test starts with its own program folder and the bytes of two installed faces. Tests write
// these bytes under names of their choice, so a file's name need not tell which face it holds.
class FontSearch : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(program.isValid());
        sans = systemFace("DejaVuSans.ttf");
        serif = systemFace("DejaVuSerif.ttf");
        ASSERT_FALSE(sans.isEmpty()) << "fonts-dejavu-core is not installed";
        ASSERT_FALSE(serif.isEmpty());
    }
    // The program's fonts folder entry, in the separators the search answers with.
    QString ownFont(const QString &name) const
    {
        // Results are compared as whole strings, so the expected path needs the same separators as
        // the answer.
        return QDir::toNativeSeparators(program.filePath("Resource/fonts/" + name));
    }

    zytest::TempProgramFolder program;
    QByteArray sans;
    QByteArray serif;
};

// The file exists in upper case only. Each spelling must return the name as stored on disk, not as
// asked for.
TEST_F(FontSearch, NamesMatchTheFileInEitherCase)
{
    ASSERT_TRUE(program.writeFile("Resource/fonts/MSYH.TTF", sans));
    for (const char *name : {"MSYH.TTF", "msyh.ttf", "Msyh.Ttf"})
        EXPECT_EQ(UText::findFontFile(name), ownFont("MSYH.TTF")) << name;
}

TEST_F(FontSearch, ProgramFontsFolderComesBeforeTheSystemFolders)
{
    // Looked up before the program folder has such a file, so the answer has to come from a system
    // folder. The same query after the write must then prefer the program's copy.
    const QString system = UText::findFontFile("DejaVuSans.ttf");
    EXPECT_FALSE(system.startsWith(program.path()));
    ASSERT_TRUE(program.writeFile("Resource/fonts/DejaVuSans.ttf", serif));
    EXPECT_EQ(UText::findFontFile("DejaVuSans.ttf"), ownFont("DejaVuSans.ttf"));
}

TEST_F(FontSearch, WorkingDirectoryAndPathsInNamesAreNeverSearched)
{
    QTemporaryDir planted;
    ASSERT_TRUE(planted.isValid());
    QFile face(planted.filePath("planted.ttf"));
    ASSERT_TRUE(face.open(QIODevice::WriteOnly));
    face.write(sans);
    face.close();
    // The current directory belongs to the whole process, so it is put back before the
    // expectations run and a failure cannot leave later tests in the planted folder.
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(planted.path()));
    const QString found = UText::findFontFile("planted.ttf");
    // Relative to the current directory this name leads up and back down to the planted file, so a
    // search that joined or opened names unchecked would find it.
    const QString climbed = UText::findFontFile("../" + QDir(planted.path()).dirName() + "/planted.ttf");
    QDir::setCurrent(previous);
    EXPECT_TRUE(found.isNull()) << found.toStdString();
    EXPECT_TRUE(climbed.isNull()) << climbed.toStdString();
    for (const QString &folder : UText::systemFontFolders())
        EXPECT_TRUE(QDir::isAbsolutePath(folder)) << folder.toStdString();
}

// No face is written to the program folder here, so the configured name can be met only by its
// substitute. A name without a substitute gives a null string.
TEST_F(FontSearch, ConfiguredFaceFallsBackToTheFreeCjkFace)
{
    const QString found = UText::findFontFile("MSYH.TTF");
    ASSERT_FALSE(found.isEmpty()) << "fonts-wqy-microhei is not installed";
    EXPECT_TRUE(found.endsWith("wqy-microhei.ttc")) << found.toStdString();
    EXPECT_TRUE(UText::findFontFile("nothere.ttf").isNull());
}

TEST_F(FontSearch, FacesOpenByTheFoundPathAndShareOneEntryAcrossCase)
{
    ASSERT_TRUE(program.writeFile("Resource/fonts/MSYH.TTF", sans));
    // The cache lives as long as the process and may hold faces from earlier tests, so the counts
    // are compared with this starting value.
    const int before = UText::cachedFontCount();
    const auto upper = UText::openCachedFont(ownFont("MSYH.TTF"));
    ASSERT_TRUE(upper);
    EXPECT_EQ(upper->Error(), 0);
    EXPECT_EQ(UText::cachedFontCount(), before + 1);
    // The lower-cased name is served from the same entry without reading a file.
    const auto lower = UText::openCachedFont(ownFont("msyh.ttf"));
    ASSERT_TRUE(lower);
    // Sharing an entry does not mean sharing the font: each open returns its own object while the
    // count stays the same.
    EXPECT_NE(lower, upper);
    EXPECT_EQ(UText::cachedFontCount(), before + 1);
}

// Both faces exist, so the second load succeeds and faceFile must follow it rather than keep the
// first face.
TEST_F(FontSearch, FontChangeReplacesTheHeldFace)
{
    ASSERT_TRUE(program.writeFile("Resource/fonts/first.ttf", sans));
    ASSERT_TRUE(program.writeFile("Resource/fonts/second.ttf", serif));
    UText text;
    text.setFontSize(16);
    text.setFontFile("first.ttf");
    ASSERT_TRUE(text.loadFont());
    EXPECT_EQ(text.faceFile(), ownFont("first.ttf"));
    text.setFontFile("second.ttf");
    ASSERT_TRUE(text.loadFont());
    EXPECT_EQ(text.faceFile(), ownFont("second.ttf"));
}

// The two cases fail at different steps: one name is not found at all, the other leads to a file
// that is no font. Each has its own message.
TEST_F(FontSearch, MissingOrUnreadableFaceFailsAndLogsOnce)
{
    ASSERT_TRUE(program.writeFile("Resource/fonts/broken.ttf", QByteArray("not a face")));
    const struct { const char *name; const char *log; } cases[] = {
        {"nothere.ttf", "ERROR: Unable to open file"}, {"broken.ttf", "ERROR: Unable to open face"}};
    for (const auto &c : cases) {
        UText text;
        text.setFontFile(c.name);
        zytest::MessageCapture capture;
        // The second call must fail again but stay silent, so a text drawn every frame does not
        // fill the log. The capture spans both calls and expects one matching line.
        EXPECT_FALSE(text.loadFont()) << c.name;
        EXPECT_FALSE(text.loadFont()) << c.name;
        int logged = 0;
        for (const QString &line : capture.lines())
            logged += line.startsWith(c.log) ? 1 : 0;
        EXPECT_EQ(logged, 1) << c.name;
    }
}

} // namespace
