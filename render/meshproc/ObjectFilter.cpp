/*
 * Generates the points and triangles of simple solids and flat rings and loads them into a mesh.
 * The constructor stores a type number with default parameters; createMesh reads them back, lets
 * the matching builder fill an ObjShape, and objPutInto hands that to a new mesh. The disk
 * functions stand apart: they check their input, turn a disk lying in the xz plane to the wanted
 * normal and write it straight into the mesh.
 */
#include "meshproc/ObjectFilter.h"
#include "mesh/Mesh.h"
#include <algorithm>
#include <cmath>
#include <map>
#include <utility>
#include <vector>

using core::Mesh;
using core::Point3f;

namespace {

constexpr double kObjPi = 3.14159265358979323846;

// Positions and corner triples of a primitive under construction.
struct ObjShape
{
    std::vector<Point3f> points;
    std::vector<int> corners;
    void tri(int a, int b, int c) { corners.insert(corners.end(), {a, b, c}); }
};

void objPutInto(Mesh &mesh, const ObjShape &s)
{
    if (!s.points.empty())
        mesh.addVertex(s.points);
    if (!s.corners.empty())
        mesh.addFace(s.corners);
}

Point3f objCentroid(const ObjShape &s, const int *corner, int count)
{
    Point3f c;
    for (int i = 0; i < count; ++i)
        c += s.points[size_t(corner[i])];
    return c / float(count);
}

// Every triple of points at pairwise distance edge, wound so that it faces away from the
// origin: the faces of a Platonic solid with triangular faces centred there.
void objTrianglesByEdge(ObjShape &s, float edge)
{
    const int n = int(s.points.size());
    // A relative tolerance absorbs float rounding in the coordinates; the next larger distance
    // between points of these solids is far outside it, for the icosahedron about 3.24 against an
    // edge of 2.
    const float tol = edge * 1e-3f;
    auto isEdge = [&](int a, int b) {
        return std::fabs((s.points[size_t(a)] - s.points[size_t(b)]).norm() - edge) < tol;
    };
    for (int a = 0; a < n; ++a)
        for (int b = a + 1; b < n; ++b) {
            if (!isEdge(a, b))
                continue;
            for (int c = b + 1; c < n; ++c) {
                if (!isEdge(a, c) || !isEdge(b, c))
                    continue;
                const Point3f &pa = s.points[size_t(a)];
                const Point3f normal = (s.points[size_t(b)] - pa) ^ (s.points[size_t(c)] - pa);
                // The solid surrounds the origin, so a normal pointing the same way as a corner's
                // position points outwards; otherwise swapping two corners turns the triangle
                // round.
                if (normal * pa > 0)
                    s.tri(a, b, c);
                else
                    s.tri(a, c, b);
            }
        }
}

ObjShape objTetrahedron()
{
    ObjShape s;
    // Four alternate corners of a cube with side 2, each pair a face diagonal of length sqrt(8)
    // apart, so all four triples become faces.
    s.points = {{1, 1, 1}, {-1, 1, -1}, {-1, -1, 1}, {1, -1, -1}};
    objTrianglesByEdge(s, std::sqrt(8.0f));
    return s;
}

ObjShape objOctahedron()
{
    ObjShape s;
    s.points = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    // Neighbouring points are sqrt(2) apart and opposite ones 2, so triples holding an opposite
    // pair drop out and 8 faces remain.
    objTrianglesByEdge(s, std::sqrt(2.0f));
    return s;
}

const float kObjGolden = float((1.0 + std::sqrt(5.0)) / 2.0);

ObjShape objIcosahedron()
{
    ObjShape s;
    const float g = kObjGolden;
    // Twelve points from three rectangles of 2 by 2g in the coordinate planes; their shortest
    // distance is 2, which yields 20 faces.
    for (float a : {-1.0f, 1.0f})
        for (float b : {-g, g}) {
            s.points.push_back({0, a, b});
            s.points.push_back({a, b, 0});
            s.points.push_back({b, 0, a});
        }
    objTrianglesByEdge(s, 2.0f);
    return s;
}

// Twelve pentagons, each the five corners farthest along one face direction (the vertex
// directions of the dual icosahedron), fanned into three triangles in turn round it.
ObjShape objDodecahedron()
{
    ObjShape s;
    const float g = kObjGolden, h = 1.0f / kObjGolden;
    for (float x : {-1.0f, 1.0f})
        for (float y : {-1.0f, 1.0f})
            for (float z : {-1.0f, 1.0f})
                s.points.push_back({x, y, z});
    for (float a : {-h, h})
        for (float b : {-g, g}) {
            s.points.push_back({0, a, b});
            s.points.push_back({a, b, 0});
            s.points.push_back({b, 0, a});
        }
    std::vector<Point3f> faceDirections;
    for (float a : {-g, g})
        for (float b : {-1.0f, 1.0f})
            faceDirections.insert(faceDirections.end(), {{0, a, b}, {a, b, 0}, {b, 0, a}});
    for (const Point3f &direction : faceDirections) {
        const Point3f axis = direction.normalized();
        std::vector<std::pair<float, int>> ranked;
        // The projection is negated so that the ascending sort puts the farthest corners first.
        // The five of the face project to about 1.376 and the next ones to about 0.325, so
        // rounding cannot mix them.
        for (int i = 0; i < int(s.points.size()); ++i)
            ranked.push_back({-(s.points[size_t(i)] * axis), i});
        std::sort(ranked.begin(), ranked.end());
        int ring[5];
        for (int k = 0; k < 5; ++k)
            ring[k] = ranked[size_t(k)].second;
        const Point3f centre = objCentroid(s, ring, 5);
        const Point3f u = (s.points[size_t(ring[0])] - centre).normalized();
        const Point3f v = axis ^ u;
        // The ranking leaves the five in no useful order round the face. Sorted by angle in the
        // frame u, v they run counter-clockwise seen from outside, so the fan covers the pentagon
        // without crossing and faces outwards.
        std::sort(ring, ring + 5, [&](int a, int b) {
            const Point3f pa = s.points[size_t(a)] - centre, pb = s.points[size_t(b)] - centre;
            return std::atan2(pa * v, pa * u) < std::atan2(pb * v, pb * u);
        });
        for (int k = 1; k + 1 < 5; ++k)
            s.tri(ring[0], ring[k], ring[k + 1]);
    }
    return s;
}

ObjShape objCube(float size)
{
    ObjShape s;
    const float h = size / 2;
    // The bits of i pick the signs of x, y and z: 5 is binary 101, giving (h, -h, h).
    for (int i = 0; i < 8; ++i)
        s.points.push_back({(i & 1) ? h : -h, (i & 2) ? h : -h, (i & 4) ? h : -h});
    // Two triangles per side, wound outwards: (x-, x+, y-, y+, z-, z+).
    const int quads[6][4] = {{0, 4, 6, 2}, {1, 3, 7, 5}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 2, 3, 1}, {4, 5, 7, 6}};
    for (const auto &q : quads) {
        s.tri(q[0], q[1], q[2]);
        s.tri(q[0], q[2], q[3]);
    }
    return s;
}

// The icosahedron on the unit sphere, each pass splitting every face into four at its edge
// midpoints pushed out to the sphere, then scaled to radius.
ObjShape objSphere(float radius, int passes)
{
    ObjShape s = objIcosahedron();
    for (Point3f &p : s.points)
        p.normalize();
    // Each pass multiplies the faces by four: the default 3 passes turn 20 into 1280. Zero or
    // fewer leave the icosahedron.
    for (int pass = 0; pass < passes; ++pass) {
        std::map<std::pair<int, int>, int> midpoints;
        auto midpoint = [&](int a, int b) {
            // Two faces sharing an edge walk it in opposite directions; the ordered key gives both
            // the same midpoint, so the surface stays closed with no doubled points.
            const std::pair<int, int> key(std::min(a, b), std::max(a, b));
            auto it = midpoints.find(key);
            if (it != midpoints.end())
                return it->second;
            s.points.push_back(((s.points[size_t(a)] + s.points[size_t(b)]) / 2.0f).normalized());
            return midpoints[key] = int(s.points.size()) - 1;
        };
        std::vector<int> old;
        old.swap(s.corners);
        for (size_t f = 0; f + 2 < old.size(); f += 3) {
            const int a = old[f], b = old[f + 1], c = old[f + 2];
            const int ab = midpoint(a, b), bc = midpoint(b, c), ca = midpoint(c, a);
            s.tri(a, ab, ca);
            s.tri(ab, b, bc);
            s.tri(ca, bc, c);
            s.tri(ab, bc, ca);
        }
    }
    for (Point3f &p : s.points)
        p *= radius;
    return s;
}

// Axis y: the r0 ring at -h/2, the r1 ring at h/2, the two centres first. A ring of radius 0
// is its centre, so the side faces end there in a point and that cap is left out.
ObjShape objCone(float r0, float r1, float h, int sides)
{
    ObjShape s;
    s.points = {{0, -h / 2, 0}, {0, h / 2, 0}};
    // Such input still returns the two centre points, without faces.
    if (sides <= 0 || (r0 == 0 && r1 == 0))
        return s;
    auto ring = [&](float r, float y) {
        const int first = int(s.points.size());
        for (int i = 0; i < sides; ++i) {
            const double a = double(i) * 360.0 / sides * kObjPi / 180.0;
            s.points.push_back({float(r * std::cos(a)), y, float(r * std::sin(a))});
        }
        return first;
    };
    // A first index of -1 marks an end that is a point instead of a ring.
    const int bottom = r0 == 0 ? -1 : ring(r0, -h / 2);
    const int top = r1 == 0 ? -1 : ring(r1, h / 2);
    for (int i = 0; i < sides; ++i) {
        const int j = (i + 1) % sides;
        if (bottom >= 0)
            s.tri(0, bottom + i, bottom + j);
        if (top >= 0)
            s.tri(1, top + j, top + i);
        // Beside a point end one triangle per side is enough; between two rings it takes two. With
        // both rings and 36 sides that makes 74 points and 144 triangles, caps included.
        if (bottom < 0) {
            s.tri(0, top + i, top + j);
        } else if (top < 0) {
            s.tri(bottom + i, 1, bottom + j);
        } else {
            s.tri(bottom + i, top + i, bottom + j);
            s.tri(bottom + j, top + i, top + j);
        }
    }
    return s;
}

ObjShape objAnnulus(float inner, float outer, int sides)
{
    ObjShape s;
    if (sides <= 0)
        return s;
    for (int j = 0; j < sides; ++j) {
        const double a = 2.0 * kObjPi * j / sides;
        s.points.push_back({float(inner * std::cos(a)), float(inner * std::sin(a)), 0});
        s.points.push_back({float(outer * std::cos(a)), float(outer * std::sin(a)), 0});
    }
    const int n = 2 * sides;
    // Point 2j is on the inner circle, 2j + 1 on the outer. The remainder joins the last sector to
    // the first: with 32 sides, j = 31 gives (62, 1, 63) and (0, 1, 62). With outer above inner,
    // both triangles face -z.
    for (int j = 0; j < sides; ++j) {
        const int k = 2 * j;
        s.tri(k, (k + 3) % n, (k + 1) % n);
        s.tri((k + 2) % n, (k + 3) % n, k);
    }
    return s;
}

// Ring round the z axis; vertex (i, j) at ring angle i and tube angle j, wrapped at both seams.
ObjShape objTorus(float ringRadius, float tubeRadius, int ringSteps, int tubeSteps)
{
    ObjShape s;
    if (ringSteps <= 0 || tubeSteps <= 0)
        return s;
    for (int i = 0; i < ringSteps; ++i) {
        const double u = 2.0 * kObjPi * i / ringSteps;
        for (int j = 0; j < tubeSteps; ++j) {
            const double v = 2.0 * kObjPi * j / tubeSteps;
            const double r = ringRadius + tubeRadius * std::cos(v);
            s.points.push_back({float(r * std::cos(u)), float(r * std::sin(u)), float(tubeRadius * std::sin(v))});
        }
    }
    // The remainders close both seams: with 24 by 12 steps, at(24, 3) is 3 and at(5, 12) is 60.
    auto at = [&](int i, int j) { return (i % ringSteps) * tubeSteps + (j % tubeSteps); };
    for (int i = 0; i < ringSteps; ++i)
        for (int j = 0; j < tubeSteps; ++j) {
            s.tri(at(i, j), at(i + 1, j), at(i, j + 1));
            s.tri(at(i + 1, j), at(i + 1, j + 1), at(i, j + 1));
        }
    return s;
}

} // namespace

// Only the parameters of the given type are stored. If "ot" is changed later without adding the
// new type's own, those read as 0: a cube filter switched to 7 would have no sides and build
// nothing.
ObjectFilter::ObjectFilter(int type)
{
    addPara("ot", type);
    switch (type) {
    case 0: addPara("size", 1.0f); break;
    case 1:
        addPara("radius", 1.0f);
        addPara("subdiv", 3);
        break;
    case 6:
        addPara("r0", 1.0f);
        addPara("r1", 2.0f);
        addPara("h", 3.0f);
        addPara("subdiv", 36);
        break;
    case 7:
        addPara("InternalRadius", 0.5f);
        addPara("ExternalRadius", 1.0f);
        addPara("Sides", 32);
        break;
    case 8:
        addPara("hRadius", 3.0f);
        addPara("vRadius", 1.0f);
        addPara("hSubdiv", 24);
        addPara("vSubdiv", 12);
        break;
    default: break;
    }
}

ObjectFilter::~ObjectFilter() = default;

std::shared_ptr<Mesh> ObjectFilter::createMesh()
{
    auto mesh = std::make_shared<Mesh>();
    switch (valueInt("ot")) {
    case 0: objPutInto(*mesh, objCube(valueFloat("size"))); break;
    case 1:
        mesh->enableFaceFaceTopology(true);
        objPutInto(*mesh, objSphere(valueFloat("radius"), valueInt("subdiv")));
        break;
    case 2: objPutInto(*mesh, objIcosahedron()); break;
    case 3: objPutInto(*mesh, objDodecahedron()); break;
    case 4: objPutInto(*mesh, objTetrahedron()); break;
    case 5: objPutInto(*mesh, objOctahedron()); break;
    case 6:
        objPutInto(*mesh, objCone(valueFloat("r0"), valueFloat("r1"), valueFloat("h"), valueInt("subdiv")));
        break;
    case 7:
        objPutInto(*mesh,
                   objAnnulus(valueFloat("InternalRadius"), valueFloat("ExternalRadius"), valueInt("Sides")));
        break;
    case 8:
        objPutInto(*mesh, objTorus(valueFloat("hRadius"), valueFloat("vRadius"), valueInt("hSubdiv"),
                                   valueInt("vSubdiv")));
        break;
    default: break;
    }
    mesh->dirtyMesh(55);
    return mesh;
}

namespace {

// The rotation that carries (0, 1, 0) onto the unit direction d, applied to p. Opposite to
// (0, 1, 0) there is no axis from the cross product: any axis perpendicular to it turns the
// disk over, and x is taken.
Point3f objTurnUpTo(const Point3f &d, const Point3f &p)
{
    const Point3f up(0, 1, 0);
    const Point3f cross = up ^ d;
    const float sine = cross.norm();
    const float cosine = up * d;
    // For unit vectors the cross product's length is the sine and the dot product the cosine. Near
    // sine 0 the axis below cannot be computed reliably, so the cosine's sign decides between no
    // turn and a half turn.
    if (sine < 1e-6f) {
        if (cosine > 0)
            return p;
        return Point3f(p.x(), -p.y(), -p.z());
    }
    const Point3f k = cross / sine;
    // Rodrigues' rotation formula about the unit axis k. For d = (1, 0, 0), k is (0, 0, -1), and
    // (1, 0, 0) goes to (0, -1, 0).
    return p * cosine + (k ^ p) * sine + k * ((k * p) * (1 - cosine));
}

bool objBuildDisk(Mesh &mesh, const Point3f &centre, const Point3f &normal, float radius, int sides)
{
    const Point3f d = normal.normalized();
    mesh.Clear();
    std::vector<Point3f> points;
    const double step = 2.0 * kObjPi / sides;
    for (int i = 0; i < sides; ++i) {
        const float a = float(i * step);
        points.push_back(objTurnUpTo(d, Point3f(radius * std::cos(a), 0, radius * std::sin(a))) + centre);
    }
    points.push_back(centre);
    std::vector<int> corners;
    // The centre is the last point, index sides. Going from rim point i + 1 back to i winds each
    // triangle towards the normal.
    for (int i = 0; i < sides; ++i)
        corners.insert(corners.end(), {sides, (i + 1) % sides, i});
    mesh.addVertex(points);
    mesh.addFace(corners);
    mesh.dirtyMesh(55);
    return true;
}

bool objDiskAccepted(const Point3f &centre, const Point3f &normal, int sides)
{
    // At least one side and a normal of nonzero length are what the division by sides and the
    // normalizing in objBuildDisk rest on.
    return sides > 0 && centre.isFinite() && normal.isFinite() && normal.norm() > 0;
}

} // namespace

std::shared_ptr<Mesh> createDiskMesh(const Point3f &centre, const Point3f &normal, float radius, int sides)
{
    if (!objDiskAccepted(centre, normal, sides))
        return nullptr;
    auto mesh = std::make_shared<Mesh>();
    objBuildDisk(*mesh, centre, normal, radius, sides);
    return mesh;
}

bool createDiskMesh(const std::shared_ptr<Mesh> &mesh, const Point3f &centre, const Point3f &normal, float radius,
                    int sides)
{
    // Refusal must come before the build, whose Clear empties the caller's mesh.
    if (!mesh || !objDiskAccepted(centre, normal, sides))
        return false;
    return objBuildDisk(*mesh, centre, normal, radius, sides);
}
