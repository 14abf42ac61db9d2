/*
 * Keeps two pairs of rectangle textures, each a colour and a depth image, and runs a shader
 * program over them. The partial pair is attached to the framebuffer that frameBuffer() returns,
 * for drawing into; composite copies the currently bound framebuffer into the entire pair and
 * draws one quad with the four textures bound. setup has to succeed first, resize rebuilds the
 * textures, and a cleared valid flag switches composite off. OffscreenFramebuffer is a separate
 * wrapper of one framebuffer object whose queries and attachment calls put the caller's
 * framebuffer binding back.
 */
#include "renderers/FBOFilter.h"
#include "foundation/GLUtil.h"
#include "renderers/GPUProgram.h"
#include <GL/glext.h>
#include <QDebug>
#include <QFile>
#include <iostream>
#include <vector>

namespace {

// A file that cannot be opened is logged and yields an empty array; whether the program is usable
// is decided by the link check in setup.
QByteArray fboShaderText(const char *path)
{
    QFile file(QString::fromLatin1(path));
    if (!file.open(QIODevice::ReadOnly)) {
        qDebug("failed to load shader file %s", path);
        return QByteArray();
    }
    return file.readAll();
}

GLuint fboCurrentBinding()
{
    GLint bound = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &bound);
    return static_cast<GLuint>(bound);
}

const char *fboStatusText(GLenum status)
{
    switch (status) {
    case GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT_EXT: return "Setup FBO failed. Duplicate attachment.";
    case GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT_EXT: return "Setup FBO failed. Missing attachment.";
    case GL_FRAMEBUFFER_INCOMPLETE_DIMENSIONS_EXT:
        return "Setup FBO failed. Attached images must have the same dimensions.";
    case GL_FRAMEBUFFER_INCOMPLETE_FORMATS_EXT:
        return "Setup FBO failed. Attached images must have the same format.";
    case GL_FRAMEBUFFER_INCOMPLETE_DRAW_BUFFER_EXT: return "Setup FBO failed. Missing draw buffer.";
    case GL_FRAMEBUFFER_INCOMPLETE_READ_BUFFER_EXT: return "Setup FBO failed. Missing read buffer.";
    case GL_FRAMEBUFFER_UNSUPPORTED_EXT: return "Setup FBO failed. Unsupported framebuffer format.";
    case 0x8D56: return "Setup FBO failed. Attached images must have the same number of samples.";
    default: return "Setup FBO failed. Fatal error.";
    }
}

const char *fboCheckText(GLenum status)
{
    switch (status) {
    case GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT_EXT: return "GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT_EXT\n";
    case GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT_EXT:
        return "GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT_EXT\n";
    case GL_FRAMEBUFFER_INCOMPLETE_DIMENSIONS_EXT: return "GL_FRAMEBUFFER_INCOMPLETE_DIMENSIONS_EXT\n";
    case GL_FRAMEBUFFER_INCOMPLETE_FORMATS_EXT: return "GL_FRAMEBUFFER_INCOMPLETE_FORMATS_EXT\n";
    case GL_FRAMEBUFFER_INCOMPLETE_DRAW_BUFFER_EXT: return "GL_FRAMEBUFFER_INCOMPLETE_DRAW_BUFFER_EXT\n";
    case GL_FRAMEBUFFER_INCOMPLETE_READ_BUFFER_EXT: return "GL_FRAMEBUFFER_INCOMPLETE_READ_BUFFER_EXT\n";
    case GL_FRAMEBUFFER_UNSUPPORTED_EXT: return "GL_FRAMEBUFFER_UNSUPPORTED_EXT\n";
    default: return "Unknown ERROR\n";
    }
}

// A rectangle texture of the given size without data.
GLuint fboRectTexture(int width, int height, GLint internalFormat, GLenum format, GLenum type)
{
    // The name belongs to the caller, who frees it with fboDeleteTexture. The texture is still
    // bound on return.
    const GLuint texture = TextureIdGenerator::GenId();
    glBindTexture(GL_TEXTURE_RECTANGLE_ARB, texture);
    glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_WRAP_S, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_WRAP_T, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // The null pointer reserves storage without filling it; glCopyTexSubImage2D in composite needs
    // that storage to exist. The filters above name no mipmaps, which rectangle textures cannot
    // have.
    glTexImage2D(GL_TEXTURE_RECTANGLE_ARB, 0, internalFormat, width, height, 0, format, type,
                 nullptr);
    return texture;
}

// Takes the name by reference and zeroes it, so a second call does nothing.
void fboDeleteTexture(GLuint &texture)
{
    if (texture)
        glDeleteTextures(1, &texture);
    texture = 0;
}

} // namespace

// ---------------------------------------------------------------------------------------------

OffscreenFramebuffer::OffscreenFramebuffer() : fboId(FrameIdGenerator::GenId()) {}

OffscreenFramebuffer::~OffscreenFramebuffer()
{
    if (fboId)
        glDeleteFramebuffers(1, &fboId);
}

void OffscreenFramebuffer::bind()
{
    glBindFramebuffer(GL_FRAMEBUFFER_EXT, fboId);
}

void OffscreenFramebuffer::unbindAll()
{
    glBindFramebuffer(GL_FRAMEBUFFER_EXT, 0);
}

// Saves the present binding and switches to fboId if it is not bound already. With 5 bound and
// fboId 8, guardedUnbind goes back to 5; with 8 already bound, neither call changes anything.
// There is a single saved slot, so the pairs must not be nested.
void OffscreenFramebuffer::guardedBind()
{
    savedBinding = fboCurrentBinding();
    if (savedBinding != fboId)
        glBindFramebuffer(GL_FRAMEBUFFER_EXT, fboId);
}

void OffscreenFramebuffer::guardedUnbind()
{
    if (savedBinding != fboId)
        glBindFramebuffer(GL_FRAMEBUFFER_EXT, savedBinding);
}

void OffscreenFramebuffer::attachTexture(GLenum target, GLuint texture, GLenum attachment,
                                         int mipLevel, int zSlice)
{
    guardedBind();
    // This texture binding stays after the call; the guard restores the framebuffer binding alone.
    glBindTexture(target, texture);
    if (target == GL_TEXTURE_1D)
        glFramebufferTexture1D(GL_FRAMEBUFFER_EXT, attachment, target, texture, mipLevel);
    else if (target == GL_TEXTURE_3D)
        glFramebufferTexture3D(GL_FRAMEBUFFER_EXT, attachment, target, texture, mipLevel,
                                  zSlice);
    else
        glFramebufferTexture2D(GL_FRAMEBUFFER_EXT, attachment, target, texture, mipLevel);
    guardedUnbind();
}

void OffscreenFramebuffer::attachRenderbuffer(GLuint renderbuffer, GLenum attachment)
{
    guardedBind();
    glFramebufferRenderbuffer(GL_FRAMEBUFFER_EXT, attachment, GL_RENDERBUFFER_EXT,
                                 renderbuffer);
    guardedUnbind();
}

// Asks GL what is attached, as textures and renderbuffers are detached by different calls. The
// query finishes its own guarded pair before the detaching starts another.
void OffscreenFramebuffer::unattach(GLenum attachment)
{
    switch (attachedObjectType(attachment)) {
    case GL_TEXTURE:
        // With texture 0, GL detaches whatever the attachment holds, so GL_TEXTURE_2D serves for
        // other texture targets too. It also leaves no 2D texture bound on the active unit.
        attachTexture(GL_TEXTURE_2D, 0, attachment);
        break;
    case GL_RENDERBUFFER_EXT:
        attachRenderbuffer(0, attachment);
        break;
    default:
        break;
    }
}

// Covers the colour attachments; depth and stencil stay attached.
void OffscreenFramebuffer::unattachAll()
{
    const int count = maxColorAttachments();
    for (int i = 0; i < count; ++i)
        unattach(*colorAttachment(static_cast<unsigned>(i)));
}

int OffscreenFramebuffer::attachmentParameter(GLenum attachment, GLenum parameter)
{
    guardedBind();
    GLint value = 0;
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER_EXT, attachment, parameter, &value);
    // A GL error gives 0, which as an object type equals GL_NONE, so unattach then does nothing.
    if (glGetError() != GL_NO_ERROR)
        value = 0;
    guardedUnbind();
    return value;
}

int OffscreenFramebuffer::attachedObjectType(GLenum attachment)
{
    return attachmentParameter(attachment, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE_EXT);
}

int OffscreenFramebuffer::attachedObjectName(GLenum attachment)
{
    return attachmentParameter(attachment, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME_EXT);
}

int OffscreenFramebuffer::attachedMipLevel(GLenum attachment)
{
    return attachmentParameter(attachment, GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_LEVEL_EXT);
}

int OffscreenFramebuffer::attachedCubeFace(GLenum attachment)
{
    return attachmentParameter(attachment, GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_CUBE_MAP_FACE_EXT);
}

int OffscreenFramebuffer::attachedZSlice(GLenum attachment)
{
    return attachmentParameter(attachment, GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_3D_ZOFFSET_EXT);
}

int OffscreenFramebuffer::maxColorAttachments()
{
    GLint count = 0;
    glGetIntegerv(GL_MAX_COLOR_ATTACHMENTS_EXT, &count);
    return count;
}

// The list is built on first use and shared by the instances; as it is not changed once filled,
// the returned pointers stay usable. If GL reports 8 attachments, index 7 gives
// GL_COLOR_ATTACHMENT0_EXT + 7 and index 8 gives null.
const GLenum *OffscreenFramebuffer::colorAttachment(unsigned i)
{
    static std::vector<GLenum> list;
    if (list.empty())
        for (int k = 0; k < maxColorAttachments(); ++k)
            list.push_back(GL_COLOR_ATTACHMENT0_EXT + static_cast<GLenum>(k));
    return i < list.size() ? &list[i] : nullptr;
}

bool OffscreenFramebuffer::checkStatus()
{
    guardedBind();
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER_EXT);
    const bool ok = status == GL_FRAMEBUFFER_COMPLETE_EXT;
    if (!ok)
        std::cerr << "glift::CheckFramebufferStatus() ERROR:\n\t" << fboCheckText(status);
    guardedUnbind();
    return ok;
}

// ---------------------------------------------------------------------------------------------

bool IFBO::setup(int, int) { return false; }
void IFBO::resize(int, int) {}
bool IFBO::isValid() { return valid; }
GLuint IFBO::frameBuffer() { return framebufferName; }
void IFBO::composite(int, int) {}

FBOFilter::FBOFilter() = default;

// Has to run with the GL context current, because releaseTargets makes GL calls.
FBOFilter::~FBOFilter()
{
    releaseTargets();
    program.reset();
}

bool FBOFilter::setup(int width_, int height_)
{
    // Cleared first so that the early returns below leave the filter off.
    valid = false;
    if (!glSupportsAll("GL_ARB_vertex_shader GL_ARB_fragment_shader") &&
        !glSupportsAll("GL_EXT_vertex_shader GL_EXT_fragment_shader")) {
        qDebug("Your hardware doesn't support Shaders, which are required for hw occlusion");
        return false;
    }
    if (!glSupportsAll("GL_EXT_framebuffer_object")) {
        qDebug("Your hardware doesn't support FBOs, which are required for hw occlusion");
        return false;
    }
    if (!glSupportsAll("GL_ARB_texture_float")) {
        qDebug("Your hardware doesn't support floating point textures, which are required for hw occlusion");
        return false;
    }
    if (!glSupportsAll("GL_EXT_gpu_shader4")) {
        qDebug("Your hardware can't do FP32 blending, and currently the FP16 version is not yet implemented.");
        return false;
    }
    // buildTargets reads width and height, so they are set before it. valid goes up here and the
    // later steps can only clear it, so a failure in the targets, the link or GL carries through
    // to the return value.
    width = width_;
    height = height_;
    valid = true;
    qDebug("FBO support.");
    releaseTargets();
    buildTargets();

    const QByteArray vertexText = fboShaderText(":/shaders/fbo/filter.vert");
    const QByteArray fragmentText = fboShaderText(":/shaders/fbo/filter.frag");
    vertexShader = new GPUShader(GPUShader::Vertex, vertexText.constData());
    fragmentShader = new GPUShader(GPUShader::Fragment, fragmentText.constData());
    program = std::make_shared<GPUProgram>(vertexShader, fragmentShader, nullptr, 0, 0, 0);
    if (!program->isLinked()) {
        qDebug() << "FBO program:" << vertexShader->infoLog() << fragmentShader->infoLog()
                 << program->infoLog();
        valid = false;
    }
    if (GLError::listen(__LINE__, __FILE__)) {
        valid = false;
        qDebug("FBO Fail");
    }
    // Frees the targets also when they were complete but the program failed. After a failed
    // buildTargets this changes nothing, because the names are already zero.
    if (!valid)
        releaseTargets();
    return valid;
}

bool FBOFilter::buildTargets()
{
    const GLuint previous = fboCurrentBinding();
    glEnable(GL_TEXTURE_RECTANGLE_ARB);
    // The entire pair is not attached to a framebuffer; composite fills it by copying.
    entireColorTexture = fboRectTexture(width, height, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE);
    entireDepthTexture =
        fboRectTexture(width, height, GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT);
    framebufferName = FrameIdGenerator::GenId();
    glBindFramebuffer(GL_FRAMEBUFFER_EXT, framebufferName);
    partialColorTexture = fboRectTexture(width, height, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE);
    glFramebufferTexture2D(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT,
                              GL_TEXTURE_RECTANGLE_ARB, partialColorTexture, 0);
    partialDepthTexture =
        fboRectTexture(width, height, GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT);
    glFramebufferTexture2D(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT,
                              GL_TEXTURE_RECTANGLE_ARB, partialDepthTexture, 0);
    glBindTexture(GL_TEXTURE_RECTANGLE_ARB, 0);
    glDisable(GL_TEXTURE_RECTANGLE_ARB);

    // Has to be asked before the previous framebuffer is bound again, since GL reports on the one
    // currently bound.
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER_EXT);
    complete = status == GL_FRAMEBUFFER_COMPLETE_EXT;
    if (!complete) {
        GLError::debugOut(fboStatusText(status));
        qDebug("%s", fboStatusText(status));
        qDebug("FBO failed.");
        valid = false;
    }
    // Back to the framebuffer the caller drew into.
    glBindFramebuffer(GL_FRAMEBUFFER_EXT, previous);
    if (!complete)
        releaseTargets();
    return complete;
}

void FBOFilter::releaseTargets()
{
    // Whatever was made is freed, also after a set-up that failed half way.
    if (framebufferName)
        glDeleteFramebuffers(1, &framebufferName);
    // Deleting the framebuffer first drops its hold on the partial textures before they are
    // deleted. Zeroed names let this method run again without effect.
    framebufferName = 0;
    fboDeleteTexture(entireColorTexture);
    fboDeleteTexture(entireDepthTexture);
    fboDeleteTexture(partialColorTexture);
    fboDeleteTexture(partialDepthTexture);
    complete = false;
}

void FBOFilter::resize(int width_, int height_)
{
    if (width_ == width && height_ == height)
        return;
    width = width_;
    height = height_;
    // A filter that is not valid just remembers the size; it takes a new setup to make its
    // textures again.
    if (!valid)
        return;
    releaseTargets();
    if (!buildTargets())
        valid = false;
}

// Expects the framebuffer with the whole picture to be bound, as the copies read from it, and a
// size no larger than that of the textures.
void FBOFilter::composite(int width_, int height_)
{
    if (!valid || !program)
        return;
    // Activated before any state is pushed, so this return has no stack to unwind.
    if (!program->activate()) {
        valid = false;
        qDebug("FBO Fail");
        return;
    }
    // The copies come before the glClear below, which wipes the depth that the second one reads.
    // The clear in turn keeps old depth from rejecting the quad.
    glBindTexture(GL_TEXTURE_RECTANGLE_ARB, entireColorTexture);
    glCopyTexSubImage2D(GL_TEXTURE_RECTANGLE_ARB, 0, 0, 0, 0, 0, width_, height_);
    glBindTexture(GL_TEXTURE_RECTANGLE_ARB, entireDepthTexture);
    glCopyTexSubImage2D(GL_TEXTURE_RECTANGLE_ARB, 0, 0, 0, 0, 0, width_, height_);

    // The attribute stack does not hold the matrices, so these are pushed separately.
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    // One unit is one pixel when the viewport has the same size: at 800 by 600 the quad runs from
    // (0, 0) to (800, 600), and its z of 0 lies between -1 and 1.
    glOrtho(0, width_, 0, height_, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glDisable(GL_CULL_FACE);
    glClear(GL_DEPTH_BUFFER_BIT);
    glEnable(GL_TEXTURE_RECTANGLE_ARB);

    // The chain stops at the first texture that cannot be bound; then no quad is drawn and valid
    // is cleared, which ends compositing until setup succeeds again. The names have to match the
    // shader's uniforms letter for letter.
    const bool bound =
        program->bindTexture(GL_TEXTURE_RECTANGLE_ARB, "entireOffscreenTexture_", entireColorTexture, 0) &&
        program->bindTexture(GL_TEXTURE_RECTANGLE_ARB, "entireDepthTexture_", entireDepthTexture, 1) &&
        program->bindTexture(GL_TEXTURE_RECTANGLE_ARB, "partialOffscreenTexture_", partialColorTexture, 2) &&
        program->bindTexture(GL_TEXTURE_RECTANGLE_ARB, "partialDepthTextrue_", partialDepthTexture, 3);
    if (!bound) {
        valid = false;
    } else {
        glBegin(GL_QUADS);
        glVertex2i(0, 0);
        glVertex2i(0, height_);
        glVertex2i(width_, height_);
        glVertex2i(width_, 0);
        glEnd();
    }
    // Reached on both paths, so the pushes above are undone also when binding failed.
    glDisable(GL_TEXTURE_RECTANGLE_ARB);
    program->deactivate();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    // Popped last, which also brings back the caller's matrix mode.
    glPopAttrib();
    GLError::listen(__LINE__, __FILE__);
}
