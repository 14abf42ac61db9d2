// Contacts, separation and clearance between two OBB models against a brute-force loop over all
// triangle pairs with its own distance code, at fixed-seed poses.
#include "MeshFixtures.h"
#include "spatial/OBBModel.h"
#include "spatial/Proximity.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <set>
#include <utility>

namespace {

using core::Point3f;
using ProxV = std::array<double, 3>;

ProxV pxtSub(const ProxV &a, const ProxV &b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
ProxV pxtAdd(const ProxV &a, const ProxV &b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
ProxV pxtScale(double s, const ProxV &a) { return {s * a[0], s * a[1], s * a[2]}; }
double pxtDot(const ProxV &a, const ProxV &b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
ProxV pxtCross(const ProxV &a, const ProxV &b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double pxtLen(const ProxV &a) { return std::sqrt(pxtDot(a, a)); }

// The projection of p onto the line through a and b is clamped to 0..1, so a foot beyond an end
// becomes that end. A segment of zero length takes t = 0 and yields the distance to a instead of
// dividing by zero.
double pxtPointSegment(const ProxV &p, const ProxV &a, const ProxV &b)
{
    const ProxV ab = pxtSub(b, a);
    const double l = pxtDot(ab, ab);
    double t = l > 0 ? pxtDot(pxtSub(p, a), ab) / l : 0;
    t = std::min(1.0, std::max(0.0, t));
    return pxtLen(pxtSub(p, pxtAdd(a, pxtScale(t, ab))));
}

// n is not normalised, so h counts lengths of n: the foot is p - h*n and the distance |h|*|n|. For
// corners (0,0,0), (2,0,0), (0,2,0) n is (0,0,4), and p = (0.5,0.5,1) gives h = 4/16 = 0.25 and a
// distance of 0.25*4 = 1. A foot outside the triangle, or a triangle with almost no area, falls
// through to the three edges.
double pxtPointTriangle(const ProxV &p, const std::array<ProxV, 3> &t)
{
    const ProxV n = pxtCross(pxtSub(t[1], t[0]), pxtSub(t[2], t[0]));
    const double nn = pxtDot(n, n);
    if (nn > 1e-20) {
        const double h = pxtDot(pxtSub(p, t[0]), n) / nn;
        const ProxV q = pxtSub(p, pxtScale(h, n));
        bool inside = true;
        // Each edge is tested against the triangle's own normal, so the winding does not matter. A
        // foot exactly on an edge gives 0 and counts as inside.
        for (int i = 0; i < 3; ++i)
            if (pxtDot(pxtCross(pxtSub(t[(i + 1) % 3], t[i]), pxtSub(q, t[i])), n) < 0)
                inside = false;
        if (inside)
            return std::fabs(h) * std::sqrt(nn);
    }
    return std::min({pxtPointSegment(p, t[0], t[1]), pxtPointSegment(p, t[1], t[2]), pxtPointSegment(p, t[2], t[0])});
}

// The closest approach of two segments involves an end of one of them or lies strictly within
// both. The four point-segment distances cover the first case, the linear solve below covers the
// second.
double pxtSegmentSegment(const ProxV &p0, const ProxV &p1, const ProxV &q0, const ProxV &q1)
{
    double best = std::min({pxtPointSegment(p0, q0, q1), pxtPointSegment(p1, q0, q1), pxtPointSegment(q0, p0, p1),
                            pxtPointSegment(q1, p0, p1)});
    const ProxV a = pxtSub(p1, p0), b = pxtSub(q1, q0), d = pxtSub(q0, p0);
    const double aa = pxtDot(a, a), bb = pxtDot(b, b), ab = pxtDot(a, b);
    const double det = aa * bb - ab * ab;
    // det vanishes for parallel or zero-length segments, where the end distances already hold the
    // minimum. Example: (0,0,0)-(2,0,0) against (1,-1,1)-(1,1,1) has aa = bb = 4, ab = 0, det = 16
    // and s = t = 0.5, so the distance is 1, while the ends alone would give sqrt(2).
    if (det > 1e-20) {
        const double s = (pxtDot(a, d) * bb - pxtDot(b, d) * ab) / det;
        const double t = (pxtDot(a, d) * ab - pxtDot(b, d) * aa) / det;
        if (s >= 0 && s <= 1 && t >= 0 && t <= 1)
            best = std::min(best, pxtLen(pxtSub(pxtAdd(p0, pxtScale(s, a)), pxtAdd(q0, pxtScale(t, b)))));
    }
    return best;
}

bool pxtSegmentCrossesTriangle(const ProxV &a, const ProxV &b, const std::array<ProxV, 3> &t)
{
    const ProxV n = pxtCross(pxtSub(t[1], t[0]), pxtSub(t[2], t[0]));
    const double da = pxtDot(pxtSub(a, t[0]), n), db = pxtDot(pxtSub(b, t[0]), n);
    // Equal offsets mean an edge parallel to the plane or lying in it, or a triangle without a
    // normal; leaving here also keeps da - db below from being zero. An edge with just one end on
    // the plane goes on to the inside test.
    if ((da > 0 && db > 0) || (da < 0 && db < 0) || da == db)
        return false;
    // da and db both carry the length of n, which cancels in the quotient: da = 3 and db = -1 put
    // x three quarters of the way from a to b.
    const ProxV x = pxtAdd(a, pxtScale(da / (da - db), pxtSub(b, a)));
    for (int i = 0; i < 3; ++i)
        if (pxtDot(pxtCross(pxtSub(t[(i + 1) % 3], t[i]), pxtSub(x, t[i])), n) < 0)
            return false;
    return true;
}

// Piercing has to be tested first, because two triangles that cross each other can have vertices
// and edges that are well apart. Without a piercing edge the minimum lies between a vertex and a
// triangle or between two edges, hence 6 point-triangle and 9 edge-edge distances. The literal 0
// for a crossing is what lets pxtBrute compare with d == 0.
double pxtTriangleTriangle(const std::array<ProxV, 3> &s, const std::array<ProxV, 3> &t)
{
    for (int i = 0; i < 3; ++i)
        if (pxtSegmentCrossesTriangle(s[i], s[(i + 1) % 3], t) || pxtSegmentCrossesTriangle(t[i], t[(i + 1) % 3], s))
            return 0;
    double best = 1e300;
    for (int i = 0; i < 3; ++i) {
        best = std::min({best, pxtPointTriangle(s[i], t), pxtPointTriangle(t[i], s)});
        for (int j = 0; j < 3; ++j)
            best = std::min(best, pxtSegmentSegment(s[i], s[(i + 1) % 3], t[j], t[(j + 1) % 3]));
    }
    return best;
}

// Rigid placement R*p + T with R stored by rows. The plain arrays go straight into the OBB calls,
// so the brute force and the queries work from identical numbers.
struct PxtPose
{
    double R[3][3];
    double T[3];
    ProxV apply(const ProxV &p) const
    {
        ProxV r;
        for (int i = 0; i < 3; ++i)
            r[size_t(i)] = R[i][0] * p[0] + R[i][1] * p[1] + R[i][2] * p[2] + T[i];
        return r;
    }
};

// Four normal deviates scaled to unit length form a uniformly distributed rotation quaternion with
// w first; the matrix is its standard expansion. spread is the standard deviation of each
// translation component, so a larger value tends to move the models further apart.
PxtPose pxtRandomPose(std::mt19937 &rng, double spread)
{
    std::normal_distribution<double> g(0, 1);
    double q[4] = {g(rng), g(rng), g(rng), g(rng)};
    const double l = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    for (double &x : q)
        x /= l;
    const double w = q[0], x = q[1], y = q[2], z = q[3];
    PxtPose p{{{1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)},
               {2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)},
               {2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)}},
              {spread * g(rng), spread * g(rng), spread * g(rng)}};
    return p;
}

// Builds n loose triangles that share no vertices. Centres lie within 2 of the origin on each axis
// and corners within 0.6 of their centre, so coordinates stay within 2.6, and triangles of one
// mesh may cut through each other.
std::shared_ptr<core::Mesh> pxtRandomMesh(int n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-1, 1);
    std::vector<Point3f> points;
    std::vector<int> corners;
    for (int i = 0; i < n; ++i) {
        const Point3f c(u(rng) * 2, u(rng) * 2, u(rng) * 2);
        for (int k = 0; k < 3; ++k) {
            corners.push_back(int(points.size()));
            points.push_back(c + Point3f(u(rng), u(rng), u(rng)) * 0.6f);
        }
    }
    return meshtest::build(points, corners);
}

// face is a position in the model's own faces() list, not a mesh face index. The corners come from
// the model too, so the brute force sees the coordinates the model reports.
std::array<ProxV, 3> pxtFace(const core::OBBModel &m, int face, const PxtPose &pose)
{
    double c[3][3];
    EXPECT_TRUE(m.corners(m.faces()[size_t(face)], c));
    std::array<ProxV, 3> out;
    for (int k = 0; k < 3; ++k)
        out[size_t(k)] = pose.apply({c[k][0], c[k][1], c[k][2]});
    return out;
}

struct PxtBrute
{
    double distance = 1e300;
    std::set<std::pair<int, int>> contacts;
};

// Visits each pair, 60 * 45 = 2700 for the fixture's models. Contacts are stored under faceIndex
// rather than under the loop positions, because the queries report their pairs by that index.
PxtBrute pxtBrute(const core::OBBModel &a, const PxtPose &pa, const core::OBBModel &b, const PxtPose &pb)
{
    PxtBrute r;
    for (int i = 0; i < a.numFaces(); ++i)
        for (int j = 0; j < b.numFaces(); ++j) {
            const double d = pxtTriangleTriangle(pxtFace(a, i, pa), pxtFace(b, j, pb));
            r.distance = std::min(r.distance, d);
            if (d == 0)
                r.contacts.insert({a.faces()[size_t(i)].faceIndex, b.faces()[size_t(j)].faceIndex});
        }
    return r;
}

class PxtModels : public testing::Test
{
protected:
    void SetUp() override
    {
        meshA = pxtRandomMesh(60, 21);
        meshB = pxtRandomMesh(45, 22);
        a = std::make_unique<core::OBBModel>(meshA.get());
        b = std::make_unique<core::OBBModel>(meshB.get());
        a->build();
        b->build();
        ASSERT_TRUE(a->isBuilt() && b->isBuilt());
    }
    // The models are constructed from raw mesh pointers. Members are destroyed in reverse order,
    // so declaring the meshes first keeps them alive until both models are gone.
    std::shared_ptr<core::Mesh> meshA, meshB;
    std::unique_ptr<core::OBBModel> a, b;
};

TEST_F(PxtModels, QueriesAgreeWithBruteForceAtRandomPoses)
{
    std::mt19937 rng(1234);
    int overlapping = 0, apart = 0;
    for (int trial = 0; trial < 24; ++trial) {
        // Even trials use a spread of 1.5 and odd ones 6.0, to get both overlapping and separated
        // poses; the two counters at the end prove that this worked.
        const PxtPose p1 = pxtRandomPose(rng, 1.0), p2 = pxtRandomPose(rng, trial % 2 ? 6.0 : 1.5);
        const PxtBrute brute = pxtBrute(*a, p1, *b, p2);
        SCOPED_TRACE(trial);

        core::OBB_CollideResult contacts;
        ASSERT_EQ(core::OBB_Contacts(&contacts, p1.R, p1.T, a.get(), p2.R, p2.T, b.get(), 1), 0);
        std::set<std::pair<int, int>> found;
        for (int i = 0; i < contacts.num_pairs; ++i)
            found.insert({contacts.pairs[size_t(i)].face1, contacts.pairs[size_t(i)].face2});
        EXPECT_EQ(found, brute.contacts);
        // found is a set, so equal sizes mean that no pair was reported twice.
        EXPECT_EQ(int(found.size()), contacts.num_pairs);
        (brute.contacts.empty() ? apart : overlapping)++;

        core::OBB_CollideResult first;
        // With flag 2 the query stops at one contact, whereas flag 1 above collects them all.
        // Which pair it finds is left open; only the count is checked.
        core::OBB_Contacts(&first, p1.R, p1.T, a.get(), p2.R, p2.T, b.get(), 2);
        EXPECT_EQ(first.num_pairs, brute.contacts.empty() ? 0 : 1);

        // The result must not depend on the queue argument. Sizes up to 2 are reported back as
        // queue_size 0, larger ones unchanged.
        for (int queue : {0, 2, 3, 8, 100}) {
            core::OBB_SeparationResult sep;
            ASSERT_EQ(core::OBB_Separation(&sep, p1.R, p1.T, a.get(), p2.R, p2.T, b.get(), 0, 0, queue), 0);
            EXPECT_NEAR(sep.distance, brute.distance, 1e-9) << "queue " << queue;
            // point1 and point2 are given in the frame of their own model, so each needs its own
            // pose before the two can be compared.
            const ProxV w1 = p1.apply({sep.point1[0], sep.point1[1], sep.point1[2]});
            const ProxV w2 = p2.apply({sep.point2[0], sep.point2[1], sep.point2[2]});
            // Intersecting triangles give distance 0 without a common point.
            if (brute.distance > 0) {
                EXPECT_NEAR(pxtLen(pxtSub(w1, w2)), sep.distance, 1e-9) << "queue " << queue;
            }
            EXPECT_EQ(sep.queue_size, queue > 2 ? queue : 0);
        }

        for (int queue : {0, 5}) {
            if (brute.distance > 0) {
                core::OBB_ClearanceResult below;
                // The -7 is a marker: a query that finds nothing within the tolerance has to leave
                // distance untouched.
                below.distance = -7;
                core::OBB_Clearance(&below, p1.R, p1.T, a.get(), p2.R, p2.T, b.get(), brute.distance * 0.99, queue);
                EXPECT_EQ(below.within_tolerance, 0);
                EXPECT_EQ(below.distance, -7);
            }
            core::OBB_ClearanceResult above;
            // The added 1e-12 keeps the tolerance above zero when the models intersect. A
            // clearance query may settle for some pair within the tolerance, so its distance is
            // only bounded from above and not compared with the brute-force minimum.
            core::OBB_Clearance(&above, p1.R, p1.T, a.get(), p2.R, p2.T, b.get(), brute.distance * 1.01 + 1e-12,
                                queue);
            EXPECT_EQ(above.within_tolerance, 1);
            EXPECT_LE(above.distance, brute.distance * 1.01 + 1e-12);
            const ProxV w1 = p1.apply({above.point1[0], above.point1[1], above.point1[2]});
            const ProxV w2 = p2.apply({above.point2[0], above.point2[1], above.point2[2]});
            if (above.distance > 0) {
                EXPECT_NEAR(pxtLen(pxtSub(w1, w2)), above.distance, 1e-9);
            }
        }
    }
    // Both kinds of pose were met.
    EXPECT_GT(overlapping, 0);
    EXPECT_GT(apart, 0);
}

TEST_F(PxtModels, IdenticalModelsTouchEverywhereAtDistanceZero)
{
    const double I[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, O[3] = {0, 0, 0};
    core::OBB_CollideResult contacts;
    // The same model is passed on both sides with the same pose, so each face lies exactly on
    // itself. These coplanar pairs have no edge that pierces a plane and must still count as
    // contacts. Other pairs may be reported as well, since faces of the random mesh can cross.
    core::OBB_Contacts(&contacts, I, O, a.get(), I, O, a.get(), 0);
    std::set<std::pair<int, int>> found;
    for (int i = 0; i < contacts.num_pairs; ++i)
        found.insert({contacts.pairs[size_t(i)].face1, contacts.pairs[size_t(i)].face2});
    for (const core::OBB_FaceRef &f : a->faces())
        EXPECT_EQ(found.count({f.faceIndex, f.faceIndex}), 1u);
    core::OBB_SeparationResult sep;
    core::OBB_Separation(&sep, I, O, a.get(), I, O, a.get(), 0, 0, 0);
    EXPECT_EQ(sep.distance, 0);
}

// build() on a mesh without faces leaves a model that the queries reject with -1. The unusable
// model is placed second, first and on both sides, once for each query.
TEST_F(PxtModels, UnbuiltModelsAreRefused)
{
    core::Mesh empty;
    core::OBBModel none(&empty);
    none.build();
    const double I[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, O[3] = {0, 0, 0};
    core::OBB_CollideResult c;
    core::OBB_SeparationResult s;
    core::OBB_ClearanceResult k;
    EXPECT_EQ(core::OBB_Contacts(&c, I, O, a.get(), I, O, &none, 0), -1);
    EXPECT_EQ(core::OBB_Separation(&s, I, O, &none, I, O, b.get(), 0, 0, 0), -1);
    EXPECT_EQ(core::OBB_Clearance(&k, I, O, &none, I, O, &none, 1, 0), -1);
}

// The small face lies at height 1 above the large one, its corner (1.5, 0.5) just on the slanted
// edge x + y = 2, so the distance is purely vertical. Lifting model 2 by 5 makes it 1 + 5 = 6.
TEST(PxtKernels, ParallelFacesOneUnitApart)
{
    auto m1 = meshtest::build({{0, 0, 0}, {2, 0, 0}, {0, 2, 0}}, {0, 1, 2});
    auto m2 = meshtest::build({{0.5f, 0.5f, 1}, {1.5f, 0.5f, 1}, {0.5f, 1.5f, 1}}, {0, 1, 2});
    core::OBBModel a(m1.get()), b(m2.get());
    a.build();
    b.build();
    const double I[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, O[3] = {0, 0, 0}, up[3] = {0, 0, 5};
    core::OBB_SeparationResult s;
    core::OBB_Separation(&s, I, O, &a, I, O, &b, 0, 0, 0);
    EXPECT_NEAR(s.distance, 1, 1e-12);
    EXPECT_NEAR(s.point2[2], 1, 1e-12);
    // Model 2 lifted by 5: point2 stays in its own frame.
    core::OBB_Separation(&s, I, O, &a, I, up, &b, 0, 0, 0);
    EXPECT_NEAR(s.distance, 6, 1e-12);
    EXPECT_NEAR(s.point2[2], 1, 1e-12);
    core::OBB_ClearanceResult k;
    // A negative tolerance is stored as 0, and faces one unit apart are not within it.
    core::OBB_Clearance(&k, I, O, &a, I, O, &b, -3, 0);
    EXPECT_EQ(k.tolerance, 0);
    EXPECT_EQ(k.within_tolerance, 0);
}

TEST(PxtKernels, SharedEdgeTouchesAndADegenerateTriangleHasADistance)
{
    const double s[3][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, t[3][3] = {{1, 0, 0}, {0, 1, 0}, {1, 1, 0.5}};
    EXPECT_TRUE(core::proxTrianglesTouch(s, t));
    double P[3], Q[3];
    EXPECT_NEAR(core::proxTriangleDistance(s, t, P, Q), 0, 1e-12);
    // Three collinear corners leave no normal to work with. The nearest points are (1,0,0) and
    // (3,0,1), 2 apart in x and 1 in z, hence sqrt(4 + 1).
    const double line[3][3] = {{3, 0, 1}, {4, 0, 1}, {5, 0, 1}};
    const double d = core::proxTriangleDistance(s, line, P, Q);
    EXPECT_NEAR(d, std::sqrt(4.0 + 1.0), 1e-12);
    double c[3];
    const double p[3] = {0.25, 0.25, 2};
    EXPECT_NEAR(core::closestPointOnTriangle(p, s, c), 2, 1e-12);
    EXPECT_NEAR(c[2], 0, 1e-12);
}

// Both rectangles start at the origin of their frame and span a and b in its xy plane; the pose
// places the second in the frame of the first. Samples lie on the rectangles, so no sampled
// distance can be smaller than the true one.
TEST(PxtKernels, RectangleDistanceIsTheSampledMinimum)
{
    std::mt19937 rng(99);
    std::uniform_real_distribution<double> u(0.1, 2.0);
    for (int trial = 0; trial < 40; ++trial) {
        const PxtPose pose = pxtRandomPose(rng, 1.5);
        const double a[2] = {u(rng), u(rng)}, b[2] = {u(rng), u(rng)};
        const double d = core::proxRectangleDistance(pose.R, pose.T, a, b);
        const int steps = 40;
        double sampled = 1e300;
        std::vector<ProxV> onB;
        for (int i = 0; i <= steps; ++i)
            for (int j = 0; j <= steps; ++j)
                onB.push_back(pose.apply({b[0] * i / steps, b[1] * j / steps, 0}));
        for (int i = 0; i <= steps; ++i)
            for (int j = 0; j <= steps; ++j) {
                const ProxV p{a[0] * i / steps, a[1] * j / steps, 0};
                for (const ProxV &q : onB)
                    sampled = std::min(sampled, pxtLen(pxtSub(p, q)));
            }
        SCOPED_TRACE(trial);
        // A lower bound that the grid reaches up to its spacing.
        EXPECT_LE(d, sampled + 1e-9);
        // Sides are at most 2, so the spacing is at most 2/40 = 0.05 and a grid point lies within
        // about 0.036 of any point of its rectangle. Both sides together can add about 0.071, well
        // under the 0.15 allowed here.
        EXPECT_GE(d, sampled - 2.0 * 2.0 / steps * 1.5);
    }
}

TEST(PxtResult, PairArrayGrowsFromEightAndRefusesToShrinkBelowItsPairs)
{
    core::OBB_CollideResult r;
    std::vector<int> capacities;
    for (int i = 0; i < 60; ++i) {
        r.addPair(i, -i);
        if (capacities.empty() || capacities.back() != r.pair_capacity)
            capacities.push_back(r.pair_capacity);
    }
    // Each growth step follows 2n + 8: 0 gives 8, then 24, 56 and 120, which holds the 60 pairs.
    EXPECT_EQ(capacities, (std::vector<int>{8, 24, 56, 120}));
    EXPECT_EQ(r.num_pairs, 60);
    EXPECT_EQ(r.pairs[59].face1, 59);
    testing::internal::CaptureStderr();
    // Shrinking below the stored pairs is refused with a message on stderr and leaves the capacity
    // alone. Shrinking to exactly 60 is allowed and must keep the contents.
    r.SizeTo(10);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("OBB Error: Internal error in 'OBB_CollideResult::SizeTo(int n)'"), std::string::npos);
    EXPECT_NE(err.find("       n = 10, but num_pairs = 60"), std::string::npos);
    EXPECT_EQ(r.pair_capacity, 120);
    r.SizeTo(60);
    EXPECT_EQ(r.pair_capacity, 60);
    EXPECT_EQ(r.pairs[59].face2, -59);
    r.releasePairs();
    EXPECT_EQ(r.pair_capacity, 0);
    EXPECT_EQ(r.num_pairs, 0);
}

} // namespace
