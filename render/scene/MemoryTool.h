#pragma once
#include "foundation/RenderExport.h"
#include "scene/Node.h"

namespace core {

class Drawable;
class IViewer;

// Sums the estimated sizes of the drawables it is passed.
class ZY_RENDER_EXPORT CalculateMeshMemoryFunctor : public DrawableFunctor
{
public:
    bool operator()(std::shared_ptr<Drawable> drawable) override;
    long total = 0;
};

// Estimates how many bytes the meshes below a node take.
class ZY_RENDER_EXPORT MemoryTool
{
public:
    // The viewer's root node; the viewer must not be null.
    explicit MemoryTool(IViewer *viewer);
    explicit MemoryTool(Node *node);

    long calculate() const;
    // Meshes: 880 + 64 per vertex + 56 per face and their attributes; triangle meshes: their
    // vertex and face properties; anything else 0.
    static long MemorySize(Drawable *drawable);

private:
    IViewer *m_viewer;
    Node *m_node;
};

} // namespace core
