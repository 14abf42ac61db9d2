#pragma once
#include "foundation/IPara.h"
#include "foundation/RenderExport.h"
#include <memory>
#include <vector>

namespace core {

class Drawable;
class DrawableFunctor;
class IRenderDrawable;
class IViewer;
class Node;

// A shading renderer of a viewer: draws the scene, a node or one drawable through its GPU
// programs. Its users draw without it unless it is valid.
class ZY_RENDER_EXPORT IRender : public IPara
{
public:
    IRender();
    ~IRender() override;

    // Type 1: a mesh shader renderer, 2: a radiance-scaling renderer, initialised for the
    // viewer; other types give null.
    static std::shared_ptr<IRender> create(int renderType, int shaderType, IViewer *viewer);

    virtual void init(IViewer *viewer);
    virtual void renderNode(IViewer *viewer, Node *node, DrawableFunctor *functor);
    virtual void renderDrawable(IViewer *viewer, Drawable *drawable);
    virtual void renderScene(IViewer *viewer, IRenderDrawable *scene);
    virtual void release(IViewer *viewer);
    virtual void setDrawableUniforms(Drawable *drawable);
    virtual void updateParameters();

    // Drawables the scene pass leaves out, drawn afterwards by renderDrawables; not owned.
    void addDrawable(Drawable *drawable) { separateDrawables.push_back(drawable); }
    void clearDrawables() { separateDrawables.clear(); }
    const std::vector<Drawable *> &drawables() const { return separateDrawables; }
    void renderDrawables(IViewer *viewer, const std::shared_ptr<IRender> &drawer);

    bool initialised = false;
    bool valid = false;
    int renderType = 0;  // 1 mesh shader, 2 radiance scaling
    int shaderType = 0;  // 1 phong, 2 phong2, 3 dimple

protected:
    std::vector<Drawable *> separateDrawables;
};

} // namespace core
