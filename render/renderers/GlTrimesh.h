#pragma once
#include "foundation/RenderExport.h"
#include "mesh/Point3.h"
#include "renderers/DrawableRender.h"
#include <GL/gl.h>
#include <cstddef>
#include <vector>

namespace core {

class Mesh;

// The buffer-object entry points of the current context: core ones from GL 1.5, else the ARB
// ones. Resolved once; all null when the context has neither.
struct ZY_RENDER_EXPORT BufferEntryPoints
{
    using GenBuffersFn = void (*)(int, unsigned int *);
    using BindBufferFn = void (*)(unsigned int, unsigned int);
    using BufferDataFn = void (*)(unsigned int, std::ptrdiff_t, const void *, unsigned int);
    using DeleteBuffersFn = void (*)(int, const unsigned int *);
    using IsBufferFn = unsigned char (*)(unsigned int);
    using BufferSubDataFn = void (*)(unsigned int, std::ptrdiff_t, std::ptrdiff_t, const void *);

    GenBuffersFn genBuffers = nullptr;
    BindBufferFn bindBuffer = nullptr;
    BufferDataFn bufferData = nullptr;
    DeleteBuffersFn deleteBuffers = nullptr;
    IsBufferFn isBuffer = nullptr;
    // Not needed for whole uploads: null does not make the others null.
    BufferSubDataFn bufferSubData = nullptr;
    bool chosen = false;

    // False without a current context or without buffer objects.
    bool resolve();
};

// The GL-side state of one mesh shared by its render methods: drawing hints, the usage of its
// buffer objects, the point settings copied from the viewer, the texture names, and the drawing
// routines of each draw mode. GUI thread only.
class ZY_RENDER_EXPORT GlTrimesh
{
public:
    enum Hint {
        HintSkipFill = 0x1,
        HintDisplayList = 0x4,
        HintVertexArray = 0x800,
        HintDefault = 0x1000,
        HintBufferObject = 0x2000,
        HintWireEdges = 0x4000,
    };
    // Normal sources of the routines.
    enum NormalSource { NormalNone = 0, NormalPerVertex = 1, NormalPerFace = 2, NormalPerWedge = 3 };

    std::vector<unsigned int> textureNames;
    unsigned int bufferNames[4] = {0, 0, 0, 0};
    int hints = HintDefault;
    int pointAttenuation = 1;
    int roundPoints = 0;
    float pointSize = 1.0f;
    Mesh *mesh = nullptr;
    int displayList = -1;
    std::vector<int> indexArray;
    std::vector<unsigned char> colorArray;
    DrawMode cachedDrawMode = DMSmooth;
    ColorMode cachedColorMode = CMNone;
    GLenum bufferUsage = GL_STATIC_DRAW;
    bool buffersReleased = false;
    bool buffersBuilt = false;
    bool updating = false;
    bool listValid = false;

    bool hasHint(int bits) const { return (hints & bits) != 0; }
    void addHint(int bits) { hints |= bits; }
    void clearHint(int bits) { hints &= ~bits; }

    void draw(DrawMode dm, ColorMode cm, TextureMode tm);
    void drawFill(int nm, int cm, int tm);
    void drawWire(int nm, int cm);
    void drawHidden();
    void drawFlatWire(int nm, int cm, int tm);
    void drawPointCloud(int nm, int cm);
    void drawPoints(int nm, int cm);
    void drawEdges(int nm, int cm);
    void updateBuffers();
    void releaseBuffers();
    // The eye-space distance of the centre of the mesh's bounding box under the current
    // model-view matrix.
    float eyeDistance() const;

    static Point3<float> pickSplitNormal(const Point3<float> &faceNormal, const std::vector<Point3<float>> &normals);

private:
    void bindTexture(int textureIndex);
    BufferEntryPoints m_gl;
};

// The eye-space distance of a point under the current model-view matrix (w divided out).
ZY_RENDER_EXPORT float EyeDistanceOf(const Point3<float> &point);
// Point size, smoothing and distance attenuation of the point routines: with attenuation the
// size falls with 1 / d^2 of the eye distance d, between 1 and 16 pixels.
ZY_RENDER_EXPORT void SetPointState(float size, bool round, bool attenuate, float eyeDistance);

} // namespace core
