#pragma once
// Small meshes built in code for the mesh model tests.
#include "viewer/EventQueue.h"
#include "viewer/IDesign.h"
#include "mesh/Mesh.h"
#include <QCoreApplication>
#include <QObject>
#include <cmath>
#include <memory>
#include <set>
#include <vector>

namespace meshtest {

using core::Mesh;
using core::Point3f;

inline std::shared_ptr<Mesh> build(const std::vector<Point3f> &points, const std::vector<int> &corners)
{
    auto m = std::make_shared<Mesh>();
    m->addVertex(points);
    m->addFace(corners);
    return m;
}

// An n x n grid of unit squares' corners in the plane z = 0, two triangles a square, and any
// further faces given.
inline std::shared_ptr<Mesh> unitGrid(int n, std::vector<int> extra = {})
{
    std::vector<Point3f> points;
    std::vector<int> corners;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            points.emplace_back(float(i), float(j), 0.f);
    for (int i = 0; i + 1 < n; ++i)
        for (int j = 0; j + 1 < n; ++j) {
            const int a = i * n + j, b = a + 1, c = a + n, d = c + 1;
            corners.insert(corners.end(), {a, c, b, b, c, d});
        }
    corners.insert(corners.end(), extra.begin(), extra.end());
    return build(points, corners);
}

// (0,0,0), (3,0,0), (0,4,0): edges 3, 4 and 5.
inline std::shared_ptr<Mesh> triangle()
{
    return build({{0, 0, 0}, {3, 0, 0}, {0, 4, 0}}, {0, 1, 2});
}

// Closed and consistently oriented (normals point outwards).
inline std::shared_ptr<Mesh> tetrahedron()
{
    return build({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3});
}

// Cube of twelve triangles, outward, from the origin to (size, size, size).
inline std::shared_ptr<Mesh> cubeOfSize(float s)
{
    return build({{0, 0, 0}, {s, 0, 0}, {s, s, 0}, {0, s, 0}, {0, 0, s}, {s, 0, s}, {s, s, s}, {0, s, s}},
                 {0, 2, 1, 0, 3, 2, 4, 5, 6, 4, 6, 7, 0, 1, 5, 0, 5, 4,
                  1, 2, 6, 1, 6, 5, 2, 3, 7, 2, 7, 6, 3, 0, 4, 3, 4, 7});
}

// The unit cube; a function of no argument, so that fixture tables can name it.
inline std::shared_ptr<Mesh> cube()
{
    return cubeOfSize(1.0f);
}

// Two triangles touching only at vertex 0.
inline std::shared_ptr<Mesh> bowTie()
{
    return build({{0, 0, 0}, {1, 1, 0}, {1, -1, 0}, {-1, 1, 0}, {-1, -1, 0}}, {0, 2, 1, 0, 3, 4});
}

// Three faces sharing the edge 0-1.
inline std::shared_ptr<Mesh> fin()
{
    return build({{0, 0, 0}, {1, 0, 0}, {0.5f, 1, 0}, {0.5f, -1, 0}, {0.5f, 0, 1}}, {0, 1, 2, 1, 0, 3, 0, 1, 4});
}

// Collects the "Pos" of every progress report posted to it.
class ProgressRecorder : public QObject
{
public:
    ProgressRecorder() { core::IDesign::instance()->registerObject(this); }
    ~ProgressRecorder() override { core::IDesign::instance()->registerObject(nullptr); }
    std::vector<int> take()
    {
        QCoreApplication::sendPostedEvents(this);
        std::vector<int> out;
        out.swap(reports);
        return out;
    }
    bool event(QEvent *e) override
    {
        if (e->type() == QEvent::User && static_cast<core::QUserEvent *>(e)->eventCode() == -2) {
            reports.push_back(static_cast<core::QUserEvent *>(e)->value("Pos").toInt());
            return true;
        }
        return QObject::event(e);
    }
    std::vector<int> reports;
};

} // namespace meshtest

namespace meshtest {

// Centre 0 with six neighbours 1..6 around it, counter-clockwise: valence 6.
inline std::shared_ptr<Mesh> hexagon()
{
    std::vector<Point3f> p{{0, 0, 0}};
    for (int k = 0; k < 6; ++k)
        p.emplace_back(std::cos(float(k) * 1.0471976f), std::sin(float(k) * 1.0471976f), 0.0f);
    std::vector<int> c;
    for (int k = 0; k < 6; ++k)
        c.insert(c.end(), {0, 1 + k, 1 + (k + 1) % 6});
    return build(p, c);
}

// Two triangles sharing the edge 1-2.
inline std::shared_ptr<Mesh> twoTriangles()
{
    return build({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {0, 1, 2, 1, 3, 2});
}

// Neighbour sets the slow way, from the live faces' corner lists.
inline std::set<int> neighboursByFaces(Mesh &m, int v)
{
    std::set<int> out;
    for (core::TFace &f : m.face) {
        if (f.IsD())
            continue;
        for (int j = 0; j < 3; ++j)
            if (int(f.V(j)->Index()) == v) {
                out.insert(int(f.V((j + 1) % 3)->Index()));
                out.insert(int(f.V((j + 2) % 3)->Index()));
            }
    }
    return out;
}

inline std::set<int> facesByCorners(Mesh &m, int v)
{
    std::set<int> out;
    for (core::TFace &f : m.face)
        if (!f.IsD())
            for (int j = 0; j < 3; ++j)
                if (int(f.V(j)->Index()) == v)
                    out.insert(int(f.Index()));
    return out;
}

} // namespace meshtest
