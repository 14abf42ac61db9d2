/*
 * Checks how shader descriptors are read and where the shader compile log goes. ShaderInfo::parse
 * gets the descriptor as bytes and either returns the parsed data or returns null with a failure
 * text. It is run on the shipped descriptors, whose contents are compared with a table, and on
 * small hand-written XML bodies that must be accepted or refused. The last two tests cover a
 * renderer created with an unknown shader type and the file written by
 * MeshShaderRender::writeCompileLog.
 */
#include "renderers/MeshShaderRender.h"
#include <QFile>
#include <gtest/gtest.h>
#include <zytest/MessageCapture.h>
#include <zytest/TempProgramFolder.h>
#include <QDir>

namespace {

// A file that cannot be opened gives an empty array. That is no readable descriptor, so a missing
// resource shows up as a failed parse in the test.
QByteArray gdpShipped(int shaderType)
{
    QFile file(core::ShaderInfo::descriptorPath(shaderType));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(ShaderDescriptor, ShippedDescriptorsRead)
{
    // The names are compared in the order in which the parsed uniforms are iterated, so they are
    // listed sorted here, not in file order.
    const struct { int type; std::vector<const char *> uniforms; size_t states; } cases[] = {
        {1, {"alpha", "meshcolor", "shininess"}, 16},
        {2, {}, 0},
        {3, {"Density", "LightPosition", "Scale", "Size"}, 16}};
    for (const auto &c : cases) {
        QString failure;
        const auto info = core::ShaderInfo::parse(gdpShipped(c.type), c.type, "/t/", &failure);
        // Must be an ASSERT, as info is dereferenced right after it.
        ASSERT_TRUE(info) << c.type << " " << failure.toStdString();
        EXPECT_EQ(info->vertexProgramFile, core::ShaderInfo::vertexPath(c.type));
        EXPECT_EQ(info->fragmentProgramFile, core::ShaderInfo::fragmentPath(c.type));
        std::vector<std::string> names;
        for (const auto &u : info->uniforms)
            names.push_back(u.first.toStdString());
        EXPECT_EQ(names, std::vector<std::string>(c.uniforms.begin(), c.uniforms.end())) << c.type;
        EXPECT_EQ(info->fragmentStates.size(), c.states) << c.type;
        EXPECT_TRUE(info->textures.empty());
    }
    const auto phong = core::ShaderInfo::parse(gdpShipped(1), 1, "/t/", nullptr);
    const core::ShaderUniform &shininess = phong->uniforms.at("shininess");
    EXPECT_EQ(shininess.type, 5);
    EXPECT_FLOAT_EQ(shininess.value.f[0], 128.0f);
    EXPECT_FLOAT_EQ(shininess.max, 128.0f);
    // Fragment states are kept as the text from the descriptor, hence the comparison with a string
    // and not a number.
    EXPECT_EQ(phong->fragmentStates.at(core::BlendEquation), "32774");
    const auto dimple = core::ShaderInfo::parse(gdpShipped(3), 3, "/t/", nullptr);
    EXPECT_FLOAT_EQ(dimple->uniforms.at("LightPosition").value.f[2], 5.0f);
}

// A descriptor body inside a GLSLang root.
QByteArray gdpWrapped(const char *body)
{
    // Supplies the program counts around the body, so that a refused case is refused for its body
    // or its shader type.
    return QByteArray("<GLSLang><VPCount><F/></VPCount><FPCount><F/></FPCount>") + body +
           "</GLSLang>";
}

struct GdpCase
{
    const char *what;
    int shaderType;
    QByteArray text;
    bool accepted;
};

class ShaderDescriptorInput : public ::testing::TestWithParam<GdpCase>
{
};

TEST_P(ShaderDescriptorInput, RefusedOrRead)
{
    const GdpCase &c = GetParam();
    QString failure;
    const auto info = core::ShaderInfo::parse(c.text, c.shaderType, "/t/", &failure);
    EXPECT_EQ(info != nullptr, c.accepted) << c.what;
    // The two results must agree: a null result comes with a failure text, and an accepted
    // descriptor leaves the text empty.
    EXPECT_EQ(failure.isEmpty(), c.accepted) << c.what << ": " << failure.toStdString();
}

// Each refused row breaks one thing. A blend source factor needs its destination factor, as the
// accepted row with both shows, and shader types 0 and 4 lie just outside the accepted 1 to 3.
INSTANTIATE_TEST_SUITE_P(
    Table, ShaderDescriptorInput,
    ::testing::Values(
        GdpCase{"plain", 1, gdpWrapped("<UniformVariables><U Name=\"a\" Type=\"1\"><Values Value0=\"3\"/></U></UniformVariables>"), true},
        GdpCase{"wrong root", 1, "<Shader/>", false},
        GdpCase{"unreadable XML", 1, "<GLSLang><VPCount>", false},
        GdpCase{"no Values child", 1, gdpWrapped("<UniformVariables><U Name=\"a\" Type=\"5\"/></UniformVariables>"), false},
        GdpCase{"duplicate name", 1, gdpWrapped("<UniformVariables><U Name=\"a\" Type=\"5\"><Values/></U><U Name=\"a\" Type=\"5\"><Values/></U></UniformVariables>"), false},
        GdpCase{"unknown type", 1, gdpWrapped("<UniformVariables><U Name=\"a\" Type=\"9\"><Values/></U></UniformVariables>"), false},
        GdpCase{"source factor alone", 1, gdpWrapped("<FragmentProcessor BlendFuncSRC=\"770\"/>"), false},
        GdpCase{"both factors", 1, gdpWrapped("<FragmentProcessor BlendFuncSRC=\"770\" BlendFuncDST=\"771\"/>"), true},
        GdpCase{"shader type 0", 0, gdpWrapped(""), false},
        GdpCase{"shader type 4", 4, gdpWrapped(""), false}));

TEST(ShaderDescriptor, UnknownShaderTypeLeavesTheRendererInvalid)
{
    // Must exist before create() is called, since the message is issued during that call.
    zytest::MessageCapture capture;
    const auto render = core::IRender::create(1, 4, nullptr);
    // An unknown type still gives a renderer object, so callers have to look at its flags and not
    // only at the pointer.
    ASSERT_TRUE(render);
    EXPECT_FALSE(render->initialised);
    EXPECT_FALSE(render->valid);
    EXPECT_TRUE(capture.contains("Failed file.open(Classic)"));
}

TEST(ShaderCompileLog, GoesToTheProgramsTempFolderAndFollowsNoLink)
{
    // Set up before the log is written, because the log path is expected inside this folder.
    zytest::TempProgramFolder folder;
    ASSERT_TRUE(folder.isValid());
    const QString cwdLog = QDir::current().filePath("shaders.log");
    // A shaders.log may already lie in the working directory, so the test compares before and
    // after instead of demanding that there is none.
    const bool cwdLogBefore = QFile::exists(cwdLog);
    ASSERT_TRUE(core::MeshShaderRender::writeCompileLog("v-log", "f-log"));
    EXPECT_EQ(core::MeshShaderRender::compileLogPath(), folder.filePath("Temp/shaders.log"));
    EXPECT_EQ(folder.readFile("Temp/shaders.log"),
              QByteArray("VERTEX SHADER COMPILE INFO:\n\nv-log\n\nFRAGMENT SHADER COMPILE INFO:\n\nf-log\n\n"));
    EXPECT_EQ(QFile::exists(cwdLog), cwdLogBefore);

    // A link in place of the log leaves its target alone.
    ASSERT_TRUE(folder.writeFile("victim.txt", "keep"));
    // The real log has to go first, because QFile::link does not overwrite an existing file.
    ASSERT_TRUE(QFile::remove(folder.filePath("Temp/shaders.log")));
    ASSERT_TRUE(QFile::link(folder.filePath("victim.txt"), folder.filePath("Temp/shaders.log")));
    // The write must fail outright instead of going through the link, which would replace the text
    // in victim.txt.
    EXPECT_FALSE(core::MeshShaderRender::writeCompileLog("v", "f"));
    EXPECT_EQ(folder.readFile("victim.txt"), QByteArray("keep"));
}

} // namespace
