/*
 * Draws through a GLSL program described by an XML descriptor. init reads the descriptor into a
 * ShaderInfo, makes the GL context current, compiles and links the program, then loads the
 * textures. The render methods call useProgram, which sends uniforms, fragment states and
 * textures, then draw, then switch the program off. They share info and valid: when either is
 * unset the program is skipped, but the drawing still takes place. Uniform locations and texture
 * ids are filled into the same ShaderInfo after parsing, so parsing needs no GL context.
 */
#include "renderers/MeshShaderRender.h"
#include "foundation/GLUtil.h"
#include "foundation/ProgramFolder.h"
#include "renderers/DrawableRender.h"
#include "renderers/GLExtensionManager.h"
#include "renderers/RenderDrawable.h"
#include "renderers/UGL.h"
#include "scene/Drawable.h"
#include "scene/Node.h"
#include "viewer/IViewer.h"
#include <GL/glext.h>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGLWidget>
#include <QImage>
#include <QMessageBox>
#include <algorithm>
#include <cmath>
#include <fcntl.h>
#include <unistd.h>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QDebug>

namespace core {

namespace {

const char *const kShaderNames[] = {"phong", "phong2", "dimple"};

// Types count from 1 while the name table counts from 0. Type 3 with suffix "frag" gives
// ":/shaders/dimple/dimple.frag", the name filling both %1 places.
QString shaderResource(int shaderType, const char *suffix)
{
    if (shaderType < 1 || shaderType > 3)
        return QString();
    const QString name = QLatin1String(kShaderNames[shaderType - 1]);
    return QStringLiteral(":/shaders/%1/%1.%2").arg(name, QLatin1String(suffix));
}

// The position in this table is the FragmentStateKey under which parse stores the value, so the
// order must match the enum. A key added there without a name here would leave a null pointer at
// the end.
const char *const kFragmentStateNames[FragmentStateKeyCount] = {
    "Shade", "AlphaTest", "AlphaFunc", "AlphaClamp", "Blending", "BlendFuncSRC", "BlendFuncDST",
    "BlendEquation", "DepthTest", "DepthFunc", "ClampNear", "ClampFar", "ClearColorR",
    "ClearColorG", "ClearColorB", "ClearColorA"};

// Value counts of the uniform types a program can be sent; 0 for any other type.
int gdpUniformValues(int type)
{
    switch (type) {
    case 1: case 5: return 1;
    case 6: return 2;
    case 7: return 3;
    case 8: return 4;
    default: return 0;
    }
}

// Returns false in each case, so a reader can refuse and return in one statement; the caller may
// pass null when it doesn't want the reason.
bool gdpRefuse(QString *failure, const QString &why)
{
    if (failure)
        *failure = why;
    return false;
}

bool gdpReadUniforms(const QDomElement &list, ShaderInfo &info, QString *failure)
{
    // A missing list is a null element, so the loop doesn't run and a descriptor without uniforms
    // is accepted. Values come from the first child element of each entry; a refusal leaves
    // earlier entries in info, which parse then discards.
    for (QDomElement e = list.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        const QString name = e.attribute(QStringLiteral("Name"));
        const QDomElement values = e.firstChildElement();
        if (values.isNull())
            return gdpRefuse(failure, QStringLiteral("uniform %1 has no values").arg(name));
        if (info.uniforms.count(name))
            return gdpRefuse(failure, QStringLiteral("uniform %1 given twice").arg(name));
        ShaderUniform u;
        const int type = e.attribute(QStringLiteral("Type")).toInt();
        const int count = gdpUniformValues(type);
        // Refusing here leaves just the types 1, 5, 6, 7 and 8, so the narrowing to 16 bits below
        // loses nothing.
        if (count == 0)
            return gdpRefuse(failure, QStringLiteral("uniform %1 has unknown type %2").arg(name).arg(type));
        u.type = uint16_t(type);
        u.widget = uint16_t(e.attribute(QStringLiteral("Widget")).toInt());
        u.min = e.attribute(QStringLiteral("Min")).toFloat();
        u.max = e.attribute(QStringLiteral("Max")).toFloat();
        u.step = e.attribute(QStringLiteral("Step")).toFloat();
        // The union member written here has to be the one useProgram reads for the type: i for
        // type 1, f for the others. Type 7, for example, fills f[0] to f[2] from Value0 to Value2.
        if (type == 1)
            u.value.i = values.attribute(QStringLiteral("Value0")).toInt();
        else
            for (int i = 0; i < count; ++i)
                u.value.f[i] = values.attribute(QStringLiteral("Value%1").arg(i)).toFloat();
        info.uniforms[name] = u;
    }
    return true;
}

} // namespace

QString ShaderInfo::descriptorPath(int shaderType) { return shaderResource(shaderType, "gdp"); }
QString ShaderInfo::vertexPath(int shaderType) { return shaderResource(shaderType, "vert"); }
QString ShaderInfo::fragmentPath(int shaderType) { return shaderResource(shaderType, "frag"); }

std::shared_ptr<ShaderInfo> ShaderInfo::parse(const QByteArray &text, int shaderType,
                                              const QString &textureFolder, QString *failure)
{
    // Tested first, so the program paths taken further down can't be empty for want of a known
    // type.
    if (descriptorPath(shaderType).isEmpty()) {
        gdpRefuse(failure, QStringLiteral("unknown shader type %1").arg(shaderType));
        return nullptr;
    }
    QDomDocument doc;
    if (!doc.setContent(text)) {
        gdpRefuse(failure, QStringLiteral("Failed doc.setContent(Classic)"));
        return nullptr;
    }
    const QDomElement root = doc.documentElement();
    if (root.nodeName() != QLatin1String("GLSLang")) {
        gdpRefuse(failure, QStringLiteral("Failed root.nodeName() == GLSLang) (for Classic)"));
        return nullptr;
    }
    auto info = std::make_shared<ShaderInfo>();
    if (!root.firstChildElement(QStringLiteral("VPCount")).firstChildElement().isNull())
        info->vertexProgramFile = vertexPath(shaderType);
    if (!root.firstChildElement(QStringLiteral("FPCount")).firstChildElement().isNull())
        info->fragmentProgramFile = fragmentPath(shaderType);
    if (!gdpReadUniforms(root.firstChildElement(QStringLiteral("UniformVariables")), *info, failure))
        return nullptr;
    const QDomElement fragment = root.firstChildElement(QStringLiteral("FragmentProcessor"));
    // Only attributes that are present enter the map. applyFragmentStates walks the map, so a
    // state the descriptor doesn't name keeps its current GL setting.
    for (int key = 0; key < FragmentStateKeyCount; ++key)
        if (fragment.hasAttribute(QLatin1String(kFragmentStateNames[key])))
            info->fragmentStates[key] = fragment.attribute(QLatin1String(kFragmentStateNames[key]));
    // A source factor without its destination factor would blend with GL_ZERO.
    if (info->fragmentStates.count(BlendFuncSRC) && !info->fragmentStates.count(BlendFuncDST)) {
        gdpRefuse(failure, QStringLiteral("BlendFuncSRC without BlendFuncDST"));
        return nullptr;
    }
    const QDomElement textures = root.firstChildElement(QStringLiteral("TexturedUsed"));
    for (QDomElement e = textures.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        ShaderTextureUnit t;
        // Plain concatenation: the folder has to end with a separator, as the one built in
        // loadShaderInfo does.
        t.path = textureFolder + e.attribute(QStringLiteral("Filename"));
        // The numbers are read as decimal and GL enums of this kind fit 16 bits: "3553" gives
        // GL_TEXTURE_2D (0x0DE1), while a hexadecimal spelling would turn into 0.
        const auto enumOf = [&e](const char *name) {
            return uint16_t(e.attribute(QLatin1String(name)).toInt());
        };
        t.minFilter = enumOf("MinFilter");
        t.magFilter = enumOf("MagFilter");
        t.target = enumOf("Target");
        t.wrapS = enumOf("WrapS");
        t.wrapT = enumOf("WrapT");
        t.wrapR = enumOf("WrapR");
        info->textures.push_back(t);
    }
    return info;
}

MeshShaderRender::MeshShaderRender() { renderType = 1; }
MeshShaderRender::~MeshShaderRender() = default;

bool MeshShaderRender::loadShaderInfo(IViewer *)
{
    // Dropped before anything can fail, so after a refused descriptor the drawing methods find no
    // info and leave the program off.
    info.reset();
    // Keeps the file name and swaps the folder: with shaderFolder "/work/s",
    // ":/shaders/phong/phong.vert" becomes "/work/s/phong.vert". An empty path stays empty, since
    // joining it would yield the folder itself.
    const auto located = [this](const QString &path) {
        return shaderFolder.isEmpty() || path.isEmpty() ? path
                                                        : QDir(shaderFolder).filePath(QFileInfo(path).fileName());
    };
    QFile file(located(ShaderInfo::descriptorPath(shaderType)));
    if (!file.open(QIODevice::ReadOnly)) {
        qDebug("Failed file.open(Classic)");
        return false;
    }
    // Textures come from beside the application even when shaderFolder replaces the descriptor and
    // programs.
    const QString folder = QDir::toNativeSeparators(QCoreApplication::applicationDirPath() +
                                                    QStringLiteral("/resource/template/shader/"));
    QString failure;
    info = ShaderInfo::parse(file.readAll(), shaderType, folder, &failure);
    if (!info) {
        qDebug("%s", qPrintable(failure));
        return false;
    }
    info->vertexProgramFile = located(info->vertexProgramFile);
    info->fragmentProgramFile = located(info->fragmentProgramFile);
    return true;
}

} // namespace core

// ---------------------------------------------------------------------------------------------

namespace core {

namespace {

QByteArray shaderSourceFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray shaderInfoLog(GLuint shader)
{
    // Holds up to 2047 characters and the terminating null; GL cuts a longer log. The returned
    // length excludes the null, so truncating to it removes the unused tail.
    QByteArray log(2048, '\0');
    GLsizei length = 0;
    ugl::glGetShaderInfoLog(shader, log.size(), &length, log.data());
    log.truncate(std::max<GLsizei>(0, length));
    return log;
}

} // namespace

QString MeshShaderRender::compileLogPath()
{
    return programPath(QStringLiteral("Temp")) + QStringLiteral("/shaders.log");
}

bool MeshShaderRender::writeCompileLog(const QByteArray &vertexLog, const QByteArray &fragmentLog)
{
    const QString path = compileLogPath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    // A link planted in place of the file is not followed.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    QFile file;
    // From here the QFile owns the descriptor and closes it when it goes out of scope. If it can't
    // take it over, ownership stays here and the descriptor is closed by hand.
    if (!file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    const QByteArray text = "VERTEX SHADER COMPILE INFO:\n\n" + vertexLog +
                            "\n\nFRAGMENT SHADER COMPILE INFO:\n\n" + fragmentLog + "\n\n";
    return file.write(text) == text.size();
}

void MeshShaderRender::init(IViewer *viewer)
{
    if (initialised || !loadShaderInfo(viewer))
        return;
    // Set once the descriptor has been read, so a failed read is tried again by the next init,
    // while a failed compile is not repeated and its message box appears once.
    initialised = true;
    if (viewer)
        viewer->makeCurrent();
    GLExtensionManager *manager = viewer ? viewer->getExtensionManager() : nullptr;
    const bool programs = manager && manager->ExtensionSupported("GL_VERSION_2_0");
    if (programs)
        manager->LoadExtension("GL_VERSION_2_0");
    // The function pointer is tested after LoadExtension, as it can still be null when the version
    // string is reported.
    if (programs && ugl::glCreateShader && info) {
        valid = compileProgram();
        // Must follow the assignment above: loadTextures can clear valid for a missing image, and
        // compileProgram's result would otherwise overwrite that.
        loadTextures();
    }
    glGetError();
}

bool MeshShaderRender::compileProgram()
{
    vertexShaderObject = ugl::glCreateShader(GL_VERTEX_SHADER);
    fragmentShaderObject = ugl::glCreateShader(GL_FRAGMENT_SHADER);
    const GLuint shaders[] = {vertexShaderObject, fragmentShaderObject};
    const QString files[] = {info->vertexProgramFile, info->fragmentProgramFile};
    GLint compiled[] = {0, 0};
    // Both shaders are compiled before either result is tested, so the log covers the two of them.
    // A null length array makes GL read up to the terminating null, which QByteArray supplies.
    for (int i = 0; i < 2; ++i) {
        const QByteArray source = shaderSourceFile(files[i]);
        const char *text = source.constData();
        ugl::glShaderSource(shaders[i], 1, &text, nullptr);
        ugl::glCompileShader(shaders[i]);
        ugl::glGetShaderiv(shaders[i], GL_COMPILE_STATUS, &compiled[i]);
    }
    if (!compiled[0] || !compiled[1]) {
        writeCompileLog(shaderInfoLog(vertexShaderObject), shaderInfoLog(fragmentShaderObject));
        QMessageBox::critical(nullptr, QStringLiteral("Zy3D"),
                              QStringLiteral("An error occurred during shader's compiling.\nSee "
                                             "shaders.log for further details about this error."),
                              QMessageBox::Ok);
        return false;
    }
    info->programId = ugl::glCreateProgram();
    qDebug("ShaderProgId=%d", int(info->programId));
    ugl::glAttachShader(info->programId, vertexShaderObject);
    ugl::glAttachShader(info->programId, fragmentShaderObject);
    ugl::glLinkProgram(info->programId);
    GLint linked = 0;
    ugl::glGetProgramiv(info->programId, GL_LINK_STATUS, &linked);
    if (!linked) {
        qDebug("SD-LinkStatus=%d", 0);
        return false;
    }
    // Locations are known only after a successful link. A uniform the linker dropped gets -1,
    // which the glUniform calls silently ignore, so the descriptor may list more than the program
    // uses.
    for (auto &entry : info->uniforms)
        entry.second.location =
            ugl::glGetUniformLocation(info->programId, entry.first.toLocal8Bit().constData());
    return true;
}

void MeshShaderRender::loadTextures()
{
    for (ShaderTextureUnit &t : info->textures) {
        glEnable(t.target);
        QImage image(t.path);
        // One unreadable image turns the whole program off and stops the loading; the textures
        // after it keep id 0.
        if (image.isNull()) {
            valid = false;
            return;
        }
        // Rounds down to a power of two, each side on its own: 300 by 200 becomes 256 by 128.
        const auto pow2 = [](int n) { return 1 << int(std::floor(std::log(double(n)) / std::log(2.0))); };
        image = QGLWidget::convertToGLFormat(image.scaled(pow2(image.width()), pow2(image.height()),
                                                          Qt::IgnoreAspectRatio,
                                                          Qt::SmoothTransformation));
        t.textureId = TextureIdGenerator::GenId();
        glBindTexture(t.target, t.textureId);
        // Only level 0 is uploaded, so the descriptor's MinFilter should be one without mipmaps.
        // Three components are stored, which drops the image's alpha.
        glTexImage2D(t.target, 0, 3, image.width(), image.height(), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     image.bits());
        glTexParameteri(t.target, GL_TEXTURE_MIN_FILTER, t.minFilter);
        glTexParameteri(t.target, GL_TEXTURE_MAG_FILTER, t.magFilter);
        glTexParameteri(t.target, GL_TEXTURE_WRAP_S, t.wrapS);
        glTexParameteri(t.target, GL_TEXTURE_WRAP_T, t.wrapT);
        glTexParameteri(t.target, GL_TEXTURE_WRAP_R, t.wrapR);
    }
}

void MeshShaderRender::applyFragmentStates()
{
    // Fetches the companion of a state made of several keys. An absent companion converts to 0:
    // AlphaFunc without AlphaClamp compares against 0.
    const auto text = [this](int key) {
        const auto it = info->fragmentStates.find(key);
        return it == info->fragmentStates.end() ? QString() : it->second;
    };
    const auto enable = [](GLenum cap, bool on) { on ? glEnable(cap) : glDisable(cap); };
    // Joined states are applied from their leading key: BlendFuncSRC also reads BlendFuncDST, and
    // ClearColorR reads the other three channels. A green channel given without red therefore sets
    // nothing. Switches compare with "True" exactly; other text disables.
    for (const auto &state : info->fragmentStates) {
        const QString &value = state.second;
        switch (state.first) {
        case Shade: glShadeModel(GLenum(value.toInt())); break;
        case AlphaTest: enable(GL_ALPHA_TEST, value == QLatin1String("True")); break;
        case AlphaFunc: glAlphaFunc(GLenum(value.toInt()), text(AlphaClamp).toFloat()); break;
        case Blending: enable(GL_BLEND, value == QLatin1String("True")); break;
        case BlendFuncSRC: glBlendFunc(GLenum(value.toInt()), GLenum(text(BlendFuncDST).toInt())); break;
        case BlendEquation:
            if (ugl::glBlendEquation)
                ugl::glBlendEquation(GLenum(value.toInt()));
            break;
        case DepthTest: enable(GL_DEPTH_TEST, value == QLatin1String("True")); break;
        case DepthFunc: glDepthFunc(GLenum(value.toInt())); break;
        case ClearColorR:
            glClearColor(value.toFloat(), text(ClearColorG).toFloat(), text(ClearColorB).toFloat(),
                         text(ClearColorA).toFloat());
            break;
        default: break;
        }
    }
}

void MeshShaderRender::useProgram(Drawable *drawable)
{
    if (!info || !valid)
        return;
    // Has to come before the uniforms, as glUniform calls write to the program in use.
    ugl::glUseProgram(info->programId);
    for (const auto &entry : info->uniforms) {
        const ShaderUniform &u = entry.second;
        const float *f = u.value.f;
        switch (u.type) {
        case 1: ugl::glUniform1i(u.location, u.value.i); break;
        case 5: ugl::glUniform1f(u.location, f[0]); break;
        case 6: ugl::glUniform2f(u.location, f[0], f[1]); break;
        case 7:
            // Without a drawable, as from renderScene and renderNode, the colour written in the
            // descriptor is sent instead.
            if (drawable && entry.first == QLatin1String("meshcolor")) {
                const Color4<float> c = drawable->getColor();
                ugl::glUniform3f(u.location, c[0], c[1], c[2]);
            } else {
                ugl::glUniform3f(u.location, f[0], f[1], f[2]);
            }
            break;
        case 8: ugl::glUniform4f(u.location, f[0], f[1], f[2], f[3]); break;
        default: break;
        }
    }
    applyFragmentStates();
    // Texture i goes to unit i in descriptor order, so an int uniform that feeds a sampler selects
    // its texture by that index.
    for (size_t i = 0; i < info->textures.size(); ++i) {
        const ShaderTextureUnit &t = info->textures[i];
        if (ugl::glActiveTexture)
            ugl::glActiveTexture(GLenum(GL_TEXTURE0 + i));
        glEnable(t.target);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        glBindTexture(t.target, t.textureId);
    }
}

void MeshShaderRender::renderDrawable(IViewer *viewer, Drawable *drawable)
{
    useProgram(drawable);
    glGetError();
    if (drawable && drawable->render() && viewer)
        drawable->render()->draw(viewer->getRenderInfo());
    // The same test as in useProgram, so the GL function is called only if the program was
    // switched on there.
    if (info && valid)
        ugl::glUseProgram(0);
}

void MeshShaderRender::renderScene(IViewer *, IRenderDrawable *scene)
{
    useProgram(nullptr);
    glGetError();
    if (scene)
        scene->render();
    if (info && valid)
        ugl::glUseProgram(0);
}

void MeshShaderRender::renderNode(IViewer *, Node *node, DrawableFunctor *functor)
{
    useProgram(nullptr);
    glGetError();
    if (node && functor) {
        // A static switch, so it affects traversals outside this call as well. It is set to true
        // afterwards, not to its former value, and an exit in between would leave it false.
        NodeControl::ControlTaverseDrawableVisible = false;
        node->traverseDrawable(*functor);
        NodeControl::ControlTaverseDrawableVisible = true;
    }
    if (info && valid)
        ugl::glUseProgram(0);
}

void MeshShaderRender::setDrawableUniforms(Drawable *drawable)
{
    if (!info || !valid || !drawable)
        return;
    ugl::glUseProgram(info->programId);
    const auto color = info->uniforms.find(QStringLiteral("meshcolor"));
    // Found by name without a look at its type, so the descriptor has to declare it as vec3, and
    // "alpha" below as float.
    if (color != info->uniforms.end()) {
        const Color4<float> c = drawable->getColor();
        ugl::glUniform3f(color->second.location, c[0], c[1], c[2]);
    }
    // The drawable's opacity reaches the program only here; useProgram sends the descriptor's
    // value for "alpha". A drawable without a render object keeps the value sent last.
    const auto alpha = info->uniforms.find(QStringLiteral("alpha"));
    if (alpha != info->uniforms.end() && drawable->render())
        ugl::glUniform1f(alpha->second.location,
                         float(drawable->render()->mode().material.getOpacity()));
}

} // namespace core
