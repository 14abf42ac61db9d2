#pragma once
#include "mesh/Mesh.h"
#include <algorithm>
#include <vector>

namespace core {

// One value per vertex slot of a mesh (deleted slots included), for the length of one
// operation: the mesh's vertex container must not grow or shrink meanwhile.
template <typename T>
class PerVertexTempData
{
public:
    PerVertexTempData(Mesh &mesh, const T &initial) : m_slots(mesh.vert.size(), Slot{initial}) {}

    T &operator[](const TVertex *v) { return m_slots[v->Index()].value; }
    T &operator[](const TVertex &v) { return m_slots[v.Index()].value; }
    T &operator[](size_t i) { return m_slots[i].value; }
    size_t size() const { return m_slots.size(); }
    void init(const T &value) { std::fill(m_slots.begin(), m_slots.end(), Slot{value}); }

private:
    // A slot of its own, so that bool values are addressable too.
    struct Slot
    {
        T value;
    };
    std::vector<Slot> m_slots;
};

// Saved selections of a mesh: push saves the selected flag of every vertex and face slot,
// pop puts the last saved one back (on the slots that still exist) and drops it.
class SelectionStack
{
public:
    explicit SelectionStack(Mesh &mesh) : m_mesh(mesh) {}

    void push()
    {
        Saved s;
        s.vertices.reserve(m_mesh.vert.size());
        for (const TVertex &v : m_mesh.vert)
            s.vertices.push_back(v.IsS());
        s.faces.reserve(m_mesh.face.size());
        for (const TFace &f : m_mesh.face)
            s.faces.push_back(f.IsS());
        m_saved.push_back(std::move(s));
    }

    // False when nothing is saved.
    bool pop()
    {
        if (m_saved.empty())
            return false;
        const Saved &s = m_saved.back();
        restore(m_mesh.vert, s.vertices);
        restore(m_mesh.face, s.faces);
        m_saved.pop_back();
        return true;
    }

    size_t depth() const { return m_saved.size(); }

private:
    struct Saved
    {
        std::vector<bool> vertices;
        std::vector<bool> faces;
    };
    template <typename Container>
    static void restore(Container &c, const std::vector<bool> &selected)
    {
        const size_t n = std::min(c.size(), selected.size());
        for (size_t i = 0; i < n; ++i) {
            if (selected[i])
                c[i].SetS();
            else
                c[i].ClearS();
        }
    }

    Mesh &m_mesh;
    std::vector<Saved> m_saved;
};

} // namespace core
