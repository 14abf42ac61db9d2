/*
 * Compiles GLSL shaders, links them into a program and keeps the locations and textures that
 * drawing needs. A shader creates its object, takes its source and compiles within its
 * constructor; a program then sets the geometry parameters, attaches its shaders and links, in
 * that order. The register calls look locations up once and cache them in maps, which the uniform
 * setters read. Registered textures are bound by activate() and their targets disabled by
 * deactivate(), so drawing goes between the two.
 */
#include "renderers/GPUProgram.h"
#include "foundation/GLUtil.h"
#include <GL/gl.h>
#include <GL/glext.h>
#include <QDebug>
#include <QFile>
#include <QOpenGLContext>
#include <cstdio>
#include <iostream>

namespace {

// Copies the GL string, so the result does not depend on GL's own storage. A null answer, which GL
// gives on an error, becomes an empty array.
QByteArray gpuGlString(GLenum name)
{
    const auto *s = reinterpret_cast<const char *>(glGetString(name));
    return s ? QByteArray(s) : QByteArray();
}

} // namespace

QByteArray glObjectInfoLog(GLuint object, bool program)
{
    GLint length = 0;
    if (program)
        glGetProgramiv(object, GL_INFO_LOG_LENGTH, &length);
    else
        glGetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
    if (length <= 0)
        return QByteArray();
    QByteArray log(length, '\0');
    GLsizei written = 0;
    if (program)
        glGetProgramInfoLog(object, length, &written, log.data());
    else
        glGetShaderInfoLog(object, length, &written, log.data());
    // GL counts the terminating zero in the length it reports but not in the number it writes. For
    // the log "abc" length is 4 and written is 3, so the array is cut to 3 bytes. The clamp keeps
    // the size within the buffer.
    log.resize(qMax(0, qMin<int>(written, length)));
    return log;
}

bool glSupportsAll(const char *names)
{
    if (!names)
        return false;
    const QByteArray extensions = gpuGlString(GL_EXTENSIONS);
    int major = 0, minor = 0;
    GLFilter::parseVersion(gpuGlString(GL_VERSION), major, minor);
    const QList<QByteArray> words = QByteArray(names).split(' ');
    bool any = false;
    for (const QByteArray &word : words) {
        // Two blanks in a row give an empty word. It does not count as a name, so a list of
        // nothing but blanks answers false too.
        if (word.isEmpty())
            continue;
        any = true;
        int wantMajor = 0, wantMinor = 0;
        // With major 1 and minor 4, "GL_VERSION_1_3" passes, "GL_VERSION_1_5" fails on the minor
        // number and "GL_VERSION_2_0" on the major one. Words that do not scan as a version are
        // looked up as extensions.
        if (std::sscanf(word.constData(), "GL_VERSION_%d_%d", &wantMajor, &wantMinor) == 2) {
            if (major < wantMajor || (major == wantMajor && minor < wantMinor))
                return false;
        } else if (!GLFilter::hasWholeWord(extensions, word.constData())) {
            return false;
        }
    }
    return any;
}

// ---------------------------------------------------------------------------------------------

GPUShader::GPUShader(int type_, const QByteArray &fileName_, bool printLog_)
    : fileName(fileName_), type(type_), printLog(printLog_)
{
    // The object must exist before it can take a source. If create() fails, created stays false:
    // reload() then returns false, infoLog() is empty and the destructor deletes nothing.
    created = create();
    if (created && loadFromFile())
        compile();
}

// No file name is kept for a shader made from text, so reload(), which reads the source from the
// file, cannot succeed for it.
GPUShader::GPUShader(int type_, const char *source) : type(type_)
{
    created = create();
    if (created) {
        setSource(source);
        compile();
    }
}

GPUShader::~GPUShader()
{
    if (created)
        glDeleteShader(id);
}

bool GPUShader::create()
{
    GLenum kind = 0;
    switch (type) {
    case Vertex:
        if (!glSupportsAll("GL_ARB_vertex_shader")) {
            qDebug("Warning : vertex shader not supported !");
            return false;
        }
        kind = GL_VERTEX_SHADER;
        break;
    case Fragment:
        if (!glSupportsAll("GL_ARB_fragment_shader")) {
            qDebug("Warning : fragment shader not supported !");
            return false;
        }
        kind = GL_FRAGMENT_SHADER;
        break;
    // This kind has no support test of its own: if the GL does not know it, glCreateShader returns
    // 0 and the check below reports that.
    case Geometry:
        kind = GL_GEOMETRY_SHADER_EXT;
        break;
    default:
        qDebug("Warning : unknown shader type !");
        return false;
    }
    id = glCreateShader(kind);
    GLError::listen(__LINE__, __FILE__);
    if (id == 0) {
        qDebug("Warning : shader is not created !");
        return false;
    }
    return true;
}

bool GPUShader::loadFromFile()
{
    QFile file(QString::fromLatin1(fileName));
    if (!file.open(QIODevice::ReadOnly)) {
        qDebug("failed to load shader file %s", fileName.constData());
        return false;
    }
    const QByteArray text = file.readAll();
    return setSource(text.constData());
}

bool GPUShader::setSource(const char *source)
{
    // A null source is replaced by an empty string. With no length array the text must end in a
    // zero. GL copies it during the call, so the buffer in loadFromFile() may go away afterwards.
    const char *sources[] = {source ? source : ""};
    glShaderSource(id, 1, sources, nullptr);
    GLError::listen(__LINE__, __FILE__);
    return true;
}

bool GPUShader::compile()
{
    glCompileShader(id);
    GLint status = 0;
    glGetShaderiv(id, GL_COMPILE_STATUS, &status);
    GLError::listen(__LINE__, __FILE__);
    compiled = status == GL_TRUE;
    // Printed after a success as well, because a driver may leave warnings in the log;
    // printInfoLog() stays silent when it is empty.
    if (printLog)
        printInfoLog();
    return compiled;
}

bool GPUShader::reload()
{
    // Works on the same shader object, so the id does not change. The steps stop at the first
    // failure: when the file cannot be read, the former source and compile status stay.
    return created && loadFromFile() && compile();
}

QByteArray GPUShader::infoLog() const
{
    return created ? glObjectInfoLog(id, false) : QByteArray();
}

void GPUShader::printInfoLog()
{
    const QByteArray log = infoLog();
    if (log.isEmpty())
        return;
    std::printf("InfoLog ---> %s\n", fileName.constData());
    std::printf("%s", log.constData());
}

// ---------------------------------------------------------------------------------------------

GPUProgram::GPUProgram(const QByteArray &vertexFile, const QByteArray &fragmentFile,
                       const QByteArray &geometryFile, int inType, int outType, int verticesOut)
{
    // An empty file name leaves the stage null; the loops that attach, detach and reload skip null
    // stages.
    if (!vertexFile.isEmpty())
        vertexShader = new GPUShader(GPUShader::Vertex, vertexFile, true);
    if (!fragmentFile.isEmpty())
        fragmentShader = new GPUShader(GPUShader::Fragment, fragmentFile, true);
    if (!geometryFile.isEmpty())
        geometryShader = new GPUShader(GPUShader::Geometry, geometryFile, true);
    create();
    // Has to come before link(), since geometry parameters take effect at the next link.
    setGeometryParameters(inType, outType, verticesOut);
    attachShaders();
    link();
}

// Takes ownership: the destructor deletes the shaders, so they must come from new and belong to
// one program only. Null stages are allowed.
GPUProgram::GPUProgram(GPUShader *vertex, GPUShader *fragment, GPUShader *geometry, int inType,
                       int outType, int verticesOut)
    : vertexShader(vertex), fragmentShader(fragment), geometryShader(geometry)
{
    create();
    qDebug("ProgramId=%d", static_cast<int>(id));
    setGeometryParameters(inType, outType, verticesOut);
    attachShaders();
    link();
}

GPUProgram::~GPUProgram()
{
    // GL merely marks a shader for deletion while it is attached to a program. Detaching first
    // lets the deletes below free it at once.
    detachShaders();
    delete vertexShader;
    delete fragmentShader;
    delete geometryShader;
    if (id)
        glDeleteProgram(id);
    uniformLocations.clear();
    attributeLocations.clear();
    textures.clear();
}

void GPUProgram::create()
{
    id = glCreateProgram();
    GLError::listen(__LINE__, __FILE__);
}

void GPUProgram::attachShaders()
{
    // getId() is 0 for a shader whose creation failed; such a stage is left out like a null one.
    for (GPUShader *s : {vertexShader, fragmentShader, geometryShader})
        if (s && s->getId())
            glAttachShader(id, s->getId());
    GLError::listen(__LINE__, __FILE__);
}

void GPUProgram::detachShaders()
{
    for (GPUShader *s : {vertexShader, fragmentShader, geometryShader})
        if (s && s->getId())
            glDetachShader(id, s->getId());
    GLError::listen(__LINE__, __FILE__);
}

bool GPUProgram::link()
{
    GLint status = 1;
    glLinkProgram(id);
    glGetProgramiv(id, GL_LINK_STATUS, &status);
    GLError::listen(__LINE__, __FILE__);
    // activate() tests this flag, so a failed relink also stops a program that could be drawn with
    // before.
    linked = status != 0;
    if (!linked)
        qDebug("%s, linked=false", "GPUProgram::link");
    return linked;
}

QByteArray GPUProgram::infoLog() const
{
    return id ? glObjectInfoLog(id, true) : QByteArray();
}

void GPUProgram::setGeometryParameters(int in, int out, int vertices)
{
    // Stored ahead of the early returns, so that reload() can pass the same values in again.
    geometryInputType = in;
    geometryOutputType = out;
    geometryVerticesOut = vertices;
    if (!geometryShader || geometryShader->getId() == 0)
        return;
    // The geometry-shader path needs EXT_geometry_shader4; without it the entry point is absent.
    using ParameteriFn = void (*)(GLuint, GLenum, GLint);
    QOpenGLContext *context = QOpenGLContext::currentContext();
    if (!context || !glSupportsAll("GL_EXT_geometry_shader4"))
        return;
    const auto parameteri =
        reinterpret_cast<ParameteriFn>(context->getProcAddress("glProgramParameteriEXT"));
    if (!parameteri)
        return;
    parameteri(id, GL_GEOMETRY_INPUT_TYPE_EXT, in);
    parameteri(id, GL_GEOMETRY_OUTPUT_TYPE_EXT, out);
    parameteri(id, GL_GEOMETRY_VERTICES_OUT_EXT, vertices);
    GLError::listen(__LINE__, __FILE__);
}

// The program must be linked by now. A name that is not in it, or that the GLSL compiler dropped
// as unused, is cached as -1.
GLint GPUProgram::registerUniform(const QByteArray &name)
{
    const GLint location = glGetUniformLocation(id, name.constData());
    uniformLocations[name] = location;
    return location;
}

void GPUProgram::registerAttribute(const QByteArray &name)
{
    attributeLocations[name] = glGetAttribLocation(id, name.constData());
}

// Reads the cache only: a uniform that exists in the program but was never registered gives -1 as
// well.
GLint GPUProgram::uniformLocation(const QByteArray &name) const
{
    const auto it = uniformLocations.find(name);
    return it == uniformLocations.end() ? -1 : it->second;
}

GLint GPUProgram::attributeLocation(const QByteArray &name) const
{
    const auto it = attributeLocations.find(name);
    return it == attributeLocations.end() ? -1 : it->second;
}

// glUniform writes to the program in use, so activate() has to come first. GL ignores location -1
// without an error, so an unregistered name changes nothing. The same holds for setUniform1i().
void GPUProgram::setUniform1f(const QByteArray &name, float value)
{
    glUniform1f(uniformLocation(name), value);
}

void GPUProgram::setUniform1i(const QByteArray &name, int value)
{
    glUniform1i(uniformLocation(name), value);
}

void GPUProgram::registerTexture(const QByteArray &name, int unitIndex, GLenum target,
                                 GLuint texture)
{
    // A known texture keeps its unit, a new one takes the next free number. The first gets
    // GL_TEXTURE0, the second GL_TEXTURE0 + 1, and registering the first again leaves it on
    // GL_TEXTURE0.
    const auto known = textures.find(texture);
    const GLenum unit = known != textures.end()
                            ? known->second.first
                            : GL_TEXTURE0 + static_cast<GLenum>(textures.size());
    // The push covers the active unit, the bindings and the texture enables. After the pop the
    // caller's texture state is back; the lasting binding is made by activate() from the map
    // entry.
    glPushAttrib(GL_TEXTURE_BIT);
    glActiveTexture(unit);
    glBindTexture(target, texture);
    glEnable(target);
    glUniform1i(uniformLocation(name), unitIndex);
    textures[texture] = {unit, target};
    glDisable(target);
    glPopAttrib();
    GLError::listen(__LINE__, __FILE__);
}

GLenum GPUProgram::textureUnit(GLuint texture) const
{
    // The result is the enum, such as GL_TEXTURE0 + 1, and not the plain index 1 that a sampler
    // uniform takes.
    const auto it = textures.find(texture);
    return it == textures.end() ? 0 : it->second.first;
}

// Works without the maps: the location is asked from GL directly, and activate() will not bind
// this texture again. The unit is a plain index; 2 binds on GL_TEXTURE0 + 2 and writes 2 to the
// sampler.
bool GPUProgram::bindTexture(GLenum target, const QByteArray &name, GLuint texture, int unit)
{
    glActiveTexture(GL_TEXTURE0 + unit);
    glBindTexture(target, texture);
    GLint status = 0;
    glGetProgramiv(id, GL_LINK_STATUS, &status);
    if (status != 1) {
        qDebug("%s, error", "GPUProgram::bindTexture");
        std::cerr << "Error: setTextureUnit needs program to be linked." << std::endl;
        return false;
    }
    const GLint location = glGetUniformLocation(id, name.constData());
    if (location == -1) {
        qDebug("%s, fu error", "GPUProgram::bindTexture");
        std::cerr << "Warning: Invalid texture " << name.constData() << std::endl;
        return false;
    }
    glUniform1i(location, unit);
    glActiveTexture(GL_TEXTURE0);
    return true;
}

bool GPUProgram::activate()
{
    // A program that did not link is never drawn with.
    if (!linked)
        return false;
    glUseProgram(id);
    if (GLError::listen(__LINE__, __FILE__))
        return false;
    // The map runs in order of texture name, but each entry carries its own unit, so the order
    // does not decide where a texture is bound.
    for (const auto &entry : textures) {
        glActiveTexture(entry.second.first);
        if (GLError::listen(__LINE__, __FILE__))
            return false;
        glBindTexture(entry.second.second, entry.first);
        if (GLError::listen(__LINE__, __FILE__))
            return false;
        glEnable(entry.second.second);
        if (GLError::listen(__LINE__, __FILE__))
            return false;
    }
    return true;
}

void GPUProgram::deactivate()
{
    for (auto it = textures.rbegin(); it != textures.rend(); ++it) {
        glActiveTexture(it->second.first);
        glDisable(it->second.second);
    }
    glUseProgram(0);
    GLError::listen(__LINE__, __FILE__);
}

bool GPUProgram::reload()
{
    detachShaders();
    bool ok = true;
    // After the first failure the remaining shaders are not reloaded. The existing objects are
    // still attached and linked below, but the method returns false.
    for (GPUShader *s : {vertexShader, fragmentShader, geometryShader})
        if (ok && s)
            ok = s->reload();
    if (!ok)
        qDebug("reload fail, maybe missing file");
    setGeometryParameters(geometryInputType, geometryOutputType, geometryVerticesOut);
    attachShaders();
    const bool didLink = link();
    // A link may hand out different locations, so each cached one is asked for again. The
    // registered names stay.
    for (auto &entry : uniformLocations)
        entry.second = glGetUniformLocation(id, entry.first.constData());
    for (auto &entry : attributeLocations)
        entry.second = glGetAttribLocation(id, entry.first.constData());
    // Callers have to register their textures again after a reload; the units then count from
    // GL_TEXTURE0 once more.
    textures.clear();
    return ok && didLink;
}

GPUShader *GPUProgram::shader(int type) const
{
    switch (type) {
    case GPUShader::Vertex: return vertexShader;
    case GPUShader::Fragment: return fragmentShader;
    case GPUShader::Geometry: return geometryShader;
    default: return nullptr;
    }
}

QByteArray GPUProgram::shaderFileName(int type) const
{
    if (GPUShader *s = shader(type))
        return s->getFileName();
    qDebug("Warning : unknown type !");
    return QByteArray();
}

bool GPUProgram::hasShader(int type) const
{
    // The range is that of GPUShader::Type. shader() would give null for other values anyway; this
    // test adds the warning.
    if (type < 0 || type > 2) {
        qDebug("Warning : unknown type !");
        return false;
    }
    return shader(type) != nullptr;
}
