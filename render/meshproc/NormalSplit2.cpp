#include "meshproc/NormalSplit2.h"
#include "mesh/CTriMesh.h"
#include <QtDebug>
#include <cmath>

NormalSplit2::NormalSplit2(core::CTriMesh *mesh, int space) : m_mesh(mesh), m_space(space) {}

void NormalSplit2::update()
{
    ++m_updates;
    m_split = false;
    for (const auto &entry : m_normals)
        m_split = m_split || !entry.second.empty();
}

void NormalSplit2::clearNormals()
{
    m_split = false;
    for (auto &entry : m_normals)
        entry.second.clear();
}

float NormalSplit2::getFeatureAngle() const
{
    return float(m_featureAngle / M_PI * 180.0);
}

void NormalSplit2::setFeatureAngle(float degrees)
{
    if (!std::isfinite(degrees))
        return;
    // fmod rather than repeated steps of 360, which never end for a huge angle.
    degrees = std::fmod(degrees, 360.0f);
    if (degrees < 0.0f)
        degrees += 360.0f;
    if (degrees >= 360.0f)
        degrees = 0.0f;
    m_featureAngle = double(degrees) / 180.0 * M_PI;
}

NormalSplit2Space::NormalSplit2Space(core::CTriMesh *mesh) : m_mesh(mesh)
{
    build();
}

void NormalSplit2Space::build()
{
    // The space partition does not cut meshes yet: one splitter serves the whole mesh.
    qDebug("NormalSplit2Space, Create-Normal");
    m_splitters.push_back(std::make_shared<NormalSplit2>(m_mesh, -1));
}

void NormalSplit2Space::updateDirtySpaces()
{
    if (m_splitters.empty())
        build();
    for (const auto &s : m_splitters) {
        const bool dirty = isSpaceDirty(s->space());
        qDebug("Why, ID=%d,  isDirty=%d", s->space(), int(dirty));
        if (dirty) {
            s->update();
            m_dirty[s->space()] = false;
        }
    }
}

void NormalSplit2Space::updateSpaces()
{
    for (const auto &s : m_splitters) {
        s->update();
        m_dirty[s->space()] = false;
    }
}

void NormalSplit2Space::clear()
{
    m_splitters.clear();
}

void NormalSplit2Space::setSpaceDirty(int space, bool dirty)
{
    m_dirty[space] = dirty;
}

bool NormalSplit2Space::isSpaceDirty(int space) const
{
    auto it = m_dirty.find(space);
    return it != m_dirty.end() && it->second;
}
