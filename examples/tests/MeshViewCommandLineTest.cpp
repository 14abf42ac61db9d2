// ZyMeshView's answers that need no screen: its help, a wrong option, and no graphical session.
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

namespace {

struct CommandLineCase
{
    const char *name;
    QStringList arguments;
    int status;
    const char *output;  // a part of what it writes, on either stream
};

void PrintTo(const CommandLineCase &c, std::ostream *os)
{
    *os << c.name;
}

class MeshViewCommandLine : public ::testing::TestWithParam<CommandLineCase>
{
};

TEST_P(MeshViewCommandLine, AnswersWithoutAScreen)
{
    const CommandLineCase &c = GetParam();
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Changes only the copy handed to the child. QT_QPA_PLATFORM goes too, since it could select a
    // Qt platform that needs no display, and the NoGraphicalSession case would then not be tested.
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    program.setProcessEnvironment(env);
    // One merged stream lets a case expect its text without saying whether it goes to standard
    // output or standard error.
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QStringLiteral(ZY_MESHVIEW), c.arguments);
    // Also false when the program could not be started, so the checks below have a finished run to
    // look at.
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), c.status);
    const QByteArray output = program.readAll();
    EXPECT_TRUE(output.contains(c.output)) << output.constData();
}

// Nothing creates bar.stl here: the expected answer is about the session, with status 2, not about
// the file.
const CommandLineCase kCommandLineCases[] = {
    {"Help", {QStringLiteral("--help")}, 0, "[options] [files...]\nShows mesh files"},
    {"UnknownOption", {QStringLiteral("--bogus")}, 1, "Unknown option 'bogus'."},
    {"NoGraphicalSession", {QStringLiteral("bar.stl")}, 2, "ZyMeshView needs a graphical session"},
};

INSTANTIATE_TEST_SUITE_P(Arguments, MeshViewCommandLine, ::testing::ValuesIn(kCommandLineCases),
                         [](const ::testing::TestParamInfo<CommandLineCase> &info) { return std::string(info.param.name); });

} // namespace
