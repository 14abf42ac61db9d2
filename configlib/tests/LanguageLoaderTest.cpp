/*
 * Runs a LanguageLoader against small language files in a temporary program folder and pins down
 * what a lookup returns and logs. SetUp writes an English and a Russian file but opens neither, so
 * a test must call load before it can expect a text. The fixture's loader is separate from the
 * process-wide one, so an open file doesn't carry over between tests. Later tests cover which file
 * stays open, how languages are listed, and what copies and moves share.
 */
#include "ConfigTestUtil.h"
#include "zytest/TempProgramFolder.h"
#include "appconfig/LanguageLoader.h"
#include "zytest/MessageCapture.h"

using zytest::TempProgramFolder;

namespace {

// Pair, Quoted and Empty cover the special values: a bare comma makes a list, quotes keep the
// comma as text, and an empty entry has nothing to return.
const QByteArray kEnglish = "[Zy3D.Language]\nID=english\nTitle=English\n"
                            "[Zy3D.UI]\nButtonClose=Close\nPair=left,right\nQuoted=\"a,b\"\nEmpty=\n"
                            "[Zy3D.Common]\nMessageBoxTitle=Message\n";
// Raw UTF-8 bytes, so comparing with QString::fromUtf8 below also tests how the loader decodes the
// file.
const QByteArray kRussian = "[Zy3D.Language]\nID=russian\nTitle=\xd0\xa0\xd1\x83\xd1\x81\xd1\x81"
                            "\xd0\xba\xd0\xb8\xd0\xb9\n[Zy3D.UI]\nButtonClose=\xd0\x97\xd0\xb0\xd0"
                            "\xba\xd1\x80\xd1\x8b\xd1\x82\xd1\x8c\n";

class LanguageLoaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.writeFile("Resource/languages/english.lang", kEnglish));
        ASSERT_TRUE(folder.writeFile("Resource/languages/russian.lang", kRussian));
    }
    TempProgramFolder folder;
    std::shared_ptr<LanguageLoader> loader = LanguageLoader::CreateLanguageLoader();
};

TEST_F(LanguageLoaderTest, LookupsByModuleWithDefaults)
{
    loader->load("english", false, folder.path());
    struct Case
    {
        // The order of choice is the stored text, then the default, then the id itself when the
        // default is empty.
        const char *id, *module, *defaultText, *expected;
    } cases[] = {
        {"ButtonClose", "UI", "NullValue", "Close"},
        {"MessageBoxTitle", "Common", "NullValue", "Message"},
        {"ButtonClose", "Common", "NullValue", "NullValue"}, // other module
        {"Missing", "UI", "NullValue", "NullValue"},
        {"Missing", "UI", "", "Missing"},                   // empty default: the id
        {"Empty", "UI", "NullValue", "NullValue"},          // empty text counts as missing
        {"Pair", "UI", "NullValue", "left, right"},         // list parts joined by ", "
        {"Quoted", "UI", "NullValue", "a,b"},
        {"ButtonClose", "", "NullValue", "NullValue"},
        {"", "UI", "NullValue", "NullValue"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(loader->lang(c.id, c.module, c.defaultText), QString(c.expected))
            << c.id << " / " << c.module;
}

TEST_F(LanguageLoaderTest, MissingTextWarnsOnlyWhenAFileIsOpen)
{
    {
        zytest::MessageCapture capture;
        // With no file open the lookup still falls back to the id, but logs nothing.
        EXPECT_EQ(loader->lang("ButtonClose", "UI", ""), QString("ButtonClose"));
        EXPECT_TRUE(capture.lines().isEmpty());
    }
    loader->load("english", false, folder.path());
    zytest::MessageCapture capture;
    EXPECT_EQ(loader->lang("Nope", "UI", "NullValue"), QString("NullValue"));
    EXPECT_EQ(capture.count("LanguageLoader::lang, id=Nope, module=UI."), 1);
    capture.clear();
    // An empty module gives the default without a warning, even though a file is open.
    loader->lang("Nope", "", "NullValue");
    EXPECT_TRUE(capture.lines().isEmpty());
}

TEST_F(LanguageLoaderTest, FirstLoadedFileStaysUntilReload)
{
    loader->load("english", false, folder.path());
    // Without the reload flag a second load keeps the open file, so the text stays English; the
    // flag set to true below makes it switch.
    loader->load("russian", false, folder.path());
    EXPECT_EQ(loader->lang("ButtonClose", "UI", ""), QString("Close"));
    loader->load("russian", true, folder.path());
    EXPECT_EQ(loader->lang("ButtonClose", "UI", ""), QString::fromUtf8("Закрыть"));
}

TEST_F(LanguageLoaderTest, MissingFileThenExistingOneWithoutReload)
{
    zytest::MessageCapture capture;
    loader->load("klingon", false, folder.path());
    EXPECT_TRUE(capture.contains("LanguageLoader::load, File isn't exist. fn="));
    EXPECT_EQ(loader->lang("ButtonClose", "UI", "NullValue"), QString("NullValue"));
    // The failed load left no file open, so this one succeeds even with the reload flag false.
    loader->load("english", false, folder.path());
    EXPECT_EQ(loader->lang("ButtonClose", "UI", "NullValue"), QString("Close"));
}

TEST_F(LanguageLoaderTest, EmptyBaseFolderMeansProgramFolder)
{
    // A base folder of spaces counts as empty, and the files from SetUp must still be found.
    loader->load("english", false, "   ");
    EXPECT_EQ(loader->lang("ButtonClose", "UI", ""), QString("Close"));
}

TEST_F(LanguageLoaderTest, LanguageIdThatLeavesTheFolderOpensNothing)
{
    // The file exists and holds the key, so getting the default below shows that the id was
    // refused, not that the file was missing.
    ASSERT_TRUE(folder.writeFile("Resource/evil.lang", "[Zy3D.UI]\nButtonClose=Evil\n"));
    loader->load("../evil", false, folder.path());
    EXPECT_EQ(loader->lang("ButtonClose", "UI", "NullValue"), QString("NullValue"));
}

TEST_F(LanguageLoaderTest, LanguageMapListsInstalledFiles)
{
    // Must be listed although it lies in a subfolder and its extension is in capitals.
    ASSERT_TRUE(folder.writeFile("Resource/languages/more/plain.LANG", "[Zy3D.UI]\nA=b\n"));
    // Claims the same ID as english.lang, so the two share one entry. Which title wins is left
    // open, and the check below accepts either.
    ASSERT_TRUE(folder.writeFile("Resource/languages/twin.lang",
                             "[Zy3D.Language]\nID=english\nTitle=Twin\n"));
    // Ends in .bak, so its ID must not appear among the keys.
    ASSERT_TRUE(folder.writeFile("Resource/languages/old.lang.bak", "[Zy3D.Language]\nID=old\n"));
    loader->load("english", false, folder.path());
    const LanguageLoader::LangMap &map = loader->getLangMap();
    EXPECT_EQ(map.keys(), (QStringList{"english", "plain", "russian"}));
    EXPECT_EQ(map.value("plain"), QString("plain")); // no identity group: the base name
    EXPECT_EQ(map.value("russian"), QString::fromUtf8("Русский"));
    EXPECT_TRUE(map.value("english") == "English" || map.value("english") == "Twin");

    // A file added later is listed at the next call.
    ASSERT_TRUE(folder.writeFile("Resource/languages/german.lang", "[Zy3D.Language]\nTitle=Deutsch\n"));
    // The file has a title but no ID, so its base name becomes the key.
    EXPECT_EQ(loader->getLangMap().value("german"), QString("Deutsch"));
}

TEST_F(LanguageLoaderTest, MissingLanguageFolder)
{
    // A missing folder is reported as false, and the later load leaves the language map empty.
    EXPECT_FALSE(loader->findAllLangFile(folder.filePath("nowhere")));
    loader->load("english", false, folder.filePath("nowhere"));
    EXPECT_TRUE(loader->getLangMap().isEmpty());
}

TEST_F(LanguageLoaderTest, CopiesShareTheOpenFileMovesTakeIt)
{
    loader->load("english", false, folder.path());
    LanguageLoader copy(*loader);
    EXPECT_EQ(copy.lang("ButtonClose", "UI", ""), QString("Close"));
    LanguageLoader moved(std::move(copy));
    EXPECT_EQ(moved.lang("ButtonClose", "UI", ""), QString("Close"));
    // The copy is read after the move on purpose: it has given up its open file, so only the
    // default is left to return.
    EXPECT_EQ(copy.lang("ButtonClose", "UI", "gone"), QString("gone"));
}

TEST(LanguageLoaderInstance, IsOneProcessWideLoader)
{
    EXPECT_EQ(LanguageLoader::instance().get(), LanguageLoader::instance().get());
    // CreateLanguageLoader hands out an object of its own, which is what keeps the fixture's
    // loaders apart from the shared one.
    EXPECT_NE(LanguageLoader::CreateLanguageLoader().get(), LanguageLoader::instance().get());
}

} // namespace
