/*
 * Decides which OpenGL versions and extensions a context offers and fills the global ugl function
 * pointers to match. The manager caches one blank-separated list, made of the driver's extension
 * string plus a name for each version the context reaches, and Promises looks names up in it. The
 * free loaders find a name's group in the generated table and store an entry point only when the
 * list promises it. The manager's own load methods first refresh the list through
 * ExtensionSupported, then call those loaders, adding companion groups where a name needs them.
 * Both GL strings and entry points come through replaceable source objects.
 */
#include "renderers/GLExtensionManager.h"
#include "foundation/GLUtil.h"
#include "renderers/UGL.h"
#include "renderers/UGLData.h"
#include "viewer/IViewer.h"
#include <QDebug>
#include <QList>
#include <QOpenGLContext>
#include <cstdio>
#include <cstring>

// Declared here rather than through GL/glx.h, whose X11 macros clash with other headers.
extern "C" void (*glXGetProcAddressARB(const GLubyte *procName))(void);

namespace core {

namespace {

// Scans linearly with an exact, case-sensitive comparison, so the first group of that name wins.
// Null means the table does not know the name.
const ugldata::UglGroup *extFindGroup(const ugldata::UglGroup *groups, int count, const char *name)
{
    for (int i = 0; i < count; ++i)
        if (std::strcmp(groups[i].name, name) == 0)
            return &groups[i];
    return nullptr;
}

// Fills the pointers of a group: looked up when the strings promise the name, else null.
int extFillGroup(const ugldata::UglEntry *entries, const ugldata::UglGroup &group,
                 bool promised, GLExtensionManager *manager, bool clearUnpromised)
{
    // A group without entry points has nothing to fail, so it counts as loaded even when the name
    // is not promised.
    if (group.count == 0)
        return 1;
    bool all = true;
    for (int i = group.first; i < group.first + group.count; ++i) {
        // The promise is checked first because glXGetProcAddressARB may return a non-null address
        // for a function the context does not support.
        void *found = promised ? manager->GetProcAddress(entries[i].name) : nullptr;
        // With clearUnpromised false, an unpromised group leaves its slots as they were. A
        // promised group always writes, so a failed lookup stores null over the old pointer.
        if (promised || clearUnpromised)
            *entries[i].slot = reinterpret_cast<ugldata::UglProc>(found);
        // The loop carries on after a miss, so a result of 0 can still leave some of the group's
        // pointers set.
        all = all && found;
    }
    return promised && all ? 1 : 0;
}

template <typename Fn>
bool extFetch(Fn &pointer, const char *name, bool promised, GLExtensionManager *manager)
{
    // The pointer is overwritten in either case, so an unpromised name clears whatever an earlier
    // load stored there.
    pointer = promised ? reinterpret_cast<Fn>(manager->GetProcAddress(name)) : nullptr;
    return pointer != nullptr;
}

// The blend pointers 1.2 and 1.4 share, fetched as the name promises.
bool extFetchBlend(const char *name, GLExtensionManager *manager)
{
    const bool promised = manager->Promises(name);
    // Both fetches run before the results are combined, so a missing first function does not leave
    // the second pointer stale.
    const bool color = extFetch(ugl::glBlendColor, "glBlendColor", promised, manager);
    const bool equation = extFetch(ugl::glBlendEquation, "glBlendEquation", promised, manager);
    return color && equation;
}

// The imaging subset into the core pointers: the two blend entry points and the 32 of the
// colour-table, convolution and histogram groups of 1.2's deprecated group.
int extLoadImaging(GLExtensionManager *manager)
{
    const bool blend = extFetchBlend("GL_ARB_imaging", manager);
    const ugldata::UglTable &t = ugldata::table();
    const ugldata::UglGroup *group =
        extFindGroup(t.groups, t.groupCount, "GL_VERSION_1_2_DEPRECATED");
    if (!group)
        return 0;
    const int rest =
        extFillGroup(t.entries, *group, manager->Promises("GL_ARB_imaging"), manager, true);
    return blend && rest ? 1 : 0;
}

bool extStartsWith(const char *s, const char *prefix)
{
    return std::strncmp(s, prefix, std::strlen(prefix)) == 0;
}

} // namespace

// ---------------------------------------------------------------------------------------------

GLProcSource::~GLProcSource() = default;

void *GLProcSource::lookup(const char *name)
{
    // The GLX lookup can return an address for a name it does not know, so wgl names are refused
    // here instead of being passed on.
    if (!name || extStartsWith(name, "wgl"))
        return nullptr;
    return reinterpret_cast<void *>(glXGetProcAddressARB(reinterpret_cast<const GLubyte *>(name)));
}

GLStringSource::~GLStringSource() = default;

QByteArray GLStringSource::string(GLenum name)
{
    // glGetString needs a current context, so without one the answer is an empty string.
    if (!QOpenGLContext::currentContext())
        return QByteArray();
    const auto *s = reinterpret_cast<const char *>(glGetString(name));
    return s ? QByteArray(s) : QByteArray();
}

bool GLStringSource::directRendering()
{
    return QOpenGLContext::currentContext() != nullptr;
}

const char *GLVersionNames()
{
    // The blanks matter, since ReadOpenGLExtensions splits on them. Each _DEPRECATED name follows
    // its version so that both are listed under the same version test.
    return "GL_VERSION_1_2 GL_VERSION_1_2_DEPRECATED GL_VERSION_1_3 GL_VERSION_1_3_DEPRECATED "
           "GL_VERSION_1_4 GL_VERSION_1_4_DEPRECATED GL_VERSION_1_5 GL_VERSION_1_5_DEPRECATED "
           "GL_VERSION_2_0 GL_VERSION_2_0_DEPRECATED GL_VERSION_2_1 GL_VERSION_2_1_DEPRECATED "
           "GL_VERSION_3_0 GL_VERSION_3_0_DEPRECATED GL_VERSION_3_1 GL_VERSION_3_2 "
           "GL_VERSION_3_3 GL_VERSION_4_0 GL_VERSION_4_1 ";
}

// ---------------------------------------------------------------------------------------------

GLExtensionManager::GLExtensionManager()
    : procSource(std::make_shared<GLProcSource>()),
      stringSource(std::make_shared<GLStringSource>())
{
}

GLExtensionManager::~GLExtensionManager()
{
    delete[] extensions;
}

// The viewer is borrowed and never deleted here. A list already read stays in use until the next
// Update.
void GLExtensionManager::SetViewer(IViewer *viewer_)
{
    if (viewer_ != viewer)
        viewer = viewer_;
}

void GLExtensionManager::SetProcSource(const std::shared_ptr<GLProcSource> &source)
{
    // Only later lookups use the new source; pointers already stored in ugl are not fetched again.
    procSource = source ? source : std::make_shared<GLProcSource>();
}

void GLExtensionManager::SetStringSource(const std::shared_ptr<GLStringSource> &source)
{
    stringSource = source ? source : std::make_shared<GLStringSource>();
}

void GLExtensionManager::Update()
{
    delete[] extensions;
    // The pointer must be null before the read, because ReadOpenGLExtensions deletes it again.
    extensions = nullptr;
    ReadOpenGLExtensions();
}

void GLExtensionManager::ReadOpenGLExtensions()
{
    // The strings belong to whichever context is current, so the viewer's is made current first.
    // Without a viewer, the context already current is read.
    if (viewer)
        viewer->makeCurrent();
    QByteArray list = stringSource->string(GL_EXTENSIONS);
    list += ' ';
    // No window-system extension string on this platform.
    list += ' ';
    int major = 0, minor = 0;
    GLFilter::parseVersion(stringSource->string(GL_VERSION), major, minor);
    for (const QByteArray &token : QByteArray(GLVersionNames()).split(' ')) {
        int tokenMajor = 0, tokenMinor = 0;
        // The trailing blank yields an empty token, skipped here. The format needs only the two
        // numbers, so GL_VERSION_1_2_DEPRECATED parses as 1 and 2 just like GL_VERSION_1_2.
        if (token.isEmpty() ||
            std::sscanf(token.constData(), "GL_VERSION_%d_%d", &tokenMajor, &tokenMinor) != 2)
            continue;
        // A context of version 2.1 gets 1.2 to 1.5, 2.0 and 2.1 with their deprecated names, but
        // not 3.0, since 2 > 3 and 2 == 3 both fail.
        if (major > tokenMajor || (major == tokenMajor && minor >= tokenMinor))
            list += ' ' + token;
    }
    delete[] extensions;
    extensions = new char[static_cast<size_t>(list.size()) + 1];
    // The extra byte copies the terminating null that QByteArray keeps after its data.
    std::memcpy(extensions, list.constData(), static_cast<size_t>(list.size()) + 1);
}

QByteArray GLExtensionManager::extensionList() const
{
    return extensions ? QByteArray(extensions) : QByteArray();
}

bool GLExtensionManager::Promises(const char *name)
{
    if (!name)
        return false;
    // Only a missing list triggers a read. Unlike ExtensionSupported, this works from the cached
    // list, so a loader filling many groups does not re-read the strings each time.
    if (!extensions)
        ReadOpenGLExtensions();
    if (!GLFilter::hasWholeWord(QByteArray(extensions), name))
        return false;
    // Version names also need direct rendering; extension names do not.
    return !extStartsWith(name, "GL_VERSION_") || stringSource->directRendering();
}

int GLExtensionManager::ExtensionSupported(const char *name)
{
    // Every query re-reads the strings and makes the viewer's context current, so the answer
    // follows the present context.
    Update();
    if (!name || !GLFilter::hasWholeWord(QByteArray(extensions), name))
        return 0;
    if (extStartsWith(name, "GL_VERSION_") && !stringSource->directRendering())
        return 0;
    int result = 1;
    // A listed version 1.4 still counts as unsupported unless both point parameter functions
    // resolve.
    if (std::strcmp(name, "GL_VERSION_1_4") == 0)
        result = GetProcAddress("glPointParameteri") && GetProcAddress("glPointParameteriv");
    const QByteArray renderer = stringSource->string(GL_RENDERER);
    const QByteArray version = stringSource->string(GL_VERSION);
    const QByteArray vendor = stringSource->string(GL_VENDOR);
    // These renderers are denied 1.4 whatever the lookups found. The override sits only here, so
    // Promises still accepts the name.
    if (std::strcmp(name, "GL_VERSION_1_4") == 0 &&
        (renderer.contains("Quadro4") || renderer.contains("GeForce4")))
        result = 0;
    // All three strings must match exactly, so another driver version on the same card keeps both
    // features.
    if ((std::strcmp(name, "GL_VERSION_2_0") == 0 ||
         std::strcmp(name, "GL_ARB_texture_non_power_of_two") == 0) &&
        renderer == "ATI Radeon X1600 OpenGL Engine" && version == "2.0 ATI-1.4.58" &&
        vendor == "ATI Technologies Inc.")
        result = 0;
    return result;
}

void *GLExtensionManager::GetProcAddress(const char *name)
{
    return procSource->lookup(name);
}

void GLExtensionManager::LoadExtension(const char *name)
{
    // An unsupported name only draws a warning; the load below still runs, and the loaders then
    // null the pointers of a group that is not promised.
    if (!ExtensionSupported(name))
        qDebug("Warning: Attempting to load %s, which is not supported.", name);
    if (!LoadWithCompanions(name))
        qDebug("Error: Extension %s could not be loaded.", name);
}

int GLExtensionManager::LoadSupportedExtension(const char *name)
{
    const int supported = ExtensionSupported(name);
    // Unlike LoadExtension, this leaves the pointers untouched when the name is unsupported.
    const int loaded = supported ? LoadWithCompanions(name) : 0;
    qDebug("OpenGLExtensionManager::LoadSupportedExtension\n, name: %s,\n supported: %d,\n loaded: %d",
           name, supported, loaded);
    return supported && loaded ? 1 : 0;
}

void GLExtensionManager::LoadCorePromotedExtension(const char *name)
{
    if (!ExtensionSupported(name))
        qDebug("Warning: Attempting to load %s , which is not supported.", name);
    // The core:: prefix is needed because the member of the same name would otherwise hide the
    // free function.
    if (!core::LoadCorePromotedExtension(name, this))
        qDebug("Error: Extension %s could not be loaded.", name);
}

void GLExtensionManager::LoadExtensionIntoARB(const char *name)
{
    if (!ExtensionSupported(name))
        qDebug("Warning: Attempting to load %s, which is not supported.", name);
    if (!core::LoadExtensionIntoARB(name, this))
        qDebug("Error: Extension %s could not be loaded.", name);
}

int GLExtensionManager::LoadWithCompanions(const char *name)
{
    if (!name)
        return 0;
    auto load = [this](const char *n) { return core::LoadExtension(n, this); };
    // The && chain stops at the first failure, so the deprecated group is not touched when the
    // main one fails.
    if (std::strcmp(name, "GL_VERSION_1_2") == 0)
        return load("GL_VERSION_1_2") && load("GL_VERSION_1_2_DEPRECATED") && ugl::glDrawRangeElements &&
               ugl::glTexImage3D && ugl::glTexSubImage3D && ugl::glCopyTexSubImage3D;
    if (std::strcmp(name, "GL_ARB_imaging") == 0)
        return extLoadImaging(this);
    if (std::strcmp(name, "GL_VERSION_1_3") == 0)
        return load(name) && load("GL_VERSION_1_3_DEPRECATED");
    // The fragment program group is loaded only after the vertex program group succeeds, so both
    // names must be listed.
    if (std::strcmp(name, "GL_ARB_fragment_program") == 0)
        return load("GL_ARB_vertex_program") && load(name);
    if (std::strcmp(name, "GL_VERSION_1_4") == 0) {
        const bool loaded = load(name) && load("GL_VERSION_1_4_DEPRECATED");
        // The blend fetch stands first so that it runs even when the groups failed; swapping the
        // operands would skip it.
        return extFetchBlend(name, this) && loaded ? 1 : 0;
    }
    // For GL_VERSION_2_0 this loads GL_VERSION_2_0 and then GL_VERSION_2_0_DEPRECATED, and both
    // must succeed.
    for (const char *paired : {"GL_VERSION_1_5", "GL_VERSION_2_0", "GL_VERSION_2_1",
                               "GL_VERSION_3_0", "GL_ARB_framebuffer_object"})
        if (std::strcmp(name, paired) == 0)
            return load(name) && load((QByteArray(name) + "_DEPRECATED").constData());
    return load(name);
}

void GLExtensionManager::Print(QTextStream &out) const
{
    out << "ExtensionsString: " << (extensions ? extensions : "(NULL)") << Qt::endl;
}

// ---------------------------------------------------------------------------------------------

int LoadExtension(const char *name, GLExtensionManager *manager)
{
    const ugldata::UglTable &t = ugldata::table();
    const ugldata::UglGroup *group = name ? extFindGroup(t.groups, t.groupCount, name) : nullptr;
    if (!group) {
        qDebug("Nothing known about extension %s .  ugl may need to be updated.", name ? name : "");
        return 0;
    }
    // This returns before the promise is checked, so a known name without entry points succeeds
    // even with a null manager.
    if (group->count == 0)
        return 1;
    return extFillGroup(t.entries, *group, manager && manager->Promises(name), manager, true);
}

int LoadCorePromotedExtension(const char *name, GLExtensionManager *manager)
{
    const ugldata::UglTable &t = ugldata::table();
    const ugldata::UglGroup *group =
        name ? extFindGroup(t.promotedGroups, t.promotedGroupCount, name) : nullptr;
    if (!group)
        return 0;
    if (group->count == 0)
        return 1;
    // Only a listed extension replaces the core pointers; an unlisted one leaves them alone.
    const bool promised = manager && manager->Promises(name);
    int result = extFillGroup(t.promotedEntries, *group, promised, manager, false);
    // These two replacements go in once the extension is listed, even if some entry points were
    // missing and the result is 0.
    if (promised && std::strcmp(name, "GL_ARB_shader_objects") == 0) {
        ugl::glIsProgram = ArbObjectIsProgram;
        ugl::glIsShader = ArbObjectIsShader;
    }
    return result;
}

int LoadExtensionIntoARB(const char *name, GLExtensionManager *manager)
{
    // Only this one extension can be redirected: its EXT functions are stored in the ARB pointers,
    // which are nulled when it is not promised.
    if (!name || std::strcmp(name, "GL_EXT_geometry_shader4") != 0)
        return 0;
    const bool promised = manager && manager->Promises(name);
    extFetch(ugl::glProgramParameteriARB, "glProgramParameteriEXT", promised, manager);
    extFetch(ugl::glFramebufferTextureARB, "glFramebufferTextureEXT", promised, manager);
    extFetch(ugl::glFramebufferTextureLayerARB, "glFramebufferTextureLayerEXT", promised, manager);
    extFetch(ugl::glFramebufferTextureFaceARB, "glFramebufferTextureFaceEXT", promised, manager);
    return 1;
}

GLboolean ArbObjectIsProgram(GLuint object)
{
    // Starting from 0 makes the answer GL_FALSE when the query pointer is null or the query writes
    // nothing.
    GLint type = 0;
    if (ugl::glGetProgramiv)
        ugl::glGetProgramiv(object, GL_OBJECT_TYPE_ARB, &type);
    return type == GL_PROGRAM_OBJECT_ARB ? GL_TRUE : GL_FALSE;
}

GLboolean ArbObjectIsShader(GLuint object)
{
    GLint type = 0;
    if (ugl::glGetShaderiv)
        ugl::glGetShaderiv(object, GL_OBJECT_TYPE_ARB, &type);
    return type == GL_SHADER_OBJECT_ARB ? GL_TRUE : GL_FALSE;
}

int UglPointerCount()
{
    return ugldata::table().pointerCount;
}

int UglEntryCount(const char *name)
{
    const ugldata::UglTable &t = ugldata::table();
    const ugldata::UglGroup *group = name ? extFindGroup(t.groups, t.groupCount, name) : nullptr;
    // A result of 0 means a known name without entry points, while -1 means an unknown name.
    return group ? group->count : -1;
}

int UglNameCount()
{
    return ugldata::table().groupCount;
}

const char *UglName(int index)
{
    const ugldata::UglTable &t = ugldata::table();
    // Returning null outside the range lets a caller walk the names from 0 until null.
    return index >= 0 && index < t.groupCount ? t.groups[index].name : nullptr;
}

} // namespace core
