#pragma once
#include "foundation/RenderExport.h"
#include <QByteArray>
#include <QGLFormat>
#include <QString>

class QOpenGLContext;

// The current GL context, or null; also null at exit once Qt's per-thread context store is gone,
// where QOpenGLContext::currentContext() itself would crash (a GL object released by a static's
// destructor asks this).
ZY_RENDER_EXPORT QOpenGLContext *CurrentGLContext();

// Names handed out by the GL of the current context, so they never collide with names the
// renderers get from the GL themselves. Each returns 0 without a current context or when the
// GL lacks the object type. Each generator is serialised by its own mutex.
class ZY_RENDER_EXPORT BufferIdGenerator
{
public:
    static unsigned int GenId();
    // Recorded for callers that share one entry point; the first non-null pointer wins.
    static void SetFunction(void (*genBuffers)(int, unsigned int *));
};

class ZY_RENDER_EXPORT DisplayListIdGenerator
{
public:
    static int GenId();
};

class ZY_RENDER_EXPORT FrameIdGenerator
{
public:
    static unsigned int GenId();
};

class ZY_RENDER_EXPORT TextureIdGenerator
{
public:
    static unsigned int GenId();
};

// Reads and reports the GL error flag of the current context.
class ZY_RENDER_EXPORT GLError
{
public:
    static int ErrorCode;  // the code read by the last listen_gl

    static bool listen(int line, const char *file);
    static bool listen_gl(const char *place);
    static QString makeString(const char *prefix);
    // Writes makeString(prefix) to the debug channel when there is an error.
    static void debugOut(const char *prefix);
};

// Entry points resolved by GLFilter::isSupport.
struct ZY_RENDER_EXPORT GLEntryPoints
{
    void *genFramebuffers = nullptr;
    void *genRenderbuffers = nullptr;
    void *bindRenderbuffer = nullptr;
    void *renderbufferStorage = nullptr;
    void *deleteFramebuffers = nullptr;
    void *deleteRenderbuffers = nullptr;
    void *bindFramebuffer = nullptr;
    void *framebufferTexture2D = nullptr;
    void *framebufferRenderbuffer = nullptr;
    void *checkFramebufferStatus = nullptr;
    void *activeTexture = nullptr;
    void *texImage3D = nullptr;
    void *genBuffers = nullptr;
    void *bindBuffer = nullptr;
    void *bufferData = nullptr;
    void *deleteBuffers = nullptr;
    void *mapBuffer = nullptr;
    void *unmapBuffer = nullptr;

    bool framebufferFunctionsResolved() const;
    bool otherFunctionsResolved() const;
};

// What the graphics driver offers; tells the user when something required is missing.
class ZY_RENDER_EXPORT GLFilter
{
public:
    static bool hasOpenGL(bool showMessage, bool quit);
    static bool hasOpenGLFramebufferObjects(bool showMessage, bool quit);
    static bool hasOpenGLPbuffers(bool showMessage, bool quit);
    static bool hasOpenGLOverlays();
    static QGLFormat::OpenGLVersionFlags openGLVersionFlags();
    // Checks the required extensions and entry points in a hidden GL widget's context.
    static bool isSupport();
    // The same checks on given version and extension strings; entry points come from the
    // context (none: nothing resolves).
    static bool checkSupport(const QByteArray &version, const QByteArray &extensions,
                             QOpenGLContext *context);
    static const GLEntryPoints &entryPoints();

    // True when the word stands in the space-separated list as a whole word.
    static bool hasWholeWord(const QByteArray &list, const char *word);
    // Major and minor of a GL_VERSION string ("4.5 (Compatibility Profile) Mesa ..."); 0, 0
    // when unreadable.
    static void parseVersion(const QByteArray &version, int &major, int &minor);
};
