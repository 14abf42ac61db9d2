#include "ConfigTestUtil.h"
#include "zytest/FolderEvents.h"
#include "zytest/TempProgramFolder.h"
#include "appconfig/DefaultValueLoader.h"
#include <QFile>

namespace {

// The loader is process-wide and opens its file once: one test covers its whole life.
TEST(DefaultValueLoader, ReadsAndWritesTheSharedDefaults)
{
    zytest::TempProgramFolder folder;
    ASSERT_TRUE(folder.writeFile("Resource/Velmora.ini", "[Common]\nWeb=http://example.invalid\n"
                                                     "List=a,b\n"));
    DefaultValueLoader *loader = DefaultValueLoader::instance();
    EXPECT_EQ(loader->Value("Web", "Common"), QString());  // not loaded yet
    loader->load();
    loader->load();
    EXPECT_EQ(DefaultValueLoader::fileName(), folder.filePath("Resource/Velmora.ini"));
    EXPECT_EQ(loader->Value("Web", "Common"), QString("http://example.invalid"));
    EXPECT_EQ(loader->Value("List", "Common"), QString("a, b"));
    EXPECT_EQ(loader->Value("Missing", "Common"), QString());

    loader->setValue("Scale", "Viewer", 1.5f);
    loader->setValue("Count", "Viewer", 7);
    loader->setValue("Name", "Viewer", QString::fromUtf8("Zahn"));
    EXPECT_EQ(loader->Value("Scale", "Viewer"), QString("1.500000"));
    EXPECT_EQ(loader->Value("Count", "Viewer"), QString("7"));

    // Copies share the open file; values are written to it under their group.
    DefaultValueLoader copy(*loader);
    copy.setValue("Web", "Common", QString("http://other.invalid"));
    EXPECT_EQ(loader->Value("Web", "Common"), QString("http://other.invalid"));
    const QString text = QString::fromUtf8(folder.readFile("Resource/Velmora.ini"));
    EXPECT_TRUE(text.contains("[Common]\nList=a, b\nWeb=http://other.invalid\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("[Viewer]\nCount=7\nName=Zahn\nScale=1.500000\n")) << text.toStdString();
    // The file holds the database password: only its owner reads it once written.
    const auto ownerOnly =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser;
    EXPECT_EQ(QFile::permissions(folder.filePath("Resource/Velmora.ini")), ownerOnly);

    // A file an older version left readable by everyone is owner-only before the new values go in.
    ASSERT_TRUE(QFile::setPermissions(folder.filePath("Resource/Velmora.ini"), ownerOnly | QFileDevice::ReadOther));
    zytest::FolderEvents events(folder.filePath("Resource"));
    ASSERT_TRUE(events.isValid());
    loader->setValue("Count", "Viewer", 8);
    EXPECT_EQ(QFile::permissions(folder.filePath("Resource/Velmora.ini")), ownerOnly);
    EXPECT_TRUE(events.modeChangesAfterContent().isEmpty()) << events.events().join(", ").toStdString();
    EXPECT_TRUE(events.events().contains("moved_to Velmora.ini")) << events.events().join(", ").toStdString();
    EXPECT_TRUE(folder.readFile("Resource/Velmora.ini").contains("Count=8\n"));
}

} // namespace
