/*
 * Hands out GL object names, reports GL errors and tests whether the driver offers what the
 * renderers need, all against the context current on the calling thread. Version and extension
 * strings are read into one small capability type, which decides the entry point name to look up
 * before any pointer is trusted. The support check stores what it resolved in a process-wide table
 * that other code reads by reference, so the check has to run before the table holds anything. A
 * watch object made at load time lets code that runs during exit ask for the current context after
 * Qt's store is gone.
 */
#include "foundation/GLUtil.h"
#include <GL/gl.h>
#include <QApplication>
#include <QDebug>
#include <QGLFramebufferObject>
#include <QGLPixelBuffer>
#include <QGLWidget>
#include <QMessageBox>
#include <QMutex>
#include <QMutexLocker>
#include <QOpenGLContext>
#include <atomic>
#include <cctype>

namespace {
using GenNamesFn = void (*)(GLsizei, GLuint *);

// glGetString returns null on failure. Turning that into an empty array lets parseVersion answer
// 0, 0 and hasWholeWord answer false instead of reading through null.
QByteArray glString(GLenum name)
{
    const GLubyte *s = glGetString(name);
    return s ? QByteArray(reinterpret_cast<const char *>(s)) : QByteArray();
}

// Under GLX a proc-address lookup never returns null, so the version and the extension list
// decide whether an entry point exists at all.
struct ContextCaps
{
    int major = 0;
    int minor = 0;
    QByteArray extensions;

    explicit ContextCaps(const QByteArray &version, const QByteArray &ext) : extensions(ext)
    {
        GLFilter::parseVersion(version, major, minor);
    }
    // Reads from the current context, so there must be one; the generators call this only inside
    // generate(), which has checked it.
    static ContextCaps current()
    {
        return ContextCaps(glString(GL_VERSION), glString(GL_EXTENSIONS));
    }
    // The major number decides first: 3.0 satisfies atLeast(1, 5) although its minor is smaller,
    // while 1.4 does not.
    bool atLeast(int ma, int mi) const { return major > ma || (major == ma && minor >= mi); }
    bool has(const char *word) const { return GLFilter::hasWholeWord(extensions, word); }
};

void *resolve(QOpenGLContext *context, const char *name)
{
    // The cast drops the signature so that every entry point fits the same void * type; whoever
    // calls one must cast it back to its exact type first, as genOneName does.
    return context ? reinterpret_cast<void *>(context->getProcAddress(name)) : nullptr;
}

// One name from a glGen* entry point of the current context; 0 when there is none.
GLuint genOneName(const char *coreName, bool coreOk, const char *extName, bool extOk)
{
    QOpenGLContext *context = QOpenGLContext::currentContext();
    if (!context)
        return 0;
    // The core name wins when both routes are open. With neither, no lookup is made, because its
    // answer would prove nothing.
    const char *name = coreOk ? coreName : (extOk ? extName : nullptr);
    if (!name)
        return 0;
    auto fn = reinterpret_cast<GenNamesFn>(resolve(context, name));
    if (!fn)
        return 0;
    // Starts at 0 so that a call which fails without writing a name still returns "none".
    GLuint id = 0;
    fn(1, &id);
    return id;
}

// Replaced as a whole by each checkSupport that gets past the extension test; a run that stops at
// missing extensions leaves the earlier contents in place.
GLEntryPoints g_entryPoints;
std::atomic<void (*)(int, unsigned int *)> g_recordedGenBuffers{nullptr};
} // namespace

// ---------------------------------------------------------------- current context

namespace {
// Needs no run-time construction and has a trivial destructor, so it can be read before the watch
// below exists and after it has been destroyed.
std::atomic<bool> g_contextStoreGone{false};

// Made when the library loads; asking for the current context first makes Qt's store, so this
// watch is destroyed before the store and marks the moment it may no longer be asked.
struct GLContextStoreWatch
{
    GLContextStoreWatch() { QOpenGLContext::currentContext(); }
    ~GLContextStoreWatch() { g_contextStoreGone.store(true, std::memory_order_release); }
};
// Statics are destroyed in reverse order of completed construction. What this object's constructor
// caused to be built was finished first and therefore goes later.
const GLContextStoreWatch g_contextStoreWatch;
} // namespace

QOpenGLContext *CurrentGLContext()
{
    // Must come before the call into Qt. The acquire load pairs with the release store in the
    // watch's destructor.
    if (g_contextStoreGone.load(std::memory_order_acquire))
        return nullptr;
    return QOpenGLContext::currentContext();
}

// ---------------------------------------------------------------- generators

namespace {
// Runs a generator under its own mutex; 0 without a current context.
template <typename F>
auto generate(QMutex &mutex, F gen) -> decltype(gen())
{
    // Held through the context test and the GL calls, so threads in the same generator take turns.
    // Different generators can still overlap, since each GenId passes a mutex of its own.
    QMutexLocker lock(&mutex);
    if (!QOpenGLContext::currentContext())
        return 0;
    return gen();
}
} // namespace

unsigned int BufferIdGenerator::GenId()
{
    static QMutex mutex;
    return generate(mutex, [] {
        // Read anew on each call, because the current context may not be the one of the previous
        // call.
        const ContextCaps caps = ContextCaps::current();
        // Buffer objects are core from 1.5. A 1.4 driver that lists GL_ARB_vertex_buffer_object
        // gets glGenBuffersARB; without the extension the result is 0.
        return genOneName("glGenBuffers", caps.atLeast(1, 5), "glGenBuffersARB",
                          caps.has("GL_ARB_vertex_buffer_object"));
    });
}

void BufferIdGenerator::SetFunction(void (*genBuffers)(int, unsigned int *))
{
    void (*expected)(int, unsigned int *) = nullptr;
    if (genBuffers)
        g_recordedGenBuffers.compare_exchange_strong(expected, genBuffers);
}

int DisplayListIdGenerator::GenId()
{
    static QMutex mutex;
    // glGenLists reserves a contiguous range and returns its first name, here a range of one; 0
    // means that none could be reserved.
    return generate(mutex, [] { return static_cast<int>(glGenLists(1)); });
}

unsigned int FrameIdGenerator::GenId()
{
    static QMutex mutex;
    return generate(mutex, [] {
        const ContextCaps caps = ContextCaps::current();
        // GL_ARB_framebuffer_object uses the core names without a suffix, so it counts as core
        // here. A 2.1 driver with only the EXT extension gets glGenFramebuffersEXT instead.
        return genOneName("glGenFramebuffers",
                          caps.atLeast(3, 0) || caps.has("GL_ARB_framebuffer_object"),
                          "glGenFramebuffersEXT", caps.has("GL_EXT_framebuffer_object"));
    });
}

unsigned int TextureIdGenerator::GenId()
{
    static QMutex mutex;
    return generate(mutex, [] {
        GLuint id = 0;
        // Called directly without a version test: texture names date from GL 1.1, which the GL
        // library itself exports.
        glGenTextures(1, &id);
        return static_cast<unsigned int>(id);
    });
}

// ---------------------------------------------------------------- GLError

int GLError::ErrorCode = 0;

namespace {
// Null covers both 0 and codes without a word here, so makeString tests for 0 before it asks.
const char *errorWord(int code)
{
    switch (code) {
    case GL_INVALID_ENUM: return "invalid enum";
    case GL_INVALID_VALUE: return "invalid value";
    case GL_INVALID_OPERATION: return "invalid operation";
    case GL_STACK_OVERFLOW: return "stack overflow";
    case GL_STACK_UNDERFLOW: return "stack underflow";
    case GL_OUT_OF_MEMORY: return "out of memory";
    default: return nullptr;
    }
}

int readError()
{
    // glGetError clears the flag it returns, so an error reaches only the first reader: after
    // listen_gl has reported it, makeString no longer sees it. Without a context the answer is 0,
    // the same as no error.
    return QOpenGLContext::currentContext() ? static_cast<int>(glGetError()) : 0;
}
} // namespace

bool GLError::listen(int line, const char *file)
{
    const QString place = QString::asprintf("Line: %d, File: %s", line, file ? file : "");
    // The temporary byte array lives until the end of the full expression, so the pointer stays
    // valid throughout listen_gl.
    return listen_gl(place.toLocal8Bit().constData());
}

bool GLError::listen_gl(const char *place)
{
    // Overwritten on every call, also with 0, so it tells only about the latest one. makeString
    // and debugOut leave it alone.
    ErrorCode = readError();
    if (const char *word = errorWord(ErrorCode))
        qDebug("gl error: code=%d, %s, %s", ErrorCode, word, place ? place : "");
    return ErrorCode != 0;
}

QString GLError::makeString(const char *prefix)
{
    const int code = readError();
    if (code == 0)
        return QString();
    const QString text = QString::fromLocal8Bit(prefix ? prefix : "");
    const char *word = errorWord(code);
    // With the prefix "draw", GL_INVALID_ENUM gives "draw: invalid enum", and a code without a
    // word gives just "draw".
    return word ? text + ": " + word : text;
}

void GLError::debugOut(const char *prefix)
{
    const QString text = makeString(prefix);
    // The text is passed as an argument, not as the format, so a percent sign in the prefix is
    // printed as it stands.
    if (!text.isEmpty())
        qDebug("%s", text.toLocal8Bit().constData());
}

// ---------------------------------------------------------------- GLFilter

bool GLEntryPoints::framebufferFunctionsResolved() const
{
    return genFramebuffers && genRenderbuffers && bindRenderbuffer && renderbufferStorage
           && deleteFramebuffers && deleteRenderbuffers && bindFramebuffer
           && framebufferTexture2D && framebufferRenderbuffer && checkFramebufferStatus;
}

bool GLEntryPoints::otherFunctionsResolved() const
{
    return activeTexture && texImage3D && genBuffers && bindBuffer && bufferData && deleteBuffers
           && mapBuffer && unmapBuffer;
}

namespace {
// Passes a test result through and adds the side effects of a failure. The box blocks until it is
// closed, and only then is the quit requested. QCoreApplication::quit merely asks a running event
// loop to leave, so control still returns to the caller with false.
bool failWith(bool ok, bool showMessage, bool quit, const char *text)
{
    if (ok)
        return true;
    if (showMessage)
        QMessageBox::warning(QApplication::activeWindow(), "Error", text, QMessageBox::Ok);
    if (quit)
        QCoreApplication::quit();
    return false;
}

void showMissing(const char *firstLine)
{
    // Only shows the box; ending the program is left to whoever receives checkSupport's false
    // result.
    QMessageBox::critical(nullptr, "OpenGL features missing",
                          QString(firstLine) + "\nThe program will now exit.", QMessageBox::Ok);
}
} // namespace

bool GLFilter::hasOpenGL(bool showMessage, bool quit)
{
    return failWith(QGLFormat::hasOpenGL(), showMessage, quit,
                    "This system does not support OpenGL.");
}

bool GLFilter::hasOpenGLFramebufferObjects(bool showMessage, bool quit)
{
    return failWith(QGLFramebufferObject::hasOpenGLFramebufferObjects(), showMessage, quit,
                    "This system does not support framebuffer object.");
}

bool GLFilter::hasOpenGLPbuffers(bool showMessage, bool quit)
{
    return failWith(QGLPixelBuffer::hasOpenGLPbuffers(), showMessage, quit,
                    "This system does not support pbuffers.");
}

bool GLFilter::hasOpenGLOverlays()
{
    return QGLFormat::hasOpenGLOverlays();
}

QGLFormat::OpenGLVersionFlags GLFilter::openGLVersionFlags()
{
    return QGLFormat::openGLVersionFlags();
}

bool GLFilter::hasWholeWord(const QByteArray &list, const char *word)
{
    const QByteArray w(word);
    // An empty word would match at every position and advance the loop by 0, so it would never
    // end.
    if (w.isEmpty())
        return false;
    // A rejected hit is skipped by the word's full length. Looking for "GL_EXT_texture" in
    // "GL_EXT_texture3D GL_EXT_texture", the hit at 0 ends at 14 on a '3' and is refused; the
    // search resumes at 14 and accepts the hit at 17, which ends at the list's end, 31.
    for (int from = 0; (from = list.indexOf(w, from)) >= 0; from += w.size()) {
        const int end = from + w.size();
        const bool startsWord = from == 0 || list.at(from - 1) == ' ';
        if (startsWord && (end == list.size() || list.at(end) == ' '))
            return true;
    }
    return false;
}

void GLFilter::parseVersion(const QByteArray &version, int &major, int &minor)
{
    major = minor = 0;
    int i = 0;
    // Skips text before the first digit, so "OpenGL ES 3.2" reads as 3, 2. The cast is needed
    // because isdigit is undefined for negative char values.
    while (i < version.size() && !std::isdigit(static_cast<unsigned char>(version.at(i))))
        ++i;
    // Digits go to major until the first dot, then to minor; a second dot or any other character
    // stops the scan. "2.1.2 Mesa" gives 2 and 1, and "3.10" gives minor 10, not 1.
    int *target = &major;
    for (; i < version.size(); ++i) {
        const char c = version.at(i);
        if (std::isdigit(static_cast<unsigned char>(c))) {
            *target = *target * 10 + (c - '0');
        } else if (c == '.' && target == &major) {
            target = &minor;
        } else {
            break;
        }
    }
}

bool GLFilter::checkSupport(const QByteArray &version, const QByteArray &extensions,
                            QOpenGLContext *context)
{
    const ContextCaps caps(version, extensions);
    const char *required[] = {"GL_EXT_framebuffer_object", "GL_ARB_vertex_shader",
                              "GL_ARB_fragment_shader", "GL_ARB_shader_objects"};
    // An empty list fails at once; that is also what isSupport passes when it got no context.
    bool complete = !extensions.isEmpty();
    for (const char *word : required)
        complete = complete && caps.has(word);
    if (!complete) {
        showMissing("The OpenGL extensions required to run this demo are missing.");
        return false;
    }

    // The versions in which each feature became core. Each flag both opens the gate below and
    // picks the core or the suffixed name.
    const bool texture3D = caps.atLeast(1, 2);
    const bool multitexture = caps.atLeast(1, 3);
    const bool buffers = caps.atLeast(1, 5);
    const bool buffersArb = !buffers && caps.has("GL_ARB_vertex_buffer_object");
    GLEntryPoints e;
    // If one of the three features has no route, nothing is looked up, not even the framebuffer
    // functions. The table then stays all null and the test after it reports the failure.
    if ((texture3D || caps.has("GL_EXT_texture3D"))
        && (multitexture || caps.has("GL_ARB_multitexture")) && (buffers || buffersArb)) {
        const auto fb = [context](const char *name) { return resolve(context, name); };
        // The EXT names are used whatever the version, matching the extension demanded above.
        e.genFramebuffers = fb("glGenFramebuffersEXT");
        e.genRenderbuffers = fb("glGenRenderbuffersEXT");
        e.bindRenderbuffer = fb("glBindRenderbufferEXT");
        e.renderbufferStorage = fb("glRenderbufferStorageEXT");
        e.deleteFramebuffers = fb("glDeleteFramebuffersEXT");
        e.deleteRenderbuffers = fb("glDeleteRenderbuffersEXT");
        e.bindFramebuffer = fb("glBindFramebufferEXT");
        e.framebufferTexture2D = fb("glFramebufferTexture2DEXT");
        e.framebufferRenderbuffer = fb("glFramebufferRenderbufferEXT");
        e.checkFramebufferStatus = fb("glCheckFramebufferStatusEXT");
        e.activeTexture = fb(multitexture ? "glActiveTexture" : "glActiveTextureARB");
        e.texImage3D = fb(texture3D ? "glTexImage3D" : "glTexImage3DEXT");
        // One choice for all six buffer functions, so core and ARB entry points are never mixed:
        // below 1.5 "glMapBuffer" becomes "glMapBufferARB".
        const char *suffix = buffersArb ? "ARB" : "";
        const auto buf = [&](const char *name) {
            return resolve(context, (QByteArray(name) + suffix).constData());
        };
        e.genBuffers = buf("glGenBuffers");
        e.bindBuffer = buf("glBindBuffer");
        e.bufferData = buf("glBufferData");
        e.deleteBuffers = buf("glDeleteBuffers");
        e.mapBuffer = buf("glMapBuffer");
        e.unmapBuffer = buf("glUnmapBuffer");
    }
    // Stored before the test, so after a false result the table may hold null pointers.
    g_entryPoints = e;
    if (!e.framebufferFunctionsResolved() || !e.otherFunctionsResolved()) {
        showMissing("Failed to resolve OpenGL functions required to run this demo.");
        return false;
    }
    return true;
}

bool GLFilter::isSupport()
{
    // Creating a widget needs a QApplication and the GUI thread. The widget is never shown, and
    // its context goes with it on return.
    QGLFormat format;
    format.setSampleBuffers(true);
    QGLWidget widget(format);
    widget.makeCurrent();
    QOpenGLContext *context = QOpenGLContext::currentContext();
    QByteArray version;
    QByteArray extensions;
    if (context) {
        version = glString(GL_VERSION);
        extensions = glString(GL_EXTENSIONS);
    }
    // Runs while the widget's context is still current, as the lookups need it.
    const bool ok = checkSupport(version, extensions, context);
    widget.doneCurrent();
    return ok;
}

const GLEntryPoints &GLFilter::entryPoints()
{
    // The table itself, not a copy: a later check changes what a holder of this reference sees.
    return g_entryPoints;
}
