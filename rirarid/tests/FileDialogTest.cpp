/*
 * Drives the file dialog through its widgets and slots over a temporary folder tree, and checks
 * the share lookup behind its network paths. A test lays out files, builds a dialog, starts a
 * listing by list, a click or a typed path, and waits with waitIdle, because listings run on
 * threads and their results reach the table through the event loop. The table columns are name
 * (0), modification time (1), type (2) and size (3). Tests of overlapping listings install a hook
 * that holds the threads in a ListingGate until the test releases them or the dialog stops them.
 */
#include "FileDialogTestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFileIconProvider>
#include <QFile>
#include <QSemaphore>
#include <QSignalSpy>
#include <QStandardPaths>
#include <iterator>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace {

// ----------------------------------------------------------------------------- filter entries

struct FilterCase
{
    // Becomes the end of the test's name, so it may hold just letters, digits and underscores and
    // must be unique in its suite.
    const char *name;
    QList<QStringList> imports; // setNameFilters once per import
    // The whole content of the filter box from top to bottom after the last import.
    QStringList entries;
};

class FilterEntries : public FileDialogTest, public ::testing::WithParamInterface<FilterCase>
{
};

// Entries for a single pattern and *.* are kept unique, while the joined File(...) entry is added
// again by another import. Importing *.NC and *.txt twice therefore gives two File(*.NC,*.txt)
// entries but one NC File(*.NC).
TEST_P(FilterEntries, AreAddedOnceAndTheLastIsCurrent)
{
    Zy3DFileDialog dialog;
    for (const QStringList &filters : GetParam().imports)
        dialog.setNameFilters(filters);
    EXPECT_EQ(filterEntries(dialog), GetParam().entries);
    // With four entries the current index is 3, the entry for the last pattern.
    EXPECT_EQ(filterBox(dialog)->currentIndex(), filterBox(dialog)->count() - 1);
}

// A list without patterns is not ignored: it still leaves the joined entry File() and *.*.
INSTANTIATE_TEST_SUITE_P(
    FileDialog, FilterEntries,
    ::testing::Values(
        FilterCase{"twoImportsOfNc", {{"*.NC"}, {"*.NC"}}, {"*.*", "NC File(*.NC)"}},
        FilterCase{"twoPatterns", {{"*.NC", "*.txt"}}, {"File(*.NC,*.txt)", "*.*", "NC File(*.NC)", "TXT File(*.txt)"}},
        FilterCase{"twoPatternsTwice",
                   {{"*.NC", "*.txt"}, {"*.NC", "*.txt"}},
                   {"File(*.NC,*.txt)", "File(*.NC,*.txt)", "*.*", "NC File(*.NC)", "TXT File(*.txt)"}},
        FilterCase{"emptyList", {{}}, {"File()", "*.*"}}),
    [](const ::testing::TestParamInfo<FilterCase> &info) { return std::string(info.param.name); });

TEST_F(FileDialogTest, AFilterEntryListsItsPatternsAgain)
{
    writeFile("home/a.NC", "M30");
    writeFile("home/b.txt", "x");
    // Matches none of the patterns chosen below, so it must stay out of all three listings.
    writeFile("home/c.dat", "x");
    Zy3DFileDialog dialog;
    dialog.setNameFilters({"*.NC", "*.txt"});
    ASSERT_TRUE(list(dialog, path("home")));
    EXPECT_EQ(names(dialog), (QStringList{"a.NC", "b.txt"})); // both patterns, whatever entry is current
    // The change of entry starts a listing by itself, which is why a wait follows without a call
    // to list.
    filterBox(dialog)->setCurrentIndex(2);                     // NC File(*.NC)
    ASSERT_TRUE(waitIdle(dialog));
    EXPECT_EQ(names(dialog), QStringList{"a.NC"});
    filterBox(dialog)->setCurrentIndex(0); // File(*.NC,*.txt)
    ASSERT_TRUE(waitIdle(dialog));
    EXPECT_EQ(names(dialog), (QStringList{"a.NC", "b.txt"}));
    // An entry without brackets is its own pattern.
    EXPECT_EQ(Zy3DFileDialog::parseFilterEntry("*.*"), QStringList{"*.*"});
}

// ----------------------------------------------------------------------------- times

// The modification time in the zone that stands at the listing, as QDateTime shows it, on
// either side of a summer-time change and in a zone a half hour off the hour.
struct ModifiedCase
{
    const char *name;
    // A time zone name as the TZ variable takes it.
    const char *zone;
    // Counted in UTC, so the instant is the same in any zone and just its text differs.
    qint64 secondsSinceEpoch;
};

class ModifiedTimes : public FileDialogTest, public ::testing::WithParamInterface<ModifiedCase>
{
};

TEST_P(ModifiedTimes, AreShownInTheLocalZoneOfTheListing)
{
    // TZ belongs to the whole process, so its value has to be put back for the tests that run
    // later.
    const QByteArray savedZone = qgetenv("TZ");
    // Kept apart because qgetenv gives an empty array both for an unset variable and for an empty
    // one.
    const bool hadZone = qEnvironmentVariableIsSet("TZ");
    // The C library takes up the new zone when tzset is called; without that call the old one
    // could stay in force.
    qputenv("TZ", GetParam().zone);
    ::tzset();
    writeSized("home/f.NC", 1);
    QFile file(path("home/f.NC"));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // The time is set after the content is written, since writing would move it to now.
    ASSERT_TRUE(file.setFileTime(QDateTime::fromSecsSinceEpoch(GetParam().secondsSinceEpoch),
                                 QFileDevice::FileModificationTime));
    file.close();
    Zy3DFileDialog dialog;
    // Kept and asserted after TZ is back in place, so a failed listing does not leave the changed
    // zone behind.
    const bool listed = list(dialog, path("home"));
    // Must be built while the test zone still stands, otherwise it would hold the text of the
    // machine's own zone.
    const QString expected =
        QDateTime::fromSecsSinceEpoch(GetParam().secondsSinceEpoch).toString("yyyy/MM/dd hh:mm");
    const QStringList shown = listed ? column(dialog, 1) : QStringList();
    if (hadZone)
        qputenv("TZ", savedZone);
    else
        qunsetenv("TZ");
    ::tzset();
    ASSERT_TRUE(listed);
    EXPECT_EQ(shown, QStringList{expected});
}

// Berlin is one hour ahead in winter, so the first case shows 2024/03/01 00:59, and two hours
// ahead in summer, so the second shows 2024/07/01 01:59. St. John's is three and a half hours
// behind: midnight on 2000/01/01 UTC becomes 1999/12/31 20:30. The last case shows 1970/01/01
// 00:00, so a time of 0 is a real time and not an empty cell.
INSTANTIATE_TEST_SUITE_P(
    FileDialog, ModifiedTimes,
    ::testing::Values(ModifiedCase{"winter", "Europe/Berlin", 1709251199},   // 2024-02-29 23:59:59 UTC
                      ModifiedCase{"summer", "Europe/Berlin", 1719791999},   // 2024-06-30 23:59:59 UTC
                      ModifiedCase{"half_hour", "America/St_Johns", 946684800},
                      ModifiedCase{"utc", "UTC", 0}),
    [](const ::testing::TestParamInfo<ModifiedCase> &info) { return std::string(info.param.name); });

// ----------------------------------------------------------------------------- sizes

struct SizeCase
{
    const char *name;
    // The exact length the file is given on disk.
    qint64 bytes;
    // The expected text of the size column, unit included and without a space.
    const char *shown;
};

class FileSizes : public FileDialogTest, public ::testing::WithParamInterface<SizeCase>
{
};

// The one file is checked in all its columns, since its time, type and size are filled in together
// with the name.
TEST_P(FileSizes, AreShownInBytesUpTo1024AndInWholeKilobytesAbove)
{
    writeSized("home/f.NC", GetParam().bytes);
    Zy3DFileDialog dialog;
    ASSERT_TRUE(list(dialog, path("home")));
    ASSERT_EQ(names(dialog), QStringList{"f.NC"});
    EXPECT_EQ(column(dialog, 3), QStringList{GetParam().shown});
    // The type is the suffix as written in the file name, followed by the translated word for a
    // file.
    EXPECT_EQ(column(dialog, 2), QStringList{"NC" + fdText("File")});
    // Read back from the disk, because the time of writing is not under the test's control.
    const QDateTime modified = QFileInfo(path("home/f.NC")).lastModified();
    EXPECT_EQ(column(dialog, 1), QStringList{modified.toString("yyyy/MM/dd hh:mm")});
    EXPECT_EQ(table(dialog)->item(0, 3)->textAlignment(), int(Qt::AlignCenter));
}

// The limit itself still counts as bytes: 1024 shows 1024B and 1025 shows 1KB. Kilobytes are cut,
// not rounded, so 2047 is also 1KB and 3145828 bytes are 3072KB.
INSTANTIATE_TEST_SUITE_P(FileDialog, FileSizes,
                         ::testing::Values(SizeCase{"empty", 0, "0B"}, SizeCase{"exactly1024", 1024, "1024B"},
                                           SizeCase{"1025", 1025, "1KB"}, SizeCase{"2047", 2047, "1KB"},
                                           SizeCase{"fewMebibytes", 3 * 1024 * 1024 + 100, "3072KB"}),
                         [](const ::testing::TestParamInfo<SizeCase> &info) { return std::string(info.param.name); });

// ----------------------------------------------------------------------------- listing

TEST_F(FileDialogTest, FoldersComeFirstInNameOrderAndFilesMatchTheFilterInAnyCase)
{
    // Made in reverse order, so a table in the order of creation would fail.
    makeFolder("home/beta");
    makeFolder("home/Alpha");
    makeFolder("home/.hidden");
    writeFile("home/b.NC", "M30");
    // The suffix is in lower case while the pattern is *.NC; the file is listed all the same.
    writeFile("home/A.nc", "M30");
    writeFile("home/.secret.NC", "M30");
    writeFile("home/note.txt", "x");
    Zy3DFileDialog dialog;
    dialog.setNameFilters({"*.NC"});
    ASSERT_TRUE(list(dialog, path("home")));
    // The folders stay although their names do not match *.NC, as the pattern applies to files.
    // Names that begin with a dot are left out in both groups.
    EXPECT_EQ(names(dialog), (QStringList{"Alpha", "beta", "A.nc", "b.NC"}));
    EXPECT_EQ(column(dialog, 2).mid(0, 2), (QStringList{fdText("Folder"), fdText("Folder")}));
    // Folders have an empty size cell.
    EXPECT_EQ(column(dialog, 3).mid(0, 2), (QStringList{"", ""}));
    // The current folder is kept with a slash at its end, which other tests rely on when they
    // compare paths.
    EXPECT_EQ(dialog.currentFolder(), path("home") + "/");
}

// Links are listed as what they point to, with the link icons; a broken link and what is neither
// file nor folder are not listed.
TEST_F(FileDialogTest, LinksAreListedAsWhatTheyPointToWithTheirOwnIcons)
{
    makeFolder("home/real");
    writeFile("home/plain.NC", "M30");
    writeFile("home/second.NC", "M30");
    ASSERT_TRUE(QFile::link(path("home/plain.NC"), path("home/toFile.NC")));
    ASSERT_TRUE(QFile::link(path("home/real"), path("home/toFolder")));
    // The target is never made, so this link matches the pattern by name but points to nothing.
    ASSERT_TRUE(QFile::link(path("home/missing.NC"), path("home/broken.NC")));
    // A named pipe also matches *.NC by name, so it is its kind and not its name that keeps it
    // out.
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("home/pipe.NC")).constData(), 0644), 0);
    Zy3DFileDialog dialog;
    dialog.setNameFilters({"*.NC"});
    ASSERT_TRUE(list(dialog, path("home")));
    const QFileIconProvider provider;
    // QIcon has no comparison, so icons are compared by the pixels they draw at size 16.
    const auto iconImage = [](const QIcon &icon) { return icon.pixmap(16).toImage(); };
    // Stands in the order of the table: the two folders by name, then the three files by name.
    const struct
    {
        const char *name;
        QString type;
    } rows[] = {{"real", fdText("Folder")},
                {"toFolder", fdText("Folder")},
                {"plain.NC", "NC" + fdText("File")},
                {"second.NC", "NC" + fdText("File")},
                {"toFile.NC", "NC" + fdText("File")}};
    // Asserted first, because item returns null for a row that does not exist and the loop uses
    // the result at once.
    ASSERT_EQ(table(dialog)->rowCount(), int(std::size(rows)));
    for (int row = 0; row < int(std::size(rows)); ++row) {
        SCOPED_TRACE(rows[row].name);
        EXPECT_EQ(table(dialog)->item(row, 0)->text(), QString(rows[row].name));
        EXPECT_EQ(table(dialog)->item(row, 2)->text(), rows[row].type);
        const QIcon expected = provider.icon(QFileInfo(path("home/") + rows[row].name));
        EXPECT_EQ(iconImage(table(dialog)->item(row, 0)->icon()), iconImage(expected));
    }
    // Without these two checks the loop would also pass if the provider gave links the same icon
    // as their targets. Row 4 is toFile.NC against plain.NC in row 2, and row 1 is toFolder
    // against real in row 0.
    EXPECT_NE(iconImage(table(dialog)->item(4, 0)->icon()), iconImage(table(dialog)->item(2, 0)->icon()));
    EXPECT_NE(iconImage(table(dialog)->item(1, 0)->icon()), iconImage(table(dialog)->item(0, 0)->icon()));
}

// The listing reads the folder itself: it lists what QDirIterator lists with the same filters,
// for every kind of entry and pattern, with the icons the provider gives each.
struct FolderCase
{
    const char *name;
    // Handed both to QDirIterator and to the dialog, so a new case needs no expected names.
    QStringList patterns;
};

class FolderEntries : public FileDialogTest, public ::testing::WithParamInterface<FolderCase>
{
};

// The expected names are worked out at run time from the same folder, so the dialog's own reading
// and pattern matching are measured against Qt's.
TEST_P(FolderEntries, AreWhatQDirIteratorListsWithTheProvidersIcons)
{
    // The folder a.NC looks like a file to the pattern and differs from the file a.nc just in
    // case, so the test needs a file system that tells the two apart.
    for (const char *folder : {"Beta", "alpha", "Alpha2", ".hidden", "[x]dir", "Ärger", "a.NC"})
        makeFolder(QString("home/") + folder);
    // Holds names with characters that mean something in a wildcard or a regular expression, names
    // beyond ASCII, and suffixes that merely begin with NC.
    for (const char *file : {"a.nc", "B.NC", "c.Nc", "d.txt", ".e.NC", "f.NC.bak", "g.NCX", "h (1).NC", "[x].NC",
                             "w$^+(.NC", "文件.NC", "straße.NC", "noext", "dot.", "x.nC", "k.NC"})
        writeFile(QString("home/") + file, "M30");
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("home/pipe.NC")).constData(), 0644), 0);
    ASSERT_TRUE(QFile::link(path("home/a.nc"), path("home/toA.NC")));
    ASSERT_TRUE(QFile::link(path("home/alpha"), path("home/toAlpha")));
    // The link's own name has no dot in front, so it is listed although its target is hidden.
    ASSERT_TRUE(QFile::link(path("home/.hidden"), path("home/toHidden")));
    ASSERT_TRUE(QFile::link(path("home/missing"), path("home/broken.NC")));
    // A link to a pipe is judged by its target and has to stay out like the pipe itself.
    ASSERT_TRUE(QFile::link(path("home/pipe.NC"), path("home/toPipe.NC")));

    QStringList folders, files;
    // AllDirs takes folders whatever the patterns say, while Files obeys them. Hidden entries,
    // pipes and broken links are left out because neither QDir::Hidden nor QDir::System is given.
    QDirIterator it(path("home"), GetParam().patterns, QDir::AllDirs | QDir::Files | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        // isDir follows links, so toAlpha goes to the folders. Unreadable files are dropped, as
        // the dialog does not list them either.
        if (it.fileInfo().isDir())
            folders << it.fileName();
        else if (it.fileInfo().isReadable())
            files << it.fileName();
    }
    // Folders are ordered without regard to case: alpha, Alpha2, Beta. By character code it would
    // be Alpha2, Beta, alpha.
    std::sort(folders.begin(), folders.end(),
              [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    // Files are ordered by character code, so B.NC comes before a.nc.
    std::sort(files.begin(), files.end());

    Zy3DFileDialog dialog;
    dialog.setNameFilters(GetParam().patterns);
    ASSERT_TRUE(list(dialog, path("home")));
    // Selecting the joined entry makes the dialog list by the patterns read back from its text.
    // The case named literal puts brackets inside that text, File(h (1).NC,w$^+(.NC), and must
    // still yield both patterns.
    if (GetParam().patterns.size() > 1) {
        filterBox(dialog)->setCurrentIndex(0); // the entry of all the patterns
        ASSERT_TRUE(waitIdle(dialog));
    }
    EXPECT_EQ(names(dialog), folders + files);
    const QFileIconProvider provider;
    for (int row = 0; row < table(dialog)->rowCount(); ++row) {
        const QString name = table(dialog)->item(row, 0)->text();
        SCOPED_TRACE(name.toStdString());
        // The first folders.size() rows must be the folders and no later row may be one.
        EXPECT_EQ(table(dialog)->item(row, 2)->text() == fdText("Folder"), row < folders.size());
        EXPECT_EQ(table(dialog)->item(row, 0)->icon().pixmap(16).toImage(),
                  provider.icon(QFileInfo(path("home/") + name)).pixmap(16).toImage());
    }
}

// The pattern [ab].nc must find both a.nc and B.NC, since case does not count. With *.* the file
// noext is out for want of a dot, while * lists it.
INSTANTIATE_TEST_SUITE_P(
    FileDialog, FolderEntries,
    ::testing::Values(FolderCase{"nc", {"*.NC"}}, FolderCase{"anyDot", {"*.*"}}, FolderCase{"star", {"*"}},
                      FolderCase{"setAndOneChar", {"[ab].nc", "?.txt"}},
                      FolderCase{"negatedSet", {"*[!C]"}}, FolderCase{"twoPatterns", {"*.NC", "*.txt"}},
                      FolderCase{"literal", {"h (1).NC", "w$^+(.NC"}}, FolderCase{"wide", {"*.nc", "文*"}},
                      FolderCase{"empty", {""}}),
    [](const ::testing::TestParamInfo<FolderCase> &info) { return std::string(info.param.name); });

// Folders and files of more than a few batches, read by several threads: every row in order with
// its texts.
TEST_F(FileDialogTest, ALargeFolderShowsEveryRowWithItsTexts)
{
    QStringList folders, files;
    for (int i = 0; i < 300; ++i) {
        // Counts down, so the order of creation is the reverse of the order shown. Padding to
        // three digits makes Folder007 sort before Folder010.
        folders << QString("Folder%1").arg(299 - i, 3, 10, QLatin1Char('0'));
        makeFolder("home/" + folders.last());
    }
    for (int i = 0; i < 900; ++i) {
        // Every third file has the suffix nc, the others NC, so the type column must keep the case
        // of each name.
        files << QString("part%1.%2").arg(899 - i, 3, 10, QLatin1Char('0')).arg(i % 3 ? "NC" : "nc");
        // Spreads the sizes over both sides of the limit of 1024: file 10 has 370 bytes and shows
        // 370B, file 50 has 1850 and shows 1KB, file 81 has 2997 and shows 2KB.
        writeSized("home/" + files.last(), (i * 37) % 3000);
        QFile file(path("home/" + files.last()));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // Steps of 61 seconds put neighbouring files in different minutes, so a time placed in the
        // wrong row shows up.
        ASSERT_TRUE(file.setFileTime(QDateTime::fromSecsSinceEpoch(1700000000 + i * 61), QFileDevice::FileModificationTime));
    }
    std::sort(folders.begin(), folders.end());
    std::sort(files.begin(), files.end());
    Zy3DFileDialog dialog;
    dialog.setNameFilters({"*.NC"});
    ASSERT_TRUE(list(dialog, path("home")));
    ASSERT_EQ(names(dialog), folders + files);
    for (int row = 0; row < table(dialog)->rowCount(); ++row) {
        // The expected texts are read from the disk under the name in the row, so texts swapped
        // between rows fail.
        const QFileInfo info(path("home/") + names(dialog).at(row));
        SCOPED_TRACE(info.fileName().toStdString());
        const bool folder = row < folders.size();
        const qint64 size = info.size();
        const QString sizeText = size <= 1024 ? QString("%1B").arg(size) : QString("%1KB").arg(size / 1024);
        EXPECT_EQ(table(dialog)->item(row, 1)->text(), info.lastModified().toString("yyyy/MM/dd hh:mm"));
        EXPECT_EQ(table(dialog)->item(row, 2)->text(), folder ? fdText("Folder") : info.suffix() + fdText("File"));
        EXPECT_EQ(table(dialog)->item(row, 3)->text(), folder ? QString() : sizeText);
        for (int column = 1; column < 4; ++column)
            EXPECT_EQ(table(dialog)->item(row, column)->textAlignment(), int(Qt::AlignCenter));
    }
}

TEST_F(FileDialogTest, UnreadableFilesAreNotListed)
{
    // Permission bits do not stop root from reading, so the closed file would be listed.
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    writeFile("home/open.NC", "M30");
    writeFile("home/closed.NC", "M30");
    // Leaves the owner the right to write but not to read.
    QFile(path("home/closed.NC")).setPermissions(QFileDevice::WriteOwner);
    Zy3DFileDialog dialog;
    ASSERT_TRUE(list(dialog, path("home")));
    EXPECT_EQ(names(dialog), QStringList{"open.NC"});
}

TEST_F(FileDialogTest, BackslashesAreReadAsSlashes)
{
    makeFolder("home/sub");
    writeFile("home/sub/x.NC", "M30");
    Zy3DFileDialog dialog;
    QString typed = path("home/sub");
    // The whole absolute path is typed with backslashes; the dialog's current folder must come
    // back with slashes.
    typed.replace('/', '\\');
    ASSERT_TRUE(list(dialog, typed));
    EXPECT_EQ(dialog.currentFolder(), path("home/sub") + "/");
    EXPECT_EQ(names(dialog), QStringList{"x.NC"});
}

// ----------------------------------------------------------------------------- going up

struct UpCase
{
    const char *name;
    const char *from; // below the temporary folder, or a network path
    // The folder expected after the click, in the same form as from; equal to from where there is
    // no way up.
    const char *to;
};

class GoingUp : public FileDialogTest, public ::testing::WithParamInterface<UpCase>
{
};

TEST_P(GoingUp, StopsAtAVolumeRootAndAtAHostRoot)
{
    makeFolder("home/a/b");
    // Network paths are used as they stand. The others are placed below the temporary folder and
    // get the closing slash that currentFolder carries.
    const auto resolve = [this](const char *p) {
        const QString text = QString::fromUtf8(p);
        return text.startsWith("//") ? text : path(text) + "/";
    };
    Zy3DFileDialog dialog;
    ASSERT_TRUE(list(dialog, resolve(GetParam().from)));
    button(dialog, "top")->click();
    ASSERT_TRUE(waitIdle(dialog));
    EXPECT_EQ(dialog.currentFolder(), resolve(GetParam().to));
    // The path box has to follow the folder, not just the table.
    EXPECT_EQ(pathBox(dialog)->currentText(), resolve(GetParam().to));
}

// The folder vol is a volume root in these tests, so going up stays there although it has a parent
// on disk. A host root stays as well, and a share goes up to its host.
INSTANTIATE_TEST_SUITE_P(FileDialog, GoingUp,
                         ::testing::Values(UpCase{"oneLevel", "home/a/b", "home/a"},
                                           UpCase{"volumeRoot", "vol", "vol"},
                                           UpCase{"hostRoot", "//192.168.1.5/", "//192.168.1.5/"},
                                           UpCase{"shareToHost", "//192.168.1.5/public/", "//192.168.1.5/"}),
                         [](const ::testing::TestParamInfo<UpCase> &info) { return std::string(info.param.name); });

TEST_F(FileDialogTest, UpFromTheTopOfTheFileSystemStaysThere)
{
    Zy3DFileDialog dialog;
    ZyCNC::fileDialog::Platform platform = ZyCNC::fileDialog::platform();
    // With no volume roots known, the stop at / cannot come from the check for a volume and must
    // come from the path itself.
    platform.volumeRoots = [] { return QStringList(); };
    ZyCNC::fileDialog::setPlatform(platform);
    ASSERT_TRUE(list(dialog, "/"));
    button(dialog, "top")->click();
    ASSERT_TRUE(waitIdle(dialog));
    EXPECT_EQ(dialog.currentFolder(), QString("/"));
}

// ----------------------------------------------------------------------------- sorting

TEST_F(FileDialogTest, HeaderClicksSortAscendingThenDescendingAcrossColumns)
{
    writeSized("home/b.NC", 10);
    // 3000 bytes show as 2KB, which makes this the largest file but not the longest text.
    writeSized("home/a.NC", 3000);
    writeSized("home/c.NC", 1);
    Zy3DFileDialog dialog;
    ASSERT_TRUE(list(dialog, path("home")));
    QHeaderView *header = table(dialog)->horizontalHeader();
    // The header's signal is sent directly, which stands for a click on column 0 without needing a
    // mouse position.
    emit header->sectionClicked(0);
    EXPECT_EQ(names(dialog), (QStringList{"a.NC", "b.NC", "c.NC"}));
    emit header->sectionClicked(3); // descending now, by the size texts
    // Compared as texts from the end of the alphabet: 2 is above 1, and in 1B against 10B the
    // letter B is above the digit 0. The 10-byte file thus comes last.
    EXPECT_EQ(column(dialog, 3), (QStringList{"2KB", "1B", "10B"}));
    // The direction turns with each click, whichever column it falls on, so the third click sorts
    // ascending again.
    emit header->sectionClicked(0);
    EXPECT_EQ(names(dialog), (QStringList{"a.NC", "b.NC", "c.NC"}));
}

// ----------------------------------------------------------------------------- tree

TEST_F(FileDialogTest, TheProfileRootListsTheHomeFolderAndASecondClickListsNothing)
{
    makeFolder("home/Docs");
    writeFile("home/x.NC", "M30");
    Zy3DFileDialog dialog;
    QTreeWidgetItem *profile = tree(dialog)->topLevelItem(0);
    EXPECT_EQ(profile->text(0), fdText("Computer"));
    dialog.slotItemClick(profile, 0);
    ASSERT_TRUE(waitIdle(dialog));
    EXPECT_EQ(names(dialog), (QStringList{"Docs", "x.NC"}));
    // The listing also fills the tree: the folder Docs becomes a child of the root, the file does
    // not.
    ASSERT_EQ(profile->childCount(), 1);
    EXPECT_EQ(profile->child(0)->text(0), QString("Docs"));

    int listings = 0;
    // Counts listings from here on; the count is read after waitIdle, when no listing thread is at
    // work.
    setListingHook([&](const QString &, const std::atomic<bool> &) { ++listings; });
    // The item is still the one clicked last, so the click is expected to start no listing.
    dialog.slotItemClick(profile, 0);
    ASSERT_TRUE(waitIdle(dialog));
    EXPECT_EQ(listings, 0);
    // The first counted listing. It leaves the profile folder, so the next click on the root has
    // something to do and brings the count to 2.
    dialog.slotItemDoubleClicked(table(dialog)->item(rowOf(dialog, "Docs"), 0));
    ASSERT_TRUE(waitIdle(dialog));
    EXPECT_EQ(dialog.currentFolder(), path("home/Docs") + "/");
    dialog.slotItemClick(profile, 0); // after a double-click the same item lists again
    ASSERT_TRUE(waitIdle(dialog));
    EXPECT_EQ(listings, 2);
    EXPECT_EQ(names(dialog), (QStringList{"Docs", "x.NC"}));
}

TEST_F(FileDialogTest, TheDrivesRootShowsEachVolumeAtItsRoot)
{
    writeFile("vol/on-volume.NC", "M30");
    Zy3DFileDialog dialog;
    QTreeWidgetItem *drives = tree(dialog)->topLevelItem(1);
    dialog.slotItemClick(drives, 0);
    // Read without a wait, so the volume rows must stand in the table when the click returns. They
    // carry the full root path as their name.
    EXPECT_EQ(names(dialog), QStringList{path("vol") + "/"});
    ASSERT_EQ(drives->childCount(), 1);
    // A filter change there lists the empty path: the table empties.
    dialog.setNameFilters({"*.NC"});
    // The import has made the last entry current, so choosing entry 0 is a real change and starts
    // a listing.
    filterBox(dialog)->setCurrentIndex(0);
    ASSERT_TRUE(waitIdle(dialog));
    EXPECT_TRUE(names(dialog).isEmpty());

    dialog.slotItemClick(drives->child(0), 0);
    ASSERT_TRUE(waitIdle(dialog));
    EXPECT_EQ(dialog.currentFolder(), path("vol") + "/");
    EXPECT_EQ(names(dialog), QStringList{"on-volume.NC"});
}

// ----------------------------------------------------------------------------- open and return

TEST_F(FileDialogTest, OpenOnAFolderRowLeavesTheDialogOpenAndOnAFileRowChoosesIt)
{
    makeFolder("home/sub");
    writeFile("home/job.NC", "M30");
    Zy3DFileDialog dialog;
    dialog.show();
    ASSERT_TRUE(list(dialog, path("home")));
    // Sets the current cell, which is the row the Open button acts on.
    table(dialog)->setCurrentCell(rowOf(dialog, "sub"), 0);
    button(dialog, "Open")->click();
    EXPECT_TRUE(dialog.isVisible());
    QString chosen;
    // selectedFile writes into its argument; it stays empty as long as no file has been chosen.
    dialog.selectedFile(chosen);
    EXPECT_TRUE(chosen.isEmpty());

    table(dialog)->setCurrentCell(rowOf(dialog, "job.NC"), 0);
    button(dialog, "Open")->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), int(QDialog::Accepted));
    dialog.selectedFile(chosen);
    EXPECT_EQ(chosen, path("home/job.NC"));
    EXPECT_EQ(iniValue("AccessPath/Path"), path("home") + "/"); // closing stores the folder
}

TEST_F(FileDialogTest, ReturnInTheTableEntersAFolderAndChoosesAFile)
{
    makeFolder("home/sub");
    writeFile("home/sub/job.NC", "M30");
    Zy3DFileDialog dialog;
    dialog.show();
    ASSERT_TRUE(list(dialog, path("home")));
    QTest::keyClick(table(dialog), Qt::Key_Return); // nothing selected: nothing happens
    EXPECT_TRUE(waitIdle(dialog));
    EXPECT_EQ(names(dialog), QStringList{"sub"});

    table(dialog)->selectRow(0);
    QTest::keyClick(table(dialog), Qt::Key_Return);
    ASSERT_TRUE(waitIdle(dialog));
    EXPECT_EQ(names(dialog), QStringList{"job.NC"});
    // The listing has replaced the rows, so the new row has to be selected before Return can act
    // on it.
    table(dialog)->selectRow(0);
    QTest::keyClick(table(dialog), Qt::Key_Return);
    ASSERT_TRUE(waitIdle(dialog));
    EXPECT_EQ(dialog.result(), int(QDialog::Accepted));
    QString chosen;
    dialog.selectedFile(chosen);
    EXPECT_EQ(chosen, path("home/sub/job.NC"));
}

TEST_F(FileDialogTest, ATypedFileListsItsFolderWithTheFileSelectedSoOpenTakesIt)
{
    makeFolder("home/sub");
    writeFile("home/sub/job.NC", "M30");
    writeFile("home/sub/other.NC", "M30");
    Zy3DFileDialog dialog;
    dialog.show();
    dialog.setNameFilters({"*.NC"});
    // A typed path may name a file: its folder is listed and the file's row is made current.
    typeAndReturn(dialog, path("home/sub/job.NC"));
    ASSERT_TRUE(waitIdle(dialog));
    EXPECT_EQ(dialog.currentFolder(), path("home/sub") + "/");
    EXPECT_EQ(names(dialog), (QStringList{"job.NC", "other.NC"}));
    // job.NC sorts before other.NC, so its row is 0.
    EXPECT_EQ(table(dialog)->currentRow(), 0);
    EXPECT_FALSE(column(dialog, 3).first().isEmpty()); // a real file row, with its details
    button(dialog, "Open")->click();
    EXPECT_EQ(dialog.result(), int(QDialog::Accepted));
    QString chosen;
    dialog.selectedFile(chosen);
    EXPECT_EQ(chosen, path("home/sub/job.NC"));
}

TEST_F(FileDialogTest, AMissingTypedPathShowsTheMessageAndKeepsTheTable)
{
    writeFile("home/job.NC", "M30");
    Zy3DFileDialog dialog;
    ASSERT_TRUE(list(dialog, path("home")));
    typeAndReturn(dialog, path("nowhere"));
    ASSERT_TRUE(waitIdle(dialog));
    // The fixture collects the texts of the message boxes in boxes, so none waits for a click.
    EXPECT_EQ(boxes, QStringList{fdText("Content")});
    EXPECT_EQ(names(dialog), QStringList{"job.NC"});
    // The typed path becomes the current folder although its listing failed, so here the table
    // still shows rows of the earlier folder.
    EXPECT_EQ(dialog.currentFolder(), path("nowhere") + "/");
    // Return works again once the result is in.
    typeAndReturn(dialog, path("home"));
    ASSERT_TRUE(waitIdle(dialog));
    EXPECT_EQ(dialog.currentFolder(), path("home") + "/");
}

// Holds the listings of one folder, or their batches, until released one by one or all at once
// by open (or until the listing is asked to stop).
struct ListingGate
{
    // Compared as the start of a path, so folders below it are held too. It is set before the hook
    // is installed and not changed afterwards, as listing threads read it.
    QString folder;
    // One permit lets one held call go on.
    QSemaphore release;
    // Once true, held calls and later ones pass without using a permit.
    std::atomic<bool> open{false};
    // Counts calls that reached the gate and never goes down, so a test can wait for a thread to
    // be inside and later tell how many came.
    std::atomic<int> held{0};
    // Set when a held call leaves because of the stop request and not because of a release.
    std::atomic<bool> sawAbort{false};

    // Runs on a listing thread while the test's thread reads and sets the same fields, hence the
    // atomics and the semaphore.
    void operator()(const QString &path, const std::atomic<bool> &abort)
    {
        if (!path.startsWith(folder))
            return;
        ++held;
        // Waits at most 5 milliseconds at a time, then looks at open and abort again. A wait
        // without limit would miss the stop request and hold up the dialog's end.
        while (!open && !release.tryAcquire(1, 5)) {
            if (abort) {
                sawAbort = true;
                return;
            }
        }
    }
};

TEST_F(FileDialogTest, ReturnWhileTheTypedListingIsPendingDoesNothing)
{
    makeFolder("slow");
    writeFile("slow/a.NC", "M30");
    // Shared with the hook, whose copy keeps the gate alive for as long as a thread may call it.
    auto gate = std::make_shared<ListingGate>();
    gate->folder = path("slow");
    setListingHook([gate](const QString &p, const std::atomic<bool> &a) { (*gate)(p, a); });
    Zy3DFileDialog dialog;
    typeAndReturn(dialog, path("slow"));
    // From here on the listing is surely running and cannot finish until a permit is given.
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate->held == 1; }, 10000));
    typeAndReturn(dialog, path("slow"));
    // Gives a second listing the chance to start, so the pool size below would show it.
    QCoreApplication::processEvents();
    EXPECT_EQ(pool(dialog).size(), 1);
    gate->release.release();
    ASSERT_TRUE(waitIdle(dialog));
    // Still 1 after everything has settled, so the second Return was dropped and not merely put
    // off.
    EXPECT_EQ(gate->held, 1);
    EXPECT_EQ(names(dialog), QStringList{"a.NC"});
}

TEST_F(FileDialogTest, TheSearchButtonListsTheTypedFolderAndWaitsForItsResult)
{
    makeFolder("slow");
    writeFile("slow/a.NC", "M30");
    auto gate = std::make_shared<ListingGate>();
    gate->folder = path("slow");
    setListingHook([gate](const QString &p, const std::atomic<bool> &a) { (*gate)(p, a); });
    Zy3DFileDialog dialog;
    pathBox(dialog)->setEditText(path("slow"));
    button(dialog, "search")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate->held == 1; }, 10000));
    button(dialog, "search")->click(); // disconnected while pending
    EXPECT_EQ(pool(dialog).size(), 1);
    gate->release.release();
    ASSERT_TRUE(waitIdle(dialog));
    EXPECT_EQ(names(dialog), QStringList{"a.NC"});
    button(dialog, "search")->click(); // connected again
    // The first permit has been used up, so this listing is held again and needs one of its own.
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate->held == 2; }, 10000));
    gate->release.release();
    ASSERT_TRUE(waitIdle(dialog));
    EXPECT_EQ(dialog.currentFolder(), path("slow") + "/");
}

TEST_F(FileDialogTest, ASlowListingOvertakenByANewerOneLeavesTheNewerResult)
{
    makeFolder("slow");
    writeFile("slow/old.NC", "M30");
    writeFile("home/new.NC", "M30");
    auto gate = std::make_shared<ListingGate>();
    gate->folder = path("slow");
    setListingHook([gate](const QString &p, const std::atomic<bool> &a) { (*gate)(p, a); });
    Zy3DFileDialog dialog;
    dialog.setDirectory(path("slow"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate->held == 1; }, 10000));
    // Does not begin with the gate's folder, so this listing runs straight through while the first
    // is held.
    dialog.setDirectory(path("home"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return names(dialog) == QStringList{"new.NC"}; }, 10000));
    // The held thread is still busy, so the second listing needed a thread of its own.
    EXPECT_EQ(pool(dialog).size(), 2);
    gate->release.release();
    // The old listing ends now, last of all, and its late result must not replace the newer rows.
    ASSERT_TRUE(waitIdle(dialog));
    EXPECT_EQ(names(dialog), QStringList{"new.NC"});
    EXPECT_EQ(dialog.currentFolder(), path("home") + "/");
}

TEST_F(FileDialogTest, DestroyingTheDialogDuringASlowListingStopsTheListing)
{
    makeFolder("slow");
    auto gate = std::make_shared<ListingGate>();
    gate->folder = path("slow");
    setListingHook([gate](const QString &p, const std::atomic<bool> &a) { (*gate)(p, a); });
    auto dialog = std::make_unique<Zy3DFileDialog>();
    dialog->setDirectory(path("slow"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate->held == 1; }, 10000));
    dialog.reset(); // a running QThread destroyed would abort the program
    // The gate got no permit, so the thread can have left it just by the stop request, and it had
    // done so by the time the destructor returned.
    EXPECT_TRUE(gate->sawAbort);
}

// Listings of a folder held at their start or at each batch of its entries.
class HeldListings : public FileDialogTest
{
protected:
    // One call to the gate per listing, before its entries are read.
    std::shared_ptr<ListingGate> holdListings(const char *folder) { return hold(folder, &setListingHook); }
    // One call per batch, possibly from several threads at once, so held may go beyond 1.
    std::shared_ptr<ListingGate> holdBatches(const char *folder) { return hold(folder, &setBatchHook); }

private:
    // Takes the setter as a pointer, so both kinds of hook share one way of building the gate. The
    // gate belongs to the hook and the caller together.
    std::shared_ptr<ListingGate> hold(const char *folder, void (*setHook)(Hook))
    {
        auto gate = std::make_shared<ListingGate>();
        gate->folder = path(folder);
        setHook([gate](const QString &p, const std::atomic<bool> &a) { (*gate)(p, a); });
        return gate;
    }
};

TEST_F(HeldListings, DestroyingTheDialogWhileTheCellsAreMadeStopsEveryListingThread)
{
    makeFolder("slow");
    writeNumbered("slow/p%1.NC", 600);
    const auto gate = holdBatches("slow");
    auto dialog = std::make_unique<Zy3DFileDialog>();
    dialog->setDirectory(path("slow"));
    // Several threads may be waiting with a batch each, so the exact number is not fixed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate->held >= 1; }, 10000));
    dialog.reset();
    EXPECT_TRUE(gate->sawAbort);
}

TEST_F(HeldListings, AnOvertakenListingsCellsNeverReachTheTable)
{
    makeFolder("slow");
    writeNumbered("slow/old%1.NC", 600);
    writeFile("home/new.NC", "M30");
    const auto gate = holdBatches("slow");
    Zy3DFileDialog dialog;
    dialog.setDirectory(path("slow"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate->held >= 1; }, 10000));
    dialog.setDirectory(path("home"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return names(dialog) == QStringList{"new.NC"}; }, 10000));
    // One permit would free a single batch; open lets all held batches and the coming ones
    // through.
    gate->open = true;
    ASSERT_TRUE(waitIdle(dialog));
    EXPECT_EQ(names(dialog), QStringList{"new.NC"});
    // M30 is 3 bytes long, so the size cell belongs to new.NC.
    EXPECT_EQ(column(dialog, 3), QStringList{"3B"});
    // The overtaken thread lists again, its cells from before gone.
    dialog.setDirectory(path("slow"));
    ASSERT_TRUE(waitIdle(dialog));
    // All 600 rows must be there: cells kept from the stopped run would show as missing, doubled
    // or misplaced rows.
    ASSERT_EQ(table(dialog)->rowCount(), 600);
    EXPECT_EQ(names(dialog).first(), QString("old000.NC"));
    EXPECT_EQ(column(dialog, 3).last(), QString("3B"));
}

TEST_F(HeldListings, ALanguageChosenDuringAListingGivesTheTypesItsWords)
{
    makeFolder("slow/sub");
    writeFile("slow/a.NC", "M30");
    const auto gate = holdListings("slow");
    Zy3DFileDialog dialog;
    dialog.setDirectory(path("slow"));
    // The listing has begun before the language changes, which is the order this test is about.
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate->held == 1; }, 10000));
    const QString englishFolder = fdText("Folder");
    LanguageLoader::instance()->load(QStringLiteral("chinese"), true, QStringLiteral(ZY_SOURCE_DIR "/resources"));
    // Makes sure the load has changed the word; otherwise the check of the type column would prove
    // nothing.
    ASSERT_NE(fdText("Folder"), englishFolder);
    gate->release.release();
    ASSERT_TRUE(waitIdle(dialog));
    EXPECT_EQ(names(dialog), (QStringList{"sub", "a.NC"}));
    // Compared with the words valid now, so the types must take the language at the end of the
    // listing and not at its start.
    EXPECT_EQ(column(dialog, 2), (QStringList{fdText("Folder"), "NC" + fdText("File")}));
}

TEST_F(FileDialogTest, AThreadWhoseResultIsStillOnItsWayIsNotReused)
{
    makeFolder("one");
    writeFile("one/1.NC", "M30");
    writeFile("home/2.NC", "M30");
    Zy3DFileDialog dialog;
    dialog.setDirectory(path("one"));
    ASSERT_EQ(pool(dialog).size(), 1);
    // wait blocks without running the event loop, so the thread ends while its result still lies
    // in the queue.
    ASSERT_TRUE(pool(dialog).first()->wait(10000)); // finished, its result not yet delivered
    dialog.setDirectory(path("home"));
    // Reusing the finished thread would mix its waiting result with the new listing, so a second
    // one must be made.
    EXPECT_EQ(pool(dialog).size(), 2);
    ASSERT_TRUE(waitIdle(dialog));
    EXPECT_EQ(names(dialog), QStringList{"2.NC"});
}

TEST_F(FileDialogTest, CancelStoresTheCurrentFolderAndTheNextDialogStartsThere)
{
    Zy3DFileDialog dialog;
    dialog.show();
    ASSERT_TRUE(list(dialog, path("home")));
    button(dialog, "Cancel")->click();
    EXPECT_EQ(dialog.result(), int(QDialog::Rejected));
    EXPECT_EQ(iniValue("AccessPath/Path"), path("home") + "/");
    // Built while the first dialog still exists, so it can know the folder just from what Cancel
    // has stored.
    Zy3DFileDialog next;
    EXPECT_EQ(pathBox(next)->itemText(0), path("home") + "/");
    EXPECT_EQ(next.currentFolder(), path("home") + "/");
}

// ----------------------------------------------------------------------------- network

class NetworkFolders : public FileDialogTest
{
protected:
    void SetUp() override
    {
        FileDialogTest::SetUp();
        makeFolder("gvfs/smb-share:server=192.168.1.5,share=public");
        writeFile("gvfs/smb-share:server=192.168.1.5,share=public/shared.NC", "M30");
        // Further keys stand before and after server and share, so the name has to be read by key
        // and not by position.
        makeFolder("gvfs/smb-share:domain=WG,server=192.168.1.5,share=cam,user=op");
        makeFolder("gvfs/smb-share:server=nas,share=jobs");
        writeFile("gvfs/smb-share:server=nas,share=jobs/named.NC", "M30");
        // The same host but no SMB share, so it must not appear among the shares.
        makeFolder("gvfs/sftp:host=192.168.1.5");
        makeFolder("mnt/data/sub");
        writeFile("mnt/data/sub/mounted.NC", "M30");
        QByteArray mountPoint = path("mnt/data").toUtf8();
        writeFile("mounts", "proc /proc proc rw 0 0\n//192.168.1.6/data " + mountPoint + " cifs rw,vers=3.0 0 0\n");
    }
};

TEST_F(NetworkFolders, ATypedShareOfAnIPv4HostIsListedAndTheHostRememberedOnce)
{
    Zy3DFileDialog dialog;
    typeAndReturn(dialog, "//192.168.1.5/public");
    ASSERT_TRUE(waitIdle(dialog));
    EXPECT_TRUE(boxes.isEmpty());
    EXPECT_EQ(names(dialog), QStringList{"shared.NC"});
    EXPECT_EQ(dialog.currentFolder(), QString("//192.168.1.5/public/"));
    EXPECT_EQ(netHosts(dialog), QStringList{"//192.168.1.5"});
    // The host is stored without slashes under a numbered key, with the number of hosts under
    // Conut, spelled this way in the file.
    EXPECT_EQ(iniValue("IPAddr/IP.0"), QString("192.168.1.5"));
    EXPECT_EQ(iniValue("IPNum/Conut"), QString("1"));

    typeAndReturn(dialog, "\\\\192.168.1.5\\public\\");
    ASSERT_TRUE(waitIdle(dialog));
    EXPECT_EQ(netHosts(dialog), QStringList{"//192.168.1.5"});
    EXPECT_EQ(iniValue("IPNum/Conut"), QString("1"));

    table(dialog)->setCurrentCell(0, 0);
    dialog.show();
    button(dialog, "Open")->click();
    QString chosen;
    dialog.selectedFile(chosen);
    // The chosen file is given as its local path below gvfs, not as the network path, so it can be
    // opened like any other file.
    EXPECT_EQ(chosen, path("gvfs/smb-share:server=192.168.1.5,share=public/shared.NC"));
}

TEST_F(NetworkFolders, ACifsMountIsReadThroughTheMountTable)
{
    Zy3DFileDialog dialog;
    // The share is mounted as data, so its name is matched without regard to case, and sub is
    // looked up below the mount point.
    typeAndReturn(dialog, "\\\\192.168.1.6\\DATA\\sub");
    ASSERT_TRUE(waitIdle(dialog));
    EXPECT_EQ(names(dialog), QStringList{"mounted.NC"});
    EXPECT_EQ(netHosts(dialog), QStringList{"//192.168.1.6"});
}

TEST_F(NetworkFolders, AShareOfAHostGivenByNameIsListedButTheHostIsNotRemembered)
{
    Zy3DFileDialog dialog;
    typeAndReturn(dialog, "//nas/jobs/");
    ASSERT_TRUE(waitIdle(dialog));
    EXPECT_EQ(names(dialog), QStringList{"named.NC"});
    // The message concerns the host, which is not an IPv4 address; the listing itself works.
    EXPECT_EQ(boxes, QStringList{fdText("IPContent")});
    EXPECT_TRUE(netHosts(dialog).isEmpty());
}

TEST_F(NetworkFolders, AShareThatIsNotMountedIsMissing)
{
    Zy3DFileDialog dialog;
    // The host has mounted shares but none called other, so this counts as a missing path and the
    // host is not remembered.
    typeAndReturn(dialog, "//192.168.1.5/other/");
    ASSERT_TRUE(waitIdle(dialog));
    EXPECT_EQ(boxes, QStringList{fdText("Content")});
    EXPECT_TRUE(netHosts(dialog).isEmpty());
    // The dots climb out of the share. The path must be refused with a second message and not end
    // in a local folder.
    typeAndReturn(dialog, "//192.168.1.5/public/../../");
    ASSERT_TRUE(waitIdle(dialog));
    EXPECT_EQ(boxes.size(), 2);
}

TEST_F(NetworkFolders, AHostEntryListsTheMountedSharesOfThatHost)
{
    writeFile("netShare.ini", "[IPAddr]\nIP.0=192.168.1.5\n");
    Zy3DFileDialog dialog;
    QTreeWidgetItem *net = tree(dialog)->topLevelItem(2);
    dialog.slotItemClick(net, 0);
    // The network root stands for no folder, so the current path is empty.
    EXPECT_EQ(dialog.currentFolder(), QString());
    ASSERT_EQ(net->childCount(), 1);
    dialog.slotItemClick(net->child(0), 0);
    ASSERT_TRUE(waitIdle(dialog));
    EXPECT_EQ(dialog.currentFolder(), QString("//192.168.1.5/"));
    // Both shares come from gvfs folder names; the sftp folder and the share of nas stay out.
    EXPECT_EQ(names(dialog), (QStringList{"cam", "public"}));
    ASSERT_EQ(net->child(0)->childCount(), 2);
    // Child 1 is public, as the shares stand in name order.
    dialog.slotItemClick(net->child(0)->child(1), 0);
    ASSERT_TRUE(waitIdle(dialog));
    EXPECT_EQ(dialog.currentFolder(), QString("//192.168.1.5/public/"));
    EXPECT_EQ(names(dialog), QStringList{"shared.NC"});
}

TEST_F(NetworkFolders, TheDefaultSourcesAreTheRuntimeFolderAndTheSystemMountTable)
{
    EXPECT_EQ(ZyCNC::ZyNetShares::defaultMountsFile(), QString("/proc/mounts"));
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    // Without a runtime folder there is no path to compare with, so this part is left out.
    if (!runtime.isEmpty()) {
        EXPECT_EQ(ZyCNC::ZyNetShares::defaultGvfsFolder(), QDir(runtime).filePath("gvfs"));
    }
    ZyCNC::ZyNetShares shares(path("gvfs"), path("mounts"));
    EXPECT_EQ(shares.sharesOf("192.168.1.5").size(), 2);
    EXPECT_EQ(shares.sharesOf("192.168.1.6").size(), 1);
    // A path that does not begin with two slashes is passed back unchanged.
    EXPECT_EQ(shares.localPath("/plain/path"), QString("/plain/path"));
}

TEST(MountTable, EscapedMountPointsAreDecoded)
{
    QTemporaryDir tmp;
    QFile mounts(tmp.filePath("mounts"));
    ASSERT_TRUE(mounts.open(QIODevice::WriteOnly));
    // The mount table writes a space as \040, its octal code (32 in decimal). The second line
    // names a host without a share and must give no entry, which is why one share is expected.
    mounts.write("//10.0.0.2/my\\040share /mnt/my\\040share cifs rw 0 0\n//10.0.0.2 /mnt/x cifs rw 0 0\n");
    mounts.close();
    // The folder none does not exist, so the mount table is the one source of shares here.
    ZyCNC::ZyNetShares shares(tmp.filePath("none"), mounts.fileName());
    ASSERT_EQ(shares.shares().size(), 1);
    EXPECT_EQ(shares.shares().first().share, QString("my share"));
    // The typed share is matched by the decoded name without regard to case, and the result uses
    // the decoded mount point followed by the rest of the path.
    EXPECT_EQ(shares.localPath("//10.0.0.2/My Share/a.NC"), QString("/mnt/my share/a.NC"));
}

} // namespace
