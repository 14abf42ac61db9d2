/*
 * Provides the GL fixtures that drawing tests derive from. The first sets up a fixed view in which
 * a position maps straight to a pixel, so a test draws and then asks what colour lies at a point,
 * or whether something was drawn close by. The second builds on it and resolves the buffer
 * functions, so that the stored bytes can be fetched and cut into indices or float triples. Each
 * SetUp runs its base first and stops if that failed.
 */
#pragma once
// A GL test with an orthographic view of [-1, 1]^2, lighting off and a black background.
#include "zytest/GLFixture.h"
#include <GL/gl.h>
#include <GL/glext.h>
#include <QColor>
#include <QOpenGLContext>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace gltest {

class OrthoScene : public zytest::GLFixture
{
protected:
    void SetUp() override
    {
        zytest::GLFixture::SetUp();
        // A failed ASSERT in the base SetUp returns only from that function, so the failure has to
        // be tested here before gl is used.
        if (HasFatalFailure())
            return;
        glViewport(0, 0, gl->width(), gl->height());
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(-1, 1, -1, 1, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glDisable(GL_LIGHTING);
        glEnable(GL_DEPTH_TEST);
        clear();
    }
    void clear()
    {
        glClearColor(0, 0, 0, 1);
        // Depth is cleared together with colour. Under GL's default less-than test, a second
        // drawing at the same depth would otherwise be rejected.
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    // The pixel whose centre lies at (x, y) in view coordinates.
    QColor at(float x, float y)
    {
        // Maps [-1, 1] to [0, width]: with a width of 200, x = 0 gives column 100, and x = 1 gives
        // 200, which the return line clamps to the last column, 199.
        const int px = int((x + 1.0f) * 0.5f * float(gl->width()));
        const int py = int((y + 1.0f) * 0.5f * float(gl->height()));
        return gl->pixel(px < gl->width() ? px : gl->width() - 1, py < gl->height() ? py : gl->height() - 1);
    }
    // Whether a pixel around (x, y) passes: lines and points land within one pixel of it.
    template <class Pass>
    bool anyNear(float x, float y, Pass pass)
    {
        // The view is 2 units wide, so one pixel covers 2 / width of it, for example 0.01 at 200
        // pixels. The loops then try the 3 by 3 block around the point.
        const float px = 2.0f / float(gl->width());
        const float py = 2.0f / float(gl->height());
        for (int i = -1; i <= 1; ++i) {
            for (int j = -1; j <= 1; ++j) {
                if (pass(at(x + float(i) * px, y + float(j) * py)))
                    return true;
            }
        }
        return false;
    }
    static bool bright(const QColor &c) { return c.red() + c.green() + c.blue() > 60; }
    bool litNear(float x, float y) { return anyNear(x, y, bright); }
    static ::testing::AssertionResult near(const QColor &c, int r, int g, int b)
    {
        // Each channel may be off by 2 to allow for rounding in the rasteriser. Alpha is not
        // compared.
        if (std::abs(c.red() - r) <= 2 && std::abs(c.green() - g) <= 2 && std::abs(c.blue() - b) <= 2)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "got (" << c.red() << ", " << c.green() << ", " << c.blue()
                                             << "), want (" << r << ", " << g << ", " << b << ")";
    }
};

// The scene above with the contents of GL buffers read back.
class BufferScene : public OrthoScene
{
protected:
    void SetUp() override
    {
        OrthoScene::SetUp();
        if (HasFatalFailure())
            return;
        QOpenGLContext *ctx = QOpenGLContext::currentContext();
        bind = reinterpret_cast<void (*)(GLenum, GLuint)>(ctx->getProcAddress("glBindBuffer"));
        subData = reinterpret_cast<void (*)(GLenum, GLintptr, GLsizeiptr, void *)>(
            ctx->getProcAddress("glGetBufferSubData"));
        parameter = reinterpret_cast<void (*)(GLenum, GLenum, GLint *)>(ctx->getProcAddress("glGetBufferParameteriv"));
        // The helpers below call these pointers without testing them, so a lookup that fails has
        // to end the set-up here.
        ASSERT_TRUE(bind && subData && parameter);
    }
    std::vector<unsigned char> bufferBytes(GLenum target, unsigned int name, GLint *usage = nullptr)
    {
        bind(target, name);
        // Starts at 0 so that a query that writes nothing gives an empty result, not a random
        // size.
        GLint size = 0;
        parameter(target, GL_BUFFER_SIZE, &size);
        if (usage)
            parameter(target, GL_BUFFER_USAGE, usage);
        std::vector<unsigned char> bytes(size_t(size > 0 ? size : 0));
        if (!bytes.empty())
            subData(target, 0, size, bytes.data());
        // Leaves the target unbound instead of restoring the earlier binding, so a test that needs
        // its buffer bound has to bind it again.
        bind(target, 0);
        return bytes;
    }
    std::vector<unsigned int> indexData(unsigned int name)
    {
        const auto bytes = bufferBytes(GL_ELEMENT_ARRAY_BUFFER, name);
        // Reads the bytes as 4-byte indices, so 24 bytes give 6. A remainder shorter than 4 bytes
        // is dropped.
        std::vector<unsigned int> out(bytes.size() / 4);
        std::memcpy(out.data(), bytes.data(), out.size() * 4);
        return out;
    }
    // The three floats at the offset of record i of the stride given.
    static std::vector<float> floatsAt(const std::vector<unsigned char> &bytes, int stride, int i, int offset)
    {
        std::vector<float> out(3);
        // Copies only when the whole triple lies inside the buffer: stride 24, record 2 and offset
        // 12 need 72 bytes. Otherwise the result stays three zeros.
        if (size_t(stride * i + offset) + sizeof(float) * 3 <= bytes.size())
            std::memcpy(out.data(), bytes.data() + stride * i + offset, sizeof(float) * 3);
        return out;
    }

    void (*bind)(GLenum, GLuint) = nullptr;
    void (*subData)(GLenum, GLintptr, GLsizeiptr, void *) = nullptr;
    void (*parameter)(GLenum, GLenum, GLint *) = nullptr;
};

} // namespace gltest
