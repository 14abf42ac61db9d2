#pragma once
#include "renderers/GlTrimesh.h"
#include <GL/gl.h>
#include <vector>

class ZyMesh;

namespace core {

class CTriMesh;

// The drawing object shared by the render methods of a triangle or index mesh: the mesh, hint
// bits (those of GlTrimesh), a face subset and the point settings. Plain data.
template <class MeshType>
struct GlMeshDrawer
{
    bool partial = false;
    std::vector<int> faceList;
    std::vector<unsigned int> textureIds;
    int hints = GlTrimesh::HintDefault;
    int pointAttenuation = 1;
    int pointSmooth = 0;
    float creaseAngle = 0.6283185f;
    float zTwist = 0.00005f;
    float pointSize = 1.0f;
    GLenum bufferUsage = GL_STATIC_DRAW;
    MeshType *mesh = nullptr;

    void addHint(int bits) { hints |= bits; }
    void clearHint(int bits) { hints &= ~bits; }
    // The eye distance of the centre of the mesh's bounding box; 0 without a mesh.
    float eyeDistance() const { return mesh ? EyeDistanceOf(mesh->getBoundingBox().center()) : 0.0f; }
    // The point state of the point routines from these settings.
    void applyPointState() const
    {
        SetPointState(pointSize, pointSmooth > 0, pointAttenuation > 0, pointAttenuation > 0 ? eyeDistance() : 0.0f);
    }
};

using GlTriMesh2 = GlMeshDrawer<CTriMesh>;
using GlZyMesh = GlMeshDrawer<ZyMesh>;

} // namespace core
