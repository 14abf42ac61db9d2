/*
 * Builds a sphere net as rings of vertices from pole to pole, with normals and quad indices, and
 * draws it ring by ring. A change of centre or radius also replaces the picking sphere, which is
 * itself a SphereGeometry. The slice count is the ring length in sampling, indexing and drawing,
 * so all three must agree on it.
 */
#include "geometry/SphereGeometry.h"
#include <GL/gl.h>
#include <algorithm>
#include <cmath>

namespace core {

SphereGeometry::SphereGeometry(const Point3<float> &center, float radius, float wrapperScale)
    : m_center(center), m_radius(radius), m_wrapperScale(wrapperScale)
{
    addPara("ClassName", QString("SphereGeometry"));
    m_primitiveType = GL_QUADS;
    attachRender<SphereRender>();
    updateGeometryData();
    m_hasWrapper = wrapperScale > 1.0f;
    if (m_hasWrapper)
        replaceWrapper();
}

SphereGeometry::~SphereGeometry() = default;

void SphereGeometry::replaceWrapper()
{
    // Radius 2 with scale 1.5 gives a wrapper of radius 3. Its own scale of 0 leaves it without a
    // wrapper, which ends the recursion.
    auto wrapper = std::make_shared<SphereGeometry>(m_center, m_radius * m_wrapperScale, 0.0f);
    wrapper->setColor(Color4<float>(1, 1, 1, 1));
    wrapper->setWrapperSource(this);
    m_wrappers.clear();
    m_wrappers.push_back(wrapper);
    dirtyBound(false);
}

void SphereGeometry::getNetDensity(int &slices, int &stacks) const
{
    slices = m_slices;
    stacks = m_stacks;
}

void SphereGeometry::getPointOnSphere(float theta, float phi, Point3<float> &point) const
{
    // theta is measured from +Z and phi around that axis from +X: theta 0 gives the centre moved
    // up Z by the radius.
    point = m_center + Point3<float>(std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi),
                                     std::cos(theta)) *
                           m_radius;
}

void SphereGeometry::setCenter(const Point3<float> &center)
{
    if (changeShape(m_center, center) && m_hasWrapper)
        replaceWrapper();
}

void SphereGeometry::setRadius(float radius)
{
    if (changeShape(m_radius, radius) && m_hasWrapper)
        replaceWrapper();
}

void SphereGeometry::setNetDensity(int slices, int stacks)
{
    slices = std::max(3, slices);
    stacks = std::max(1, stacks);
    // Compared after the limits are applied, so asking for 1 slice on a net of 3 with equal stacks
    // rebuilds nothing.
    if (slices == m_slices && stacks == m_stacks)
        return;
    m_slices = slices;
    m_stacks = stacks;
    updateGeometryData();
}

void SphereGeometry::setOpacity(float opacity)
{
    if (m_render)
        m_render->material().setOpacity(opacity);
}

void SphereGeometry::samplePointsOnSphere()
{
    const int n = m_slices, m = m_stacks;
    VertexArray &v = *m_vertices;
    NormalArray &nn = *m_normals;
    v.clear();
    nn.clear();
    v.reserve(size_t(m + 1) * size_t(n));
    nn.reserve(v.capacity());
    const float dTheta = float(M_PI / double(m));
    const float dPhi = angleStep(n);
    // Vertex (i, j) lands at index i * n + j. The default net of 10 by 10 has 11 rings of 10, so
    // 110 vertices; the points of the first and last ring gather at the poles.
    for (int i = 0; i <= m; ++i)
        for (int j = 0; j < n; ++j) {
            Point3<float> p;
            getPointOnSphere(float(i) * dTheta, float(j) * dPhi, p);
            v.push_back(p);
            nn.push_back((p - m_center).normalized());
        }
}

void SphereGeometry::generateNet()
{
    samplePointsOnSphere();
    buildRingQuadIndex(m_slices);
}

void SphereRender::drawGeometry()
{
    auto *sphere = dynamic_cast<SphereGeometry *>(drawable());
    if (!sphere)
        return;
    int slices = 0, stacks = 0;
    sphere->getNetDensity(slices, stacks);
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    drawRingQuads(sphere->getVertexArray(), sphere->getNormalArray(), slices, {}, {});
    glPopAttrib();
}

} // namespace core
