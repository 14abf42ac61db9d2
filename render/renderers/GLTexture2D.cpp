/*
 * Creates a 2D texture and deletes it again with the object; the constructor picks a name, uploads
 * the image, builds mipmaps if asked and sets filters and wrapping, leaving the texture bound to
 * its target.
 */
#include "renderers/GLTexture2D.h"
#include "foundation/GLUtil.h"
#include <GL/glext.h>
#include <GL/glu.h>

template <typename T>
GLTexture2DOf<T>::GLTexture2DOf(const TexImageFormat &format_, const TexSamplerParams &params_,
                                const T *data, int givenId)
    : format(format_), params(params_)
{
    glEnable(GL_TEXTURE_2D);
    // The test is for an existing texture: a name that was reserved but never bound fails it, and
    // a new name is made instead. A name taken over here is deleted by the destructor like a fresh
    // one.
    if (givenId >= 0 && glIsTexture(static_cast<GLuint>(givenId)))
        id = static_cast<GLuint>(givenId);
    else
        id = TextureIdGenerator::GenId();
    glBindTexture(format.target, id);
    if (format.mipmapMode == 1) {
        gluBuild2DMipmaps(format.target, format.internalFormat, format.width, format.height,
                          format.format, format.type, data);
    } else {
        glTexImage2D(format.target, format.level, format.internalFormat, format.width,
                     format.height, format.border, format.format, format.type, data);
        if (format.mipmapMode == 2)
            glGenerateMipmap(format.target);
    }
    glTexParameteri(format.target, GL_TEXTURE_MIN_FILTER, params.minFilter);
    glTexParameteri(format.target, GL_TEXTURE_MAG_FILTER, params.magFilter);
    glTexParameteri(format.target, GL_TEXTURE_WRAP_S, params.wrapS);
    glTexParameteri(format.target, GL_TEXTURE_WRAP_T, params.wrapT);
    GLError::listen(__LINE__, __FILE__);
}

template <typename T>
GLTexture2DOf<T>::~GLTexture2DOf()
{
    if (id)
        glDeleteTextures(1, &id);
}

template class GLTexture2DOf<unsigned char>;
template class GLTexture2DOf<float>;
