#pragma once
#include "mesh/Point3.h"

namespace core {

// A vertex of core::Mesh as far as geometric tests need it: its position.
class TVertex
{
public:
    Point3<float> &P() { return m_position; }
    const Point3<float> &P() const { return m_position; }

private:
    Point3<float> m_position;
};

// A triangle of core::Mesh: its three vertex pointers.
class TFace
{
public:
    TVertex *&V(int i) { return m_vertices[i]; }
    TVertex *V(int i) const { return m_vertices[i]; }
    Point3<float> &P(int i) { return m_vertices[i]->P(); }
    const Point3<float> &P(int i) const { return m_vertices[i]->P(); }

private:
    TVertex *m_vertices[3] = {nullptr, nullptr, nullptr};
};

} // namespace core
