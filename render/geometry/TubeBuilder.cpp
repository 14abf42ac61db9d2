/*
 * Turns point paths into tubes, either as one swept mesh or as a node tree of separate cylinders
 * and spheres. createLineTube and createPolylineTube choose a side count and hand over to
 * createTubeMesh. That takes centres and directions from sweepFrames, repairs vanished directions,
 * turns a flat ring onto each frame through rotationMatrix and stitches neighbouring rings into
 * triangles. createPolylineNode shares only tubeUnit with that path. The functions keep no state
 * between calls.
 */
#include "geometry/TubeBuilder.h"
#include "geometry/CylinderGeometry.h"
#include "geometry/SphereGeometry.h"
#include "mesh/Mesh.h"
#include "scene/MatrixTransform.h"
#include "scene/Node.h"
#include <algorithm>
#include <cfloat>
#include <cmath>

namespace core {

namespace {

// A zero vector comes back unchanged instead of as NaN, so coincident points give a zero direction
// that tubeUsableDirection can detect later.
Point3<float> tubeUnit(const Point3<float> &v)
{
    const float n = v.norm();
    return n > 0.0f ? v / n : v;
}

bool tubeUsableDirection(const Point3<float> &d)
{
    const float n = d.squaredNorm();
    return n > 0.0f && std::isfinite(n);
}

// Frames whose direction vanished take the previous usable one (the next one before the
// first); a path without any direction is swept along +Z.
void fillVanishedTubeDirections(std::vector<SweepFrame> &frames)
{
    auto first = std::find_if(frames.begin(), frames.end(),
                              [](const SweepFrame &f) { return tubeUsableDirection(f.direction); });
    // Seeding with the first usable direction covers the leading frames: directions 0, d1, 0, d2
    // become d1, d1, d1, d2.
    Point3<float> last = first == frames.end() ? Point3<float>(0, 0, 1) : first->direction;
    for (SweepFrame &f : frames) {
        if (tubeUsableDirection(f.direction))
            last = f.direction;
        else
            f.direction = last;
    }
}

// Multiplies p as a row vector by the upper 3x3 part, matching the layout rotationMatrix returns;
// the fourth row and column are ignored.
Point3<float> tubeRowTimes(const Point3<float> &p, const Matrix44<float> &m)
{
    Point3<float> r;
    for (int j = 0; j < 3; ++j)
        r[j] = p[0] * m(0, j) + p[1] * m(1, j) + p[2] * m(2, j);
    return r;
}

} // namespace

std::shared_ptr<Mesh> createLineTube(const Point3<float> &start, const Point3<float> &end, float radius,
                                     const Color4<float> &color)
{
    const Point3<float> v = end - start;
    const float len = v.norm();
    // The loop stops one step early so that the last gap is not a sliver: a length of 1.1 gives n
    // = 5, points at 0, 0.2, 0.4, 0.6 and 0.8, then the end 0.3 further on. Below 0.4 only the two
    // ends remain.
    const int n = int(len / 0.2f);
    const Point3<float> u = len > 0.0f ? v / len : v;
    std::vector<Point3<float>> points{start};
    Point3<float> p = start;
    for (int i = 1; i < n; ++i) {
        p += u * 0.2f;
        points.push_back(p);
    }
    points.push_back(end);
    return createTubeMesh(points, 20, radius, false, color);
}

std::shared_ptr<Mesh> createPolylineTube(const std::vector<Point3<float>> &points, bool closed, float radius,
                                         const Color4<float> &color)
{
    return createTubeMesh(points, 8, radius, closed, color);
}

std::shared_ptr<Mesh> createTubeMesh(const std::vector<Point3<float>> &points, int sides, float radius,
                                     bool closed, const Color4<float> &color)
{
    if (points.size() < 2)
        return nullptr;
    std::vector<Point3<float>> path = points;
    if (closed) {
        // Closing the path revisits points[0] as an inner corner, so it is rounded like the
        // others, and ends midway to points[1]. sweepFrames starts at that same midpoint, so the
        // last ring lands on the first.
        path.push_back(points[0]);
        path.push_back((points[0] + points[1]) * 0.5f);
    }
    std::vector<SweepFrame> frames = sweepFrames(path, radius);
    if (frames.empty())
        return nullptr;
    // This has to precede rotationMatrix, which divides by the length of the direction and would
    // fill the ring with NaN for a zero one.
    fillVanishedTubeDirections(frames);
    const std::vector<Point3<float>> ring = createCircleRing(sides, radius);
    const int n = int(ring.size());
    auto mesh = std::make_shared<Mesh>();
    std::vector<Point3<float>> vertices;
    vertices.reserve(frames.size() * ring.size());
    for (const SweepFrame &f : frames) {
        // The ring lies in the XY plane, so turning +Z onto the direction sets it square to the
        // path. Each frame is turned independently of the one before, so equal vertex numbers on
        // neighbouring rings need not face each other.
        const Matrix44<float> r = rotationMatrix(Point3<float>(0, 0, 1), f.direction);
        for (const Point3<float> &p : ring)
            vertices.push_back(f.position + tubeRowTimes(p, r));
    }
    mesh->addVertex(vertices);
    std::vector<int> indices;
    indices.reserve((frames.size() - 1) * size_t(n) * 6);
    for (int k = 1; k < int(frames.size()); ++k) {
        const int a0 = (k - 1) * n;
        const int b0 = k * n;
        // Stitch from the closest pair so that the band does not twist.
        float best = 10000.0f;
        int i0 = 0, j0 = 0;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                const float d = (vertices[size_t(a0 + i)] - vertices[size_t(b0 + j)]).squaredNorm();
                if (d < best) {
                    best = d;
                    i0 = i;
                    j0 = j;
                }
            }
        // Both rings advance together from the matched pair. With n = 8, i0 = 6, j0 = 1 and m = 2,
        // the quad uses vertices 0 and 1 of the first ring and 3 and 4 of the second, split into
        // two triangles along the a0 + i1 to b0 + j diagonal.
        for (int m = 0; m < n; ++m) {
            const int i = (i0 + m) % n, i1 = (i0 + m + 1) % n;
            const int j = (j0 + m) % n, j1 = (j0 + m + 1) % n;
            indices.insert(indices.end(), {a0 + i, a0 + i1, b0 + j, a0 + i1, b0 + j1, b0 + j});
        }
    }
    mesh->addFace(indices);
    mesh->setColor(color);
    mesh->setIntersectionTreeType(1);
    mesh->dirtyMesh(55);
    return mesh;
}

std::vector<SweepFrame> sweepFrames(const std::vector<Point3<float>> &p, float radius)
{
    std::vector<SweepFrame> frames;
    const size_t n = p.size();
    if (n < 2)
        return frames;
    frames.push_back({(p[0] + p[1]) * 0.5f, tubeUnit(p[1] - p[0])});
    for (size_t i = 1; i + 1 < n; ++i) {
        const Point3<float> backRaw = p[i - 1] - p[i];
        const Point3<float> fwdRaw = p[i + 1] - p[i];
        const float lb = backRaw.norm();
        const float lf = fwdRaw.norm();
        const Point3<float> back = tubeUnit(backRaw);
        const Point3<float> fwd = tubeUnit(fwdRaw);
        // An almost straight joint needs one ring, facing along the mean of the incoming and
        // outgoing directions. A zero back or fwd makes vectorAngle return 0, so coincident points
        // go on to the fillet code.
        if (vectorAngle(back, fwd) > 155.0) {
            frames.push_back({p[i], tubeUnit((fwd - back) * 0.5f)});
            continue;
        }
        const Point3<float> s = tubeUnit(back + fwd);
        const float h = s.dot(back);
        // h is the cosine of half the corner angle, so t is 1.3 times radius times the cotangent
        // of that half angle. A right angle gives h = 0.707 and t = 1.3 * radius; sharper corners
        // start their fillet further out.
        double t = double(radius) * double(h) * 1.3 / std::sqrt(1.0 - double(h) * double(h));
        // A fillet may use at most half of either adjoining segment, so the fillets at both ends
        // of one segment cannot overlap.
        if (t > 0.5 * double(lb))
            t = double(lb) / 2.2;
        if (t > 0.5 * double(lf))
            t = double(lf) / 2.2;
        const float tf = float(t);
        const std::vector<Point3<float>> controls{p[i] + back * tf, p[i], p[i] + fwd * tf};
        const double hc = std::max(-1.0, std::min(1.0, double(h)));
        const double theta = 2.0 * std::acos(hc) * 180.0 / M_PI;
        // Sharper corners get more rings: theta = 90 gives k = 18, hence 19 rings. When p[i - 1]
        // equals p[i], h is 0, theta 180 and k 0, and raising it to 1 keeps the division by k
        // defined.
        int k = int((181.0 - theta) / 5.0);
        if (k <= 0)
            k = 1;
        for (int step = 0; step <= k; ++step) {
            const float u = std::min(1.0f, float(step) / float(k));
            // The arms have equal length, so this blend of directions is the tangent of the
            // quadratic curve at u, running from the incoming direction to the outgoing one.
            frames.push_back({bezierPoint(controls, u), tubeUnit(-back * (1.0f - u) + fwd * u)});
        }
    }
    frames.push_back({p[n - 1], tubeUnit(p[n - 1] - p[n - 2])});
    return frames;
}

std::vector<Point3<float>> createCircleRing(int count, float radius)
{
    const int n = std::max(count, 3);
    // The ring does not repeat its first point at the end; createTubeMesh closes it with a modulo
    // instead.
    const double step = 2.0 * M_PI / double(n);
    std::vector<Point3<float>> ring;
    ring.reserve(size_t(n));
    for (int i = 0; i < n; ++i)
        ring.emplace_back(float(double(radius) * std::cos(i * step)), float(double(radius) * std::sin(i * step)),
                          0.0f);
    return ring;
}

// Neither vector needs unit length, but both must be non-zero because they are divided by their
// lengths.
Point4<float> rotationQuaternion(const Point3<float> &fromIn, const Point3<float> &toIn)
{
    const float eps = 1e-7f;
    Point3<float> f = fromIn, t = toIn;
    const float f2 = f.squaredNorm();
    float fScale = 1.0f;
    if (f2 < 0.9999999f || f2 > 1.0000001f) {
        fScale = std::sqrt(f2);
        f = f / fScale;
    }
    const float t2 = t.squaredNorm();
    if (t2 < 0.9999999f || t2 > 1.0000001f)
        t = std::fabs(t2 - f2) < eps ? t / fScale : t / std::sqrt(t2);
    const float d = f.dot(t) + 1.0f;
    // For opposite vectors the cross product vanishes and s would be zero, so a half turn about a
    // perpendicular axis is returned. From (0, 0, 1) to (0, 0, -1) the axis is (0, 1, 0). The 0.6
    // tests pick a component small enough to keep the divisor well away from zero.
    if (d < eps) {
        Point3<float> axis;
        if (std::fabs(f[0]) < 0.6f)
            axis = Point3<float>(0, f[2], -f[1]) / std::sqrt(1.0f - f[0] * f[0]);
        else if (std::fabs(f[1]) < 0.6f)
            axis = Point3<float>(-f[2], 0, f[0]) / std::sqrt(1.0f - f[1] * f[1]);
        else
            axis = Point3<float>(f[1], -f[0], 0) / std::sqrt(1.0f - f[2] * f[2]);
        return Point4<float>(axis[0], axis[1], axis[2], 0.0f);
    }
    // d is 1 + cos(angle), so s is the cosine of the half angle, and dividing the cross product by
    // 2s leaves the axis scaled by the sine of the half angle.
    const float s = std::sqrt(0.5f * d);
    const Point3<float> c = (f ^ t) / (2.0f * s);
    return Point4<float>(c[0], c[1], c[2], s);
}

Matrix44<float> rotationMatrix(const Point3<float> &from, const Point3<float> &to)
{
    const Point4<float> q = rotationQuaternion(from, to);
    const double x = q[0], y = q[1], z = q[2], w = q[3];
    const double n = x * x + y * y + z * z + w * w;
    Matrix44<float> m;
    m.setZero();
    m(3, 3) = 1.0f;
    if (std::fabs(n) <= DBL_MIN)
        return m;
    // Dividing by the squared length n lets a quaternion that is slightly off unit length still
    // give a pure rotation.
    const double k = 2.0 / n;
    const double xx = x * x * k, yy = y * y * k, zz = z * z * k;
    const double xy = x * y * k, xz = x * z * k, yz = y * z * k;
    const double wx = w * x * k, wy = w * y * k, wz = w * z * k;
    // Turning +Z onto +X gives y = w = 0.707, so yy and wy are 1 and the last row becomes (1, 0,
    // 0), the image of +Z.
    const double rows[3][3] = {{1 - (yy + zz), xy + wz, xz - wy},
                               {xy - wz, 1 - (xx + zz), yz + wx},
                               {xz + wy, yz - wx, 1 - (xx + yy)}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            m(r, c) = float(rows[r][c]);
    return m;
}

double vectorAngle(const Point3<float> &a, const Point3<float> &b)
{
    const double la = a.norm(), lb = b.norm();
    if (la < 1e-5 || lb < 1e-5)
        return 0.0;
    // Rounding can push the cosine of parallel vectors just past 1, where acos would return NaN.
    const double c = std::max(-1.0, std::min(1.0, double(a.dot(b)) / (la * lb)));
    return std::acos(c) * 180.0 / M_PI;
}

int factorial(int n)
{
    if (n < 0)
        return -1;
    // An int holds results up to n = 12, which limits bezierPoint to 13 controls; sweepFrames
    // passes three.
    int r = 1;
    for (int i = 2; i <= n; ++i)
        r *= i;
    return r;
}

int binomial(int n, int k)
{
    if (n < k)
        return -1;
    return factorial(n) / (factorial(k) * factorial(n - k));
}

Point3<float> bezierPoint(const std::vector<Point3<float>> &q, float t)
{
    const int m = int(q.size());
    Point3<float> sum(0, 0, 0);
    if (m <= 1)
        return sum;
    for (int i = 0; i < m; ++i) {
        // These are the Bernstein weights: three controls at t = 0.5 get 0.25, 0.5 and 0.25. At t
        // = 0 the first weight is 1 because pow(0, 0) is 1.
        const double w = double(binomial(m - 1, i)) * std::pow(double(t), i) * std::pow(1.0 - double(t), m - 1 - i);
        sum += q[size_t(i)] * float(w);
    }
    return sum;
}

std::shared_ptr<Node> createPolylineNode(const std::vector<Point3<float>> &points, float radius, bool closed,
                                         const Color4<float> &color)
{
    auto root = std::make_shared<Node>();
    const size_t n = points.size();
    if (n == 0)
        return root;
    // Four points give four segments when closed and three when open. Each segment adds the sphere
    // at its start, so only an open path needs the extra sphere at its last point.
    const size_t segments = closed ? n : n - 1;
    for (size_t i = 0; i < segments; ++i) {
        const Point3<float> &a = points[i];
        const Point3<float> &b = points[(i + 1) % n];
        const float len = (b - a).norm();
        const Point3<float> d = tubeUnit(b - a);
        // The cylinder is built along d from its base at the origin, so the transform only moves
        // the base onto the segment's start (its midpoint less half the segment along d).
        auto cylinder = std::make_shared<CylinderGeometry>(Point3<float>(0, 0, 0), d, radius, len,
                                                           CylinderGeometry::CLOSED_CYLINDER);
        cylinder->setColor(color);
        auto holder = std::make_shared<Node>();
        holder->addDrawable(cylinder, 1);
        Matrix44<float> move;
        move.setTranslate(a);
        auto transform = std::make_shared<MatrixTransform>(move);
        transform->addChild(holder);
        root->addChild(transform);
        auto sphere = std::make_shared<SphereGeometry>(a, radius, 1.0f);
        sphere->setColor(color);
        auto sphereNode = std::make_shared<Node>();
        sphereNode->addDrawable(sphere, 1);
        root->addChild(sphereNode);
    }
    if (!closed) {
        auto sphere = std::make_shared<SphereGeometry>(points[n - 1], radius, 1.0f);
        sphere->setColor(color);
        auto sphereNode = std::make_shared<Node>();
        sphereNode->addDrawable(sphere, 1);
        root->addChild(sphereNode);
    }
    return root;
}

} // namespace core
