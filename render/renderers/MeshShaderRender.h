#pragma once
#include "foundation/RenderExport.h"
#include "renderers/IRender.h"
#include <GL/gl.h>
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace core {

// Attribute names of a descriptor's FragmentProcessor element, in key order.
enum FragmentStateKey {
    Shade = 0, AlphaTest, AlphaFunc, AlphaClamp, Blending, BlendFuncSRC, BlendFuncDST,
    BlendEquation, DepthTest, DepthFunc, ClampNear, ClampFar, ClearColorR, ClearColorG,
    ClearColorB, ClearColorA, FragmentStateKeyCount
};

struct ZY_RENDER_EXPORT ShaderUniform
{
    uint16_t type = 0;  // 1 int, 5 float, 6 vec2, 7 vec3, 8 vec4
    uint16_t widget = 0;
    float min = 0, max = 0, step = 0;
    GLint location = -1;
    union { int32_t i; float f[4]; } value{};
};

struct ZY_RENDER_EXPORT ShaderTextureUnit
{
    QString path;
    GLuint textureId = 0;
    uint16_t minFilter = 0, magFilter = 0, target = 0, wrapS = 0, wrapT = 0, wrapR = 0;
};

// The content of one .gdp shader descriptor.
struct ZY_RENDER_EXPORT ShaderInfo
{
    QString vertexProgramFile;
    QString fragmentProgramFile;
    std::map<QString, ShaderUniform> uniforms;
    std::map<int, QString> fragmentStates;
    std::vector<ShaderTextureUnit> textures;
    GLuint programId = 0;

    // Resource paths of a shader type's descriptor and programs; empty for an unknown type.
    static QString descriptorPath(int shaderType);
    static QString vertexPath(int shaderType);
    static QString fragmentPath(int shaderType);
    // Reads a descriptor's text; null, with the reason in *failure, when it is refused.
    static std::shared_ptr<ShaderInfo> parse(const QByteArray &text, int shaderType,
                                             const QString &textureFolder, QString *failure);
};

// Draws meshes through one of the shipped GPU programs: 1 phong, 2 phong2, 3 dimple.
class ZY_RENDER_EXPORT MeshShaderRender : public IRender
{
public:
    MeshShaderRender();
    ~MeshShaderRender() override;

    // Reads the descriptor, compiles and links its program and loads its textures.
    void init(IViewer *viewer) override;
    void renderNode(IViewer *viewer, Node *node, DrawableFunctor *functor) override;
    void renderDrawable(IViewer *viewer, Drawable *drawable) override;
    void renderScene(IViewer *viewer, IRenderDrawable *scene) override;
    // "meshcolor" and "alpha" of one drawable; the program stays in use.
    void setDrawableUniforms(Drawable *drawable) override;

    // Reads the shader type's descriptor; false, with a log line, when it is refused.
    bool loadShaderInfo(IViewer *viewer);
    // A folder holding a descriptor and its programs under the shipped file names, read in
    // place of the resources; empty for the resources.
    void setShaderFolder(const QString &folder) { shaderFolder = folder; }
    const std::shared_ptr<ShaderInfo> &shaderInfo() const { return info; }

    // Where a compile failure's logs are written: the program's Temp folder.
    static QString compileLogPath();
    // Writes both compile logs there; false when the file cannot be written.
    static bool writeCompileLog(const QByteArray &vertexLog, const QByteArray &fragmentLog);

private:
    // Program on, uniforms (meshcolor from the drawable when one is given), fragment states and
    // textures.
    void useProgram(Drawable *drawable);
    void applyFragmentStates();
    bool compileProgram();
    void loadTextures();

    GLuint vertexShaderObject = 0;
    GLuint fragmentShaderObject = 0;
    std::shared_ptr<ShaderInfo> info;
    QString shaderFolder;
};

} // namespace core
