/*
 * Checks the driver's log files and the Temp folder beside the program: trimming, prefixed
 * writing, rolling by size, temp paths and the pruning of old job files. The log tests write
 * through DriverLog or ReceiveLog, or straight to disk, and then read the bytes back with
 * readFile, so they judge what reached the file. Names decide which files pruning may delete, and
 * the TempNames cases pin down the two name checks for that. Age decides which of those stay, so
 * the pruning tests set the write times themselves. The fixture's folder holds both the logs and
 * Temp.
 */
#include "Brannok.h"
#include "DriverLog.h"
#include "TestSupport.h"

#include <functional>
#include <regex>
#include <vector>

using namespace ZyCNCLib;
using TarnTest::readFile;

class DriverLogTest : public TarnTest::DriverTest {};

TEST_F(DriverLogTest, ALogOver20MillionBytesKeepsItsLast20MillionBytes)
{
    const std::string path = folder.file("Operation_x.log");
    std::string content(25000000, '\0');
    // The i / 1000 term shifts the alphabet at each 1000 bytes, so the text repeats only after
    // 26000 bytes. With i * 7 alone it would repeat every 26 bytes, and a cut at a wrong offset
    // could still compare equal.
    for (std::size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>('a' + (i * 7 + i / 1000) % 26);
    {
        // The inner block closes the stream, so all 25000000 bytes are on disk before the trim
        // looks at the size.
        std::ofstream out(path, std::ios::binary);
        out << content;
    }
    EXPECT_TRUE(trimLogFile(path));
    const std::string kept = readFile(path);
    ASSERT_EQ(kept.size(), 20000000u);
    // 25000000 - 20000000 = 5000000, the offset of the first byte kept. Comparing inside
    // EXPECT_TRUE keeps a failure from printing two strings of 20 MB.
    EXPECT_TRUE(kept == content.substr(5000000));
    // The trim must not leave its side file behind once it has succeeded.
    EXPECT_FALSE(std::filesystem::exists(path + ".trim"));
}

TEST_F(DriverLogTest, SmallOrMissingLogsStayAsTheyAre)
{
    const std::string path = folder.file("Receive_x.log");
    {
        std::ofstream out(path, std::ios::binary);
        out << "short\n";
    }
    // False means that nothing was trimmed. A missing file gives the same answer and must not be
    // created by the attempt.
    EXPECT_FALSE(trimLogFile(path));
    EXPECT_EQ(readFile(path), "short\n");
    EXPECT_FALSE(trimLogFile(folder.file("missing.log")));
    EXPECT_FALSE(std::filesystem::exists(folder.file("missing.log")));
}

TEST_F(DriverLogTest, TrimmingDoesNotStartInsideAUtf8Character)
{
    const std::string path = folder.file("Operation_u.log");
    {
        std::ofstream out(path, std::ios::binary);
        // The literal is split after \xB7 because c and d are hex digits and would otherwise be
        // read as part of the escape.
        out << "ab\xE5\x88\xB7" "cd";  // "ab", one three-byte character, "cd"
    }
    // The file has 7 bytes, and its last 4 are 88 B7 c d. The first two are the tail of the
    // three-byte character, so the cut moves on to the next whole character and only "cd" stays,
    // less than the limit allows.
    EXPECT_TRUE(trimLogFile(path, 4));
    EXPECT_EQ(readFile(path), "cd");
}

TEST_F(DriverLogTest, WritesWithTheTimePrefixAndWithout)
{
    DriverLog log;
    const std::string path = folder.file("Operation_p.log");
    // Without a path the text is dropped. It is not held back for later either: the full match
    // below would fail if it turned up in the file.
    log.write("before any path\n");
    EXPECT_FALSE(std::filesystem::exists(path));
    log.setPath(path);
    log.write("SendCmd:G1X1\n");
    log.writeRaw("raw\n");
    log.writef("发生错误号:%d\n", 213);
    // The log object is still alive here, so each line has to be readable in the file as soon as
    // its write call returns.
    const std::string text = readFile(path);
    const std::regex expected("\\d{4}_\\d{2}_\\d{2}_\\d{2}_\\d{2}_\\d{2} :  SendCmd:G1X1\n"
                              "raw\n"
                              "\\d{4}_\\d{2}_\\d{2}_\\d{2}_\\d{2}_\\d{2} :  发生错误号:213\n");
    EXPECT_TRUE(std::regex_match(text, expected)) << text;
}

TEST_F(DriverLogTest, AnUnwritablePathIsIgnored)
{
    DriverLog log;
    // None of the parent folders exist. The write must neither throw nor create them, so logging
    // trouble can't stop the driver.
    log.setPath(folder.file("no/such/folder/Operation.log"));
    log.write("x\n");
    EXPECT_FALSE(std::filesystem::exists(folder.file("no")));
}

TEST_F(DriverLogTest, ReceiveLogLinesCarryThePrefix)
{
    ReceiveLog log;
    const std::string path = folder.file("Receive_r.log");
    ASSERT_TRUE(log.open(path));
    const char line[] = "{\"sr\":{\"line\":12}}";
    // The - 1 leaves out the terminating zero of the array. The text has no line end of its own;
    // writeLine adds the one that the pattern expects.
    log.writeLine(line, sizeof line - 1);
    log.close();
    EXPECT_TRUE(std::regex_match(readFile(path),
                                 std::regex("\\d{4}_\\d{2}_\\d{2}_\\d{2}_\\d{2}_\\d{2} :  \\{\"sr\":\\{\"line\":12\\}\\}\n")));
}

// Both logs roll by size while written and keep a fixed number of files; what is kept is the
// newest run of lines, in order, across the files.
TEST_F(DriverLogTest, BothLogsRollBySizeAndKeepAFixedNumberOfFiles)
{
    // Roll at 200 bytes and keep 3 files: the current one, ".1" and ".2". The 60 lines below take
    // about 1850 bytes with their prefixes, far more than three files hold, so old lines have to
    // be dropped.
    const LogRoll roll{200, 3};
    struct Writer {
        const char* name;
        std::function<void(const std::string&, const std::string&)> writeAll;
    };
    const std::vector<Writer> writers = {
        {"Operation_roll.log",
         [&roll](const std::string& path, const std::string& line) {
             // A new log object is made for each line, so the roll has to go by the size of the
             // file already on disk and not by a count kept in memory.
             DriverLog log;
             log.setRoll(roll);
             log.setPath(path);
             log.write(line + "\n");
         }},
        {"Receive_roll.log",
         [&roll](const std::string& path, const std::string& line) {
             ReceiveLog log;
             log.setRoll(roll);
             // A failed ASSERT leaves only this lambda, not the test; the loop below carries on
             // with the next line.
             ASSERT_TRUE(log.open(path));
             log.writeLine(line.data(), line.size());
         }},
    };
    for (const Writer& writer : writers) {
        SCOPED_TRACE(writer.name);
        const std::string path = folder.file(writer.name);
        constexpr int kLines = 60;
        for (int i = 0; i < kLines; ++i)
            writer.writeAll(path, "line " + std::to_string(i));
        std::string kept;
        // Read from oldest to newest, so that the joined text has the lines in the order they were
        // written.
        for (const std::string& file : {path + ".2", path + ".1", path}) {
            ASSERT_TRUE(std::filesystem::exists(file)) << file;
            EXPECT_LE(std::filesystem::file_size(file), roll.rollBytes + 40) << file;
            kept += readFile(file);
        }
        EXPECT_FALSE(std::filesystem::exists(path + ".3"));
        std::vector<int> numbers;
        const std::regex line("line (\\d+)\n");
        for (auto it = std::sregex_iterator(kept.begin(), kept.end(), line); it != std::sregex_iterator(); ++it)
            numbers.push_back(std::stoi((*it)[1]));
        ASSERT_FALSE(numbers.empty());
        EXPECT_EQ(numbers.back(), kLines - 1);
        // A gap means that a roll lost a line or a whole file, and a repeated number means that a
        // line was written twice.
        for (std::size_t i = 1; i < numbers.size(); ++i)
            EXPECT_EQ(numbers[i], numbers[i - 1] + 1) << "lines lost between the kept files";
        // 2 * 200 / 40 = 10, so more than 10 lines must remain. This catches a roll that throws
        // away old files too early, which the checks for gaps alone would let pass.
        EXPECT_GT(numbers.size(), 2 * roll.rollBytes / 40) << "less than the files can hold was kept";
    }
}

TEST_F(DriverLogTest, TempPathsLieInTheTempFolderBesideTheProgram)
{
    // The call returns a path and also creates the Temp folder if needed, as the directory check
    // below shows. The pruning tests depend on this.
    const std::string plain = makeTempPath(false, "Operation_ABC.log");
    EXPECT_EQ(plain, folder.path() + "/Temp/Operation_ABC.log");
    EXPECT_TRUE(std::filesystem::is_directory(folder.path() + "/Temp"));
    const std::string dated = makeTempPath(true, "Temp__NC.NC");
    EXPECT_TRUE(std::regex_match(dated, std::regex(".*/Temp/\\d{4}_\\d{2}_\\d{2}_\\d{2}_\\d{2}_\\d{2}_Temp__NC\\.NC")))
        << dated;
}

TEST(ProgramFolder, DefaultsToTheFolderOfTheRunningProgram)
{
    setProgramFolder(std::string());
    const std::string own = programFolder();
    // This relies on the test program being built under the name driver_tests; renaming it breaks
    // the check.
    EXPECT_TRUE(std::filesystem::exists(own + "/driver_tests")) << own;
}

// One file name with the answer expected from each of the two name checks. The name field becomes
// part of the test's name, so it must be unique and hold only letters, digits or underscores.
struct TempNameCase {
    const char* name;
    const char* file;
    bool program;
    bool trace;
};

class TempNames : public ::testing::TestWithParam<TempNameCase> {};

TEST_P(TempNames, AreToldApartByTheirWholeName)
{
    // Both checks run on each name, so a name that one kind accepts is also shown to be refused by
    // the other.
    EXPECT_EQ(isPreparedProgramName(GetParam().file), GetParam().program);
    EXPECT_EQ(isPlannerTraceName(GetParam().file), GetParam().trace);
}

INSTANTIATE_TEST_SUITE_P(
    Temp, TempNames,
    ::testing::Values(TempNameCase{"Prepared", "2026_12_15_03_36_27_Temp__NC.NC", true, false},
                      TempNameCase{"PreparedSecondInTheSameSecond", "2026_12_15_03_36_27_Temp__NC_12.NC", true, false},
                      TempNameCase{"PreparedWithoutDate", "Temp__NC.NC", false, false},
                      TempNameCase{"PreparedWithAWordForNumber", "2026_12_15_03_36_27_Temp__NC_x.NC", false, false},
                      TempNameCase{"OperatorsProgram", "2026_12_15_03_36_27_Crown.NC", false, false},
                      TempNameCase{"Trace", "lastoutG97FILE.CSV", false, true},
                      TempNameCase{"TraceOfAController", "lastoutG97FILE_ZY0001-a.CSV", false, true},
                      TempNameCase{"TraceWithADot", "lastoutG97FILE_a.b.CSV", false, false},
                      TempNameCase{"OperationLog", "Operation_ZY0001.log", false, false},
                      TempNameCase{"RunLog", "2026-12-15_03-36-27.log", false, false}),
    [](const ::testing::TestParamInfo<TempNameCase>& info) { return std::string(info.param.name); });

// A folder where several jobs were killed midway and several machines traced their jobs: the
// newest three of each kind stay, and nothing else of the folder goes.
TEST_F(DriverLogTest, PruningKeepsTheNewestJobFilesOfEachKindAndNothingElseGoes)
{
    namespace fs = std::filesystem;
    // Only the folder is wanted; the "x" is dropped again by parent_path.
    const fs::path temp = fs::path(makeTempPath(false, "x")).parent_path();
    const auto now = fs::file_time_type::clock::now();
    std::vector<std::string> programs, traces;
    for (int i = 0; i < 6; ++i) {
        programs.push_back(formatText("2026_12_15_03_36_%02d_Temp__NC.NC", 20 + i));
        traces.push_back(formatText("lastoutG97FILE_M%d.CSV", i));
    }
    const std::vector<std::string> others = {"Operation_M1.log", "Receive_M1.log", "2026-12-15_03-36-27.log",
                                             "e2e.txt", "2026_12_15_03_36_27_Crown.NC"};
    auto make = [&](const std::string& name, int minutesAgo) {
        std::ofstream(temp / name) << name;
        // The temporary stream above is closed at the end of its statement. Setting the time
        // before that would be undone by the write.
        fs::last_write_time(temp / name, now - std::chrono::minutes(minutesAgo));
    };
    for (int i = 0; i < 6; ++i) {
        make(programs[std::size_t(i)], 60 - i);  // the last ones are the newest
        make(traces[std::size_t(i)], 60 - 2 * i);
    }
    // These are ten hours old, older than any job file here, so pruning by age without looking at
    // names would delete them first.
    for (const std::string& name : others)
        make(name, 600);
    // A folder whose name fits the trace pattern. It must stay, and it must not take one of the
    // three places: it is the newest entry, and counting it would cost lastoutG97FILE_M3.CSV its
    // place.
    fs::create_directory(temp / "lastoutG97FILE_dir.CSV");

    // Six programs and six traces with three of each kept gives 3 + 3 = 6 deletions. The numbers
    // are written out here, so a change to how many files are kept must be repeated in this test.
    EXPECT_EQ(pruneJobFiles(), 6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(fs::exists(temp / programs[std::size_t(i)]), i >= 3) << programs[std::size_t(i)];
        EXPECT_EQ(fs::exists(temp / traces[std::size_t(i)]), i >= 3) << traces[std::size_t(i)];
    }
    for (const std::string& name : others)
        EXPECT_TRUE(fs::exists(temp / name)) << name;
    EXPECT_TRUE(fs::is_directory(temp / "lastoutG97FILE_dir.CSV"));
    EXPECT_EQ(pruneJobFiles(), 0) << "a pruned folder stays as it is";
}

// Opening a port prunes: a suite killed in the middle of jobs finds them gone at its next start.
TEST_F(DriverLogTest, OpeningAPortPrunesTheJobFilesKilledJobsLeft)
{
    namespace fs = std::filesystem;
    const fs::path temp = fs::path(makeTempPath(false, "x")).parent_path();
    const auto now = fs::file_time_type::clock::now();
    // Two files more than are kept, with the lowest number the oldest. The first, with second 10,
    // is therefore among those that have to go.
    for (int i = 0; i < kKeptJobFiles + 2; ++i) {
        const fs::path p = temp / formatText("2026_12_15_03_36_%02d_Temp__NC.NC", 10 + i);
        std::ofstream(p) << "N1G1X1\n";
        fs::last_write_time(p, now - std::chrono::minutes(30 - i));
    }
    plug(1);
    Brannok driver;
    // No job is started, so the files can only have gone through opening or closing the port.
    ASSERT_EQ(driver.openPort(ZySim::Controller::makeSerial(1).c_str(), nullptr), 1);
    driver.closePort();
    int left = 0;
    for (const auto& entry : fs::directory_iterator(temp))
        left += isPreparedProgramName(entry.path().filename().string());
    EXPECT_EQ(left, kKeptJobFiles);
    EXPECT_FALSE(fs::exists(temp / "2026_12_15_03_36_10_Temp__NC.NC"));
}
