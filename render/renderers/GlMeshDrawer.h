#pragma once
#include "renderers/GlTrimesh.h"
#include "renderers/RenderMethod.h"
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

// The hint bits a back-end of the method sets on the drawer it shares (GlTrimesh or a
// GlMeshDrawer), and the buffer usage the method stands for.
constexpr int MethodHintBits = GlTrimesh::HintBufferObject | GlTrimesh::HintDisplayList | GlTrimesh::HintVertexArray;
template <class Drawer>
void AddMethodHints(Drawer &drawer, RenderMethod method)
{
    switch (method) {
    case RM_DISPLAYLIST:
        drawer.addHint(GlTrimesh::HintDisplayList);
        break;
    case RM_VBO:
    case RM_VBO_DYNAMIC:
        drawer.addHint(GlTrimesh::HintBufferObject);
        drawer.bufferUsage = method == RM_VBO ? GL_STATIC_DRAW : GL_DYNAMIC_DRAW;
        break;
    case RM_ARRAY:
        drawer.addHint(GlTrimesh::HintVertexArray);
        break;
    default:
        break;
    }
}

// The points of a debug method: GL_POINTS under the drawer's point state, the vertices sent by
// the routine given.
template <class MeshType, class SendVertices>
void DrawDrawerPoints(const GlMeshDrawer<MeshType> *drawer, SendVertices send)
{
    glPushAttrib(GL_ENABLE_BIT | GL_POINT_BIT);
    if (drawer)
        drawer->applyPointState();
    glBegin(GL_POINTS);
    send();
    glEnd();
    glPopAttrib();
}

// The draw back-ends of a triangle or an index mesh: the mesh is of that kind, not a core::Mesh,
// and the drawer is the kind's.
template <class MeshType>
class KindRenderMethod : public IRenderMethod
{
public:
    void setMesh(Mesh *) override {}
    Mesh *mesh() override { return nullptr; }
    void setGlTrimesh(GlTrimesh *) override {}
    void bindMesh(MeshType *mesh) { m_mesh = mesh; }
    MeshType *boundMesh() const { return m_mesh; }
    virtual void setDrawer(GlMeshDrawer<MeshType> *drawer) { m_drawer = drawer; }

protected:
    MeshType *m_mesh = nullptr;
    GlMeshDrawer<MeshType> *m_drawer = nullptr;
};

} // namespace core
