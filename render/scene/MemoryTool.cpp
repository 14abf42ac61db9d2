/*
 * Adds up estimated sizes by sending a functor through the drawables of a node's subtree.
 * calculate starts the walk, the functor passes each drawable to MemorySize, and the total comes
 * back from the functor.
 */
#include "scene/MemoryTool.h"
#include "mesh/CTriMesh.h"
#include "mesh/Mesh.h"
#include "scene/Document.h"
#include "viewer/IViewer.h"

namespace core {

namespace {
// Element size times count over the list, in 32-bit unsigned arithmetic.
quint32 attributeBytes(const std::vector<MeshAttributeInfo> &list, quint32 count)
{
    quint32 sum = 0;
    for (const MeshAttributeInfo &a : list)
        sum += a.elementSize * count;
    return sum;
}
} // namespace

bool CalculateMeshMemoryFunctor::operator()(std::shared_ptr<Drawable> drawable)
{
    total += MemoryTool::MemorySize(drawable.get());
    // Node's walk goes by the functor's m_continue and ignores this value.
    return true;
}

// The document and its root must exist already. The root is kept as a plain pointer, so the tool
// does not keep it alive.
MemoryTool::MemoryTool(IViewer *viewer)
    : m_viewer(viewer), m_node(viewer->getDocument()->rootNode().get())
{
}

MemoryTool::MemoryTool(Node *node) : m_viewer(nullptr), m_node(node) {}

long MemoryTool::calculate() const
{
    if (!m_node)
        return 0;
    CalculateMeshMemoryFunctor f;
    m_node->traverseDrawable(f);
    return f.total;
}

long MemoryTool::MemorySize(Drawable *drawable)
{
    if (drawable->isMesh()) {
        auto mesh = drawable->asMesh();
        if (!mesh)
            return 0;
        const quint32 vn = mesh->liveVertexCount(), fn = mesh->liveFaceCount();
        // 100 vertices and 200 faces give 880 + 6400 + 11200 = 18480 bytes before attributes.
        quint32 size = 880u + 64u * vn + 56u * fn;
        size += attributeBytes(mesh->vertexAttributes(), vn);
        size += attributeBytes(mesh->edgeAttributes(), mesh->edgeCount());
        size += attributeBytes(mesh->faceAttributes(), fn);
        // A mesh attribute has one value for the whole mesh, hence the count of 1.
        size += attributeBytes(mesh->meshAttributes(), 1);
        return long(size);
    }
    if (drawable->isTriMesh()) {
        auto tri = drawable->asTriMesh();
        if (!tri)
            return 0;
        return long(attributeBytes(tri->vertexProperties(), tri->vertexCount()) +
                    attributeBytes(tri->faceProperties(), tri->faceCount()));
    }
    return 0;
}

} // namespace core
