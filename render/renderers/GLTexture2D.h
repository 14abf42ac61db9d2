#pragma once
#include "foundation/RenderExport.h"
#include <GL/gl.h>

struct TexImageFormat
{
    int target = GL_TEXTURE_2D;
    int width = 0;
    int height = 0;
    int internalFormat = GL_RGBA;
    int format = GL_RGBA;
    int type = GL_UNSIGNED_BYTE;
    int depth = 0;
    int mipmapMode = 0;  // 0 none, 1 built by GLU, 2 generated after the upload
    int level = 0;
    int border = 0;
};

struct TexSamplerParams
{
    int minFilter = GL_LINEAR;
    int magFilter = GL_LINEAR;
    int wrapR = GL_CLAMP_TO_EDGE;
    int wrapS = GL_CLAMP_TO_EDGE;
    int wrapT = GL_CLAMP_TO_EDGE;
    int envMode = GL_MODULATE;
};

// A 2D texture object; the pixel element type is unsigned byte or float.
template <typename T>
class ZY_RENDER_EXPORT GLTexture2DOf
{
public:
    // Null data allocates storage only; an id the GL accepts is reused, else a new name is made.
    GLTexture2DOf(const TexImageFormat &format, const TexSamplerParams &params, const T *data,
                  int id = -1);
    ~GLTexture2DOf();
    GLTexture2DOf(const GLTexture2DOf &) = delete;
    GLTexture2DOf &operator=(const GLTexture2DOf &) = delete;

    GLuint id = 0;
    TexImageFormat format;
    TexSamplerParams params;
};

using GLTexture2D = GLTexture2DOf<unsigned char>;
using GLTexture2DFloat = GLTexture2DOf<float>;
