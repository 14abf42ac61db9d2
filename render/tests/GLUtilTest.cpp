/*
 * Checks the parts of the GL helpers that work without a context. Extension names are searched as
 * whole words and version strings are split into two numbers, both on plain text. The last test
 * calls the generators and the error functions with no context current and expects neutral
 * results.
 */
#include "foundation/GLUtil.h"
#include <gtest/gtest.h>

TEST(GLFilter, ExtensionsMatchOnlyAsWholeWords)
{
    const QByteArray list = "GL_ARB_vertex_shader_tessellator GL_EXT_framebuffer_object GL_X";
    // The list holds this name only as the beginning of a longer one, which must not count. The
    // EXT_ case below tries the same at the other end, where a prefix is missing.
    EXPECT_FALSE(GLFilter::hasWholeWord(list, "GL_ARB_vertex_shader"));
    EXPECT_TRUE(GLFilter::hasWholeWord(list, "GL_EXT_framebuffer_object"));
    EXPECT_TRUE(GLFilter::hasWholeWord(list, "GL_X"));
    EXPECT_FALSE(GLFilter::hasWholeWord(list, "EXT_framebuffer_object"));
    EXPECT_FALSE(GLFilter::hasWholeWord("", "GL_X"));
    EXPECT_TRUE(GLFilter::hasWholeWord("GL_A GL_X GL_A_B GL_A", "GL_A"));
}

TEST(GLFilter, VersionStrings)
{
    const struct
    {
        const char *text;
        int major, minor;
    } cases[] = {{"4.5 (Compatibility Profile) Mesa 22.3.6", 4, 5},
                 {"OpenGL ES 3.2 Mesa", 3, 2},
                 {"1.5", 1, 5},
                 {"2", 2, 0},
                 {"", 0, 0},
                 {"none", 0, 0}};
    for (const auto &c : cases) {
        // Starting at -1 shows that parseVersion writes both outputs, even for text without a
        // number, where they become 0. A lone "2" gets minor 0.
        int major = -1, minor = -1;
        GLFilter::parseVersion(c.text, major, minor);
        EXPECT_EQ(major, c.major) << c.text;
        EXPECT_EQ(minor, c.minor) << c.text;
    }
}

TEST(GLIdentifiers, NoNamesWithoutACurrentContext)
{
    // GL never hands out 0 as a name, so it can serve as the answer for no name.
    EXPECT_EQ(BufferIdGenerator::GenId(), 0u);
    EXPECT_EQ(DisplayListIdGenerator::GenId(), 0);
    EXPECT_EQ(FrameIdGenerator::GenId(), 0u);
    EXPECT_EQ(TextureIdGenerator::GenId(), 0u);
    EXPECT_FALSE(GLError::listen_gl("nowhere"));
    EXPECT_EQ(GLError::ErrorCode, 0);
    EXPECT_TRUE(GLError::makeString("p").isEmpty());
}
