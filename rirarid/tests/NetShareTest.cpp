/*
 * Checks how the file dialog and netShareSettings share netShare.ini. Creating a dialog reads the
 * numbered hosts under IPAddr, lists the valid ones as network roots and writes the count back to
 * the file, so each test prepares the file first and reads it again afterwards. Hosts are numbered
 * from 0 without gaps, and the first free number ends the list. The remaining tests write through
 * the settings object directly and test the address check by itself.
 */
#include "FileDialogTestSupport.h"
#include "zytest/MessageCapture.h"

namespace {

struct IniCase
{
    const char *name;
    const char *ini;            // netShare.ini before the dialog is made; null: no file
    // Each root is the host as written in the file with "//" before it.
    QStringList listed;         // network root children
    // The entries up to the first gap, including those not listed because they are no address.
    const char *count;          // Conut afterwards
};

class NetShareIni : public FileDialogTest, public ::testing::WithParamInterface<IniCase>
{
};

TEST_P(NetShareIni, LoadsTheHostsUpToTheFirstGapAndCorrectsTheCount)
{
    // The file must be there before the dialog is made, because the constructor does the loading.
    if (GetParam().ini)
        writeFile("netShare.ini", GetParam().ini);
    Zy3DFileDialog dialog;
    EXPECT_EQ(netHosts(dialog), GetParam().listed);
    EXPECT_EQ(iniValue("IPNum/Conut"), QString(GetParam().count));
}

// With IP.0 and IP.2 the search stops at the missing IP.1, so a stored count of 3 becomes 1. An
// entry that is no address is skipped but keeps its number: three entries with a bad one in the
// middle list two hosts and count 3.
INSTANTIATE_TEST_SUITE_P(
    FileDialog, NetShareIni,
    ::testing::Values(
        IniCase{"missingFile", nullptr, {}, "0"},
        IniCase{"gapAfterTheFirst", "[IPAddr]\nIP.0=10.0.0.1\nIP.2=10.0.0.3\n[IPNum]\nConut=3\n", {"//10.0.0.1"}, "1"},
        IniCase{"countTooLarge", "[IPAddr]\nIP.0=10.0.0.1\nIP.1=10.0.0.2\n[IPNum]\nConut=40\n",
                {"//10.0.0.1", "//10.0.0.2"}, "2"},
        IniCase{"hostileEntry", "[IPAddr]\nIP.0=10.0.0.1\nIP.1=\"../../etc\"\nIP.2=10.0.0.3\n",
                {"//10.0.0.1", "//10.0.0.3"}, "3"},
        IniCase{"notAnAddress", "[IPAddr]\nIP.0=256.1.1.1\nIP.1=1.2.3\nIP.2=010.0.0.1\n", {"//010.0.0.1"}, "3"}),
    [](const ::testing::TestParamInfo<IniCase> &info) { return std::string(info.param.name); });

TEST_F(FileDialogTest, AMissingFileGivesAnEmptyFirstPathEntryAndIsCreated)
{
    ASSERT_FALSE(QFile::exists(ini()));
    Zy3DFileDialog dialog;
    EXPECT_EQ(pathBox(dialog)->count(), 1);
    EXPECT_EQ(pathBox(dialog)->itemText(0), QString());
    EXPECT_TRUE(QFile::exists(ini()));
    EXPECT_EQ(netShareSettings::instance()->iniPath(), ini());
}

TEST_F(FileDialogTest, AHostStoredIntoTheGapIsLoadedWithTheOnesAfterIt)
{
    writeFile("netShare.ini", "[IPAddr]\nIP.0=10.0.0.1\nIP.2=10.0.0.3\n");
    {
        Zy3DFileDialog dialog;
        // IP.2 lies behind the gap and is not counted.
        EXPECT_EQ(iniValue("IPNum/Conut"), QString("1"));
    }
    ASSERT_TRUE(netShareSettings::instance()->storeHost(ini(), "10.0.0.2"));
    EXPECT_EQ(iniValue("IPAddr/IP.1"), QString("10.0.0.2"));
    // Storing fills the free number 1 and sets the count to 2, without looking at what follows.
    EXPECT_EQ(iniValue("IPNum/Conut"), QString("2"));
    Zy3DFileDialog dialog;
    EXPECT_EQ(netHosts(dialog), (QStringList{"//10.0.0.1", "//10.0.0.2", "//10.0.0.3"}));
    // Only the next dialog reads past the closed gap and finds IP.2, which brings the count to 3.
    EXPECT_EQ(iniValue("IPNum/Conut"), QString("3"));
}

TEST_F(FileDialogTest, AHostileEntryStaysInTheFileAndIsLogged)
{
    writeFile("netShare.ini", "[IPAddr]\nIP.0=\"//evil/../x\"\n");
    // Must be in place before the dialog, whose constructor logs the warning.
    zytest::MessageCapture log;
    Zy3DFileDialog dialog;
    EXPECT_TRUE(netHosts(dialog).isEmpty());
    EXPECT_EQ(iniValue("IPAddr/IP.0"), QString("//evil/../x"));
    bool logged = false;
    for (const auto &message : log.messages())
        logged = logged || (message.type == QtWarningMsg && message.text.contains("not an IPv4 address"));
    EXPECT_TRUE(logged);
    // The next new host goes after it, so the entry is never overwritten.
    ASSERT_TRUE(netShareSettings::instance()->storeHost(ini(), "10.0.0.9"));
    EXPECT_EQ(iniValue("IPAddr/IP.1"), QString("10.0.0.9"));
}

TEST_F(FileDialogTest, ValuesReadBackUnchanged)
{
    netShareSettings *settings = netShareSettings::instance();
    // Blank, semicolon, comma, equals sign, quote and backslash can all carry meaning in an INI
    // file, so the path comes back whole only if writing and reading agree on the escaping.
    const QString odd = "/a b/c;d,e=f\"g\\h/";
    ASSERT_TRUE(settings->writeValue(ini(), netShareSettings::AccessPathKey, odd));
    EXPECT_EQ(settings->readValue(ini(), netShareSettings::AccessPathKey), odd);
    // With an index the value goes to the host of that number and the key is not used, as the
    // three reads below confirm.
    ASSERT_TRUE(settings->writeValue(ini(), "ignored", "1.2.3.4", 7));
    EXPECT_EQ(settings->readHost(ini(), 7), QString("1.2.3.4"));
    EXPECT_EQ(settings->readValue(ini(), "ignored"), QString());
    EXPECT_EQ(settings->readValue(ini(), "/IPAddr/IP.7"), QString("1.2.3.4"));
}

TEST(IPv4Host, AcceptsOnlyFourNumbersUpTo255)
{
    // Leading zeros are allowed, and "010" is not read as octal.
    for (const char *good : {"0.0.0.0", "192.168.1.5", "255.255.255.255", "010.001.0.1"})
        EXPECT_TRUE(ZyCNC::isIPv4Host(good)) << good;
    // The whole string must match: a line feed or path after the address, or a blank before it, is
    // enough to refuse it.
    for (const char *bad : {"", "256.0.0.1", "1.2.3", "1.2.3.4.5", "1.2.3.4\n", " 1.2.3.4", "a.b.c.d", "1.2.3.4/x"})
        EXPECT_FALSE(ZyCNC::isIPv4Host(bad)) << bad;
}

} // namespace
