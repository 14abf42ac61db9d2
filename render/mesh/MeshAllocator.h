#pragma once
#include "mesh/MeshContainers.h"
#include <cstdint>

namespace core {

// Re-points element pointers after their container moved or was squeezed. Only pointers
// into the old range are touched, so pointers into other meshes stay as they are; with a
// remap table, a pointer to an element that was dropped becomes null.
template <typename SimplexPointerType>
class PointerUpdater
{
public:
    void Clear()
    {
        newBase = oldBase = newEnd = oldEnd = nullptr;
        remap.clear();
        preventUpdateFlag = false;
    }

    void Update(SimplexPointerType &p) const
    {
        if (!p || !oldBase)
            return;
        const auto at = reinterpret_cast<std::uintptr_t>(p);
        const auto lo = reinterpret_cast<std::uintptr_t>(oldBase);
        const auto hi = reinterpret_cast<std::uintptr_t>(oldEnd);
        if (at < lo || at >= hi)
            return;
        const size_t i = (at - lo) / sizeof(*p);
        if (remap.empty()) {
            p = newBase + i;
        } else {
            p = (i < remap.size() && remap[i] != kNoIndex) ? newBase + remap[i] : nullptr;
        }
    }

    bool NeedUpdate() const
    {
        return (oldBase && newBase != oldBase && !preventUpdateFlag) || !remap.empty();
    }

    SimplexPointerType newBase = nullptr;
    SimplexPointerType oldBase = nullptr;
    SimplexPointerType newEnd = nullptr;
    SimplexPointerType oldEnd = nullptr;
    std::vector<size_t> remap;
    bool preventUpdateFlag = false;
};

namespace tri {

// Adds, deletes and squeezes elements, keeping every stored element pointer, the side
// arrays and the named attributes in step.
template <class MeshType>
class Allocator
{
public:
    using VertexType = typename MeshType::VertexType;
    using FaceType = typename MeshType::FaceType;
    using VertexPointer = VertexType *;
    using FacePointer = FaceType *;
    using VertexIterator = typename MeshType::VertexIterator;
    using FaceIterator = typename MeshType::FaceIterator;

    static VertexIterator AddVertices(MeshType &m, size_t n, PointerUpdater<VertexPointer> &pu)
    {
        if (!grow(m.vert, m.vert_attr, m.vn, n, pu))
            return m.vert.end();
        if (pu.NeedUpdate())
            updateVertexPointers(m, pu);
        return m.vert.end() - long(n);
    }
    static VertexIterator AddVertices(MeshType &m, size_t n)
    {
        PointerUpdater<VertexPointer> pu;
        return AddVertices(m, n, pu);
    }

    static FaceIterator AddFaces(MeshType &m, size_t n, PointerUpdater<FacePointer> &pu)
    {
        if (!grow(m.face, m.face_attr, m.fn, n, pu))
            return m.face.end();
        if (pu.NeedUpdate())
            updateFacePointers(m, pu, m.face.size() - n);
        return m.face.end() - long(n);
    }
    static FaceIterator AddFaces(MeshType &m, size_t n)
    {
        PointerUpdater<FacePointer> pu;
        return AddFaces(m, n, pu);
    }

    // n edges with null ends; the edge count rises with them.
    static typename MeshType::EdgeContainerType::iterator AddEdges(MeshType &m, size_t n)
    {
        m.edge.resize(m.edge.size() + n);
        m.en += int(n);
        return m.edge.end() - long(n);
    }
    // Edges carry no flags: the element stays, only the count goes down.
    static void DeleteEdge(MeshType &m) { --m.en; }

    static void DeleteFace(MeshType &m, FaceType &f)
    {
        f.SetD();
        --m.fn;
    }
    static void DeleteVertex(MeshType &m, VertexType &v)
    {
        v.SetD();
        --m.vn;
    }

    // Live vertices move down in order; faces' corners are re-pointed (a corner on a
    // dropped vertex becomes null), attributes follow.
    static void CompactVertexVector(MeshType &m, PointerUpdater<VertexPointer> &pu)
    {
        if (squeeze(m.vert, m.vert_attr, m.vn, pu))
            updateVertexPointers(m, pu);
    }
    static void CompactVertexVector(MeshType &m)
    {
        PointerUpdater<VertexPointer> pu;
        CompactVertexVector(m, pu);
    }

    // Live faces move down in order; adjacency links are re-pointed (a link to a dropped
    // face becomes null with index -1), attributes follow.
    static void CompactFaceVector(MeshType &m, PointerUpdater<FacePointer> &pu)
    {
        if (squeeze(m.face, m.face_attr, m.fn, pu))
            updateFacePointers(m, pu, m.face.size());
    }
    static void CompactFaceVector(MeshType &m)
    {
        PointerUpdater<FacePointer> pu;
        CompactFaceVector(m, pu);
    }

    // ---- named attributes ----

    static bool HasPerVertexAttribute(const MeshType &m, const std::string &name)
    {
        return find(m.vert_attr, name) != m.vert_attr.end();
    }
    static bool HasPerFaceAttribute(const MeshType &m, const std::string &name)
    {
        return find(m.face_attr, name) != m.face_attr.end();
    }

    template <typename T>
    static typename MeshType::template PerVertexAttributeHandle<T>
    AddPerVertexAttribute(MeshType &m, const std::string &name)
    {
        return {add(m, m.vert_attr, name, sizeof(T), m.vert.size()), m.attrn};
    }
    template <typename T>
    static typename MeshType::template PerFaceAttributeHandle<T>
    AddPerFaceAttribute(MeshType &m, const std::string &name)
    {
        return {add(m, m.face_attr, name, sizeof(T), m.face.size()), m.attrn};
    }
    // The attribute of that name when its element size is that of T; else an invalid handle.
    template <typename T>
    static typename MeshType::template PerVertexAttributeHandle<T>
    FindPerVertexAttribute(MeshType &m, const std::string &name)
    {
        auto it = find(m.vert_attr, name);
        if (it == m.vert_attr.end() || it->_sizeof != sizeof(T))
            return {};
        return {it->_handle, it->n_attr};
    }
    template <typename T>
    static typename MeshType::template PerFaceAttributeHandle<T>
    FindPerFaceAttribute(MeshType &m, const std::string &name)
    {
        auto it = find(m.face_attr, name);
        if (it == m.face_attr.end() || it->_sizeof != sizeof(T))
            return {};
        return {it->_handle, it->n_attr};
    }
    // A per-mesh attribute: one value of T, value-initialised. Adding a name that is there
    // gives that attribute when its element size is that of T, else an invalid handle.
    template <typename T>
    static typename MeshType::template PerMeshAttributeHandle<T>
    AddPerMeshAttribute(MeshType &m, const std::string &name)
    {
        auto it = find(m.mesh_attr, name);
        if (it != m.mesh_attr.end())
            return FindPerMeshAttribute<T>(m, name);
        PointerToAttribute a;
        a._name = name;
        a._sizeof = sizeof(T);
        auto value = std::make_shared<T>();
        a._value = value;
        a.n_attr = ++m.attrn;
        m.mesh_attr.insert(a);
        return typename MeshType::template PerMeshAttributeHandle<T>(value);
    }
    template <typename T>
    static typename MeshType::template PerMeshAttributeHandle<T>
    FindPerMeshAttribute(MeshType &m, const std::string &name)
    {
        auto it = find(m.mesh_attr, name);
        if (it == m.mesh_attr.end() || it->_sizeof != sizeof(T) || !it->_value)
            return {};
        return typename MeshType::template PerMeshAttributeHandle<T>(std::static_pointer_cast<T>(it->_value));
    }
    static bool HasPerMeshAttribute(const MeshType &m, const std::string &name)
    {
        return find(m.mesh_attr, name) != m.mesh_attr.end();
    }
    static bool DeletePerMeshAttribute(MeshType &m, const std::string &name)
    {
        return erase(m.mesh_attr, name);
    }
    static bool DeletePerVertexAttribute(MeshType &m, const std::string &name)
    {
        return erase(m.vert_attr, name);
    }
    static bool DeletePerFaceAttribute(MeshType &m, const std::string &name)
    {
        return erase(m.face_attr, name);
    }

private:
    // Appends n default elements; false when n is 0.
    template <typename Container, typename Pointer>
    static bool grow(Container &c, std::set<PointerToAttribute> &attributes, int &count, size_t n,
                     PointerUpdater<Pointer> &pu)
    {
        pu.Clear();
        if (n == 0)
            return false;
        if (!c.empty()) {
            pu.oldBase = c.data();
            pu.oldEnd = c.data() + c.size();
        }
        c.resize(c.size() + n);
        count += int(n);
        for (const PointerToAttribute &a : attributes)
            a._handle->resize(c.size());
        pu.newBase = c.data();
        pu.newEnd = c.data() + c.size();
        return true;
    }

    // Squeezes deleted elements out; false when there were none. Leaves the remap in pu.
    template <typename Container, typename Pointer>
    static bool squeeze(Container &c, std::set<PointerToAttribute> &attributes, int &count,
                        PointerUpdater<Pointer> &pu)
    {
        pu.Clear();
        if (size_t(count) == c.size())
            return false;
        std::vector<size_t> remap(c.size(), kNoIndex);
        size_t pos = 0;
        for (size_t i = 0; i < c.size(); ++i)
            if (!c[i].IsD())
                remap[i] = pos++;
        pu.oldBase = c.data();
        pu.oldEnd = c.data() + c.size();
        c.compact(remap, pos);
        for (const PointerToAttribute &a : attributes)
            a._handle->compact(remap, pos);
        count = int(pos);
        pu.newBase = c.data();
        pu.newEnd = c.data() + c.size();
        pu.remap = std::move(remap);
        return true;
    }

    static void updateVertexPointers(MeshType &m, const PointerUpdater<VertexPointer> &pu)
    {
        for (FaceType &f : m.face)
            for (int j = 0; j < 3; ++j)
                pu.Update(f.V(j));
        for (auto &e : m.edge)
            for (int j = 0; j < 2; ++j)
                pu.Update(e.V(j));
    }

    static void updateFacePointers(MeshType &m, const PointerUpdater<FacePointer> &pu, size_t faceCount)
    {
        // Links without storage are all still unset: nothing to re-point, nothing to make.
        const bool ff = m.face.IsFFAdjacencyEnabled() && m.face.ffAdjacency.stored();
        const bool fvf = m.face.IsVFAdjacencyEnabled() && m.face.vfAdjacency.stored();
        for (size_t i = 0; i < faceCount; ++i) {
            FaceType &f = m.face[i];
            for (int j = 0; j < 3; ++j) {
                if (ff)
                    relink(pu, f.FFp(j), f.FFi(j));
                if (fvf)
                    relink(pu, f.VFp(j), f.VFi(j));
            }
        }
        if (m.vert.IsVFAdjacencyEnabled() && m.vert.vfAdjacency.stored())
            for (VertexType &v : m.vert)
                relink(pu, v.VFp(), v.VFi());
    }
    static void relink(const PointerUpdater<FacePointer> &pu, FacePointer &f, int &z)
    {
        if (!f)
            return;
        pu.Update(f);
        if (!f)
            z = -1;
    }

    using AttributeSet = std::set<PointerToAttribute>;
    static typename AttributeSet::const_iterator find(const AttributeSet &set, const std::string &name)
    {
        PointerToAttribute key;
        key._name = name;
        return set.find(key);
    }
    static std::shared_ptr<AttributeStore> add(MeshType &m, AttributeSet &set, const std::string &name,
                                               size_t size, size_t count)
    {
        PointerToAttribute a;
        a._name = name;
        a._sizeof = size;
        a._handle = std::make_shared<AttributeStore>(size);
        a._handle->resize(count);
        a.n_attr = ++m.attrn;
        // Unnamed attributes may repeat; named ones replace nothing (callers look up first).
        if (!name.empty() && set.count(a))
            return find(set, name)->_handle;
        set.insert(a);
        return a._handle;
    }
    static bool erase(AttributeSet &set, const std::string &name)
    {
        auto it = find(set, name);
        if (it == set.end())
            return false;
        set.erase(it);
        return true;
    }
};

} // namespace tri
} // namespace core
