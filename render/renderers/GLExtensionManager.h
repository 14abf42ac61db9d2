#pragma once
#include "foundation/RenderExport.h"
#include <GL/gl.h>
#include <QByteArray>
#include <QTextStream>
#include <memory>

namespace core {

class IViewer;

// Where GL entry points come from. The default asks glXGetProcAddressARB; window-system names
// of other platforms (wgl...) resolve to nothing.
class ZY_RENDER_EXPORT GLProcSource
{
public:
    virtual ~GLProcSource();
    virtual void *lookup(const char *name);
};

// The GL strings a manager reads. The default reads the current context (empty without one)
// and takes a current context for a direct one.
class ZY_RENDER_EXPORT GLStringSource
{
public:
    virtual ~GLStringSource();
    virtual QByteArray string(GLenum name);
    virtual bool directRendering();
};

// Which GL extensions and versions a viewer's context offers, and the loaders of the ugl table.
class ZY_RENDER_EXPORT GLExtensionManager
{
public:
    GLExtensionManager();
    virtual ~GLExtensionManager();
    GLExtensionManager(const GLExtensionManager &) = delete;
    GLExtensionManager &operator=(const GLExtensionManager &) = delete;

    virtual void SetViewer(IViewer *viewer);
    virtual void Update();
    // Re-reads the strings; 1 for a listed name (whole tokens only), else 0.
    virtual int ExtensionSupported(const char *name);
    virtual void *GetProcAddress(const char *name);
    virtual void LoadExtension(const char *name);
    virtual int LoadSupportedExtension(const char *name);
    virtual void LoadCorePromotedExtension(const char *name);
    virtual void LoadExtensionIntoARB(const char *name);
    virtual void ReadOpenGLExtensions();
    virtual int LoadWithCompanions(const char *name);

    IViewer *GetViewer() const { return viewer; }
    void Print(QTextStream &out) const;
    // The list as last read; empty before the first read.
    QByteArray extensionList() const;
    // Whether the list (read when there is none yet) names it: the loaders store only the
    // entry points a listed name promises.
    bool Promises(const char *name);

    // Null restores the defaults.
    void SetProcSource(const std::shared_ptr<GLProcSource> &source);
    void SetStringSource(const std::shared_ptr<GLStringSource> &source);

private:
    char *extensions = nullptr;
    IViewer *viewer = nullptr;
    std::shared_ptr<GLProcSource> procSource;
    std::shared_ptr<GLStringSource> stringSource;
};

// The version names a manager lists, blank-separated with a trailing blank.
ZY_RENDER_EXPORT const char *GLVersionNames();

// Free loaders: 1 when every entry point the name brings was found.
ZY_RENDER_EXPORT int LoadExtension(const char *name, GLExtensionManager *manager);
ZY_RENDER_EXPORT int LoadCorePromotedExtension(const char *name, GLExtensionManager *manager);
ZY_RENDER_EXPORT int LoadExtensionIntoARB(const char *name, GLExtensionManager *manager);

ZY_RENDER_EXPORT GLboolean ArbObjectIsProgram(GLuint object);
ZY_RENDER_EXPORT GLboolean ArbObjectIsShader(GLuint object);

// Entries of the generated table, for diagnostics and tests: the number of table pointers,
// and of the entry points a name brings (-1 for a name the loader does not know); the names
// the full loader knows, in the order it compares them (null past the last).
ZY_RENDER_EXPORT int UglPointerCount();
ZY_RENDER_EXPORT int UglEntryCount(const char *name);
ZY_RENDER_EXPORT int UglNameCount();
ZY_RENDER_EXPORT const char *UglName(int index);

} // namespace core
