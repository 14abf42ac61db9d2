#pragma once
#include "foundation/RenderExport.h"
#include <GL/gl.h>
#include <vector>

namespace core {

class Mesh;

// The GL-side state of one mesh shared by its render methods: drawing hints, the usage of its
// buffer objects, the point settings copied from the viewer and the texture names.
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

    std::vector<unsigned int> textureNames;
    int hints = HintDefault;
    int pointAttenuation = 1;
    int roundPoints = 0;
    float pointSize = 1.0f;
    Mesh *mesh = nullptr;
    GLenum bufferUsage = GL_STATIC_DRAW;

    bool hasHint(int bits) const { return (hints & bits) != 0; }
    void addHint(int bits) { hints |= bits; }
    void clearHint(int bits) { hints &= ~bits; }
};

} // namespace core
