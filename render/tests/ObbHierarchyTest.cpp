// Both OBB hierarchies: structure, enclosure of every corner, the small trees, the frames
// against Eigen, the handling of deleted faces and a solver that does not converge, and both
// builds node for node against their first forms (corners read through the mesh at every node,
// one projection array per fit, one thread, frames made relative in a pass of their own) with
// 1, 2 and 8 threads.
#include "MeshFixtures.h"
#include "TriMeshFixtures.h"
#include "spatial/SpacePartition.h"
#include "spatial/OBBModel.h"
#include "spatial/OBBModelBuild.h"
#include "spatial/OBBModelFit.h"
#include "spatial/ObbTree.h"
#include <Eigen/Dense>
#include <gtest/gtest.h>
#include <omp.h>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <tuple>

namespace {

using core::Point3f;

// A list of triangles that share no vertices: add appends three new points each time, so corners
// simply counts 0, 1, 2 and so on, and triangle t owns entries 3t to 3t + 2. Equal positions stay
// separate vertices.
struct ObbHierSoup
{
    std::vector<Point3f> points;
    std::vector<int> corners;
    void add(const Point3f &a, const Point3f &b, const Point3f &c)
    {
        for (const Point3f &p : {a, b, c}) {
            corners.push_back(int(points.size()));
            points.push_back(p);
        }
    }
};

// The scales stretch the centres only. The other two corners lie within 1 of the first on every
// axis whatever the scale, so sz = 0 still gives triangles with some height. A fixed seed makes
// the soup repeatable from run to run.
ObbHierSoup obbHierRandom(int n, unsigned seed, float sx = 1, float sy = 1, float sz = 1)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-1, 1);
    ObbHierSoup s;
    for (int i = 0; i < n; ++i) {
        const Point3f c(u(rng) * 10 * sx, u(rng) * 10 * sy, u(rng) * 10 * sz);
        s.add(c, c + Point3f(u(rng), u(rng), u(rng)), c + Point3f(u(rng), u(rng), u(rng)));
    }
    return s;
}

// The length must not be zero, or the division gives NaN. The callers pass icosahedron corners and
// midpoints of short edges on the sphere, which stay well away from the origin.
Point3f obbHierNorm(const Point3f &p)
{
    const float l = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    return Point3f(p[0] / l, p[1] / l, p[2] / l);
}

// An icosahedron split twice, as a triangle soup on the unit sphere.
ObbHierSoup obbHierIcosphere()
{
    // The golden ratio, about 1.618, makes all edges of the icosahedron equal. The corners then
    // have length sqrt(1 + t * t), about 1.902, which is why they are normalised before the first
    // split.
    const float t = (1.0f + std::sqrt(5.0f)) / 2.0f;
    const std::vector<Point3f> v = {{-1, t, 0}, {1, t, 0}, {-1, -t, 0}, {1, -t, 0}, {0, -1, t}, {0, 1, t},
                                    {0, -1, -t}, {0, 1, -t}, {t, 0, -1}, {t, 0, 1}, {-t, 0, -1}, {-t, 0, 1}};
    const int f[20][3] = {{0, 11, 5}, {0, 5, 1}, {0, 1, 7}, {0, 7, 10}, {0, 10, 11}, {1, 5, 9}, {5, 11, 4},
                          {11, 10, 2}, {10, 7, 6}, {7, 1, 8}, {3, 9, 4}, {3, 4, 2}, {3, 2, 6}, {3, 6, 8},
                          {3, 8, 9}, {4, 9, 5}, {2, 4, 11}, {6, 2, 10}, {8, 6, 7}, {9, 8, 1}};
    // A std::function, because the lambda has to call itself through a captured name. It captures
    // split by reference, so it may run only while this variable lives, which holds for the loop
    // below.
    std::function<void(ObbHierSoup &, Point3f, Point3f, Point3f, int)> split =
        [&split](ObbHierSoup &s, Point3f a, Point3f b, Point3f c, int depth) {
            // Each level turns one triangle into four, so depth 2 gives 20 * 4 * 4 = 320 triangles
            // in all.
            if (depth == 0) {
                s.add(a, b, c);
                return;
            }
            // Edge midpoints lie inside the sphere, so they are pushed out to its surface before
            // use. Three of the new triangles keep an old corner each, and the fourth joins the
            // three midpoints.
            const Point3f ab = obbHierNorm((a + b) / 2), bc = obbHierNorm((b + c) / 2), ca = obbHierNorm((c + a) / 2);
            split(s, a, ab, ca, depth - 1);
            split(s, ab, b, bc, depth - 1);
            split(s, ca, bc, c, depth - 1);
            split(s, ab, bc, ca, depth - 1);
        };
    ObbHierSoup s;
    for (const auto &tri : f)
        split(s, obbHierNorm(v[size_t(tri[0])]), obbHierNorm(v[size_t(tri[1])]), obbHierNorm(v[size_t(tri[2])]), 2);
    return s;
}

// Flat, collinear and coincident triangles together.
ObbHierSoup obbHierDegenerate()
{
    ObbHierSoup s;
    // Seven rounds of three give 21 triangles. The second one is the same point each round, so
    // seven faces have equal centroids and cannot be told apart by the mean split.
    for (int i = 0; i < 7; ++i) {
        const float x = float(i);
        s.add({x, 0, 0}, {x + 1, 0, 0}, {x + 2, 0, 0});
        s.add({1, 1, 1}, {1, 1, 1}, {1, 1, 1});
        s.add({x, 2, 0}, {x + 1, 2, 0}, {x, 3, 0});
    }
    return s;
}

// Triangles at exponentially growing distances: the mean split peels a few off at a time.
ObbHierSoup obbHierSpread()
{
    ObbHierSoup s;
    // x ends near 1.1^99, about 12,500, while the mean of all x is about 1,380. Only about a
    // quarter of the triangles lie beyond the mean, so the root splits unevenly and the tree grows
    // deep on one side.
    float x = 1;
    for (int i = 0; i < 100; ++i, x *= 1.1f)
        s.add({x, 0, 0}, {x, 1, 0}, {x, 0, 1});
    return s;
}

// A node in the model frame, in double for both trees.
struct ObbHierNode
{
    // The columns of R are the node's axes. corner is the rectangle's origin, len its two side
    // lengths and radius the distance swept around it; centre and half describe the box. A
    // negative firstChild marks a leaf and encodes its face as -(face + 1); otherwise the children
    // are firstChild and firstChild + 1.
    double R[3][3], corner[3], centre[3], half[3], len[2], radius;
    int firstChild;
};

// The float tree is held to 1e-5 and the double model to 1e-10. Both are multiplied by the largest
// coordinate of the mesh before use, so they are relative and not absolute distances.
constexpr double kObbHierFloatTol = 1e-5, kObbHierDoubleTol = 1e-10;

using ObbHierCorners = std::function<bool(int face, double out[3][3])>;

// Checks the shape of the hierarchy and that every corner lies in its nodes' volumes; nodes are
// given parent-relative and turned into the model frame here.
// Containment is checked to relTol of the mesh extent: frames stacked parent on parent lose
// precision relative to the largest coordinates above them.
void obbHierCheck(std::vector<ObbHierNode> nodes, int faceCount, const ObbHierCorners &corners, double relTol)
{
    // A binary tree in which every inner node has two children and every leaf one face has n
    // leaves and n - 1 inner nodes: 5 faces give 9 nodes. The checks below index by this count.
    ASSERT_EQ(int(nodes.size()), 2 * faceCount - 1);
    // Parents before children: compose downwards.
    std::vector<int> parentOf(nodes.size(), -1);
    // By the time node b is reached, its own frame is already in model space, since its parent has
    // a lower index and was handled first. The check that firstChild exceeds b guards this order,
    // and also rules out cycles.
    for (size_t b = 0; b < nodes.size(); ++b) {
        const ObbHierNode &p = nodes[b];
        if (p.firstChild < 0)
            continue;
        ASSERT_GT(size_t(p.firstChild), b);
        ASSERT_LT(size_t(p.firstChild + 1), nodes.size());
        for (int c = p.firstChild; c <= p.firstChild + 1; ++c) {
            // Together with the count of nodes this makes the links a tree. A node reached twice
            // would also be composed twice, and its frame would then be wrong for one of its
            // parents.
            ASSERT_EQ(parentOf[size_t(c)], -1) << "node " << c << " has two parents";
            parentOf[size_t(c)] = int(b);
            ObbHierNode &n = nodes[size_t(c)];
            // The results go to locals first because each entry of the product reads a whole
            // column of n.R. Writing into n.R during the loops would feed new values into later
            // sums.
            double R[3][3], corner[3], centre[3];
            for (int i = 0; i < 3; ++i) {
                // A child's points are given in the parent's axes from the parent's own origin:
                // the corner counts from the parent's corner and the centre from the parent's
                // centre. So model = parent origin + parent R * child offset, with a separate
                // origin for each volume.
                corner[i] = p.corner[i];
                centre[i] = p.centre[i];
                for (int j = 0; j < 3; ++j) {
                    R[i][j] = 0;
                    for (int k = 0; k < 3; ++k)
                        R[i][j] += p.R[i][k] * n.R[k][j];
                    corner[i] += p.R[i][j] * n.corner[j];
                    centre[i] += p.R[i][j] * n.centre[j];
                }
            }
            std::memcpy(n.R, R, sizeof R);
            std::memcpy(n.corner, corner, sizeof corner);
            std::memcpy(n.centre, centre, sizeof centre);
        }
    }
    // Face runs, children first.
    std::vector<int> lo(nodes.size()), hi(nodes.size());
    std::vector<int> seen(size_t(faceCount), 0);
    // Going backwards, both children have their runs before the parent joins them, because
    // children have higher indices than their parent.
    for (int b = int(nodes.size()) - 1; b >= 0; --b) {
        const ObbHierNode &n = nodes[size_t(b)];
        if (n.firstChild < 0) {
            // Undoes the leaf code: -1 gives face 0 and -5 gives face 4. Shifting by one is needed
            // because face 0 could not be marked by its sign.
            const int f = -(n.firstChild + 1);
            ASSERT_GE(f, 0);
            ASSERT_LT(f, faceCount);
            ++seen[size_t(f)];
            lo[size_t(b)] = f;
            hi[size_t(b)] = f + 1;
        } else {
            const size_t c = size_t(n.firstChild);
            // Each node must cover one unbroken run [lo, hi) of the face order, with the first
            // child's faces directly before the second's. Children with runs [0, 4) and [4, 9)
            // give their parent [0, 9).
            ASSERT_EQ(hi[c], lo[c + 1]) << "runs of node " << b << " are not contiguous";
            lo[size_t(b)] = lo[c];
            hi[size_t(b)] = hi[c + 1];
        }
    }
    // The root must span all faces, and the counts must show that each face has exactly one leaf,
    // so no face is lost or held twice.
    EXPECT_EQ(lo[0], 0);
    EXPECT_EQ(hi[0], faceCount);
    for (int s : seen)
        EXPECT_EQ(s, 1);

    // Starts at 1 so that a tiny mesh is not held to a tolerance near zero. Faces for which the
    // callback returns false have no corners and are left out, here and in the containment check.
    double scale = 1;
    for (int f = 0; f < faceCount; ++f) {
        double c[3][3];
        if (corners(f, c))
            for (const double *v : {c[0], c[1], c[2]})
                for (int i = 0; i < 3; ++i)
                    scale = std::max(scale, std::fabs(v[i]));
    }
    for (size_t b = 0; b < nodes.size(); ++b) {
        const ObbHierNode &n = nodes[b];
        EXPECT_GE(n.len[0], 0);
        EXPECT_GE(n.len[1], 0);
        const double eps = relTol * scale;
        for (int f = lo[b]; f < hi[b]; ++f) {
            double c[3][3];
            if (!corners(f, c))
                continue;
            for (const double *v : {c[0], c[1], c[2]}) {
                double box[3], rect[3];
                for (int j = 0; j < 3; ++j) {
                    box[j] = rect[j] = 0;
                    for (int i = 0; i < 3; ++i) {
                        // Multiplying by the columns of R, not its rows, applies the transpose,
                        // which is the inverse of a rotation. It turns a model-space offset into
                        // coordinates along the node's own axes.
                        box[j] += n.R[i][j] * (v[i] - n.centre[i]);
                        rect[j] += n.R[i][j] * (v[i] - n.corner[i]);
                    }
                }
                for (int j = 0; j < 3; ++j)
                    EXPECT_LE(std::fabs(box[j]), n.half[j] + eps) << "node " << b << " axis " << j;
                // Distance from the corner to the nearest point of the rectangle, which spans [0,
                // len] on the first two axes at height 0. With len 2, a coordinate of -0.5 clamps
                // to 0 and leaves dx = -0.5, while 1.3 clamps to itself and leaves 0. The point is
                // inside when this distance is at most the radius.
                const double dx = rect[0] - std::min(std::max(rect[0], 0.0), n.len[0]);
                const double dy = rect[1] - std::min(std::max(rect[1], 0.0), n.len[1]);
                EXPECT_LE(std::sqrt(dx * dx + dy * dy + rect[2] * rect[2]), n.radius + eps) << "node " << b;
            }
        }
    }
}

// Copies with memcpy because the model's node arrays are doubles of the same shape as those here.
// A change of their type or size would have to be followed in this function.
std::vector<ObbHierNode> obbHierNodes(const core::OBBModel &m)
{
    std::vector<ObbHierNode> out;
    for (const core::OBB_Node &n : m.nodes()) {
        ObbHierNode o;
        std::memcpy(o.R, n.rotation, sizeof o.R);
        std::memcpy(o.corner, n.rectCorner, sizeof o.corner);
        std::memcpy(o.centre, n.boxCenter, sizeof o.centre);
        std::memcpy(o.half, n.boxHalf, sizeof o.half);
        o.len[0] = n.rectLength[0];
        o.len[1] = n.rectLength[1];
        o.radius = n.rectRadius;
        o.firstChild = n.firstChild;
        out.push_back(o);
    }
    return out;
}

// Copies entry by entry because this tree stores floats. Widening to double is exact, so the check
// sees the stored values unchanged.
std::vector<ObbHierNode> obbHierNodes(const pv::ObbTree &t)
{
    std::vector<ObbHierNode> out;
    for (const pv::ObbTree::Node &n : t.nodes()) {
        ObbHierNode o;
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j)
                o.R[i][j] = n.axes[i][j];
            o.corner[i] = n.rectCorner[i];
            o.centre[i] = n.boxCenter[i];
            o.half[i] = n.boxHalf[i];
        }
        o.len[0] = n.rectSize[0];
        o.len[1] = n.rectSize[1];
        o.radius = n.radius;
        o.firstChild = n.firstChild;
        out.push_back(o);
    }
    return out;
}

// The index f is a position in the built face order, as leaves store it, and not a mesh face
// index. The lambda keeps a reference, so the model must outlive it, and its answer is that of
// corners(), which can be false.
ObbHierCorners obbHierModelCorners(const core::OBBModel &m)
{
    return [&m](int f, double out[3][3]) { return m.corners(m.faces()[size_t(f)], out); };
}

// Reads the positions from the mesh through the face pointers that the tree keeps, so the mesh
// must outlive the callback too. It can answer true throughout because this tree leaves deleted
// faces out.
ObbHierCorners obbHierTreeCorners(const pv::ObbTree &t)
{
    return [&t](int f, double out[3][3]) {
        const core::TFace *face = t.triangles()[size_t(f)].first;
        for (int k = 0; k < 3; ++k)
            for (int i = 0; i < 3; ++i)
                out[k][i] = face->V(k)->P()[i];
        return true;
    };
}

// The name becomes part of the test's name, so it must be unique in its list and made of letters,
// digits or underscores. make runs inside the test, which keeps the soups from being built when
// tests are registered.
struct ObbHierCase
{
    const char *name;
    std::function<ObbHierSoup()> make;
};

// GoogleTest finds this overload by the argument's namespace and prints the name in failure
// reports. Without it the case would be shown as raw bytes.
void PrintTo(const ObbHierCase &c, std::ostream *os)
{
    *os << c.name;
}

class ObbHierShapes : public testing::TestWithParam<ObbHierCase>
{
};

TEST_P(ObbHierShapes, BothTreesHaveOneLeafPerFaceAndEncloseEveryCorner)
{
    const ObbHierSoup soup = GetParam().make();
    auto mesh = meshtest::build(soup.points, soup.corners);
    const int n = int(soup.corners.size() / 3);

    // A new model is dirty until its first build. The same soup is then checked three ways: the
    // model on this mesh, the ObbTree on this mesh, and the model on an OpenMesh triangle mesh.
    core::OBBModel model(mesh.get());
    EXPECT_TRUE(model.isDirty());
    model.build();
    EXPECT_FALSE(model.isDirty());
    ASSERT_TRUE(model.isBuilt());
    EXPECT_EQ(model.numFaces(), n);
    EXPECT_EQ(model.getName(), QString("ObbModel"));
    obbHierCheck(obbHierNodes(model), n, obbHierModelCorners(model), kObbHierDoubleTol);

    pv::ObbTree tree(mesh.get());
    ASSERT_TRUE(tree.build());
    EXPECT_EQ(tree.lastCode(), pv::ObbTree::CodeOk);
    EXPECT_EQ(int(tree.triangles().size()), n);
    obbHierCheck(obbHierNodes(tree), n, obbHierTreeCorners(tree), kObbHierFloatTol);

    auto tri = trimeshtest::buildTri(soup.points, soup.corners);
    core::OBBModel triModel(tri.get());
    triModel.build();
    ASSERT_TRUE(triModel.isBuilt());
    EXPECT_EQ(triModel.numFaces(), n);
    obbHierCheck(obbHierNodes(triModel), n, obbHierModelCorners(triModel), kObbHierDoubleTol);
}

INSTANTIATE_TEST_SUITE_P(Meshes, ObbHierShapes,
                         testing::Values(ObbHierCase{"Random", [] { return obbHierRandom(500, 7); }},
                                         ObbHierCase{"Icosphere", obbHierIcosphere},
                                         ObbHierCase{"Degenerate", obbHierDegenerate},
                                         ObbHierCase{"Spread", obbHierSpread},
                                         ObbHierCase{"OneTriangle", [] { return obbHierRandom(1, 3); }}),
                         [](const testing::TestParamInfo<ObbHierCase> &i) { return std::string(i.param.name); });

TEST(ObbHierSmall, OneTriangleIsALeafAndTwoMakeARootWithTwoLeaves)
{
    auto one = meshtest::triangle();
    pv::ObbTree t1(one.get());
    ASSERT_TRUE(t1.build());
    ASSERT_EQ(t1.nodes().size(), 1u);
    // The root is itself the leaf of face 0, so it holds -(0 + 1) = -1. Code that walks the tree
    // must therefore be ready for a root without children.
    EXPECT_EQ(t1.nodes()[0].firstChild, -1);
    core::OBBModel m1(one.get());
    m1.build();
    ASSERT_EQ(m1.numNodes(), 1);
    EXPECT_EQ(m1.nodes()[0].firstChild, -1);

    // The second triangle is the first one moved by 5 along x, so the mean split parts them
    // cleanly. Two faces give three nodes, and the root's children take slots 1 and 2.
    auto two = meshtest::build({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 0, 0}, {6, 0, 0}, {5, 1, 0}}, {0, 1, 2, 3, 4, 5});
    pv::ObbTree t2(two.get());
    ASSERT_TRUE(t2.build());
    ASSERT_EQ(t2.nodes().size(), 3u);
    EXPECT_EQ(t2.nodes()[0].firstChild, 1);
    EXPECT_LT(t2.nodes()[1].firstChild, 0);
    EXPECT_LT(t2.nodes()[2].firstChild, 0);
    core::OBBModel m2(two.get());
    m2.build();
    ASSERT_EQ(m2.numNodes(), 3);
    EXPECT_EQ(m2.nodes()[0].firstChild, 1);
}

TEST(ObbHierSmall, EqualCentroidsSplitInHalf)
{
    // The x coordinates -r, r and 0 sum to exactly 0 in each triangle, so all nine centroids are
    // at the origin though the sizes differ. Every face falls on the same side of the mean, and
    // only the half rule can part them: 9 / 2 gives 4 and 5.
    ObbHierSoup same;
    for (int i = 0; i < 9; ++i) {
        const float r = 1.0f + float(i);
        same.add({-r, 0, 0}, {r, 0, 0}, {0, 0, 0});
    }
    auto mesh = meshtest::build(same.points, same.corners);
    pv::ObbTree tree(mesh.get());
    ASSERT_TRUE(tree.build());
    core::OBBModel model(mesh.get());
    model.build();
    const std::vector<std::vector<ObbHierNode>> both = {obbHierNodes(tree), obbHierNodes(model)};
    for (const auto &nodes : both) {
        // The first child holds the first 9 / 2 faces: count the leaves under it.
        int leaves = 0;
        // Walks the first child's subtree with an explicit stack. Only the number of leaves
        // matters, so the order of the visit is free.
        std::vector<int> todo{nodes[0].firstChild};
        while (!todo.empty()) {
            const ObbHierNode &n = nodes[size_t(todo.back())];
            todo.pop_back();
            if (n.firstChild < 0) {
                ++leaves;
            } else {
                todo.push_back(n.firstChild);
                todo.push_back(n.firstChild + 1);
            }
        }
        EXPECT_EQ(leaves, 4);
    }
}

// Segments on the x axis, so the root's first axis is x exactly. The middle face's corners sum
// to 1 in float but to 1 + 2^-23 in double; the last face lies between the centroid from float
// face sums (1/6) and the one from double corner sums, so only the former sends it right.
TEST(ObbHierSmall, ModelCentroidAddsEachFaceInFloat)
{
    const float e = std::ldexp(1.0f, -24), q = 1.0f / 6;
    ObbHierSoup s;
    // The whole test works on x alone. In float, 1 + 2^-24 is a tie that rounds to the even value
    // 1, and the same happens again, so the middle face's sum stays 1 and the centroid is (0 + 1 +
    // 0.5) / 9 = 1/6.
    s.add({0, 0, 0}, {0, 0, 0}, {0, 0, 0});
    s.add({1, 0, 0}, {e, 0, 0}, {e, 0, 0});
    s.add({q, 0, 0}, {q, 0, 0}, {q, 0, 0});
    auto mesh = meshtest::build(s.points, s.corners);
    auto tri = trimeshtest::buildTri(s.points, s.corners);
    core::OBBModel whole(mesh.get()), triWhole(tri.get());
    for (core::OBBModel *model : {&whole, &triWhole}) {
        model->build();
        ASSERT_EQ(model->numNodes(), 5);
        ASSERT_EQ(model->nodes()[0].firstChild, 1);
        // Collect the mesh face indices under nodes 1 and 2, the root's two children. The leaf
        // gives a position in the built order, which faces() maps back to the mesh index.
        std::vector<int> first, second;
        std::vector<std::pair<int, std::vector<int> *>> todo{{1, &first}, {2, &second}};
        while (!todo.empty()) {
            // Copies the entry before pop_back destroys it; a reference to back() would dangle by
            // the time the children are pushed.
            const auto [b, out] = todo.back();
            todo.pop_back();
            const core::OBB_Node &n = model->nodes()[size_t(b)];
            if (n.isLeaf()) {
                out->push_back(model->faces()[size_t(n.faceOf())].faceIndex);
            } else {
                todo.push_back({n.firstChild, out});
                todo.push_back({n.firstChild + 1, out});
            }
        }
        // The walk takes the leaves in stack order, so both lists are sorted before they are
        // compared.
        std::sort(first.begin(), first.end());
        std::sort(second.begin(), second.end());
        EXPECT_EQ(first, std::vector<int>({0}));
        EXPECT_EQ(second, std::vector<int>({1, 2}));
    }
}

TEST(ObbHierSmall, RebuildingGivesTheSameTree)
{
    const ObbHierSoup s = obbHierRandom(300, 11);
    auto mesh = meshtest::build(s.points, s.corners);
    pv::ObbTree tree(mesh.get());
    core::OBBModel model(mesh.get());
    ASSERT_TRUE(tree.build());
    model.build();
    // These are copies, since the second build replaces what nodes() shows. A reference would
    // compare the new tree with itself.
    const auto treeNodes = tree.nodes();
    const auto modelNodes = model.nodes();
    ASSERT_TRUE(tree.build());
    model.build();
    ASSERT_EQ(tree.nodes().size(), treeNodes.size());
    ASSERT_EQ(model.nodes().size(), modelNodes.size());
    // memcmp compares all bytes of each node, so a result that differs in the last bit or in the
    // sign of a zero counts as different.
    EXPECT_EQ(std::memcmp(tree.nodes().data(), treeNodes.data(), treeNodes.size() * sizeof(pv::ObbTree::Node)), 0);
    EXPECT_EQ(std::memcmp(model.nodes().data(), modelNodes.data(), modelNodes.size() * sizeof(core::OBB_Node)), 0);
}

TEST(ObbHierSmall, RootAxesAreThePrincipalAxes)
{
    // Stretching by 3, 1.5 and 0.5 keeps the three eigenvalues well apart. With nearly equal ones
    // the axes could turn freely and would not be comparable between solvers.
    const ObbHierSoup s = obbHierRandom(400, 5, 3.0f, 1.5f, 0.5f);
    auto mesh = meshtest::build(s.points, s.corners);
    Eigen::Matrix3d C = Eigen::Matrix3d::Zero();
    Eigen::Vector3d mean = Eigen::Vector3d::Zero();
    for (const Point3f &p : s.points)
        mean += Eigen::Vector3d(p[0], p[1], p[2]);
    mean /= double(s.points.size());
    // The scatter is summed about the mean and not divided by the number of points. A common
    // factor scales the eigenvalues but leaves the eigenvectors, which are all that is compared.
    for (const Point3f &p : s.points) {
        const Eigen::Vector3d d = Eigen::Vector3d(p[0], p[1], p[2]) - mean;
        C += d * d.transpose();
    }
    Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> eig(C);
    // Ascending eigenvalues: the largest is the first axis, the middle one the second.
    const Eigen::Vector3d first = eig.eigenvectors().col(2), second = eig.eigenvectors().col(1);

    pv::ObbTree tree(mesh.get());
    ASSERT_TRUE(tree.build());
    core::OBBModel model(mesh.get());
    model.build();
    for (const ObbHierNode &root : {obbHierNodes(tree)[0], obbHierNodes(model)[0]}) {
        const Eigen::Vector3d a0(root.R[0][0], root.R[1][0], root.R[2][0]);
        const Eigen::Vector3d a1(root.R[0][1], root.R[1][1], root.R[2][1]);
        const Eigen::Vector3d a2(root.R[0][2], root.R[1][2], root.R[2][2]);
        // An eigenvector's sign is arbitrary, so only the size of the dot product counts for the
        // first two axes. The third is defined as their cross product, so its sign is checked too:
        // the frame must be right-handed.
        EXPECT_NEAR(std::fabs(a0.dot(first)), 1.0, 1e-4);
        EXPECT_NEAR(std::fabs(a1.dot(second)), 1.0, 1e-4);
        EXPECT_NEAR(a2.dot(a0.cross(a1)), 1.0, 1e-4);
    }
}

TEST(ObbHierSmall, EqualEigenvaluesPickTheAxesInOrder)
{
    // The first row of E holds 1, 2, 3, so the first row of R tells which columns were taken. For
    // {2, 2, 1} the tie goes to column 1, and column 0 comes second. For {1, 3, 1} and {1, 3, 3}
    // column 1 leads, and a third value equal to the smaller or the larger one puts column 2
    // second.
    const double s01[3] = {2, 2, 1}, s2low[3] = {1, 3, 1}, s2high[3] = {1, 3, 3};
    const double E[3][3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    double R[3][3];
    core::obbfit::orderAxes(s01, E, R);
    EXPECT_EQ(R[0][0], 2);
    EXPECT_EQ(R[0][1], 1);
    core::obbfit::orderAxes(s2low, E, R);
    EXPECT_EQ(R[0][0], 2);
    EXPECT_EQ(R[0][1], 3);
    core::obbfit::orderAxes(s2high, E, R);
    EXPECT_EQ(R[0][0], 2);
    EXPECT_EQ(R[0][1], 3);
}

TEST(ObbHierMend, UnconvergedSolverWritesItsEstimate)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // NaN beside the diagonal keeps the sum of the off-diagonal entries from ever being zero, so
    // the solver cannot report success. Comparisons with NaN are false, so no rotation is made
    // either: the vectors stay the identity and the values stay the diagonal 1, 2, 3.
    float a[3][3] = {{1, nan, 0}, {nan, 2, 0}, {0, 0, 3}};
    float V[3][3], d[3] = {7, 7, 7};
    // Filled with 7 so that an output the solver leaves unwritten would show.
    for (auto &row : V)
        for (float &x : row)
            x = 7;
    // The solver works on the matrix in place, so each call gets a copy and a keeps the values to
    // compare with.
    float b[3][3];
    std::memcpy(b, a, sizeof a);
    EXPECT_FALSE(core::obbfit::jacobiEigen3(b, V, d));
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            EXPECT_EQ(V[i][j], i == j ? 1.0f : 0.0f);
        EXPECT_EQ(d[i], a[i][i]);
    }
    for (auto &row : V)
        for (float &x : row)
            x = 7;
    std::memcpy(b, a, sizeof a);
    // The tree's solver is checked only for the identity in V. What it leaves in d after a failure
    // is not fixed by this test.
    EXPECT_FALSE(pv::ObbTree::solveEigen(b, V, d));
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_EQ(V[i][j], i == j ? 1.0f : 0.0f);
}

TEST(ObbHierMend, NonFiniteCornerLogsAndKeepsFiniteAxes)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // One NaN in the y of the third vertex spoils every moment that involves y, while the moments
    // of x and z stay finite. The z coordinates are all zero, so no rotation is left to do and the
    // root keeps axes from the identity.
    auto mesh = meshtest::build({{0, 0, 0}, {1, 0, 0}, {0, nan, 0}, {2, 0, 0}, {3, 0, 0}, {2, 1, 0}},
                                {0, 1, 2, 3, 4, 5});
    core::OBBModel model(mesh.get());
    testing::internal::CaptureStderr();
    model.build();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("eigen: too many iterations in Jacobi transform."), std::string::npos);
    // A solver that gives up must not stop the build. The model logs the problem and still
    // delivers a tree whose root axes can be used.
    ASSERT_TRUE(model.isBuilt());
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_TRUE(std::isfinite(model.nodes()[0].rotation[i][j]));
    pv::ObbTree tree(mesh.get());
    ASSERT_TRUE(tree.build());
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_TRUE(std::isfinite(tree.nodes()[0].axes[i][j]));
}

TEST(ObbHierMend, DeletedFacesAreSkippedAndLiveOnesKept)
{
    const ObbHierSoup s = obbHierRandom(6, 2);
    auto mesh = meshtest::build(s.points, s.corners);
    // Deleting marks the face but leaves its slot in the list, so the others keep their indices.
    // Of 0 to 5 the live ones are 1, 2, 4 and 5, and four leaves make 2 * 4 - 1 = 7 nodes.
    mesh->deleteFace(&mesh->getFaceList()[0]);
    mesh->deleteFace(&mesh->getFaceList()[3]);
    ASSERT_EQ(mesh->numFace(), 4);
    const std::set<int> live = {1, 2, 4, 5};

    core::OBBModel model(mesh.get());
    model.build();
    std::set<int> got;
    for (const core::OBB_FaceRef &f : model.faces())
        got.insert(f.faceIndex);
    EXPECT_EQ(got, live);
    EXPECT_EQ(model.numNodes(), 7);

    pv::ObbTree tree(mesh.get());
    ASSERT_TRUE(tree.build());
    got.clear();
    for (const auto &t : tree.triangles())
        got.insert(t.second);
    EXPECT_EQ(got, live);
    EXPECT_EQ(tree.nodes().size(), 7u);
}

TEST(ObbHierMend, TriangleMeshWithEveryFaceDeletedStaysUnbuilt)
{
    auto tri = trimeshtest::triCube();
    // OpenMesh stores deletion flags only after the status property has been requested, so this
    // must come before the first call of status().
    tri->request_face_status();
    tri->status(OpenMesh::FaceHandle(2)).set_deleted(true);
    core::OBBModel model(tri.get());
    model.build();
    ASSERT_TRUE(model.isBuilt());
    // The cube has 12 triangles and one is deleted, so 11 are left. Once all are deleted, a
    // rebuild has to drop the earlier tree instead of keeping it.
    EXPECT_EQ(model.numFaces(), 11);
    for (auto fh : tri->faces())
        tri->status(fh).set_deleted(true);
    model.build();
    EXPECT_FALSE(model.isBuilt());
    EXPECT_EQ(model.numNodes(), 0);
}

TEST(ObbHierSpace, SpaceModelCoversItsFacesOnly)
{
    const ObbHierSoup s = obbHierRandom(20, 4);
    auto mesh = meshtest::build(s.points, s.corners);
    SpaceInfo space;
    // The model keeps the pointer to the space and reads the set at each build. That is why
    // clearing the set further down and building again leaves the model unbuilt, and why space
    // must outlive the models.
    space.faceSet = {1, 3, 5, 7, 11};
    core::OBBModel model(mesh.get(), &space);
    EXPECT_EQ(model.getName(), QString("ObbModel-Child"));
    model.build();
    ASSERT_TRUE(model.isBuilt());
    std::set<int> got;
    for (const core::OBB_FaceRef &f : model.faces())
        got.insert(f.faceIndex);
    EXPECT_EQ(got, space.faceSet);
    obbHierCheck(obbHierNodes(model), 5, obbHierModelCorners(model), kObbHierDoubleTol);

    // A deleted triangle-mesh face of the space keeps its record and leaf; the rest stay enclosed.
    auto tri = trimeshtest::buildTri(s.points, s.corners);
    tri->request_face_status();
    tri->status(OpenMesh::FaceHandle(3)).set_deleted(true);
    core::OBBModel triModel(tri.get(), &space);
    triModel.build();
    ASSERT_TRUE(triModel.isBuilt());
    // All five records count although face 3 is deleted, so the tree still has nine nodes. The
    // containment check passes over that face, because its corners cannot be read.
    EXPECT_EQ(triModel.numFaces(), 5);
    obbHierCheck(obbHierNodes(triModel), 5, obbHierModelCorners(triModel), kObbHierDoubleTol);

    space.faceSet.clear();
    model.build();
    EXPECT_FALSE(model.isBuilt());
}

TEST(ObbHierSpace, RebuildAfterAddingFacesCoversThem)
{
    auto mesh = meshtest::triangle();
    core::OBBModel model(mesh.get());
    pv::ObbTree tree(mesh.get());
    model.build();
    ASSERT_TRUE(tree.build());
    // The new vertices take indices 3 to 5 after the triangle's own 0 to 2. Neither tree is told
    // of the change: build gathers the faces afresh each time.
    mesh->addVertex(std::vector<Point3f>{{5, 5, 5}, {6, 5, 5}, {5, 6, 5}});
    mesh->addFace(3, 4, 5);
    model.build();
    ASSERT_TRUE(tree.build());
    EXPECT_EQ(model.numNodes(), 3);
    EXPECT_EQ(tree.nodes().size(), 3u);
    obbHierCheck(obbHierNodes(model), 2, obbHierModelCorners(model), kObbHierDoubleTol);
    obbHierCheck(obbHierNodes(tree), 2, obbHierTreeCorners(tree), kObbHierFloatTol);
}

TEST(ObbHierEmpty, EmptyMeshLeavesBothTreesEmpty)
{
    auto mesh = meshtest::triangle();
    pv::ObbTree tree(mesh.get());
    ASSERT_TRUE(tree.build());
    EXPECT_FALSE(tree.isDirty());
    core::Mesh empty;
    pv::ObbTree none(&empty);
    // The two classes report an empty mesh differently. The tree's build fails with a code and the
    // tree stays dirty, while the model's build returns normally, clears the dirty flag and leaves
    // isBuilt false.
    EXPECT_FALSE(none.build());
    EXPECT_EQ(none.lastCode(), pv::ObbTree::CodeNoFaces);
    EXPECT_TRUE(none.isDirty());
    EXPECT_TRUE(none.nodes().empty());
    EXPECT_EQ(none.getName(), QString("OBBTree"));
    core::OBBModel model(&empty);
    model.build();
    EXPECT_FALSE(model.isBuilt());
    EXPECT_FALSE(model.isDirty());
}

// The references round every operation on its own, as the library does (no fused multiply-adds
// even where the test target is built for a machine that has them).
#pragma GCC push_options
#pragma GCC optimize("fp-contract=off")

// The eigen solve as it was first written, the pairs in a loop and the estimate written in
// place: the reference of the solve.
template <typename T>
bool obbHierOldJacobi(T a[3][3], T V[3][3], T d[3])
{
    // A cyclic Jacobi solve. b keeps the diagonal as it stood at the start of the sweep, z gathers
    // the changes made during it and d is the working diagonal. Only the upper triangle of a is
    // read or changed, so the lower half and the diagonal keep their input values.
    T b[3], z[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            V[i][j] = i == j ? T(1) : T(0);
        b[i] = d[i] = a[i][i];
    }
    // The order of the pairs is part of the result: each rotation changes the entries the next one
    // reads, so another order would give other rounding and fail a bit-for-bit comparison.
    static const int pairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
    for (int sweep = 0; sweep < 50; ++sweep) {
        // The solve ends only when all three off-diagonal entries are exactly zero. Rotations and
        // the test for negligible entries write that zero outright, so it does not depend on
        // rounding.
        const T sm = std::fabs(a[0][1]) + std::fabs(a[0][2]) + std::fabs(a[1][2]);
        if (sm == T(0))
            return true;
        // The first three sweeps leave small entries for later. With entries 1, 0.01 and 0.01 the
        // sum is 1.02 and the threshold about 0.0227, so only the first is rotated to begin with.
        const T threshold = sweep < 3 ? T(0.2) * sm / T(9) : T(0);
        for (const auto &pq : pairs) {
            const int p = pq[0], q = pq[1];
            const T g = T(100) * std::fabs(a[p][q]);
            // From the fifth sweep on, an entry is dropped without a rotation when even 100 times
            // its size does not change either diagonal value in this precision.
            if (sweep > 3 && std::fabs(d[p]) + g == std::fabs(d[p]) && std::fabs(d[q]) + g == std::fabs(d[q])) {
                a[p][q] = 0;
                continue;
            }
            // Written as a negated comparison so that NaN, for which every comparison is false,
            // skips the rotation. Turning it into a plain "at most" test would let NaN into the
            // rotation.
            if (!(std::fabs(a[p][q]) > threshold))
                continue;
            T h = d[q] - d[p];
            T t;
            // When the diagonal values are very far apart, the tangent is simply a / h to working
            // precision, and the general formula, which squares theta, is avoided.
            if (std::fabs(h) + g == std::fabs(h)) {
                t = a[p][q] / h;
            } else {
                // theta is computed in double even when T is float, and this is part of the
                // reference result. Equal diagonal values give h = 0, theta = 0 and t = 1, a turn
                // of 45 degrees. The formula takes the smaller of the two possible angles.
                const double theta = 0.5 * double(h) / double(a[p][q]);
                t = T(1.0 / (std::fabs(theta) + std::sqrt(theta * theta + 1.0)));
                if (theta < 0)
                    t = -t;
            }
            const T c = T(1) / std::sqrt(t * t + T(1));
            const T s = t * c;
            // With tau, each rotated value is written as the old value plus a small correction,
            // which loses less to rounding than the plain products with c and s.
            const T tau = s / (T(1) + c);
            // h is used again, now for the amount that moves from one diagonal value to the other.
            // Their sum stays the same.
            h = t * a[p][q];
            z[p] -= h;
            z[q] += h;
            d[p] -= h;
            d[q] += h;
            a[p][q] = 0;
            // Both old values are copied first because each new value needs both of them.
            auto rotate = [s, tau](T &e, T &f) {
                const T ee = e, ff = f;
                e = ee - s * (ff + ee * tau);
                f = ff + s * (ee - ff * tau);
            };
            // The three loops cover the entries before p, between p and q, and after q, staying in
            // the upper triangle. For a 3 by 3 matrix just one of them runs, once: the pair (0, 2)
            // rotates a[0][1] with a[1][2].
            for (int j = 0; j < p; ++j)
                rotate(a[j][p], a[j][q]);
            for (int j = p + 1; j < q; ++j)
                rotate(a[p][j], a[j][q]);
            for (int j = q + 1; j < 3; ++j)
                rotate(a[p][j], a[q][j]);
            // Applies the same rotation to the columns of V, so that column i ends as the
            // eigenvector of d[i].
            for (int j = 0; j < 3; ++j)
                rotate(V[j][p], V[j][q]);
        }
        // The diagonal is rebuilt from the value at the start of the sweep plus the summed
        // changes. This keeps the rounding errors of the separate updates from piling up in d.
        for (int i = 0; i < 3; ++i) {
            b[i] += z[i];
            d[i] = b[i];
            z[i] = 0;
        }
    }
    // After 50 sweeps the caller still gets V and d as they stand, and the false answer is the
    // only sign that they are an estimate.
    return false;
}

// The OBB tree's form: the identity when the solve does not converge.
bool obbHierOldSolveEigen(float a[3][3], float V[3][3], float d[3])
{
    // Only V is replaced on failure; d keeps the last estimate, and the axes are then ordered by
    // it.
    if (obbHierOldJacobi(a, V, d))
        return true;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            V[i][j] = i == j ? 1.0f : 0.0f;
    return false;
}

// The fit as it was first written, one projection array per node: the reference of the fit.
template <typename T>
void obbHierOldFit(const T R[3][3], const T *points, int count, core::obbfit::FittedVolumes<T> &out)
{
    // The outputs are cleared first, so a node without points ends with all zeros. This happens in
    // the model's reference build when every face of a node is deleted.
    out = core::obbfit::FittedVolumes<T>{};
    if (count <= 0)
        return;
    std::vector<T> proj(size_t(count) * 3);
    for (int i = 0; i < count; ++i) {
        const T *v = points + 3 * i;
        // Coordinate k of a point is its dot product with column k of R. The order of the
        // additions is fixed, since another one could round differently.
        for (int k = 0; k < 3; ++k)
            proj[size_t(i) * 3 + k] = R[0][k] * v[0] + R[1][k] * v[1] + R[2][k] * v[2];
    }
    auto P = [&proj](int i, int k) { return proj[size_t(i) * 3 + k]; };

    T lo[3], hi[3];
    int loAt[3], hiAt[3];
    for (int k = 0; k < 3; ++k) {
        lo[k] = hi[k] = P(0, k);
        loAt[k] = hiAt[k] = 0;
    }
    // Strict comparisons keep the first point that reaches an extreme when several tie. A NaN
    // coordinate fails both tests and is passed over, unless it belongs to point 0, which sets the
    // starting values.
    for (int i = 1; i < count; ++i)
        for (int k = 0; k < 3; ++k) {
            if (P(i, k) < lo[k]) {
                lo[k] = P(i, k);
                loAt[k] = i;
            } else if (P(i, k) > hi[k]) {
                hi[k] = P(i, k);
                hiAt[k] = i;
            }
        }
    T mid[3];
    for (int k = 0; k < 3; ++k) {
        mid[k] = (hi[k] + lo[k]) / T(2);
        out.boxHalf[k] = (hi[k] - lo[k]) / T(2);
    }
    // The middle of the box was found along the node's axes, so it is turned back into model space
    // here by the rows of R.
    for (int i = 0; i < 3; ++i)
        out.boxCenter[i] = R[i][0] * mid[0] + R[i][1] * mid[1] + R[i][2] * mid[2];

    // The swept volume is a rectangle at the middle height cz, widened by half the thickness along
    // the third axis. That radius is just enough to reach the highest and the lowest point.
    const T r = (hi[2] - lo[2]) / T(2);
    const T cz = (hi[2] + lo[2]) / T(2);
    const T rs = r * r;
    // Tells how far a point may lie outside the rectangle in its plane and still be within the
    // radius: sqrt(r^2 - dz^2). With r = 1 and a point 0.6 above the plane this is 0.8. The clamp
    // catches a tiny negative difference from rounding at the extreme heights, and also turns NaN
    // into 0.
    auto w = [&](int i) {
        const T dz = P(i, 2) - cz;
        const T v = rs - dz * dz;
        return std::sqrt(v > T(0) ? v : T(0));
    };
    T rmin[2], rmax[2];
    for (int k = 0; k < 2; ++k) {
        // Starts from the extreme point of each side, drawn in by its own reach. Which point holds
        // the extreme matters when several tie, as their heights and so their reach can differ.
        rmin[k] = P(loAt[k], k) + w(loAt[k]);
        rmax[k] = P(hiAt[k], k) - w(hiAt[k]);
        for (int i = 0; i < count; ++i) {
            const T x = P(i, k);
            // Points already inside the bound need no work. For the others the bound moves out
            // just far enough for the radius to cover them, and it never moves back in.
            if (x < rmin[k]) {
                const T c = x + w(i);
                if (c < rmin[k])
                    rmin[k] = c;
            }
            if (x > rmax[k]) {
                const T c = x - w(i);
                if (c > rmax[k])
                    rmax[k] = c;
            }
        }
    }

    // Grow the rectangle diagonally where a point sticks out beyond a corner.
    const T a = T(std::sqrt(0.5));
    for (int i = 0; i < count; ++i) {
        const T x = P(i, 0), y = P(i, 1), z = P(i, 2);
        T *bx = nullptr, *by = nullptr;
        T sx = 0, sy = 0;
        // Only points beyond both an x side and a y side matter here, since the pass above has
        // dealt with the sides alone. bx and by name the two bounds that meet at that corner, and
        // sx and sy say which way is outwards.
        if (x > rmax[0]) {
            bx = &rmax[0];
            sx = 1;
        } else if (x < rmin[0]) {
            bx = &rmin[0];
            sx = -1;
        }
        if (!bx)
            continue;
        if (y > rmax[1]) {
            by = &rmax[1];
            sy = 1;
        } else if (y < rmin[1]) {
            by = &rmin[1];
            sy = -1;
        }
        if (!by)
            continue;
        // The offset is split into a part u along the corner's diagonal and a rest across it,
        // including the height. The reach left after the rest is taken off u. With r = 1, no
        // height and dx = dy = 1, u is 1.414 - 1 = 0.414, so both bounds move out by about 0.293.
        const T dx = x - *bx, dy = y - *by;
        T u = sx * a * dx + sy * a * dy;
        const T ex = sx * a * u - dx, ey = sy * a * u - dy, ez = cz - z;
        const T t = ex * ex + ey * ey + ez * ez;
        const T v = rs - t;
        u -= std::sqrt(v > T(0) ? v : T(0));
        // Both bounds grow at once and later points are tested against the new ones, so the result
        // depends on the order of the points. Any other fit that is to agree bit for bit has to
        // keep this order.
        if (u > T(0)) {
            *bx += sx * a * u;
            *by += sy * a * u;
        }
    }

    out.radius = r;
    // The rectangle's origin is its lowest x and y at the middle height, turned back into model
    // space.
    for (int i = 0; i < 3; ++i)
        out.rectCorner[i] = R[i][0] * rmin[0] + R[i][1] * rmin[1] + R[i][2] * cz;
    for (int k = 0; k < 2; ++k) {
        // The two bounds can cross when the points lie close together compared with the radius,
        // because each side is drawn in by itself. The length is then 0 and the rectangle shrinks
        // to a segment or a point.
        const T len = rmax[k] - rmin[k];
        out.rectSize[k] = len > T(0) ? len : T(0);
    }
}

// The OBB tree as it was first built, reading every corner through the face's vertex pointers at
// each node: the reference of the corner-run build.
struct ObbHierOldTree
{
    // order gives, for each position in the final triangle run, the index of that face in the
    // mesh's list. Leaves refer to these positions.
    std::vector<pv::ObbTree::Node> nodes;
    std::vector<int> order;
};

ObbHierOldTree obbHierOldTreeBuild(core::Mesh &mesh)
{
    using Node = pv::ObbTree::Node;
    ObbHierOldTree out;
    std::vector<const core::TFace *> tris;
    auto &list = mesh.getFaceList();
    for (size_t i = 0; i < list.size(); ++i) {
        const core::TFace &f = list[i];
        // Skips faces for which IsD() holds and faces with a null vertex. The list index is stored
        // beside the pointer, because positions in tris no longer match it once one face has been
        // skipped.
        if (!f.IsD() && f.V(0) && f.V(1) && f.V(2)) {
            tris.push_back(&f);
            out.order.push_back(int(i));
        }
    }
    const int n = int(tris.size());
    if (n == 0)
        return out;
    out.nodes.assign(size_t(2 * n - 1), Node());
    // Slot 0 is the root; used is the next free slot. Children are always handed out in pairs,
    // which is why a node stores only the first of them.
    int used = 1;
    std::vector<float> points;
    // Each entry is a node index, its first triangle and the number of triangles. The two runs on
    // the stack for a pair of children never overlap, so the swaps in one leave the other alone.
    std::vector<std::array<int, 3>> stack{{0, 0, n}};
    while (!stack.empty()) {
        const auto [index, first, num] = stack.back();
        stack.pop_back();
        points.clear();
        // Sums and products run in float over all corners of the node, with no subtotal per face.
        // The model's reference below differs on this point, and the two cannot share the code.
        float s1[3] = {0, 0, 0}, s2[3][3] = {};
        for (int t = first; t < first + num; ++t)
            for (int k = 0; k < 3; ++k) {
                const auto &p = tris[size_t(t)]->V(k)->P();
                for (int i = 0; i < 3; ++i) {
                    points.push_back(p[i]);
                    s1[i] += p[i];
                    for (int j = 0; j < 3; ++j)
                        s2[i][j] += p[i] * p[j];
                }
            }
        const float n3 = 3.0f * float(num);
        float C[3][3], E[3][3], ev[3];
        // Forms the scatter from raw moments, sum(p_i p_j) - sum(p_i) sum(p_j) / n, so that one
        // pass over the corners is enough. The same sums serve for the split value further down.
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                C[i][j] = s2[i][j] - s1[i] * s1[j] / n3;
        // The answer is ignored on purpose of the form: when the solve fails, E is the identity
        // and the node gets axes parallel to the coordinate axes.
        obbHierOldSolveEigen(C, E, ev);
        Node &node = out.nodes[size_t(index)];
        core::obbfit::orderAxes(ev, E, node.axes);
        core::obbfit::FittedVolumes<float> v;
        obbHierOldFit(node.axes, points.data(), 3 * num, v);
        for (int i = 0; i < 3; ++i) {
            node.boxCenter[i] = v.boxCenter[i];
            node.boxHalf[i] = v.boxHalf[i];
            node.rectCorner[i] = v.rectCorner[i];
        }
        node.rectSize[0] = v.rectSize[0];
        node.rectSize[1] = v.rectSize[1];
        node.radius = v.radius;
        if (num == 1) {
            node.firstChild = -(first + 1);
            continue;
        }
        // The slots are taken when the parent is handled, so a child's index is always higher than
        // its parent's. The pass that makes the frames relative relies on this.
        node.firstChild = used;
        used += 2;
        // The split goes across the first axis, the direction of the largest spread, at the mean
        // of all corners projected on it.
        const float axis[3] = {node.axes[0][0], node.axes[1][0], node.axes[2][0]};
        float value = 0;
        for (int i = 0; i < 3; ++i)
            value += axis[i] * (s1[i] / n3);
        int k = 0;
        for (int t = first; t < first + num; ++t) {
            const core::TFace *f = tris[size_t(t)];
            float dot = 0;
            for (int i = 0; i < 3; ++i)
                dot += axis[i] * (f->V(0)->P()[i] + f->V(1)->P()[i] + f->V(2)->P()[i]);
            // Divides in double and then rounds to float, and a face exactly on the value goes to
            // the first child. Both details decide ties. A face that passes is swapped to the end
            // of the first part, so positions first to first + k - 1 hold the faces for the first
            // child.
            if (float(double(dot) / 3.0) <= value) {
                std::swap(tris[size_t(t)], tris[size_t(first + k)]);
                std::swap(out.order[size_t(t)], out.order[size_t(first + k)]);
                ++k;
            }
        }
        // When all faces fall on one side, the run is cut in the middle instead. An empty child
        // would break the count of 2n - 1 nodes, and a child as large as its parent would never
        // end.
        if (k == 0 || k == num)
            k = num / 2;
        // The second child is pushed first so that the first one is taken next. This fixes the
        // numbering: with root children 1 and 2, all nodes below 1 get their slots before any node
        // below 2.
        stack.push_back({node.firstChild + 1, first + k, num - k});
        stack.push_back({node.firstChild, first, k});
    }
    // Runs from the last node to the first, since a child needs its parent's frame still in model
    // space. The parent is converted only later, when its own parent, with a lower index, is
    // reached.
    for (int b = int(out.nodes.size()) - 1; b >= 0; --b) {
        const Node &q = out.nodes[size_t(b)];
        if (q.firstChild < 0)
            continue;
        for (int c = q.firstChild; c <= q.firstChild + 1; ++c) {
            Node &child = out.nodes[size_t(c)];
            // The parent's axes are applied as a transpose: child axes become P^T C, and positions
            // P^T (child - parent). Locals are needed because each product entry reads a full
            // column of the child's old axes.
            float axes[3][3], corner[3], centre[3];
            for (int i = 0; i < 3; ++i) {
                for (int j = 0; j < 3; ++j) {
                    axes[i][j] = 0;
                    for (int k = 0; k < 3; ++k)
                        axes[i][j] += q.axes[k][i] * child.axes[k][j];
                }
                corner[i] = centre[i] = 0;
                for (int k = 0; k < 3; ++k) {
                    corner[i] += q.axes[k][i] * (child.rectCorner[k] - q.rectCorner[k]);
                    centre[i] += q.axes[k][i] * (child.boxCenter[k] - q.boxCenter[k]);
                }
            }
            std::memcpy(child.axes, axes, sizeof axes);
            std::memcpy(child.rectCorner, corner, sizeof corner);
            std::memcpy(child.boxCenter, centre, sizeof centre);
        }
    }
    return out;
}

// Every float compared bit for bit: the build may only move data, not change its arithmetic.
void obbHierSameTree(const pv::ObbTree &tree, const ObbHierOldTree &old)
{
    // The order of the triangles is compared before the nodes, since one face in the wrong place
    // changes every volume above it and would hide the cause. A failed ASSERT leaves only this
    // function; the test that called it goes on.
    ASSERT_EQ(tree.triangles().size(), old.order.size());
    for (size_t i = 0; i < old.order.size(); ++i)
        ASSERT_EQ(tree.triangles()[i].second, old.order[i]) << "triangle " << i;
    ASSERT_EQ(tree.nodes().size(), old.nodes.size());
    for (size_t b = 0; b < old.nodes.size(); ++b) {
        const pv::ObbTree::Node &x = tree.nodes()[b], &y = old.nodes[b];
        // Checked ahead of the bytes so that a different shape of the tree is reported as such and
        // not as a difference in some value.
        ASSERT_EQ(x.firstChild, y.firstChild) << "node " << b;
        ASSERT_EQ(std::memcmp(&x, &y, sizeof x), 0) << "node " << b;
    }
}

// Soups that stress the split and the fit: flat, repeated, zero-area and collinear triangles.
ObbHierSoup obbHierCoplanar()
{
    // A z scale of 0 flattens only the centres, so the z of every corner is then set to one value.
    // 0.25 is exact in binary.
    ObbHierSoup s = obbHierRandom(300, 11, 1, 1, 0);
    for (Point3f &p : s.points)
        p[2] = 0.25f;
    return s;
}

ObbHierSoup obbHierDuplicated()
{
    ObbHierSoup s;
    const ObbHierSoup r = obbHierRandom(5, 12);
    // 40 copies of 5 triangles give 200 faces in groups of equal ones. Once a node holds copies of
    // a single triangle, the mean cannot part them, and the build goes on by halves.
    for (int copy = 0; copy < 40; ++copy)
        for (size_t t = 0; t < r.corners.size(); t += 3)
            s.add(r.points[size_t(r.corners[t])], r.points[size_t(r.corners[t + 1])],
                  r.points[size_t(r.corners[t + 2])]);
    return s;
}

ObbHierSoup obbHierZeroArea()
{
    std::mt19937 rng(13);
    std::uniform_real_distribution<float> u(-5, 5);
    ObbHierSoup s;
    for (int i = 0; i < 200; ++i) {
        // The odd rounds give three equal points, the even ones three points on a line with the
        // middle one halfway. Neither kind has an area, so nothing in the builds may depend on a
        // face normal.
        const Point3f a(u(rng), u(rng), u(rng)), d(u(rng), u(rng), u(rng));
        if (i % 2)
            s.add(a, a, a);
        else
            s.add(a, a + d, a + d * 2.0f);
    }
    return s;
}

ObbHierSoup obbHierCollinear()
{
    std::mt19937 rng(14);
    std::uniform_real_distribution<float> u(0, 100);
    ObbHierSoup s;
    // All corners lie on one line through the origin, up to rounding, so only one eigenvalue is
    // clearly above zero. The other two axes are settled by rounding errors, which both builds
    // must therefore share.
    const Point3f dir(0.3f, -0.5f, 0.8f);
    for (int i = 0; i < 250; ++i)
        s.add(dir * u(rng), dir * u(rng), dir * u(rng));
    return s;
}

ObbHierSoup obbHierMixed()
{
    // Adds 21 degenerate, 100 spread and 320 sphere triangles to 400 random ones, 841 in all, so
    // that tiny and very distant faces meet in one tree.
    ObbHierSoup s = obbHierRandom(400, 15);
    for (const ObbHierSoup &part : {obbHierDegenerate(), obbHierSpread(), obbHierIcosphere()})
        for (size_t t = 0; t < part.corners.size(); t += 3)
            s.add(part.points[size_t(part.corners[t])], part.points[size_t(part.corners[t + 1])],
                  part.points[size_t(part.corners[t + 2])]);
    return s;
}

// Each soup built with 1, 2 and 8 threads: subtrees built on other threads give the same nodes.
class ObbHierAgreement : public testing::TestWithParam<std::tuple<ObbHierCase, int>>
{
protected:
    void SetUp() override
    {
        // The OpenMP thread count is a setting of the process and not of the test, so the old
        // value is kept and restored; later tests would otherwise run with 1 or 8 threads.
        m_threads = omp_get_max_threads();
        omp_set_num_threads(std::get<1>(GetParam()));
    }
    void TearDown() override { omp_set_num_threads(m_threads); }
    const ObbHierCase &soupCase() const { return std::get<0>(GetParam()); }
    int m_threads = 1;
};

TEST_P(ObbHierAgreement, TreeMatchesTheVertexWalkingBuild)
{
    const ObbHierSoup soup = soupCase().make();
    auto mesh = meshtest::build(soup.points, soup.corners);
    // Deleted faces are left out of both.
    for (size_t f = 3; f < mesh->getFaceList().size(); f += 17)
        mesh->deleteFace(&mesh->getFaceList()[f]);
    // Made after the deletions, so that both builds see the same faces. It uses a list of pointers
    // of its own and does not reorder the mesh.
    const ObbHierOldTree old = obbHierOldTreeBuild(*mesh);
    pv::ObbTree tree(mesh.get());
    ASSERT_TRUE(tree.build());
    obbHierSameTree(tree, old);
    // The second build must not be affected by what the first one left in the tree's buffers.
    ASSERT_TRUE(tree.build());
    obbHierSameTree(tree, old);
}

// The OBB model as it was first built, reading each face's corners through its record at every
// node; faces start in the order the model collects them (ascending face index).
struct ObbHierOldModel
{
    std::vector<core::OBB_Node> nodes;
    std::vector<int> order;
};

ObbHierOldModel obbHierOldModelBuild(const core::OBBModel &built)
{
    ObbHierOldModel out;
    // The faces come from the built model, whose order the split has already changed. Sorting by
    // face index restores the order they were collected in, and the reference then has to repeat
    // every swap.
    std::vector<core::OBB_FaceRef> faces = built.faces();
    std::sort(faces.begin(), faces.end(),
              [](const core::OBB_FaceRef &a, const core::OBB_FaceRef &b) { return a.faceIndex < b.faceIndex; });
    const int n = int(faces.size());
    if (n == 0)
        return out;
    out.nodes.assign(size_t(2 * n - 1), core::OBB_Node());
    // Returns the number of points, which is below 3 * count when some records have no corners to
    // read. The points are packed, so their place no longer tells which record they came from.
    auto gather = [&](int first, int count, std::vector<double> &points) {
        points.clear();
        double c[3][3];
        for (int i = first; i < first + count; ++i)
            if (built.corners(faces[size_t(i)], c))
                for (int k = 0; k < 3; ++k)
                    points.insert(points.end(), c[k], c[k] + 3);
        return int(points.size() / 3);
    };
    int used = 1;
    std::vector<double> points;
    std::vector<std::array<int, 3>> stack{{0, 0, n}};
    while (!stack.empty()) {
        const auto [index, first, count] = stack.back();
        stack.pop_back();
        const int live = gather(first, count, points);
        double s1[3] = {0, 0, 0}, s2[3][3] = {};
        // Each face is summed from zero in float, and only its subtotal is added in double. Adding
        // the corners directly in double would give another centroid, as the test with the sum 1 +
        // 2^-23 shows.
        for (int f = 0; f < live; f += 3) {
            float fs1[3] = {0, 0, 0}, fs2[3][3] = {};
            for (int k = 0; k < 3; ++k) {
                const double *v = &points[size_t(f + k) * 3];
                for (int i = 0; i < 3; ++i) {
                    fs1[i] += float(v[i]);
                    for (int j = 0; j < 3; ++j)
                        fs2[i][j] += float(v[i]) * float(v[j]);
                }
            }
            for (int i = 0; i < 3; ++i) {
                s1[i] += fs1[i];
                for (int j = 0; j < 3; ++j)
                    s2[i][j] += fs2[i][j];
            }
        }
        // Divides by all records of the node and not only by those with live corners. With deleted
        // faces inside a space the centroid is therefore drawn towards the origin, and the build
        // under test must do the same.
        const double n3 = 3.0 * count;
        double C[3][3], E[3][3], ev[3];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                C[i][j] = s2[i][j] - s1[i] * s1[j] / n3;
        core::OBB_Node &node = out.nodes[size_t(index)];
        obbHierOldJacobi(C, E, ev);
        core::obbfit::orderAxes(ev, E, node.rotation);
        core::obbfit::FittedVolumes<double> v;
        // Gets the number of live points, which can be 0 for a leaf whose only face is deleted.
        // Its volumes are then all zero.
        obbHierOldFit(node.rotation, points.data(), live, v);
        std::memcpy(node.boxCenter, v.boxCenter, sizeof node.boxCenter);
        std::memcpy(node.boxHalf, v.boxHalf, sizeof node.boxHalf);
        std::memcpy(node.rectCorner, v.rectCorner, sizeof node.rectCorner);
        node.rectLength[0] = v.rectSize[0];
        node.rectLength[1] = v.rectSize[1];
        node.rectRadius = v.radius;
        if (count == 1) {
            node.firstChild = -(first + 1);
            continue;
        }
        node.firstChild = used;
        used += 2;
        // Centroid from the covariance's sums, then projected.
        double centroid[3];
        for (int i = 0; i < 3; ++i)
            centroid[i] = s1[i] / n3;
        const double axis[3] = {node.rotation[0][0], node.rotation[1][0], node.rotation[2][0]};
        double value = 0;
        for (int i = 0; i < 3; ++i)
            value += axis[i] * centroid[i];
        int k = 0;
        double c[3][3];
        for (int i = 0; i < count; ++i) {
            // A face without corners is not counted in k, so it ends behind the faces that passed
            // and goes to the second child, unless the split falls back to halves.
            if (!built.corners(faces[size_t(first + i)], c))
                continue;
            double x = 0;
            // Here the corners are added in double and divided in double, unlike the sums for the
            // covariance. Both precisions take part in deciding a face near the split value.
            for (int a = 0; a < 3; ++a)
                x += (c[0][a] + c[1][a] + c[2][a]) * axis[a];
            if (x / 3 <= value) {
                std::swap(faces[size_t(first + i)], faces[size_t(first + k)]);
                ++k;
            }
        }
        // k can also be 0 because no face could be read at all; the halves then keep splitting
        // such a run down to single leaves.
        if (k == 0 || k == count)
            k = count / 2;
        stack.push_back({node.firstChild + 1, first + k, count - k});
        stack.push_back({node.firstChild, first, k});
    }
    // The same backward pass as in the tree's reference, in double: each child is turned into the
    // frame of a parent that is itself still in model space.
    for (int b = int(out.nodes.size()) - 1; b >= 0; --b) {
        const core::OBB_Node &parent = out.nodes[size_t(b)];
        if (parent.isLeaf())
            continue;
        for (int c = parent.firstChild; c <= parent.firstChild + 1; ++c) {
            core::OBB_Node &child = out.nodes[size_t(c)];
            double rot[3][3], corner[3], centre[3];
            for (int i = 0; i < 3; ++i) {
                for (int j = 0; j < 3; ++j) {
                    rot[i][j] = 0;
                    for (int k = 0; k < 3; ++k)
                        rot[i][j] += parent.rotation[k][i] * child.rotation[k][j];
                }
                corner[i] = centre[i] = 0;
                for (int k = 0; k < 3; ++k) {
                    corner[i] += parent.rotation[k][i] * (child.rectCorner[k] - parent.rectCorner[k]);
                    centre[i] += parent.rotation[k][i] * (child.boxCenter[k] - parent.boxCenter[k]);
                }
            }
            std::memcpy(child.rotation, rot, sizeof rot);
            std::memcpy(child.rectCorner, corner, sizeof corner);
            std::memcpy(child.boxCenter, centre, sizeof centre);
        }
    }
    for (const core::OBB_FaceRef &f : faces)
        out.order.push_back(f.faceIndex);
    return out;
}

void obbHierSameModel(const core::OBBModel &model, const ObbHierOldModel &old)
{
    // Compares the count, then the order of the faces, then the nodes, so that the first failure
    // names the earliest step that went wrong.
    ASSERT_EQ(size_t(model.numFaces()), old.order.size());
    for (size_t i = 0; i < old.order.size(); ++i)
        ASSERT_EQ(model.faces()[i].faceIndex, old.order[i]) << "face " << i;
    ASSERT_EQ(model.nodes().size(), old.nodes.size());
    for (size_t b = 0; b < old.nodes.size(); ++b) {
        const core::OBB_Node &x = model.nodes()[b], &y = old.nodes[b];
        ASSERT_EQ(x.firstChild, y.firstChild) << "node " << b;
        ASSERT_EQ(std::memcmp(&x, &y, sizeof x), 0) << "node " << b;
    }
}

TEST_P(ObbHierAgreement, ModelsMatchTheRecordReadingBuild)
{
    const ObbHierSoup soup = soupCase().make();
    auto mesh = meshtest::build(soup.points, soup.corners);
    auto tri = trimeshtest::buildTri(soup.points, soup.corners);
    tri->request_face_status();
    SpaceInfo space;
    const int n = int(soup.corners.size() / 3);
    // The space takes the even faces. Deleting every ninth face from 2 on (2, 11, 20, ...) hits
    // faces inside the space and outside it in turn.
    for (int f = 0; f < n; f += 2)
        space.faceSet.insert(f);
    // Deleted faces: left out of the whole models, passed over inside the space models.
    for (int f = 2; f < n; f += 9) {
        mesh->deleteFace(&mesh->getFaceList()[size_t(f)]);
        tri->status(OpenMesh::FaceHandle(f)).set_deleted(true);
    }
    core::OBBModel whole(mesh.get()), triWhole(tri.get()), part(mesh.get(), &space), triPart(tri.get(), &space);
    // The four models cover both mesh types, each whole and limited to the space. The reference
    // reads corners through the model itself, so one function serves all of them.
    for (core::OBBModel *model : {&whole, &triWhole, &part, &triPart}) {
        model->build();
        const ObbHierOldModel old = obbHierOldModelBuild(*model);
        obbHierSameModel(*model, old);
        model->build();
        obbHierSameModel(*model, old);
    }
}

#pragma GCC pop_options

// 13 soups times 3 thread counts give 39 cases for each of the two tests. The larger soups leave
// room for several threads, while those with one and two triangles check that more threads than
// faces do no harm.
INSTANTIATE_TEST_SUITE_P(
    Meshes, ObbHierAgreement,
    testing::Combine(testing::Values(ObbHierCase{"Random", [] { return obbHierRandom(3000, 21); }},
                                     ObbHierCase{"Large", [] { return obbHierRandom(20000, 25); }},
                                     ObbHierCase{"Flat", [] { return obbHierRandom(1000, 22, 5, 1, 0.01f); }},
                                     ObbHierCase{"Coplanar", obbHierCoplanar},
                                     ObbHierCase{"Duplicated", obbHierDuplicated},
                                     ObbHierCase{"ZeroArea", obbHierZeroArea},
                                     ObbHierCase{"Collinear", obbHierCollinear},
                                     ObbHierCase{"Degenerate", obbHierDegenerate},
                                     ObbHierCase{"Spread", obbHierSpread},
                                     ObbHierCase{"Icosphere", obbHierIcosphere},
                                     ObbHierCase{"Mixed", obbHierMixed},
                                     ObbHierCase{"OneTriangle", [] { return obbHierRandom(1, 23); }},
                                     ObbHierCase{"TwoTriangles", [] { return obbHierRandom(2, 24); }}),
                     testing::Values(1, 2, 8)),
    [](const testing::TestParamInfo<std::tuple<ObbHierCase, int>> &i) {
        // Gives names such as Random_8Threads. The thread count has to be in the name, since each
        // soup appears three times and names must be unique.
        return std::string(std::get<0>(i.param).name) + "_" + std::to_string(std::get<1>(i.param)) + "Threads";
    });

// The solve against its first form, bit for bit (matrix left, vectors, values and the answer),
// in float through the OBB tree's solver and in double, on families of symmetric matrices.
struct ObbHierMatrixCase
{
    const char *name;
    std::function<void(std::mt19937 &, double[3][3])> make;
};

void PrintTo(const ObbHierMatrixCase &c, std::ostream *os)
{
    *os << c.name;
}

// Takes the three off-diagonal values first and then the diagonal. Both halves of the matrix are
// filled, although the reference solve reads only the upper one.
void obbHierSymmetric(double m[3][3], double a01, double a02, double a12, double a00, double a11, double a22)
{
    const double v[3][3] = {{a00, a01, a02}, {a01, a11, a12}, {a02, a12, a22}};
    std::memcpy(m, v, sizeof v);
}

// Sum of v vᵀ - mean over points drawn by corner, as the builds form it.
template <class Corner>
void obbHierCovariance(std::mt19937 &rng, int points, Corner corner, double m[3][3])
{
    // Works like the builds, from raw moments, so the matrices carry the same kind of rounding
    // error, such as tiny values where exact arithmetic would give zero.
    double s1[3] = {0, 0, 0}, s2[3][3] = {};
    for (int i = 0; i < points; ++i) {
        const std::array<double, 3> v = corner(rng);
        for (int r = 0; r < 3; ++r) {
            s1[r] += v[size_t(r)];
            for (int c = 0; c < 3; ++c)
                s2[r][c] += v[size_t(r)] * v[size_t(c)];
        }
    }
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            m[r][c] = s2[r][c] - s1[r] * s1[c] / points;
}

class ObbHierJacobi : public testing::TestWithParam<ObbHierMatrixCase>
{
};

template <typename T, class Solve>
void obbHierSameSolve(const double m[3][3], Solve solve, bool (*old)(T[3][3], T[3][3], T[3]))
{
    // a and b start equal and each solver destroys its own. The values are narrowed to T here, so
    // an entry of 1e-310 is zero for the float solver and subnormal for the double one.
    T a[3][3], b[3][3], V[3][3], W[3][3], d[3], e[3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            a[i][j] = b[i][j] = T(m[i][j]);
    // Both sets of outputs start with the same byte pattern. If one solver leaves an entry
    // unwritten that the other writes, the comparison shows it.
    std::memset(V, 0x5a, sizeof V);
    std::memset(W, 0x5a, sizeof W);
    std::memset(d, 0x5a, sizeof d);
    std::memset(e, 0x5a, sizeof e);
    const bool x = solve(a, V, d), y = old(b, W, e);
    ASSERT_EQ(x, y);
    // The matrix left behind is compared too, so the two forms must make the same rotations and
    // not merely reach the same answer.
    ASSERT_EQ(std::memcmp(a, b, sizeof a), 0);
    ASSERT_EQ(std::memcmp(V, W, sizeof V), 0);
    ASSERT_EQ(std::memcmp(d, e, sizeof d), 0);
}

TEST_P(ObbHierJacobi, SolvesAsTheFirstForm)
{
    std::mt19937 rng(31);
    for (int round = 0; round < 3000; ++round) {
        double m[3][3];
        GetParam().make(rng, m);
        SCOPED_TRACE(round);
        // The float solver is held to the form that puts the identity in V on failure, the double
        // one to the plain solve, which keeps its estimate. The NotFinite family makes this
        // difference matter.
        obbHierSameSolve<float>(m, pv::ObbTree::solveEigen, obbHierOldSolveEigen);
        obbHierSameSolve<double>(
            m, [](double a[3][3], double V[3][3], double d[3]) { return core::obbfit::jacobiEigen3(a, V, d); },
            obbHierOldJacobi<double>);
    }
}

const std::vector<ObbHierMatrixCase> &obbHierMatrixCases()
{
    // Built on first use and kept for the whole run, because both the parameter list of one suite
    // and the lane test below draw from it.
    static const std::vector<ObbHierMatrixCase> cases = {
        ObbHierMatrixCase{"Random",
                          [](std::mt19937 &rng, double m[3][3]) {
                              std::uniform_real_distribution<double> u(-1, 1);
                              obbHierSymmetric(m, u(rng), u(rng), u(rng), u(rng), u(rng), u(rng));
                          }},
        ObbHierMatrixCase{"WideScales",
                          [](std::mt19937 &rng, double m[3][3]) {
                              // Factors from 1e-30 to 1e30 put large and tiny entries in one
                              // matrix. This reaches the branch for diagonal values far apart and
                              // the one that drops negligible entries.
                              std::uniform_real_distribution<double> u(-1, 1), e(-30, 30);
                              auto x = [&] { return u(rng) * std::pow(10.0, e(rng)); };
                              obbHierSymmetric(m, x(), x(), x(), x(), x(), x());
                          }},
        ObbHierMatrixCase{"TriangleCovariance",
                          [](std::mt19937 &rng, double m[3][3]) {
                              std::uniform_real_distribution<float> u(-10, 10);
                              // Three points always lie in a plane, so one eigenvalue is zero up
                              // to rounding, as in a leaf with one face. The corner function uses
                              // the captured rng, which is the same generator as its unnamed
                              // argument.
                              obbHierCovariance(rng, 3, [&](std::mt19937 &) {
                                  return std::array<double, 3>{u(rng), u(rng), u(rng)};
                              }, m);
                          }},
        ObbHierMatrixCase{"CollinearCovariance",
                          [](std::mt19937 &rng, double m[3][3]) {
                              std::uniform_real_distribution<float> u(-10, 10);
                              const double dir[3] = {u(rng), u(rng), u(rng)};
                              // All six points are multiples of one direction, so the matrix has
                              // rank one and its entries cancel almost fully when rotated.
                              obbHierCovariance(rng, 6, [&](std::mt19937 &) {
                                  const double t = u(rng);
                                  return std::array<double, 3>{t * dir[0], t * dir[1], t * dir[2]};
                              }, m);
                          }},
        ObbHierMatrixCase{"FlatCovariance",
                          [](std::mt19937 &rng, double m[3][3]) {
                              std::uniform_real_distribution<float> u(-10, 10);
                              // The constant third coordinate cancels: its own entry is 9 * 0.0625
                              // - 2.25 * 2.25 / 9 = 0, and the two mixed ones are zero up to
                              // rounding.
                              obbHierCovariance(rng, 9, [&](std::mt19937 &) {
                                  return std::array<double, 3>{u(rng), u(rng), 0.25};
                              }, m);
                          }},
        ObbHierMatrixCase{"RepeatedEigenvalues",
                          [](std::mt19937 &rng, double m[3][3]) {
                              std::uniform_int_distribution<int> k(0, 3), sign(0, 1);
                              // Equal diagonal values make h zero, which gives the largest
                              // rotation, 45 degrees, even for an entry of only 1e-7. With eps = 0
                              // the matrix is already diagonal.
                              const double c = double(k(rng) + 1), eps = sign(rng) ? 1e-7 : 0;
                              obbHierSymmetric(m, eps, k(rng) == 0 ? eps : 0, 0, c, c, k(rng) < 2 ? c : 2 * c);
                          }},
        ObbHierMatrixCase{"DiagonalAndZero",
                          [](std::mt19937 &rng, double m[3][3]) {
                              // The solve ends before the first rotation here, so V must be the
                              // exact identity and d the diagonal, zeros and repeats included.
                              std::uniform_int_distribution<int> k(-2, 2);
                              obbHierSymmetric(m, 0, 0, 0, k(rng), k(rng), k(rng));
                          }},
        ObbHierMatrixCase{"TinyOffDiagonal",
                          [](std::mt19937 &rng, double m[3][3]) {
                              std::uniform_real_distribution<double> u(-1, 1);
                              // These entries are far below the precision of the diagonal. 1e-40
                              // is subnormal in float, and 1e-310 is subnormal in double and zero
                              // in float.
                              obbHierSymmetric(m, u(rng) * 1e-40, u(rng) * 1e-310, u(rng) * 1e-20, 1 + u(rng), 1,
                                               u(rng));
                          }},
        ObbHierMatrixCase{"NotFinite", [](std::mt19937 &rng, double m[3][3]) {
                              std::uniform_int_distribution<int> k(0, 5);
                              std::uniform_real_distribution<double> u(-1, 1);
                              double v[6] = {u(rng), u(rng), u(rng), u(rng), u(rng), u(rng)};
                              const double bad[3] = {std::numeric_limits<double>::quiet_NaN(),
                                                     std::numeric_limits<double>::infinity(), 1e300};
                              // Puts one NaN, infinity or 1e300 at any of the six places. The last
                              // is finite in double but beyond the range of float.
                              v[k(rng)] = bad[size_t(k(rng)) % 3];
                              obbHierSymmetric(m, v[0], v[1], v[2], v[3], v[4], v[5]);
                          }}};
    return cases;
}

// Lanes of the solve filled from every family at once (so lanes converge at different sweeps, or
// not at all, beside each other) or, every other time, all from one family (so that whole packs
// take each rotation), 1 to all lanes, each lane against the first form; the SSE2 lanes, and the
// AVX lanes where the machine has them.
template <typename T, class Solve>
void obbHierSameLanes(std::mt19937 &rng, int lanes, Solve solve)
{
    constexpr int most = core::obbfit::kMaxJacobiLanes;
    const auto &cases = obbHierMatrixCases();
    std::uniform_int_distribution<size_t> pickCase(0, cases.size() - 1);
    // The value cases.size() is no valid index and stands for mixed lanes: each lane then draws
    // its own family in the loop below.
    const size_t family = rng() % 2 ? pickCase(rng) : cases.size();
    // Any number from 1 to lanes, so the solver also has to cope with packs that are only partly
    // filled.
    const int count = 1 + int(rng() % unsigned(lanes));
    T a[most * 9], V[most * 9], d[most * 3], b[most][3][3];
    std::memset(V, 0x5a, sizeof V);
    std::memset(d, 0x5a, sizeof d);
    for (int l = 0; l < count; ++l) {
        double m[3][3];
        cases[family < cases.size() ? family : pickCase(rng)].make(rng, m);
        // Lane l holds its matrix as nine values in a row, row by row, starting at 9 * l. The same
        // values go to b for the reference, which changes its copy in place.
        for (int i = 0; i < 9; ++i)
            a[9 * l + i] = b[l][i / 3][i % 3] = T(m[i / 3][i % 3]);
    }
    const unsigned converged = solve(a, V, d, count);
    // Bit l of the answer belongs to lane l. Bits from count upwards have to be clear: for 3 lanes
    // only the lowest three may be set.
    EXPECT_EQ(converged >> count, 0u);
    for (int l = 0; l < count; ++l) {
        T W[3][3], e[3];
        SCOPED_TRACE(l);
        // A lane that does not converge must keep the plain solve's estimate, so the reference
        // here is the form without the identity fallback. Solving b[l] in this line also prepares
        // it for the comparison of the matrices.
        ASSERT_EQ(bool((converged >> l) & 1u), obbHierOldJacobi(b[l], W, e));
        ASSERT_EQ(std::memcmp(a + 9 * l, b[l], sizeof b[l]), 0);
        ASSERT_EQ(std::memcmp(V + 9 * l, W, sizeof W), 0);
        ASSERT_EQ(std::memcmp(d + 3 * l, e, sizeof e), 0);
    }
}

// The fit against its first form, bit for bit, in double and float: general points in a turned
// frame beside points that tie across the lanes (zeros of both signs, few distinct values) and
// NaN corners, at counts on both sides of where the lanes start.
// In is the points' type: the OBB model fits single-precision points in double, widened as read.
template <typename T, typename In = T>
void obbHierSameFit(const double R[3][3], const std::vector<double> &points)
{
    T r[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r[i][j] = T(R[i][j]);
    // The points are narrowed to In first, and the reference reads those narrowed values widened
    // again. Handing it the original doubles would compare two different sets of points.
    const std::vector<In> p(points.begin(), points.end());
    const std::vector<T> widened(p.begin(), p.end());
    const int count = int(p.size() / 3);
    core::obbfit::FittedVolumes<T> a, b;
    core::obbfit::FitScratch<T> scratch;
    core::obbfit::fitVolumes(r, p.data(), count, a, scratch);
    obbHierOldFit(r, widened.data(), count, b);
    ASSERT_EQ(std::memcmp(&a, &b, sizeof a), 0) << count << " points";
}

TEST(ObbHierFit, FitsAsTheFirstFormWhereLanesTie)
{
    std::mt19937 rng(33);
    std::uniform_real_distribution<double> u(-1, 1);
    // A rotation by the 3-4-5 angle for general points. The identity is used where ties matter,
    // because the projections are then the coordinates themselves and keep their exact equality
    // and signs of zero.
    const double turned[3][3] = {{0.6, -0.8, 0}, {0.8, 0.6, 0}, {0, 0, 1}};
    const double identity[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int round = 0; round < 3000; ++round) {
        SCOPED_TRACE(round);
        // Counts from 1 to 130 give full blocks, leftovers of every size and nodes too small for
        // lanes.
        const int count = 1 + int(rng() % 130), kind = round % 4;
        std::vector<double> points;
        for (int i = 0; i < count; ++i) {
            // Drawn once for each point, so in the second kind all three coordinates are alike:
            // two in four points are +0, one is -0 and one lies at 0.5 or -0.5. With no point on
            // the other side, zero is an extreme and its sign depends on which point came first.
            const unsigned pick = rng() % 4;
            for (int k = 0; k < 3; ++k) {
                double x = u(rng);
                if (kind == 1) // whole points at +0 or -0 or on one side: zero is an extreme
                    x = pick % 2 ? 0.0 : pick == 0 ? -0.0 : round % 8 < 4 ? 0.5 : -0.5;
                else if (kind == 2) // a small integer lattice: many equal extremes
                    x = double(int(rng() % 5) - 2);
                points.push_back(x);
            }
        }
        // Point 0 is singled out because its coordinates start the extremes. A NaN there stays,
        // while one at a later point is passed over.
        if (kind == 3) // a NaN corner, first or anywhere
            points[size_t(rng() % 2 ? 0 : rng() % unsigned(points.size()))] = std::numeric_limits<double>::quiet_NaN();
        const auto &R = kind == 0 || kind == 3 ? turned : identity;
        obbHierSameFit<double>(R, points);
        obbHierSameFit<float>(R, points);
        obbHierSameFit<double, float>(R, points);
    }
}

#if defined(__SSE2__)
// Nodes of a few faces fitted in lanes, one node in each, against the first form and the general
// fit, bit for bit: lanes of every kind side by side, in the tree's float lanes and the model's
// double lanes (float corners widened).
template <typename T, int Stride, class Fit>
void obbHierSameNodeLanes(const float frames[8][9], const float (*points)[Stride], int faces, int lanes, Fit fit)
{
    constexpr int most = core::obbfit::kMaxTriangleLanes;
    const int count = 3 * faces;
    // Takes the eight prepared nodes in groups of lanes, so lanes must divide 8: 2 lanes make four
    // calls and 8 lanes make one.
    for (int from = 0; from < 8; from += lanes) {
        T r[most][3][3];
        const T *fp[most];
        const float *pp[most];
        for (int l = 0; l < lanes; ++l) {
            for (int i = 0; i < 9; ++i)
                r[l][i / 3][i % 3] = T(frames[from + l][i]);
            // The lane fit gets one pointer to a frame and one to the points for each lane. The
            // frames are converted to T first, while the points stay float and are widened by the
            // fit.
            fp[l] = &r[l][0][0];
            pp[l] = points[from + l];
        }
        core::obbfit::FittedVolumes<T> got[most];
        fit(faces, fp, pp, got);
        for (int l = 0; l < lanes; ++l) {
            // The reference needs points of its own type, so the floats are widened here. That is
            // exact and changes nothing.
            const std::vector<T> widened(pp[l], pp[l] + 3 * count);
            core::obbfit::FittedVolumes<T> first, general;
            obbHierOldFit(r[l], widened.data(), count, first);
            // The general fit has to agree as well, since a node may go through either path and
            // must get the same volumes from both.
            core::obbfit::fitVolumes(r[l], pp[l], count, general);
            ASSERT_EQ(std::memcmp(&got[l], &first, sizeof first), 0) << faces << " faces, lane " << l;
            ASSERT_EQ(std::memcmp(&got[l], &general, sizeof general), 0) << faces << " faces, lane " << l;
        }
    }
}

// Triangles fitted in lanes, each lane against the first form and the general fit, bit for bit.
template <typename T, class Fit>
void obbHierSameTriangleLanes(const float frames[8][9], const float points[8][9], int lanes, Fit fit)
{
    // A single triangle is the node fit with one face. The lambda drops the face count, which the
    // triangle fits do not take.
    obbHierSameNodeLanes<T>(frames, points, 1, lanes,
                            [&fit](int, const T *const *f, const float *const *p, auto *out) { fit(f, p, out); });
}

// A lane's frame: a random rotation's columns, or the unit frame; the rotation is returned.
Eigen::Matrix3d obbLaneFrame(std::mt19937 &rng, bool unit, float frame[9])
{
    std::uniform_real_distribution<double> u(-1, 1);
    Eigen::Matrix3d q = Eigen::Matrix3d::Identity();
    if (!unit)
        q = Eigen::Quaterniond(u(rng), u(rng), u(rng), u(rng) + 1e-3).normalized().toRotationMatrix();
    // Stored row by row, so the axes are the columns here too. The frame is rounded to float but
    // the returned rotation is not, so points turned with it are flat in the frame only up to
    // rounding.
    for (int i = 0; i < 9; ++i)
        frame[i] = float(q(i / 3, i % 3));
    return q;
}

// Lanes of different kinds side by side: general points in turned, random and unit frames,
// flat triangles, points off the plane so corners grow, zeros of both signs, a small lattice,
// NaN corners.
TEST(ObbHierFit, TriangleLanesFitAsTheFirstForm)
{
    std::mt19937 rng(35);
    std::uniform_real_distribution<double> u(-1, 1);
    for (int round = 0; round < 20000; ++round) {
        SCOPED_TRACE(round);
        float frames[8][9], points[8][9];
        for (int l = 0; l < 8; ++l) {
            // Each lane draws its own kind, so that lanes side by side take different branches. A
            // lane must not be changed by what its neighbours do, such as growing a corner or
            // meeting a NaN.
            const int kind = int(rng() % 6);
            const Eigen::Matrix3d q = obbLaneFrame(rng, kind == 3, frames[l]);
            for (int i = 0; i < 9; ++i) {
                double x = u(rng);
                if (kind == 1) // flat in the frame's third axis, as a leaf's own axes give
                    x = i % 3 == 2 ? 0.25 : x;
                else if (kind == 2)
                    x = rng() % 2 ? 0.0 : -0.0;
                else if (kind == 4)
                    x = double(int(rng() % 3) - 1);
                points[l][i] = float(x);
            }
            if (kind == 1) { // the flat triangle into the model frame
                // The triangle was made in the frame's own axes at height 0.25. Multiplying by q
                // carries it into model space, so that projecting it back gives nearly equal
                // heights and a radius close to zero.
                for (int k = 0; k < 3; ++k) {
                    const Eigen::Vector3d v = q * Eigen::Vector3d(points[l][3 * k], points[l][3 * k + 1],
                                                                  points[l][3 * k + 2]);
                    for (int i = 0; i < 3; ++i)
                        points[l][3 * k + i] = float(v[i]);
                }
            }
            if (kind == 5)
                points[l][rng() % 9] = std::numeric_limits<float>::quiet_NaN();
        }
        namespace of = core::obbfit;
        // Generic lambdas, so that one wrapper serves the float and the double fit. They also let
        // function templates be handed over as plain arguments.
        auto sse = [](const auto *const *f, const float *const *p, auto *out) {
            of::lanes::fitTriangleLanes(f, p, out);
        };
        auto avx = [](const auto *const *f, const float *const *p, auto *out) { of::fitTriangleLanesAvx(f, p, out); };
        obbHierSameTriangleLanes<float>(frames, points, of::lanes::Isa<float>::W, sse);
        obbHierSameTriangleLanes<double>(frames, points, of::lanes::Isa<double>::W, sse);
        // The AVX forms may be called only on a machine that has AVX, which is found out at run
        // time. Without it the SSE2 lanes have been checked already.
        if (!of::hasAvx())
            continue;
        obbHierSameTriangleLanes<float>(frames, points, 8, avx);
        obbHierSameTriangleLanes<double>(frames, points, 4, avx);
    }
}
#endif

// The split's side bound against the division it spares, in both builds' forms: every dot at or
// below the bound passes and every one above fails, for values of every kind (zeros, subnormals,
// the largest floats, infinities, NaN) and dots beside the bound and anywhere.
template <typename X, typename V, class F>
void obbHierSameSides(std::mt19937 &rng, F f, V value, X start)
{
    // The split can then compare each dot with the bound instead of dividing it. This works
    // because f never decreases: all dots that pass lie at or below a single largest one.
    const X bound = core::obbfit::largestAtMost(f, value, start);
    const X inf = std::numeric_limits<X>::infinity();
    // The neighbours of the bound show that it is exact: the bound itself has to pass and the next
    // value up has to fail. For a NaN value nothing may pass, not even minus infinity.
    std::vector<X> dots = {bound, std::nextafter(bound, inf), std::nextafter(bound, -inf), start, X(0), X(-0.0), inf,
                           -inf, std::numeric_limits<X>::quiet_NaN(), std::numeric_limits<X>::max(),
                           std::numeric_limits<X>::denorm_min()};
    std::uniform_real_distribution<double> u(-4, 4);
    for (int i = 0; i < 20; ++i)
        dots.push_back(X(std::ldexp(u(rng), int(rng() % 40) - 20)));
    for (const X d : dots)
        ASSERT_EQ(f(d) <= value, d <= bound) << "value " << double(value) << " dot " << double(d);
}

TEST(ObbHierSplit, SideBoundAgreesWithTheDivision)
{
    std::mt19937 rng(34);
    std::uniform_real_distribution<double> u(-4, 4);
    // The two forms used by the reference builds: the tree divides a float in double and rounds
    // the result back to float, and the model stays in double.
    auto tree = [](float d) { return float(double(d) / 3.0); };
    auto model = [](double x) { return x / 3; };
    const double special[] = {0.0, -0.0, 1e-310, -1e-310, 1e-45, -1e-45, 3.4e38, -3.4e38, 1.2e38, -1.2e38, 1e300,
                              -1e300, HUGE_VAL, -HUGE_VAL, std::numeric_limits<double>::quiet_NaN()};
    std::vector<double> values(std::begin(special), std::end(special));
    for (int i = 0; i < 3000; ++i)
        values.push_back(std::ldexp(u(rng), int(rng() % 60) - 30));
    for (const double v : values) {
        SCOPED_TRACE(v);
        const float fv = float(v);
        // Three times the value is where the division gives about the value back. Rounding can put
        // it a little to either side, so it is only a starting point for finding the bound.
        obbHierSameSides(rng, tree, fv, float(3.0 * double(fv)));
        obbHierSameSides(rng, model, v, 3 * v);
    }
}

// Mirror images of lattice faces: the sums are exact, so the axes come out exact and many faces
// sit exactly on the split value, at nodes of every size (the few-face split, the lanes and
// their tails, words of sides).
TEST(ObbHierSplit, LatticeTiesSplitAsTheRecordReadingBuild)
{
    // Each face is mirrored eight ways, so the meshes have 8, 16, 72 and 320 faces.
    for (const int faces : {1, 2, 9, 40}) {
        SCOPED_TRACE(faces);
        std::mt19937 rng(unsigned(40 + faces));
        std::uniform_int_distribution<int> u(-3, 3);
        ObbHierSoup soup;
        for (int f = 0; f < faces; ++f) {
            Point3f c[3];
            // Small integers keep all float sums and products exact. The factors 4, 2 and 1 tend
            // to make the spread differ from axis to axis.
            for (Point3f &p : c)
                p = Point3f(4.0f * float(u(rng)), 2.0f * float(u(rng)), float(u(rng)));
            // The three bits of m choose the signs of x, y and z. For every face there is one with
            // the opposite sign on each axis, so the sums and the mixed products cancel to exactly
            // zero at the root, as long as no face is deleted.
            for (int m = 0; m < 8; ++m) {
                const float sx = m & 1 ? -1.0f : 1.0f, sy = m & 2 ? -1.0f : 1.0f, sz = m & 4 ? -1.0f : 1.0f;
                auto mirror = [&](const Point3f &p) { return Point3f(sx * p[0], sy * p[1], sz * p[2]); };
                soup.add(mirror(c[0]), mirror(c[1]), mirror(c[2]));
            }
        }
        // 0 keeps all faces; 7 deletes faces 3, 10, 17 and so on, which breaks the symmetry. The
        // loop below tests deletedEvery first, since a step of 0 would never end.
        for (const int deletedEvery : {0, 7}) {
            auto mesh = meshtest::build(soup.points, soup.corners);
            for (int f = 3; deletedEvery && f < 8 * faces; f += deletedEvery)
                mesh->deleteFace(&mesh->getFaceList()[size_t(f)]);
            core::OBBModel model(mesh.get());
            model.build();
            obbHierSameModel(model, obbHierOldModelBuild(model));
        }
    }
}

TEST(ObbHierJacobiLanes, EveryLaneSolvesAsTheFirstForm)
{
    namespace of = core::obbfit;
    std::mt19937 rng(32);
    for (int round = 0; round < 20000; ++round) {
        SCOPED_TRACE(round);
        // The lane count comes from the pack type, which differs between float and double, so the
        // test follows if the packs are made wider.
        obbHierSameLanes<float>(rng, of::lanes::SolvePack<float>::N, of::lanes::solveLanes<float>);
        obbHierSameLanes<double>(rng, of::lanes::SolvePack<double>::N, of::lanes::solveLanes<double>);
        if (!of::hasAvx())
            continue;
        // The number of AVX lanes is asked for at run time; the argument chooses between float
        // (true) and double (false).
        obbHierSameLanes<float>(rng, of::jacobiLanesAvx(true), [](float *a, float *V, float *d, int n) {
            return of::jacobiEigen3LanesAvx(a, V, d, n);
        });
        obbHierSameLanes<double>(rng, of::jacobiLanesAvx(false), [](double *a, double *V, double *d, int n) {
            return of::jacobiEigen3LanesAvx(a, V, d, n);
        });
    }
}

// Runs the single solve once for each family, with the family's name as the test's name.
INSTANTIATE_TEST_SUITE_P(
    Matrices, ObbHierJacobi, testing::ValuesIn(obbHierMatrixCases()),
    [](const testing::TestParamInfo<ObbHierMatrixCase> &i) { return std::string(i.param.name); });

#if defined(__SSE2__)
// General points in turned and unit frames, nodes flat in the frame (corners grow), zeros of
// both signs, a small lattice, points that repeat earlier ones (the first of an extreme wins
// its tie) and NaN corners, at every face count the lanes take.
TEST(ObbHierFit, SmallNodeLanesFitAsTheFirstForm)
{
    namespace of = core::obbfit;
    std::mt19937 rng(37);
    std::uniform_real_distribution<double> u(-1, 1);
    for (int round = 0; round < 8000; ++round) {
        SCOPED_TRACE(round);
        // Goes through every face count from 1 to kLaneFaces in turn. count is the number of
        // corners, so a node has 3 * count coordinates.
        const int faces = 1 + round % of::kLaneFaces, count = 3 * faces;
        float frames[8][9], points[8][9 * of::kLaneFaces];
        for (int l = 0; l < 8; ++l) {
            const int kind = int(rng() % 7);
            const Eigen::Matrix3d q = obbLaneFrame(rng, kind == 3, frames[l]);
            for (int i = 0; i < 3 * count; ++i) {
                double x = u(rng);
                if (kind == 1) // flat in the frame's third axis, with a little off it
                    x = i % 3 == 2 ? 0.25 + 0.01 * x : x;
                else if (kind == 2)
                    x = rng() % 2 ? 0.0 : -0.0;
                else if (kind == 4)
                    x = double(int(rng() % 3) - 1);
                points[l][i] = float(x);
            }
            if (kind == 1) {
                // v is computed in full before c is written, because the rotation needs all three
                // old coordinates for each new one.
                for (int k = 0; k < count; ++k) {
                    float *c = &points[l][3 * k];
                    const Eigen::Vector3d v = q * Eigen::Vector3d(c[0], c[1], c[2]);
                    for (int i = 0; i < 3; ++i)
                        c[i] = float(v[i]);
                }
            }
            if (kind == 5 && count > 1) { // later points repeat earlier ones
                // Goes forward and copies from a lower index, so a corner may repeat one that is
                // itself a repeat. This makes long ties, in which the lowest index has to win.
                for (int k = 1; k < count; ++k)
                    if (rng() % 2) {
                        const int from = int(rng() % unsigned(k));
                        std::memcpy(&points[l][3 * k], &points[l][3 * from], 3 * sizeof(float));
                    }
            }
            if (kind == 6)
                points[l][rng() % unsigned(3 * count)] = std::numeric_limits<float>::quiet_NaN();
        }
        auto sse = [](int f, const auto *const *fr, const float *const *p, auto *out) {
            of::lanes::fitNodeLanes(f, fr, p, out);
        };
        auto avx = [](int f, const auto *const *fr, const float *const *p, auto *out) {
            of::fitNodeLanesAvx(f, fr, p, out);
        };
        // The SSE2 lanes go through the same eight nodes in small groups and AVX in larger ones,
        // so a node may have other neighbours in each form and must still give the same result.
        obbHierSameNodeLanes<float>(frames, points, faces, of::lanes::Isa<float>::W, sse);
        obbHierSameNodeLanes<double>(frames, points, faces, of::lanes::Isa<double>::W, sse);
        if (!of::hasAvx())
            continue;
        obbHierSameNodeLanes<float>(frames, points, faces, 8, avx);
        obbHierSameNodeLanes<double>(frames, points, faces, 4, avx);
    }
}
#endif

// The axes' order against its first form, branch by branch, for every order of three values
// drawn from ties, zeros of both signs and NaN (the third column is the cross product).
TEST(ObbHierFit, AxesOrderAsTheFirstForm)
{
    // The columns of the largest and the middle eigenvalue.
    auto first = [](const double s[3], int &max, int &mid) {
        // Equal values choose column 1, and so does s[0] < s[1]. If either is NaN the comparison
        // is false and column 0 is taken, which orderAxes has to copy as well.
        max = s[0] <= s[1] ? 1 : 0;
        const int min = 1 - max;
        if (s[2] < s[min]) {
            mid = min;
        } else if (s[2] > s[max]) {
            mid = max;
            max = 2;
        } else {
            mid = 2;
        }
    };
    // Three values from six give 216 cases. -0.0 and 0 compare as equal, so they have to behave as
    // a tie.
    const double values[] = {-1, -0.0, 0, 1, 2, std::numeric_limits<double>::quiet_NaN()};
    // All nine entries differ, so a wrong column is noticed in any row.
    const double E[3][3] = {{0.1, 0.2, 0.3}, {0.4, 0.5, 0.6}, {0.7, 0.8, 0.9}};
    for (double a : values)
        for (double b : values)
            for (double c : values) {
                const double s[3] = {a, b, c};
                double got[3][3];
                int max, mid;
                core::obbfit::orderAxes(s, E, got);
                first(s, max, mid);
                for (int i = 0; i < 3; ++i) {
                    ASSERT_EQ(got[i][0], E[i][max]) << a << " " << b << " " << c;
                    ASSERT_EQ(got[i][1], E[i][mid]) << a << " " << b << " " << c;
                }
            }
}

// A node's covariance against its first form (each face's sums from zero in float, added face by
// face in double), for one face a register and two: general corners, zeros of both signs, huge
// and tiny values, repeated corners, infinities and NaN, at counts around the pairs. A NaN may
// carry either operand's payload, so NaN only has to meet NaN.
TEST(ObbHierFit, NodeCovarianceAddsEachFaceAsTheFirstForm)
{
    namespace of = core::obbfit;
    auto first = [](const float *points, int faces, double n3, double sums[3], double C[3][3]) {
        double s1[3] = {0, 0, 0}, s2[6] = {0, 0, 0, 0, 0, 0};
        for (int f = 0; f < faces; ++f) {
            // The float subtotals start again from zero for each face. Carrying them over from
            // face to face would round differently and lose small faces beside large ones.
            float fs1[3] = {0, 0, 0}, fs2[6] = {0, 0, 0, 0, 0, 0};
            for (int k = 0; k < 3; ++k) {
                const float *v = points + 9 * f + 3 * k;
                of::addMoments(v[0], v[1], v[2], fs1, fs2);
            }
            for (int i = 0; i < 3; ++i)
                s1[i] += fs1[i];
            for (int e = 0; e < 6; ++e)
                s2[e] += fs2[e];
        }
        for (int i = 0; i < 3; ++i)
            sums[i] = s1[i];
        // e steps through the upper triangle row by row: xx, xy, xz, yy, yz, zz. Each result is
        // written to both halves, so the matrix is symmetric to the last bit.
        for (int i = 0, e = 0; i < 3; ++i)
            for (int j = i; j < 3; ++j, ++e)
                C[i][j] = C[j][i] = s2[e] - s1[i] * s1[j] / n3;
    };
    auto same = [](const double *a, const double *b, int n) {
        for (int i = 0; i < n; ++i)
            if (std::memcmp(&a[i], &b[i], sizeof(double)) != 0 && !(std::isnan(a[i]) && std::isnan(b[i])))
                return false;
        return true;
    };
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const float special[] = {0.0f, -0.0f, 1e30f, -1e30f, 1e-30f, -1e-30f, 3e38f, inf, -inf, nan};
    std::mt19937 rng(41);
    std::uniform_real_distribution<float> u(-10, 10);
    for (int round = 0; round < 3000; ++round) {
        const int kind = round % 5;
        // Most rounds have 0 to 20 faces, both odd and even, and every seventh has 200 to 202.
        // With 0 faces the moments are all zero.
        const int faces = round % 7 == 6 ? 200 + round % 3 : round % 21;
        std::vector<float> points(9 * size_t(faces));
        for (float &x : points)
            x = u(rng);
        // A repeated value is taken from an earlier corner on the same axis, because the step back
        // is a multiple of 3: for k = 7 it is 3 or 6, which leads to 4 or 1.
        for (int k = 0; k < 9 * faces; ++k) {
            if (kind == 1 && rng() % 2)
                points[size_t(k)] = special[rng() % 2];
            else if (kind == 2 && rng() % 4 == 0)
                points[size_t(k)] = special[rng() % 7];
            else if (kind == 3 && k >= 3 && rng() % 2)
                points[size_t(k)] = points[size_t(k - 3 * int(1 + rng() % unsigned(k / 3)))];
            else if (kind == 4 && rng() % 16 == 0)
                points[size_t(k)] = special[rng() % 10];
        }
        // In every third round the divisor counts one face more than there are points, as happens
        // in a node with a deleted record. It is never 0, since a round with 0 faces is always one
        // of these.
        const double n3 = 3.0 * (faces + int(round % 3 == 0));
        double s[3], C[3][3], t[3], D[3][3];
        first(points.data(), faces, n3, s, C);
        of::nodeCovariance(points.data(), faces, n3, t, D);
        ASSERT_TRUE(same(s, t, 3) && same(&C[0][0], &D[0][0], 9)) << "round " << round;
#if defined(__SSE2__)
        if (!of::hasAvx())
            continue;
        // t and D are written again by this call, so they hold nothing of the first comparison.
        of::nodeCovarianceAvx(points.data(), faces, n3, t, D);
        ASSERT_TRUE(same(s, t, 3) && same(&C[0][0], &D[0][0], 9)) << "round " << round << " (AVX)";
#endif
    }
}

} // namespace

namespace {

// The general fit of large nodes against its first form, bit for bit: counts over several runs
// of the rectangle pass, with the bounds growing along the pass (points spiralling outwards),
// corners sticking out late, ties, NaN, and one scratch reused from large to small nodes.
TEST(ObbHierFit, LargeNodesFitAsTheFirstForm)
{
    std::mt19937 rng(57);
    std::uniform_real_distribution<double> u(-1, 1);
    const double turned[3][3] = {{0.6, -0.8, 0}, {0.8, 0.6, 0}, {0, 0, 1}};
    // The counts go from large to small, so that the shared scratch holds leftovers of a larger
    // node at nearly every call. Those around 256 and 512 test the step from one run to the next.
    const int counts[] = {4099, 3000, 2047, 1000, 513, 257, 256, 255, 130};
    core::obbfit::FitScratch<double> scratch;
    for (int round = 0; round < 90; ++round) {
        SCOPED_TRACE(round);
        // round % 9 picks the count and round / 9 % 5 the kind, so 90 rounds go through all 45
        // pairs twice.
        const int count = counts[round % 9], kind = round / 9 % 5;
        std::vector<double> points;
        for (int i = 0; i < count; ++i) {
            // s grows from 0 towards 1 along the points and a turns by 0.37 radians a step, which
            // makes the spiral. The later points lie further out and keep moving the bounds.
            const double s = double(i) / count, a = 0.37 * i;
            double v[3] = {u(rng), u(rng), u(rng)};
            if (kind == 1) // outwards: every run meets points beyond the bounds as they stand
                v[0] = s * std::cos(a), v[1] = s * std::sin(a), v[2] *= 0.5;
            else if (kind == 2 && i > count - 9) // corners beyond the rectangle, last
                v[0] = 1.2 * (i % 2 ? 1 : -1), v[1] = 1.2 * (i % 4 < 2 ? 1 : -1), v[2] = 0;
            else if (kind == 3) // a lattice: many equal bounds
                for (double &x : v)
                    x = double(int(rng() % 5) - 2);
            points.insert(points.end(), v, v + 3);
        }
        if (kind == 4)
            points[size_t(rng() % unsigned(points.size()))] = std::numeric_limits<double>::quiet_NaN();
        obbHierSameFit<double>(turned, points);
        obbHierSameFit<float>(turned, points);
        obbHierSameFit<double, float>(turned, points);
        const std::vector<float> p(points.begin(), points.end());
        const std::vector<double> widened(p.begin(), p.end());
        core::obbfit::FittedVolumes<double> a, b;
        // obbHierSameFit makes a new scratch for each call, so only this call checks that old
        // contents do no harm.
        core::obbfit::fitVolumes(turned, p.data(), count, a, scratch);
        obbHierOldFit(turned, widened.data(), count, b);
        ASSERT_EQ(std::memcmp(&a, &b, sizeof a), 0) << count << " points, reused scratch";
    }
}


#if defined(__SSE2__)
// The frame made relative in AVX against the scalar form it replaces, entry by entry: random
// values, signed zeros (0 + -0 is +0), infinities and NaN, and the outputs in place.
TEST(ObbHierFit, ParentFrameInAvxAsTheScalarForm)
{
    if (!core::obbfit::hasAvx())
        GTEST_SKIP();
    std::mt19937 rng(91);
    std::uniform_real_distribution<double> u(-2, 2);
    const double odd[] = {0.0, -0.0, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(),
                          std::numeric_limits<double>::denorm_min(), 1e308};
    for (int round = 0; round < 400; ++round) {
        // One row of 30 values holds the parent's axes (9), corner (3) and centre (3), then the
        // child's axes (9), corner (3) and centre (3).
        double in[30];
        for (double &x : in)
            x = round % 4 == 3 && rng() % 3 == 0 ? odd[rng() % 6] : round % 4 == 2 ? double(int(rng() % 3) - 1) : u(rng);
        double P[3][3], pc[3], pb[3], R[3][3], c[3], b[3];
        std::memcpy(P, in, sizeof P);
        std::memcpy(pc, in + 9, sizeof pc);
        std::memcpy(pb, in + 12, sizeof pb);
        std::memcpy(R, in + 15, sizeof R);
        std::memcpy(c, in + 24, sizeof c);
        std::memcpy(b, in + 27, sizeof b);
        double rot[3][3], cs[3], bs[3];
        // Both forms overwrite the child's frame, so each gets a copy of its own.
        std::memcpy(rot, R, sizeof rot);
        std::memcpy(cs, c, sizeof cs);
        std::memcpy(bs, b, sizeof bs);
        core::obbfit::toParentFrameScalar(P, pc, pb, rot, cs, bs);
        core::obbfit::toParentFrameAvx(P, pc, pb, R, c, b);
        // Which of two NaNs a sum passes on is the compiler's choice of operand order.
        auto same = [](double x, double y) { return std::memcmp(&x, &y, sizeof x) == 0 || (x != x && y != y); };
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j)
                ASSERT_TRUE(same(R[i][j], rot[i][j])) << round << ": " << R[i][j] << " " << rot[i][j];
            ASSERT_TRUE(same(c[i], cs[i])) << round << ": " << c[i] << " " << cs[i];
            ASSERT_TRUE(same(b[i], bs[i])) << round << ": " << b[i] << " " << bs[i];
        }
    }
}

// Leaves fitted and made relative to their parents in the lanes, against the lane fit and the
// scalar relative frame: random and unit frames, zero and NaN corners, and parents that share
// the leaf's corner or centre (sums of zeros of both signs).
TEST(ObbHierFit, LeafLanesMakeFramesRelativeAsTheScalarForm)
{
    namespace of = core::obbfit;
    std::mt19937 rng(37);
    std::uniform_real_distribution<double> u(-1, 1);
    auto same = [](double x, double y) { return std::memcmp(&x, &y, sizeof x) == 0 || (x != x && y != y); };
    for (int round = 0; round < 5000; ++round) {
        SCOPED_TRACE(round);
        double frames[4][9], parents[4][15];
        float points[4][9], unused[9];
        const double *f[4], *pa[4];
        const float *pp[4];
        for (int l = 0; l < 4; ++l) {
            const int kind = int(rng() % 5);
            // Only the returned double rotations are used here. The float frame that the helper
            // also fills is not needed and goes to unused.
            const Eigen::Matrix3d q = obbLaneFrame(rng, kind == 1, unused), p = obbLaneFrame(rng, kind == 2, unused);
            for (int i = 0; i < 9; ++i) {
                frames[l][i] = q(i / 3, i % 3);
                parents[l][i] = p(i / 3, i % 3);
                points[l][i] = kind == 3 ? (rng() % 2 ? 0.0f : -0.0f) : float(u(rng));
            }
            // The last six values of a parent are its corner (9 to 11) and its centre (12 to 14).
            for (int i = 9; i < 15; ++i)
                parents[l][i] = u(rng);
            if (kind == 4)
                points[l][rng() % 9] = std::numeric_limits<float>::quiet_NaN();
            f[l] = frames[l];
            pa[l] = parents[l];
            pp[l] = points[l];
        }
        of::FittedVolumes<double> want[4], got[4];
        // Fits all four leaves in model space first. The parents below borrow corners and centres
        // from these results, so this has to come before them.
        for (int l = 0; l < 4; l += of::lanes::Isa<double>::W)
            of::lanes::fitTriangleLanes(f + l, pp + l, want + l);
        // The AVX form writes in place, as the model build has it.
        double rot[4][3][3], rel[4][9], turned[4][9], *out[4], *inPlace[4];
        const double *tf[4];
        // turned is the AVX form's copy of the frames. It serves as input and output at once,
        // while frames stays unchanged for the SSE2 form.
        std::memcpy(turned, frames, sizeof turned);
        for (int l = 0; l < 4; ++l) {
            out[l] = rel[l];
            tf[l] = inPlace[l] = turned[l];
        }
        for (int l = 0; l < 4; ++l) {
            // A shared corner makes the offset exactly zero on all axes, and the signs of the
            // zeros then depend on how the sums are formed. This has to be done before want is
            // made relative, while it is still in model space.
            if (rng() % 3 == 0)
                std::memcpy(parents[l] + 9, want[l].rectCorner, 3 * sizeof(double));
            if (rng() % 3 == 0)
                std::memcpy(parents[l] + 12, want[l].boxCenter, 3 * sizeof(double));
            std::memcpy(rot[l], frames[l], sizeof rot[l]);
            of::toParentFrameScalar(reinterpret_cast<const double(*)[3]>(parents[l]), parents[l] + 9,
                                    parents[l] + 12, rot[l], want[l].rectCorner, want[l].boxCenter);
        }
        // Form 0 is the SSE2 lanes and form 1 the AVX ones, which are tried only where the machine
        // has them. got is filled anew by each form.
        for (int form = 0; form < (of::hasAvx() ? 2 : 1); ++form) {
            if (form == 0)
                for (int l = 0; l < 4; l += of::lanes::Isa<double>::W)
                    of::lanes::fitLeafLanes(f + l, pp + l, pa + l, got + l, out + l);
            else
                of::fitLeafLanesAvx(tf, pp, pa, got, inPlace);
            for (int l = 0; l < 4; ++l) {
                const double *r = form ? turned[l] : rel[l];
                const double *a = &got[l].boxCenter[0], *b = &want[l].boxCenter[0];
                // Reads the whole fit as one run of doubles from boxCenter on: 3 + 3 + 3 for the
                // two centres and half sizes, 2 for the rectangle's sides and 1 for the radius.
                // This depends on the members lying together without gaps.
                for (int i = 0; i < 12; ++i)
                    ASSERT_TRUE(same(a[i], b[i])) << "form " << form << ", lane " << l << ", value " << i;
                for (int i = 0; i < 9; ++i)
                    ASSERT_TRUE(same(r[i], rot[l][i / 3][i % 3])) << "form " << form << ", lane " << l;
            }
        }
    }
}
#endif

} // namespace

#if defined(__SSE2__)
namespace {

// The projection pass's extremes and their first points against the sequential pass, bit for
// bit: the first points of the four bounds early, late, in the last few points or all at the
// first point, ties of a lattice, zeros of both signs, NaN first or anywhere.
template <typename T, typename In>
void obbHierSameProjection(const T r[9], const std::vector<In> &p)
{
    namespace fd = core::obbfit::fitdetail;
    const int count = int(p.size() / 3);
    // Each array holds all x, then all y, then all z, which is how the fit stores its projections.
    // e and s take the six extremes, at and st the first points of the four bounds of the
    // rectangle.
    std::vector<T> a(3 * size_t(count)), b(3 * size_t(count));
    T e[6], s[6];
    int at[4], st[4];
    fd::projectSequential(r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7], r[8], p.data(), count, b.data(),
                          b.data() + count, b.data() + 2 * count, s[0], s[1], s[2], s[3], s[4], s[5], st[0], st[1],
                          st[2], st[3]);
    // Compares the projections, the extremes and the indices separately, so that a failure tells
    // which of them is wrong. The lambda looks at a, e and at as they are when it is called, after
    // each lane form.
    const auto same = [&](const char *which) {
        EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(T)), 0) << which << ", " << count;
        EXPECT_EQ(std::memcmp(e, s, sizeof e), 0) << which << ", " << count;
        EXPECT_EQ(std::memcmp(at, st, sizeof at), 0) << which << ", " << count;
    };
    // The lanes may answer false, and the results are then not compared. Only when they claim an
    // answer does it have to match the sequential one exactly.
    if (core::obbfit::lanes::projectLanes(r, p.data(), count, a.data(), a.data() + count, a.data() + 2 * count, e,
                                          at))
        same("SSE2");
    // The AVX form is called for float points only. The constexpr branch keeps the call from being
    // compiled for double points.
    if constexpr (std::is_same<In, float>::value)
        if (core::obbfit::hasAvx() &&
            core::obbfit::projectLanesAvx(r, p.data(), count, a.data(), a.data() + count, a.data() + 2 * count, e,
                                          at))
            same("AVX");
}

TEST(ObbHierFit, ProjectionFindsTheFirstPointOfEachExtreme)
{
    std::mt19937 rng(71);
    std::uniform_real_distribution<float> u(-1, 1);
    const double turned[9] = {0.6, -0.8, 0, 0.8, 0.6, 0, 0, 0, 1};
    // Counts just around multiples of the block sizes, so that full blocks, short tails and single
    // leftover points all occur.
    const int counts[] = {48, 49, 51, 56, 63, 64, 65, 130, 257, 1001, 4099};
    // 11 counts times 6 kinds take 66 rounds, so each pair comes up ten times with new random
    // points.
    for (int round = 0; round < 660; ++round) {
        const int count = counts[round % 11], kind = round / 11 % 6;
        std::vector<float> p(3 * size_t(count));
        for (float &x : p)
            x = kind == 2 ? float(int(rng() % 3) - 1) : u(rng);
        if (kind == 1) // extremes in the last few points, at the end of the lanes' blocks
            for (int k = 0; k < 4; ++k)
                p[3 * size_t(count - 1 - int(rng() % 7)) + size_t(k / 2)] = k % 2 ? 2.0f : -2.0f;
        else if (kind == 3) // the highest at the first point and again later, the lowest twice
            for (int k = 0; k < 3; ++k) {
                // Point 0 and a later one share the highest value 2, so the index returned for the
                // upper bound should be 0 when the first of a tie wins. The lowest value is placed
                // twice for the same reason.
                p[size_t(k)] = p[3 * size_t(1 + rng() % unsigned(count - 1)) + size_t(k)] = 2.0f;
                for (int twice = 0; twice < 2; ++twice)
                    p[3 * size_t(1 + rng() % unsigned(count - 1)) + size_t(k)] = -2.0f;
            }
        else if (kind == 4) // every point at one of the zeros: the lanes may not tell the bound
            for (float &x : p)
                x = rng() % 2 ? 0.0f : -0.0f;
        else if (kind == 5)
            p[size_t(rng() % 2 ? rng() % 3 : rng() % p.size())] = std::numeric_limits<float>::quiet_NaN();
        SCOPED_TRACE(round);
        const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        // Ties and zeros are projected with the identity, because a turned frame would mix the
        // coordinates and round the ties away.
        const double *R = kind == 0 || kind == 5 ? turned : identity;
        const float Rf[9] = {float(R[0]), float(R[1]), float(R[2]), float(R[3]), float(R[4]),
                             float(R[5]), float(R[6]), float(R[7]), float(R[8])};
        // Covers the three combinations of types: float points in double, all float and all
        // double.
        obbHierSameProjection<double, float>(R, p);
        obbHierSameProjection<float, float>(Rf, p);
        obbHierSameProjection<double, double>(R, std::vector<double>(p.begin(), p.end()));
    }
}


// The corner pass in place against the list and the sequential growAtCorner, bit for bit: points
// that grow the bounds often (outwards) or at their start, bounds that start crossed, points and
// bounds on a lattice (ties with the bounds), zeros of both signs, NaN and infinities; the picked
// blocks those with a listed point and some others, or every block.
template <typename T, class Grow>
void obbHierSameCorners(std::mt19937 &rng, int kind, int width, Grow grow)
{
    namespace of = core::obbfit;
    std::uniform_real_distribution<double> u(-2, 2);
    const int count = 1 + int(rng() % 150);
    const T odd[] = {T(0), T(-0.0), std::numeric_limits<T>::infinity(), -std::numeric_limits<T>::infinity(),
                     std::numeric_limits<T>::quiet_NaN()};
    // x, y and z each in their own array, as the fit projects them.
    std::vector<T> p(3 * size_t(count));
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < count; ++i) {
            // Radius and angle of a spiral that runs from 0.5 out to nearly 2.5, so later points
            // often lie beyond bounds that earlier ones have already moved.
            const double s = 0.5 + 2.0 * i / count, a = 0.7 * i;
            p[size_t(k * count + i)] = kind == 1 ? T(int(rng() % 5) - 2) * T(0.5)
                                     : kind == 2 ? odd[rng() % 2]
                                     : kind == 3 && rng() % 8 == 0 ? odd[rng() % 5]
                                     : kind == 4 && k < 2 ? T(s * (k ? std::sin(a) : std::cos(a)))
                                                          : T(u(rng));
        }
    const T *PX = p.data(), *PY = PX + count, *PZ = PY + count;
    // The order is lowest x, highest x, lowest y, highest y. Except in the lattice kind the x
    // bounds start crossed, at 0.25 and -0.25, so every x that is a number lies beyond one of
    // them.
    const T start[4] = {T(kind == 1 ? -0.5 : 0.25), T(kind == 1 ? 0.5 : -0.25), T(kind == 2 ? -0.0 : -0.5),
                        T(kind == 2 ? 0.0 : 0.5)};
    const T a = T(std::sqrt(0.5)), cz = T(kind == 2 ? 0.0 : 0.1), rs = T(kind == 1 ? 1.0 : 0.8);
    // A point is listed when it lies beyond an x side and a y side at once. NaN fails all four
    // comparisons, so it is never listed.
    auto beyond = [&](int i) {
        const T x = PX[i], y = PY[i];
        return ((x > start[1]) | (x < start[0])) & ((y > start[3]) | (y < start[2]));
    };
    std::vector<int> picked;
    // Only whole blocks are listed. With 10 points and width 4 these start at 0 and 4, and points
    // 8 and 9 are left for the function under test to handle by itself.
    for (int i = 0; i + width <= count; i += width) {
        // About a third of the blocks are listed whether or not they hold such a point, since
        // visiting a block without need must not change the bounds.
        bool any = rng() % 3 == 0;
        for (int l = 0; l < width; ++l)
            any |= beyond(i + l);
        if (any)
            picked.push_back(i);
    }
    // -1 asks for every block to be visited in place of the list, and is used in about a quarter
    // of the calls.
    const int blocks = rng() % 4 ? int(picked.size()) : -1;
    T b[4] = {start[0], start[1], start[2], start[3]};
    // Testing against the starting bounds is enough: the bounds only move outwards, so a point
    // that is inside at the start stays inside. growAtCorner gets the bounds as they stand, in the
    // order of the points.
    for (int i = 0; i < count; ++i)
        if (beyond(i))
            of::fitdetail::growAtCorner(PX[i], PY[i], PZ[i], a, cz, rs, b[0], b[1], b[2], b[3]);
    T l[4] = {start[0], start[1], start[2], start[3]};
    // Works on its own copy of the starting bounds. The order in which the points are taken has to
    // be that of the sequential pass, because every growth changes the test for the next point.
    grow(PX, PY, PZ, count, picked.data(), blocks, a, cz, rs, l);
    ASSERT_EQ(std::memcmp(l, b, sizeof b), 0) << "kind " << kind << ", " << count << " points, " << blocks << " blocks";
}

TEST(ObbHierFit, CornersInPlaceGrowAsTheList)
{
    namespace of = core::obbfit;
    std::mt19937 rng(83);
    // Variadic generic lambdas hand on all arguments as they are, so one wrapper fits both types.
    // The bounds array is passed as a pointer and is therefore changed in place.
    auto sse = [](auto... v) { of::lanes::growPickedLanes(v...); };
    auto avx = [](auto... v) { of::growPickedLanesAvx(v...); };
    for (int round = 0; round < 2000; ++round) {
        SCOPED_TRACE(round);
        const int kind = round % 5;
        // The width passed here must be the lane count of the form under test, because the list
        // holds the start of each block of that size.
        obbHierSameCorners<double>(rng, kind, of::lanes::Isa<double>::W, sse);
        obbHierSameCorners<float>(rng, kind, of::lanes::Isa<float>::W, sse);
        if (!of::hasAvx())
            continue;
        obbHierSameCorners<double>(rng, kind, 4, avx);
        obbHierSameCorners<float>(rng, kind, 8, avx);
    }
}

} // namespace
#endif
