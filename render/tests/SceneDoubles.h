#pragma once
// Recording stand-ins for the render objects, meshes and trees that the scene graph talks to.
#include "geometry/Geometry.h"
#include "mesh/CTriMesh.h"
#include "mesh/Mesh.h"
#include "renderers/DrawableRender.h"
#include "scene/Drawable.h"
#include "spatial/ITree.h"
#include <memory>
#include <vector>

namespace scenetest {

// Counts what the scene graph asks of a render object.
class RecordingRender : public core::DrawableRender
{
public:
    bool render(core::RenderInfo *) override { return true; }
    void free() override
    {
        ++frees;
        core::DrawableRender::free();
    }
    void dirtyRender() override
    {
        ++dirties;
        core::DrawableRender::dirtyRender();
    }
    int frees = 0;
    int dirties = 0;
};

// A drawable whose geometry is a settable box; counts computeBoundingBox calls.
template <typename Base>
class BoxDrawable : public Base
{
public:
    template <typename... A>
    explicit BoxDrawable(A... args) : Base(args...)
    {
    }
    core::Box3<float> geometry;
    int computes = 0;

protected:
    core::Box3<float> computeBoundingBox() override
    {
        ++computes;
        return geometry;
    }
};

using PlainDrawable = BoxDrawable<core::Drawable>;
using TestMesh = BoxDrawable<core::Mesh>;
using TestTriMesh = BoxDrawable<core::CTriMesh>;
using TestGeometry = BoxDrawable<core::Geometry>;
using TestLineGeometry = BoxDrawable<core::LineGeometry>;

// A tree that counts its builds; builds clear the dirty flag.
class RecordingTree : public ITree
{
public:
    explicit RecordingTree(int type) : ITree(type) {}
    bool build() override
    {
        ++builds;
        setDirty(false);
        return true;
    }
    int builds = 0;
};

// Installs a tree maker for the test's lifetime: it records every call and makes recording
// trees for the types it is told to support (mesh drawables only).
class TreeFactoryScope
{
public:
    explicit TreeFactoryScope(std::vector<int> supported = {1, 2, 3, 4, 5, 6})
        : m_supported(std::move(supported))
    {
        m_previous = ITree::setFactory([this](int type, core::Drawable *d) -> std::shared_ptr<ITree> {
            calls.push_back(type);
            if (!d || !(d->isMesh() || d->isTriMesh()))
                return nullptr;
            for (int t : m_supported)
                if (t == type) {
                    auto tree = std::make_shared<RecordingTree>(type);
                    made.push_back(tree);
                    return tree;
                }
            return nullptr;
        });
    }
    ~TreeFactoryScope() { ITree::setFactory(m_previous); }

    std::vector<int> calls;
    std::vector<std::shared_ptr<RecordingTree>> made;

private:
    std::vector<int> m_supported;
    ITree::Factory m_previous;
};

inline core::Box3<float> box(float x0, float y0, float z0, float x1, float y1, float z1)
{
    return core::Box3<float>(core::Point3<float>(x0, y0, z0), core::Point3<float>(x1, y1, z1));
}

} // namespace scenetest
