#include "renderers/GLExtensionManager.h"
#include "renderers/UGL.h"
#include "viewer/IViewer.h"
#include <GL/gl.h>
#include <cstring>
#include <string>
#include <zytest/GLFixture.h>

namespace {

using core::GLExtensionManager;

void extTestDummyEntry() {}

// Strings as a driver would give them.
struct ExtFakeStrings : core::GLStringSource
{
    QByteArray version = "2.1 Mesa";
    QByteArray extensions = "GL_ARB_texture_float  GL_EXT_blend_func_separate   "
                            "GL_ARB_vertex_buffer_object";
    QByteArray renderer = "llvmpipe";
    QByteArray vendor = "Mesa";
    bool direct = true;

    QByteArray string(GLenum name) override
    {
        switch (name) {
        case GL_VERSION: return version;
        case GL_EXTENSIONS: return extensions;
        case GL_RENDERER: return renderer;
        case GL_VENDOR: return vendor;
        default: return QByteArray();
        }
    }
    bool directRendering() override { return direct; }
};

// Answers every name, as glXGetProcAddressARB does, except the one it is told to miss.
struct ExtFakeProcs : core::GLProcSource
{
    std::string missing;
    void *lookup(const char *name) override
    {
        if (missing == name)
            return nullptr;
        return reinterpret_cast<void *>(&extTestDummyEntry);
    }
};

void *extDummy()
{
    return reinterpret_cast<void *>(&extTestDummyEntry);
}

class ExtensionManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        strings = std::make_shared<ExtFakeStrings>();
        procs = std::make_shared<ExtFakeProcs>();
        manager.SetStringSource(strings);
        manager.SetProcSource(procs);
    }
    void TearDown() override
    {
        // Strings that promise nothing clear every pointer the tests filled.
        GLExtensionManager clearer;
        auto none = std::make_shared<ExtFakeStrings>();
        none->version = none->extensions = "";
        clearer.SetStringSource(none);
        for (const char *name : {"GL_VERSION_1_4", "GL_VERSION_1_5", "GL_VERSION_2_0", "GL_VERSION_3_0",
                                 "GL_ARB_vertex_buffer_object"})
            core::LoadExtension(name, &clearer);
        ugl::glBlendFuncSeparate = nullptr;
    }

    GLExtensionManager manager;
    std::shared_ptr<ExtFakeStrings> strings;
    std::shared_ptr<ExtFakeProcs> procs;
};

struct ExtVersionCase
{
    const char *version;
    const char *name;
    int expected;
};

class ExtensionVersionTest : public ExtensionManagerTest,
                             public ::testing::WithParamInterface<ExtVersionCase>
{
};

TEST_P(ExtensionVersionTest, VersionNamesFollowTheVersionString)
{
    strings->version = GetParam().version;
    EXPECT_EQ(manager.ExtensionSupported(GetParam().name), GetParam().expected)
        << GetParam().version << " " << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(
    Versions, ExtensionVersionTest,
    ::testing::Values(ExtVersionCase{"2.1 Mesa", "GL_VERSION_1_2", 1},
                      ExtVersionCase{"2.1 Mesa", "GL_VERSION_1_2_DEPRECATED", 1},
                      ExtVersionCase{"2.1 Mesa", "GL_VERSION_2_1", 1},
                      ExtVersionCase{"2.1 Mesa", "GL_VERSION_2_1_DEPRECATED", 1},
                      ExtVersionCase{"2.1 Mesa", "GL_VERSION_3_0", 0},
                      ExtVersionCase{"2.1 Mesa", "GL_VERSION_3_0_DEPRECATED", 0},
                      ExtVersionCase{"3.0 Mesa", "GL_VERSION_3_0", 1},
                      ExtVersionCase{"3.0 Mesa", "GL_VERSION_3_0_DEPRECATED", 1},
                      ExtVersionCase{"3.0 Mesa", "GL_VERSION_3_1", 0},
                      ExtVersionCase{"4.1", "GL_VERSION_4_1", 1},
                      ExtVersionCase{"", "GL_VERSION_1_2", 0},
                      ExtVersionCase{"2.1", "GL_ARB_texture", 0},
                      ExtVersionCase{"2.1", "GL_ARB_texture_float", 1},
                      ExtVersionCase{"2.1", "GL_EXT_blend_func_separate", 1},
                      ExtVersionCase{"2.1", "GL_ARB_vertex_buffer", 0},
                      ExtVersionCase{"2.1", "", 0}));

TEST_F(ExtensionManagerTest, RendererRulesAndIndirectContexts)
{
    strings->renderer = "GeForce4 MX/AGP";
    EXPECT_EQ(manager.ExtensionSupported("GL_VERSION_1_4"), 0);
    EXPECT_EQ(manager.ExtensionSupported("GL_VERSION_1_5"), 1);
    strings->renderer = "ATI Radeon X1600 OpenGL Engine";
    strings->version = "2.0 ATI-1.4.58";
    strings->vendor = "ATI Technologies Inc.";
    EXPECT_EQ(manager.ExtensionSupported("GL_VERSION_2_0"), 0);
    EXPECT_EQ(manager.ExtensionSupported("GL_VERSION_1_5"), 1);
    strings->direct = false;
    EXPECT_EQ(manager.ExtensionSupported("GL_VERSION_1_2"), 0);
    EXPECT_EQ(manager.ExtensionSupported("GL_ARB_texture_float"), 1);
}

TEST_F(ExtensionManagerTest, LoaderStoresOnlyWhatTheStringsPromise)
{
    // 2.1 promises no 3.0 entry point, although the lookup answers for every name.
    EXPECT_EQ(core::LoadExtension("GL_VERSION_3_0", &manager), 0);
    EXPECT_EQ(ugl::glGenerateMipmap, nullptr);
    EXPECT_EQ(ugl::glBindVertexArray, nullptr);
    EXPECT_EQ(core::LoadExtension("GL_VERSION_2_0", &manager), 1);
    EXPECT_EQ(reinterpret_cast<void *>(ugl::glCreateShader), extDummy());

    // An unlisted promoted extension leaves the core pointer alone; a listed one replaces it.
    strings->extensions = "GL_ARB_texture_float";
    manager.Update();
    EXPECT_EQ(core::LoadCorePromotedExtension("GL_EXT_blend_func_separate", &manager), 0);
    EXPECT_EQ(ugl::glBlendFuncSeparate, nullptr);
    strings->extensions = "GL_EXT_blend_func_separate";
    manager.Update();
    EXPECT_EQ(core::LoadCorePromotedExtension("GL_EXT_blend_func_separate", &manager), 1);
    EXPECT_EQ(reinterpret_cast<void *>(ugl::glBlendFuncSeparate), extDummy());
}

TEST_F(ExtensionManagerTest, FailedLookupFailsTheLoadAndKeepsTheRest)
{
    procs->missing = "glBufferSubDataARB";
    EXPECT_EQ(core::LoadExtension("GL_ARB_vertex_buffer_object", &manager), 0);
    EXPECT_EQ(ugl::glBufferSubDataARB, nullptr);
    EXPECT_EQ(reinterpret_cast<void *>(ugl::glBindBufferARB), extDummy());
    procs->missing.clear();
    EXPECT_EQ(core::LoadExtension("GL_ARB_vertex_buffer_object", &manager), 1);
    EXPECT_EQ(manager.LoadSupportedExtension("GL_ARB_framebuffer_object"), 0);
    EXPECT_EQ(core::LoadExtension("GL_no_such_extension", &manager), 0);
    EXPECT_EQ(core::LoadCorePromotedExtension("GL_no_such_extension", &manager), 0);
    EXPECT_EQ(core::LoadExtensionIntoARB("GL_EXT_geometry_shader4", &manager), 1);
    EXPECT_EQ(ugl::glProgramParameteriARB, nullptr) << "not listed, so not stored";
}

TEST_F(ExtensionManagerTest, GeneratedTableKnowsTheNamedGroups)
{
    EXPECT_GT(core::UglPointerCount(), 447);
    EXPECT_EQ(core::UglEntryCount("GL_ARB_vertex_buffer_object"), 11);
    EXPECT_EQ(core::UglEntryCount("GL_VERSION_1_3_DEPRECATED"), 37);
    EXPECT_EQ(core::UglEntryCount("GL_VERSION_1_4_DEPRECATED"), 38);
    EXPECT_EQ(core::UglEntryCount("GL_VERSION_1_5"), 19);
    EXPECT_EQ(core::UglEntryCount("GL_EXT_blend_func_separate"), 1);
    EXPECT_EQ(core::UglEntryCount("GL_ARB_imaging"), 34);
    EXPECT_EQ(core::UglEntryCount("GL_ARB_texture_rectangle"), 0);
    EXPECT_EQ(core::UglEntryCount("WGL_ARB_extensions_string"), 0);
    EXPECT_EQ(core::UglEntryCount("GL_no_such_extension"), -1);
    core::GLProcSource glx;
    EXPECT_EQ(glx.lookup("wglGetExtensionsStringARB"), nullptr);
}

TEST_F(ExtensionManagerTest, ViewerKeepsOneAttachedManager)
{
    core::IViewer viewer;
    GLExtensionManager *first = viewer.getExtensionManager();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(viewer.getExtensionManager(), first);
    EXPECT_EQ(first->GetViewer(), &viewer);
}

using ExtensionManagerGL = zytest::GLFixture;

TEST_F(ExtensionManagerGL, LlvmpipeOffersVersionsUpToFourOne)
{
    GLExtensionManager manager;
    for (const QByteArray &name : QByteArray(core::GLVersionNames()).split(' ')) {
        if (!name.isEmpty()) {
            EXPECT_EQ(manager.ExtensionSupported(name.constData()), 1) << name.constData();
        }
    }
    EXPECT_EQ(manager.ExtensionSupported("GL_ARB_texture_rectangle"), 1);
    EXPECT_EQ(manager.ExtensionSupported("GL_ARB_texture"), 0);
    EXPECT_EQ(manager.LoadSupportedExtension("GL_VERSION_2_0"), 1);
    ASSERT_NE(ugl::glCreateShader, nullptr);
    const GLuint shader = ugl::glCreateShader(GL_VERTEX_SHADER);
    EXPECT_NE(shader, 0u);
    ugl::glDeleteShader(shader);
    EXPECT_EQ(manager.LoadSupportedExtension("GL_ARB_vertex_buffer_object"), 1);
    EXPECT_EQ(core::LoadCorePromotedExtension("GL_ARB_shader_objects", &manager), 1);
    ASSERT_NE(ugl::glIsProgram, nullptr);
    const GLuint program = ugl::glCreateProgram();
    EXPECT_EQ(ugl::glIsProgram(program), GL_TRUE);
    ugl::glDeleteProgram(program);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

} // namespace
