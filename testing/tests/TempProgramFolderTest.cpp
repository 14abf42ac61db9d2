/*
 * Checks the temporary program folder: its subfolders, its role as the active program folder while
 * the object lives, and the copying of resources into it. Construction makes it active and
 * destruction brings back the folder that was active before, so objects have to end in reverse
 * order.
 */
#include "foundation/ProgramFolder.h"
#include "zytest/TempProgramFolder.h"
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using zytest::TempProgramFolder;

TEST(TempProgramFolder, LaidOutLikeTheProgramFolderAndActiveWhileItLives)
{
    // Kept outside the block so that the path can still be checked after the folder is deleted.
    QString path;
    {
        TempProgramFolder folder;
        ASSERT_TRUE(folder.isValid());
        path = folder.path();
        for (const char *sub : {"Resource", "Temp", "config", "dmp", "ZyCamNC"})
            EXPECT_TRUE(QFileInfo(folder.filePath(sub)).isDir()) << sub;
        EXPECT_EQ(core::programFolder(), path);
        EXPECT_EQ(core::programPath("Temp/a.log"), path + "/Temp/a.log");
        {
            TempProgramFolder inner;
            EXPECT_EQ(core::programFolder(), inner.path());
        }
        // The end of the inner folder makes the outer one active again, not the application's own
        // folder.
        EXPECT_EQ(core::programFolder(), path);
    }
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_EQ(core::programFolder(), QCoreApplication::applicationDirPath());
}

TEST(TempProgramFolder, CopiesChosenResourcesFromTheBuiltFolder)
{
    QTemporaryDir built;
    const QByteArray old = qgetenv("ZY_BIN_DIR");
    // copyResource() takes its files from the folder named here, so the test doesn't depend on a
    // real build.
    qputenv("ZY_BIN_DIR", built.path().toUtf8());
    QDir(built.path()).mkpath("Resource/skins/default/img");
    QFile f(built.filePath("Resource/skins/default/img/a.png"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("png");
    // Closing writes out QFile's buffer; before that a copy could miss the text.
    f.close();
    QFile lang(built.filePath("Resource/English.lang"));
    ASSERT_TRUE(lang.open(QIODevice::WriteOnly));
    lang.write("[Zy3D.UI]\n");
    lang.close();

    TempProgramFolder folder;
    EXPECT_TRUE(folder.copyResource("Resource/skins/default"));
    EXPECT_EQ(folder.readFile("Resource/skins/default/img/a.png"), "png");
    EXPECT_TRUE(folder.copyResource("Resource/English.lang"));
    EXPECT_EQ(folder.readFile("Resource/English.lang"), "[Zy3D.UI]\n");
    EXPECT_FALSE(folder.copyResource("Resource/missing.ini"));
    EXPECT_TRUE(folder.writeFile("config/machines/m.config", "<Config/>"));
    EXPECT_TRUE(folder.exists("config/machines/m.config"));
    qputenv("ZY_BIN_DIR", old);
}
