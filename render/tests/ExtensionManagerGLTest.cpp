/*
 * Tests which GL versions and extensions the manager reports as supported, and which function
 * pointers the loaders store for them. The fixture gives the manager a fake string source and a
 * fake lookup; a test edits their fields, queries or loads through the manager, and then compares
 * the global ugl pointers with one dummy address. After changing the extension list the tests call
 * Update() before they go on. The pointers outlive a test, so TearDown has to clear them. Separate
 * tests check the static name table, and the last one works in a real GL context.
 */
#include "renderers/GLExtensionManager.h"
#include "renderers/UGL.h"
#include "viewer/IViewer.h"
#include <GL/gl.h>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <zytest/GLFixture.h>
#include <zytest/MessageCapture.h>

namespace {

using core::GLExtensionManager;

// Only the address matters: the fake lookup hands it out for each name it finds, and the tests
// compare it without calling it.
void extTestDummyEntry() {}

// Strings as a driver would give them.
struct ExtFakeStrings : core::GLStringSource
{
    QByteArray version = "2.1 Mesa";
    // The doubled and trailing blanks are deliberate input: the names between them must still be
    // found as whole words.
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
    // When this is false the manager must refuse version names, while listed extensions stay
    // supported.
    bool directRendering() override { return direct; }
};

// Answers every name, as glXGetProcAddressARB does, except the one it is told to miss.
struct ExtFakeProcs : core::GLProcSource
{
    std::string missing;
    void *lookup(const char *name) override
    {
        // This compares the text, not the addresses, so name must not be null.
        if (missing == name)
            return nullptr;
        return reinterpret_cast<void *>(&extTestDummyEntry);
    }
};

void *extDummy()
{
    // The cast is the same as in ExtFakeProcs::lookup, so a pointer filled by a load compares
    // equal to this value.
    return reinterpret_cast<void *>(&extTestDummyEntry);
}

class ExtensionManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The test keeps its own pointers to the objects it hands over, so a field changed later
        // in the test body is seen by the manager. Fresh objects for each test also bring back the
        // default strings and an unset missing name.
        strings = std::make_shared<ExtFakeStrings>();
        procs = std::make_shared<ExtFakeProcs>();
        manager.SetStringSource(strings);
        manager.SetProcSource(procs);
    }
    void TearDown() override
    {
        // Strings that promise nothing clear every pointer the tests filled.
        GLExtensionManager clearer;
        // The clearer gets its own strings, so clearing does not depend on what the test left in
        // the shared ones. A test that loads a further extension has to add the name to the list
        // below, or its pointers stay set for whichever test runs next.
        auto none = std::make_shared<ExtFakeStrings>();
        none->version = none->extensions = "";
        clearer.SetStringSource(none);
        for (const char *name :
             {"GL_VERSION_1_2", "GL_VERSION_1_2_DEPRECATED", "GL_VERSION_1_4", "GL_VERSION_1_5",
              "GL_VERSION_2_0", "GL_VERSION_3_0", "GL_ARB_vertex_buffer_object", "GL_ARB_sync",
              "GL_NV_vertex_program", "GL_ATI_fragment_shader", "GL_APPLE_fence",
              "GL_EXT_direct_state_access", "GL_SGIX_igloo_interface"})
            core::LoadExtension(name, &clearer);
        // LoadCorePromotedExtension leaves a core pointer as it is when the extension is unlisted,
        // so it could not clear this one; it is reset directly.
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
    // The exact int that ExtensionSupported returns: 1 for supported, 0 for not.
    int expected;
};

class ExtensionVersionTest : public ExtensionManagerTest,
                             public ::testing::WithParamInterface<ExtVersionCase>
{
};

TEST_P(ExtensionVersionTest, VersionNamesFollowTheVersionString)
{
    // Only the version varies. The extension list keeps its default, which the rows with GL_ARB
    // and GL_EXT names rely on.
    strings->version = GetParam().version;
    EXPECT_EQ(manager.ExtensionSupported(GetParam().name), GetParam().expected)
        << GetParam().version << " " << GetParam().name;
}

// "2.1 Mesa" offers 1.2 and 2.1, each with its _DEPRECATED name, but not 3.0; the text after the
// number does not matter. GL_ARB_texture and GL_ARB_vertex_buffer are mere beginnings of listed
// names and must give 0, so a plain substring search would fail here.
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
    // With this renderer 1.4 is refused while 1.5 is still reported, both under version 2.1.
    // Support for a higher version therefore does not imply support for a lower one.
    EXPECT_EQ(manager.ExtensionSupported("GL_VERSION_1_4"), 0);
    EXPECT_EQ(manager.ExtensionSupported("GL_VERSION_1_5"), 1);
    strings->renderer = "ATI Radeon X1600 OpenGL Engine";
    strings->version = "2.0 ATI-1.4.58";
    strings->vendor = "ATI Technologies Inc.";
    // The version string says 2.0, yet this set of vendor, renderer and version strings makes the
    // manager refuse it. 1.5 is not affected.
    EXPECT_EQ(manager.ExtensionSupported("GL_VERSION_2_0"), 0);
    EXPECT_EQ(manager.ExtensionSupported("GL_VERSION_1_5"), 1);
    // An indirect context loses even version 1.2, although the version string still says 2.0. The
    // extension list still counts.
    strings->direct = false;
    EXPECT_EQ(manager.ExtensionSupported("GL_VERSION_1_2"), 0);
    EXPECT_EQ(manager.ExtensionSupported("GL_ARB_texture_float"), 1);
}

TEST_F(ExtensionManagerTest, LoaderStoresOnlyWhatTheStringsPromise)
{
    // 2.1 promises no 3.0 entry point, although the lookup answers for every name.
    EXPECT_EQ(core::LoadExtension("GL_VERSION_3_0", &manager), 0);
    // A null here shows that nothing was stored only because TearDown clears the 3.0 pointers
    // after each test of this fixture.
    EXPECT_EQ(ugl::glGenerateMipmap, nullptr);
    EXPECT_EQ(ugl::glBindVertexArray, nullptr);
    EXPECT_EQ(core::LoadExtension("GL_VERSION_2_0", &manager), 1);
    EXPECT_EQ(reinterpret_cast<void *>(ugl::glCreateShader), extDummy());

    // An unlisted promoted extension leaves the core pointer alone; a listed one replaces it.
    strings->extensions = "GL_ARB_texture_float";
    manager.Update();
    EXPECT_EQ(core::LoadCorePromotedExtension("GL_EXT_blend_func_separate", &manager), 0);
    // Loading 2.0 above must not have filled this pointer either: LoadExtension handles the one
    // name it is given, and this pointer belongs to 1.4.
    EXPECT_EQ(ugl::glBlendFuncSeparate, nullptr);
    strings->extensions = "GL_EXT_blend_func_separate";
    manager.Update();
    EXPECT_EQ(core::LoadCorePromotedExtension("GL_EXT_blend_func_separate", &manager), 1);
    // The EXT name was loaded, but the result is in the core pointer without the suffix.
    EXPECT_EQ(reinterpret_cast<void *>(ugl::glBlendFuncSeparate), extDummy());
}

TEST_F(ExtensionManagerTest, FailedLookupFailsTheLoadAndKeepsTheRest)
{
    // One failed lookup makes the whole load return 0. The failed pointer becomes null, yet the
    // others of the same extension are stored, so a caller cannot take 0 to mean that nothing
    // changed.
    procs->missing = "glBufferSubDataARB";
    EXPECT_EQ(core::LoadExtension("GL_ARB_vertex_buffer_object", &manager), 0);
    EXPECT_EQ(ugl::glBufferSubDataARB, nullptr);
    EXPECT_EQ(reinterpret_cast<void *>(ugl::glBindBufferARB), extDummy());
    procs->missing.clear();
    // The same manager succeeds once the name can be found, so a failure is not remembered.
    EXPECT_EQ(core::LoadExtension("GL_ARB_vertex_buffer_object", &manager), 1);
    EXPECT_EQ(manager.LoadSupportedExtension("GL_ARB_framebuffer_object"), 0);
    EXPECT_EQ(core::LoadExtension("GL_no_such_extension", &manager), 0);
    EXPECT_EQ(core::LoadCorePromotedExtension("GL_no_such_extension", &manager), 0);
    // The return value is 1 although the extension is not listed and nothing is stored. For this
    // loader a 1 does not tell the caller that the pointers can be used.
    EXPECT_EQ(core::LoadExtensionIntoARB("GL_EXT_geometry_shader4", &manager), 1);
    EXPECT_EQ(ugl::glProgramParameteriARB, nullptr) << "not listed, so not stored";
}

struct ExtRowCase
{
    const char *name;
    int entries;  // entry points the full loader fetches; -1 for an unknown name
};

class ExtensionTableRowTest : public ::testing::TestWithParam<ExtRowCase>
{
};

// The count comes from the name alone, with no manager and no context, so this suite uses the
// plain gtest base class.
TEST_P(ExtensionTableRowTest, NameFetchesItsEntryPoints)
{
    EXPECT_EQ(core::UglEntryCount(GetParam().name), GetParam().entries);
}

// 0 and -1 mean different things: GL_ARB_texture_float is a known name without functions to fetch
// and gives 0, while GL_no_such_extension is not in the table and gives -1. The lambda at the end
// names each case after its extension, so a name may appear only once in this list.
INSTANTIATE_TEST_SUITE_P(
    Rows, ExtensionTableRowTest,
    ::testing::Values(
        ExtRowCase{"GL_VERSION_1_2", 6}, ExtRowCase{"GL_VERSION_1_2_DEPRECATED", 32},
        ExtRowCase{"GL_ARB_imaging", 0}, ExtRowCase{"GL_ARB_imaging_DEPRECATED", 0},
        ExtRowCase{"GL_VERSION_1_3", 9}, ExtRowCase{"GL_VERSION_1_3_DEPRECATED", 37},
        ExtRowCase{"GL_VERSION_1_4", 7}, ExtRowCase{"GL_VERSION_1_4_DEPRECATED", 38},
        ExtRowCase{"GL_VERSION_1_5", 19}, ExtRowCase{"GL_VERSION_1_5_DEPRECATED", 0},
        ExtRowCase{"GL_VERSION_2_0", 93}, ExtRowCase{"GL_VERSION_2_0_DEPRECATED", 0},
        ExtRowCase{"GL_VERSION_2_1", 6}, ExtRowCase{"GL_VERSION_3_0", 58},
        ExtRowCase{"GL_VERSION_3_0_DEPRECATED", 0}, ExtRowCase{"GL_VERSION_3_1", 4},
        ExtRowCase{"GL_VERSION_3_2", 3}, ExtRowCase{"GL_VERSION_3_3", 1},
        ExtRowCase{"GL_VERSION_4_0", 5}, ExtRowCase{"GL_VERSION_4_1", 0},
        ExtRowCase{"GL_ARB_vertex_buffer_object", 11}, ExtRowCase{"GL_ARB_multitexture", 34},
        ExtRowCase{"GL_ARB_vertex_program", 62}, ExtRowCase{"GL_ARB_shader_objects", 39},
        ExtRowCase{"GL_ARB_vertex_shader", 3}, ExtRowCase{"GL_ARB_occlusion_query", 8},
        ExtRowCase{"GL_ARB_framebuffer_object", 20}, ExtRowCase{"GL_ARB_fragment_program", 0},
        ExtRowCase{"GL_ARB_fragment_shader", 0}, ExtRowCase{"GL_ARB_texture_rectangle", 0},
        ExtRowCase{"GL_ARB_texture_float", 0}, ExtRowCase{"GL_ARB_texture_non_power_of_two", 0},
        ExtRowCase{"GL_ARB_framebuffer_object_DEPRECATED", 0},
        ExtRowCase{"GL_EXT_blend_func_separate", 1}, ExtRowCase{"WGL_ARB_extensions_string", 1},
        ExtRowCase{"WGL_NV_present_video", 0}, ExtRowCase{"WGL_NV_video_out", 0},
        ExtRowCase{"WGL_NV_swap_group", 0}, ExtRowCase{"GL_no_such_extension", -1}),
    [](const ::testing::TestParamInfo<ExtRowCase> &info) { return std::string(info.param.name); });

int extIndexOf(const char *name)
{
    for (int i = 0; i < core::UglNameCount(); ++i)
        if (std::strcmp(core::UglName(i), name) == 0)
            return i;
    // -1 is below every index, so in the rising check a name absent from the table fails as the
    // right-hand side of its pair.
    return -1;
}

TEST(ExtensionTable, ComparisonOrderFollowsTheRegistry)
{
    // The valid indexes are therefore 0 to 446. The next line asks for one past the end and
    // expects null.
    ASSERT_EQ(core::UglNameCount(), 447);
    EXPECT_EQ(core::UglName(447), nullptr);
    EXPECT_GT(core::UglPointerCount(), 2000);
    // Most rows sit where one block of names ends and the next begins: 20 is the last version and
    // 21 the first ARB name, 114 the last ARB and 115 the first EXT name, 410 and 411 the step to
    // WGL. A row inserted or dropped in a block shifts the joins after it.
    const std::pair<int, const char *> fixed[] = {
        {0, "GL_VERSION_1_2"}, {2, "GL_ARB_imaging"}, {20, "GL_VERSION_4_1"},
        {21, "GL_ARB_multitexture"}, {114, "GL_ARB_shader_stencil_export"}, {115, "GL_EXT_abgr"},
        {407, "GL_SGIX_texture_select"}, {408, "GL_INGR_blend_func_separate"},
        {409, "GL_SGIX_depth_pass_instrument"}, {410, "GL_SGIX_igloo_interface"},
        {411, "WGL_ARB_buffer_region"}, {446, "WGL_I3D_swap_frame_usage"}};
    for (const auto &row : fixed)
        EXPECT_STREQ(core::UglName(row.first), row.second) << row.first;
    // Registry numbers rise through each block.
    const char *rising[] = {"GL_ARB_vertex_program", "GL_ARB_fragment_program",
                            "GL_ARB_framebuffer_object", "GL_ARB_framebuffer_object_DEPRECATED",
                            "GL_ARB_uniform_buffer_object", "GL_ARB_viewport_array",
                            "GL_EXT_blend_color", "GL_EXT_convolution", "GL_NV_vertex_program",
                            "GL_EXT_framebuffer_object", "GL_EXT_direct_state_access",
                            "GL_AMD_depth_clamp_separate"};
    for (size_t i = 1; i < std::size(rising); ++i)
        EXPECT_LT(extIndexOf(rising[i - 1]), extIndexOf(rising[i])) << rising[i];
}

struct ExtMiddleCase
{
    const char *name;
    const char *entry;  // one entry point the name brings
    // It is a function, not a value, because the cases are built before any test has loaded
    // anything; the pointer has to be read after the load.
    void *(*pointer)();  // the table pointer it is stored into
};

class ExtensionMiddleNameTest : public ExtensionManagerTest,
                                public ::testing::WithParamInterface<ExtMiddleCase>
{
};

TEST_P(ExtensionMiddleNameTest, ListedNameLoadsThroughGetProcAddress)
{
    // The list now holds this one name, so the load cannot succeed on account of another entry.
    strings->extensions = GetParam().name;
    manager.Update();
    EXPECT_EQ(core::LoadExtension(GetParam().name, &manager), 1);
    EXPECT_EQ(GetParam().pointer(), extDummy());
    // The second load finds the pointer already filled. With the entry missing it must return 0
    // and overwrite the old address with null, not keep it.
    procs->missing = GetParam().entry;
    EXPECT_EQ(core::LoadExtension(GetParam().name, &manager), 0);
    EXPECT_EQ(GetParam().pointer(), nullptr);
}

// A lambda without captures converts to the plain function pointer in ExtMiddleCase, and it reads
// ugl::p anew at each call.
#define EXT_POINTER(p) [] { return reinterpret_cast<void *>(ugl::p); }

INSTANTIATE_TEST_SUITE_P(
    Middle, ExtensionMiddleNameTest,
    ::testing::Values(
        ExtMiddleCase{"GL_ARB_sync", "glFenceSync", EXT_POINTER(glFenceSync)},
        ExtMiddleCase{"GL_NV_vertex_program", "glBindProgramNV", EXT_POINTER(glBindProgramNV)},
        ExtMiddleCase{"GL_ATI_fragment_shader", "glGenFragmentShadersATI",
                      EXT_POINTER(glGenFragmentShadersATI)},
        ExtMiddleCase{"GL_APPLE_fence", "glSetFenceAPPLE", EXT_POINTER(glSetFenceAPPLE)},
        ExtMiddleCase{"GL_EXT_direct_state_access", "glMatrixLoadfEXT",
                      EXT_POINTER(glMatrixLoadfEXT)},
        ExtMiddleCase{"GL_SGIX_igloo_interface", "glIglooInterfaceSGIX",
                      EXT_POINTER(glIglooInterfaceSGIX)}),
    [](const ::testing::TestParamInfo<ExtMiddleCase> &info) {
        // gtest accepts only letters, digits and underscores in a case name, which extension names
        // satisfy.
        return std::string(info.param.name);
    });

#undef EXT_POINTER

TEST_F(ExtensionManagerTest, OnlyUnknownNamesAreNothingKnown)
{
    zytest::MessageCapture capture;
    // A known name that is not listed gives 0 silently. GL_SGIX_texture_select is not listed
    // either but gives 1, so here too the result alone does not show that the driver offers the
    // extension.
    EXPECT_EQ(core::LoadExtension("GL_NV_register_combiners", &manager), 0) << "not listed";
    EXPECT_EQ(core::LoadExtension("GL_SGIX_texture_select", &manager), 1);
    EXPECT_FALSE(capture.contains("Nothing known"));
    EXPECT_EQ(core::LoadExtension("GL_ARB_no_such_extension", &manager), 0);
    // The match is on the exact text, including the blank before the full stop and the two after
    // it, and the message must appear once.
    EXPECT_EQ(capture.count("Nothing known about extension GL_ARB_no_such_extension .  "
                            "ugl may need to be updated."),
              1);
    // This is the base class, not the fake that answers for nearly every name; a WGL name must
    // come back from it as null.
    core::GLProcSource glx;
    EXPECT_EQ(glx.lookup("wglGetExtensionsStringARB"), nullptr);
}

TEST_F(ExtensionManagerTest, ImagingFillsTheCorePointersOnlyAsCompanions)
{
    strings->extensions = "GL_ARB_imaging";
    manager.Update();
    // The missing function cannot affect the first load, since the imaging row has 0 entry points
    // of its own. LoadWithCompanions does fetch it and so returns 0, but still fills glColorTable.
    procs->missing = "glResetMinmax";
    EXPECT_EQ(core::LoadExtension("GL_ARB_imaging", &manager), 1) << "fetches nothing itself";
    EXPECT_EQ(ugl::glColorTable, nullptr);
    EXPECT_EQ(manager.LoadWithCompanions("GL_ARB_imaging"), 0);
    EXPECT_EQ(ugl::glResetMinmax, nullptr);
    EXPECT_EQ(reinterpret_cast<void *>(ugl::glColorTable), extDummy());
    procs->missing.clear();
    EXPECT_EQ(manager.LoadWithCompanions("GL_ARB_imaging"), 1);
    EXPECT_EQ(reinterpret_cast<void *>(ugl::glBlendEquation), extDummy());
}

TEST_F(ExtensionManagerTest, VersionOneFourFetchesTheBlendPointersItself)
{
    // 1.2 brings glBlendColor and glBlendEquation; loading 1.4 alone still sets them.
    EXPECT_EQ(manager.LoadWithCompanions("GL_VERSION_1_4"), 1);
    EXPECT_EQ(reinterpret_cast<void *>(ugl::glBlendColor), extDummy());
    EXPECT_EQ(reinterpret_cast<void *>(ugl::glBlendFuncSeparate), extDummy());
    // If 1.4 left glBlendEquation to 1.2, this lookup failure would go unnoticed and the result
    // would stay 1.
    procs->missing = "glBlendEquation";
    EXPECT_EQ(manager.LoadWithCompanions("GL_VERSION_1_4"), 0);
}

TEST_F(ExtensionManagerTest, ViewerKeepsOneAttachedManager)
{
    core::IViewer viewer;
    // The viewer hands out one manager and returns the same pointer on later calls. The test does
    // not delete it.
    GLExtensionManager *first = viewer.getExtensionManager();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(viewer.getExtensionManager(), first);
    EXPECT_EQ(first->GetViewer(), &viewer);
}

using ExtensionManagerGL = zytest::GLFixture;

TEST_F(ExtensionManagerGL, LlvmpipeOffersVersionsUpToFourOne)
{
    GLExtensionManager manager;
    // Splitting at single blanks yields empty pieces where blanks repeat or end the text, so those
    // are skipped.
    for (const QByteArray &name : QByteArray(core::GLVersionNames()).split(' ')) {
        if (!name.isEmpty()) {
            EXPECT_EQ(manager.ExtensionSupported(name.constData()), 1) << name.constData();
        }
    }
    EXPECT_EQ(manager.ExtensionSupported("GL_ARB_texture_rectangle"), 1);
    EXPECT_EQ(manager.ExtensionSupported("GL_ARB_texture"), 0);
    EXPECT_EQ(manager.LoadSupportedExtension("GL_VERSION_2_0"), 1);
    // ASSERT rather than EXPECT, because the next line calls through the pointer.
    ASSERT_NE(ugl::glCreateShader, nullptr);
    const GLuint shader = ugl::glCreateShader(GL_VERTEX_SHADER);
    EXPECT_NE(shader, 0u);
    ugl::glDeleteShader(shader);
    EXPECT_EQ(manager.LoadSupportedExtension("GL_ARB_vertex_buffer_object"), 1);
    // The ARB functions are loaded over the core shader pointers set by 2.0. Creating a program
    // and asking glIsProgram about it shows that the two pointers still work together afterwards.
    EXPECT_EQ(core::LoadCorePromotedExtension("GL_ARB_shader_objects", &manager), 1);
    ASSERT_NE(ugl::glIsProgram, nullptr);
    const GLuint program = ugl::glCreateProgram();
    EXPECT_EQ(ugl::glIsProgram(program), GL_TRUE);
    ugl::glDeleteProgram(program);
    // GL keeps an error flag until it is read, so this one check covers the GL calls made above.
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

} // namespace
