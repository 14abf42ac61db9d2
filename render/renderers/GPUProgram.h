#pragma once
#include "foundation/RenderExport.h"
#include <GL/gl.h>
#include <QByteArray>
#include <map>
#include <utility>

// Whether the current context offers every blank-separated name of the list: extension names
// from GL_EXTENSIONS, "GL_VERSION_x_y" against GL_VERSION. An empty list answers false.
ZY_RENDER_EXPORT bool glSupportsAll(const char *names);

// The info log of a shader or program object; empty when it has none.
ZY_RENDER_EXPORT QByteArray glObjectInfoLog(GLuint object, bool program);

// One GLSL shader object; owned by the program it is given to.
class ZY_RENDER_EXPORT GPUShader
{
public:
    enum Type { Vertex = 0, Fragment = 1, Geometry = 2 };

    // Loads and compiles the file (Qt resource paths work).
    GPUShader(int type, const QByteArray &fileName, bool printLog);
    // Compiles the text.
    GPUShader(int type, const char *source);
    ~GPUShader();
    GPUShader(const GPUShader &) = delete;
    GPUShader &operator=(const GPUShader &) = delete;

    bool create();
    bool loadFromFile();
    bool setSource(const char *source);
    // The compile status the GL reports.
    bool compile();
    bool reload();
    void printInfoLog();
    QByteArray infoLog() const;

    bool isCompiled() const { return compiled; }
    GLuint getId() const { return id; }
    int getType() const { return type; }
    const QByteArray &getFileName() const { return fileName; }

private:
    QByteArray fileName;
    int type = 0;
    GLuint id = 0;
    bool printLog = false;
    bool created = false;
    bool compiled = false;
};

// One GLSL program with cached uniform and attribute locations and the textures it binds.
class ZY_RENDER_EXPORT GPUProgram
{
public:
    GPUProgram(const QByteArray &vertexFile, const QByteArray &fragmentFile,
               const QByteArray &geometryFile, int inType = 0, int outType = 0,
               int verticesOut = 0);
    GPUProgram(GPUShader *vertex, GPUShader *fragment, GPUShader *geometry, int inType = 0,
               int outType = 0, int verticesOut = 0);
    ~GPUProgram();
    GPUProgram(const GPUProgram &) = delete;
    GPUProgram &operator=(const GPUProgram &) = delete;

    void attachShaders();
    void detachShaders();
    // The link status the GL reports.
    bool link();
    bool isLinked() const { return linked; }
    QByteArray infoLog() const;
    void setGeometryParameters(int in, int out, int vertices);

    GLint registerUniform(const QByteArray &name);
    void registerAttribute(const QByteArray &name);
    GLint uniformLocation(const QByteArray &name) const;
    GLint attributeLocation(const QByteArray &name) const;
    void setUniform1f(const QByteArray &name, float value);
    void setUniform1i(const QByteArray &name, int value);
    void registerTexture(const QByteArray &name, int unitIndex, GLenum target, GLuint texture);
    bool bindTexture(GLenum target, const QByteArray &name, GLuint texture, int unit);
    // The unit a registered texture is bound to; 0 when it is not registered.
    GLenum textureUnit(GLuint texture) const;

    bool activate();
    void deactivate();
    bool reload();

    QByteArray shaderFileName(int type) const;
    bool hasShader(int type) const;
    GLuint programId() const { return id; }

private:
    GPUShader *shader(int type) const;
    void create();

    GPUShader *vertexShader = nullptr;
    GPUShader *fragmentShader = nullptr;
    GPUShader *geometryShader = nullptr;
    GLuint id = 0;
    bool linked = false;
    std::map<QByteArray, GLint> uniformLocations;
    std::map<QByteArray, GLint> attributeLocations;
    std::map<GLuint, std::pair<GLenum, GLenum>> textures;  // name -> (unit, target)
    int geometryInputType = 0;
    int geometryOutputType = 0;
    int geometryVerticesOut = 0;
};
