/*
 * Declares a hierarchy of off-screen render layers and a separate wrapper that owns one
 * framebuffer name. The layer base holds the framebuffer name and two status flags, which the
 * derived filter shares through protected access. The filter adds a colour and a depth texture for
 * each of two renderings, the entire scene and a partial one, because its blend has to compare
 * their depths pixel by pixel.
 */
#pragma once
#include "foundation/RenderExport.h"
#include <GL/gl.h>
#include <memory>

class GPUProgram;
class GPUShader;

// A framebuffer object with textures or renderbuffers attached.
class ZY_RENDER_EXPORT OffscreenFramebuffer
{
public:
    OffscreenFramebuffer();
    ~OffscreenFramebuffer();
    // Copying is barred because two objects would then hold the same framebuffer name.
    OffscreenFramebuffer(const OffscreenFramebuffer &) = delete;
    OffscreenFramebuffer &operator=(const OffscreenFramebuffer &) = delete;

    void bind();
    static void unbindAll();
    void attachTexture(GLenum target, GLuint texture, GLenum attachment, int mipLevel = 0,
                       int zSlice = 0);
    void attachRenderbuffer(GLuint renderbuffer, GLenum attachment);
    void unattach(GLenum attachment);
    void unattachAll();
    int attachedObjectType(GLenum attachment);
    int attachedObjectName(GLenum attachment);
    int attachedMipLevel(GLenum attachment);
    int attachedCubeFace(GLenum attachment);
    int attachedZSlice(GLenum attachment);
    static int maxColorAttachments();
    static const GLenum *colorAttachment(unsigned i);
    bool checkStatus();
    GLuint id() const { return fboId; }

private:
    void guardedBind();
    void guardedUnbind();
    int attachmentParameter(GLenum attachment, GLenum parameter);

    GLuint fboId = 0;
    GLuint savedBinding = 0;
};

// An off-screen compositing layer.
class ZY_RENDER_EXPORT IFBO
{
public:
    virtual bool setup(int width, int height);
    virtual void resize(int width, int height);
    virtual bool isValid();
    virtual GLuint frameBuffer();
    virtual void composite(int width, int height);

protected:
    // Being protected and non-virtual, this stops code from deleting a layer through an IFBO
    // pointer. Delete it as an FBOFilter, whose destructor is virtual.
    ~IFBO() = default;
    bool valid = false;
    bool complete = false;
    GLuint framebufferName = 0;
};

// Blends a partial rendering over the scene by depth: where the partial geometry lies behind
// the scene, 0.4 partial + 0.6 scene; where it lies in front, the partial colour; where nothing
// was drawn, the scene.
class ZY_RENDER_EXPORT FBOFilter : public IFBO
{
public:
    FBOFilter();
    virtual ~FBOFilter();
    FBOFilter(const FBOFilter &) = delete;
    FBOFilter &operator=(const FBOFilter &) = delete;

    bool setup(int width, int height) override;
    void resize(int width, int height) override;
    // With partial geometry behind the scene, a partial red of 1.0 over a scene red of 0.5 gives
    // 0.4 * 1.0 + 0.6 * 0.5 = 0.7.
    void composite(int width, int height) override;

    bool isComplete() const { return complete; }
    GLuint entireColor() const { return entireColorTexture; }
    GLuint entireDepth() const { return entireDepthTexture; }
    GLuint partialColor() const { return partialColorTexture; }
    GLuint partialDepth() const { return partialDepthTexture; }

private:
    bool buildTargets();
    void releaseTargets();

    GPUShader *vertexShader = nullptr;
    GPUShader *fragmentShader = nullptr;
    std::shared_ptr<GPUProgram> program;
    // OpenGL never generates 0 as a texture name, so 0 here means that no texture exists yet.
    GLuint entireColorTexture = 0;
    GLuint entireDepthTexture = 0;
    GLuint partialColorTexture = 0;
    GLuint partialDepthTexture = 0;
    int width = 0;
    int height = 0;
};
