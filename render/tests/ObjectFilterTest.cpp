/*
 * Builds primitive meshes from a type number plus named parameters, and flat disks from a centre,
 * a direction and a radius, then checks their counts, vertex positions and face directions. Table
 * rows drive the two parameterised suites, while the single tests pin down vertex order, defaults
 * and refusals. A filter takes its defaults in the constructor and any overrides through addPara,
 * which must come before createMesh. Nothing is shared between tests, since each one builds its
 * own filter and mesh.
 */
#include "PrimitiveChecks.h"
#include "meshproc/ObjectFilter.h"
#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include <ostream>
#include <set>
#include <utility>
#include <vector>

using namespace primtest;

namespace {

// About 1.618. The icosahedron row uses it for a circumradius of sqrt(1 + 1.618²), about 1.902.
const float kPrimGolden = float((1.0 + std::sqrt(5.0)) / 2.0);
const double kPrimPi = 3.14159265358979323846;

struct PrimCase
{
    // Also becomes the test's suffix, so it must be unique in the table and hold only letters,
    // digits and underscores, as gtest requires.
    const char *name;
    // Numbers outside the known range, such as 9 and -1, still give a mesh, but an empty one.
    int type;
    // Overrides applied in this order; an empty list leaves the constructor's defaults in force.
    std::vector<std::pair<QString, QVariant>> params;
    int vertices;
    int faces;
    // Compared in both directions, so an open or empty mesh must be reported as not closed.
    bool closed;
    // Every vertex at this distance from the origin; 0 when they differ.
    float circumradius;
    // Convex round the origin: every face faces away from it.
    bool convex;
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of PrimCase;
// without it a failure would print raw bytes.
void PrintTo(const PrimCase &c, std::ostream *os) { *os << c.name; }

class ObjectFilterCountsTest : public ::testing::TestWithParam<PrimCase>
{
};

TEST_P(ObjectFilterCountsTest, CountsClosureAndOrientation)
{
    const PrimCase &c = GetParam();
    ObjectFilter filter(c.type);
    for (const auto &p : c.params)
        filter.addPara(p.first, p.second);
    auto mesh = filter.createMesh();
    // Stops here on a null mesh, because everything below dereferences it.
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh->numVertex(), c.vertices);
    EXPECT_EQ(mesh->numFace(), c.faces);
    EXPECT_EQ(closedAndCoherent(*mesh), c.closed);
    // Faces that agree with their neighbours could still all point inwards; only a positive signed
    // volume tells the two apart.
    if (c.closed) {
        EXPECT_GT(signedVolume(*mesh), 0.0);
    }
    if (c.circumradius > 0) {
        for (int i = 0; i < mesh->numVertex(); ++i)
            EXPECT_NEAR(mesh->getVertexList()[size_t(i)].P().norm(), c.circumradius, 1e-4f * c.circumradius) << i;
    }
    // The star between two points is the dot product, so a positive value means the normal leans
    // away from the origin.
    if (c.convex) {
        for (const Corners &f : liveCorners(*mesh))
            EXPECT_GT(faceNormal(*mesh, f) * faceCentroid(*mesh, f), 0.0f);
    }
}

// Counts follow from the side numbers. The cone has 36 sides: 2 centres and two rings make 74
// vertices, two caps of 36 and 72 side triangles make 144 faces, and a zero radius drops one ring
// and 72 faces. The torus has 24 * 12 = 288 vertices and twice as many faces. Spheres have 10 *
// 4^n + 2 vertices, so the default 642 means three subdivisions.
const PrimCase kPrimCases[] = {
    {"CubeSize2", 0, {{"size", 2.0f}}, 8, 12, true, std::sqrt(3.0f), true},
    {"SphereSubdiv0Radius2", 1, {{"subdiv", 0}, {"radius", 2.0f}}, 12, 20, true, 2.0f, true},
    {"SphereDefault", 1, {}, 642, 1280, true, 1.0f, true},
    {"SphereSubdiv1", 1, {{"subdiv", 1}}, 42, 80, true, 1.0f, true},
    {"Icosahedron", 2, {}, 12, 20, true, std::sqrt(1 + kPrimGolden * kPrimGolden), true},
    {"Dodecahedron", 3, {}, 20, 36, true, std::sqrt(3.0f), true},
    {"Tetrahedron", 4, {}, 4, 4, true, std::sqrt(3.0f), true},
    {"Octahedron", 5, {}, 6, 8, true, 1.0f, true},
    {"ConeDefault", 6, {}, 74, 144, true, 0, true},
    {"ConePointedBottom", 6, {{"r0", 0.0f}}, 38, 72, true, 0, true},
    {"ConePointedTop", 6, {{"r1", 0.0f}}, 38, 72, true, 0, true},
    {"AnnulusDefault", 7, {}, 64, 64, false, 0, false},
    {"TorusDefault", 8, {}, 288, 576, true, 0, false},
    {"TorusSmall", 8, {{"hSubdiv", 5}, {"vSubdiv", 3}}, 15, 30, true, 0, false},
    {"UnknownType", 9, {}, 0, 0, false, 0, false},
    {"NegativeType", -1, {}, 0, 0, false, 0, false},
    {"ConeWithoutSides", 6, {{"subdiv", 0}}, 2, 0, false, 0, false},
    {"TorusWithoutSteps", 8, {{"vSubdiv", -2}}, 0, 0, false, 0, false},
};

INSTANTIATE_TEST_SUITE_P(Primitives, ObjectFilterCountsTest, ::testing::ValuesIn(kPrimCases),
                         [](const ::testing::TestParamInfo<PrimCase> &info) { return std::string(info.param.name); });

TEST(ObjectFilterTest, ConstructorStoresTheDefaultsOfItsType)
{
    ObjectFilter cone(6);
    // The type number itself is stored as a parameter under this name.
    EXPECT_EQ(cone.valueInt("ot"), 6);
    EXPECT_FLOAT_EQ(cone.valueFloat("r0"), 1.0f);
    EXPECT_FLOAT_EQ(cone.valueFloat("r1"), 2.0f);
    EXPECT_FLOAT_EQ(cone.valueFloat("h"), 3.0f);
    EXPECT_EQ(cone.valueInt("subdiv"), 36);
    ObjectFilter annulus(7);
    EXPECT_FLOAT_EQ(annulus.valueFloat("internalradius"), 0.5f);
    // Upper-case and mixed-case names must be found as well, so a look-up cannot depend on letter
    // case.
    EXPECT_FLOAT_EQ(annulus.valueFloat("EXTERNALRADIUS"), 1.0f);
    EXPECT_EQ(annulus.valueInt("Sides"), 32);
    ObjectFilter torus(8);
    EXPECT_FLOAT_EQ(torus.valueFloat("hRadius"), 3.0f);
    EXPECT_FLOAT_EQ(torus.valueFloat("vRadius"), 1.0f);
    EXPECT_EQ(torus.valueInt("hSubdiv"), 24);
    EXPECT_EQ(torus.valueInt("vSubdiv"), 12);
    EXPECT_FALSE(ObjectFilter(2).exist("size"));
}

TEST(ObjectFilterTest, CubeSpansTheEightCornersOfItsSize)
{
    ObjectFilter filter(0);
    filter.addPara("size", 2.0f);
    auto mesh = filter.createMesh();
    // A set ignores vertex order. Exact float comparison works because half of 2.0 is exactly 1.0.
    std::set<std::array<float, 3>> corners;
    for (int i = 0; i < mesh->numVertex(); ++i) {
        const Point3f &p = mesh->getVertexList()[size_t(i)].P();
        corners.insert({p.x(), p.y(), p.z()});
    }
    std::set<std::array<float, 3>> expected;
    for (float x : {-1.0f, 1.0f})
        for (float y : {-1.0f, 1.0f})
            for (float z : {-1.0f, 1.0f})
                expected.insert({x, y, z});
    EXPECT_EQ(corners, expected);
    EXPECT_NEAR(signedVolume(*mesh), 8.0, 1e-5);
}

// Text that is no number reads as size 0, and the cube is still built, with its 8 vertices all at
// the origin.
TEST(ObjectFilterTest, ParameterOfTheWrongTypeReadsAsZero)
{
    ObjectFilter filter(0);
    filter.addPara("size", QString("large"));
    auto mesh = filter.createMesh();
    ASSERT_EQ(mesh->numVertex(), 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(mesh->getVertexList()[size_t(i)].P(), Point3f(0, 0, 0));
}

TEST(ObjectFilterTest, ConeRingsLieAtTheirRadiiAndHeights)
{
    auto mesh = ObjectFilter(6).createMesh();
    ASSERT_EQ(mesh->numVertex(), 74);
    // Vertices 0 and 1 are the centres of the bottom and the top; the rings start at index 2.
    EXPECT_EQ(mesh->getVertexList()[0].P(), Point3f(0, -1.5f, 0));
    EXPECT_EQ(mesh->getVertexList()[1].P(), Point3f(0, 1.5f, 0));
    int bottom = 0, top = 0;
    for (int i = 2; i < 74; ++i) {
        const Point3f &p = mesh->getVertexList()[size_t(i)].P();
        const float r = std::hypot(p.x(), p.z());
        // The height is half of 3.0 and therefore exact, while the radius carries rounding and
        // needs a tolerance.
        if (p.y() == -1.5f && std::fabs(r - 1.0f) < 1e-5f)
            ++bottom;
        if (p.y() == 1.5f && std::fabs(r - 2.0f) < 1e-5f)
            ++top;
    }
    EXPECT_EQ(bottom, 36);
    EXPECT_EQ(top, 36);
}

TEST(ObjectFilterTest, AnnulusIsAFlatRingFacingMinusZ)
{
    auto mesh = ObjectFilter(7).createMesh();
    for (int i = 0; i < mesh->numVertex(); ++i) {
        const Point3f &p = mesh->getVertexList()[size_t(i)].P();
        EXPECT_EQ(p.z(), 0.0f);
        // Inner and outer vertices alternate: even indices lie at 0.5, odd ones at 1.0.
        EXPECT_NEAR(p.norm(), i % 2 ? 1.0f : 0.5f, 1e-6f) << i;
    }
    for (const Corners &f : liveCorners(*mesh))
        EXPECT_NEAR(faceNormal(*mesh, f).z(), -1.0f, 1e-5f);
}

TEST(ObjectFilterTest, TorusLiesRoundTheZAxisAndFacesOutOfItsTube)
{
    auto mesh = ObjectFilter(8).createMesh();
    // Moves a point to the nearest place on the tube's centre line, a circle of radius 3 in the
    // plane z = 0: (4, 0, 0) goes to (3, 0, 0), at distance 1. The tube stays at least 2 from the
    // z axis, so r is not zero.
    auto tubeCentre = [](const Point3f &p) {
        const float r = std::hypot(p.x(), p.y());
        return Point3f(p.x() / r * 3.0f, p.y() / r * 3.0f, 0);
    };
    for (int i = 0; i < mesh->numVertex(); ++i) {
        const Point3f &p = mesh->getVertexList()[size_t(i)].P();
        EXPECT_NEAR((p - tubeCentre(p)).norm(), 1.0f, 1e-5f) << i;
    }
    for (const Corners &f : liveCorners(*mesh)) {
        const Point3f c = faceCentroid(*mesh, f);
        // Measured from the tube's centre line, because faces on the inner side of the ring look
        // towards the origin.
        EXPECT_GT(faceNormal(*mesh, f) * (c - tubeCentre(c)), 0.0f);
    }
    // The polygonal tube holds a little less than the round one.
    const double round = 2 * kPrimPi * kPrimPi * 3.0;
    // The round torus holds 2π² * 3, about 59.2. A twelve-sided section covers 3/π, about 0.955,
    // of its circle, so 0.9 leaves room for the 24 straight steps round the ring.
    EXPECT_GT(signedVolume(*mesh), 0.9 * round);
    EXPECT_LT(signedVolume(*mesh), round);
}

// ---- the disk ----

struct DiskCase
{
    const char *name;
    // Need not have unit length; some rows use 7 and 2.
    Point3f direction;
};

void PrintTo(const DiskCase &c, std::ostream *os) { *os << c.name; }

class DiskMeshFacingTest : public ::testing::TestWithParam<DiskCase>
{
};

TEST_P(DiskMeshFacingTest, RimLiesRoundTheCentreAndEveryFaceFacesTheDirection)
{
    const Point3f centre(1, 2, 3);
    const Point3f d = GetParam().direction.normalized();
    const int sides = 16;
    // Gets the direction as given, not the normalised d, so the mesh builder has to cope with its
    // length.
    auto mesh = createDiskMesh(centre, GetParam().direction, 0.5f, sides);
    ASSERT_TRUE(mesh);
    ASSERT_EQ(mesh->numVertex(), sides + 1);
    ASSERT_EQ(mesh->numFace(), sides);
    // The rim takes indices 0 to 15 and the centre comes last.
    EXPECT_EQ(mesh->getVertexList()[size_t(sides)].P(), centre);
    for (int i = 0; i < sides; ++i) {
        const Point3f r = mesh->getVertexList()[size_t(i)].P() - centre;
        EXPECT_NEAR(r.norm(), 0.5f, 1e-5f) << i;
        // A zero dot product puts the rim in the plane through the centre at right angles to the
        // direction.
        EXPECT_NEAR(r * d, 0.0f, 1e-5f) << i;
    }
    for (const Corners &f : liveCorners(*mesh))
        EXPECT_GT(faceNormal(*mesh, f) * d, 0.9999f);
}

const DiskCase kDiskCases[] = {
    {"Up", {0, 1, 0}},
    {"Down", {0, -1, 0}},
    {"DownLong", {0, -7, 0}},
    {"AlmostDown", {1e-8f, -1, 0}},
    {"X", {1, 0, 0}},
    {"MinusZLong", {0, 0, -2}},
    {"Diagonal", {1, 1, 1}},
    {"MostlyDown", {0.3f, -0.9f, 0.1f}},
};

INSTANTIATE_TEST_SUITE_P(Directions, DiskMeshFacingTest, ::testing::ValuesIn(kDiskCases),
                         [](const ::testing::TestParamInfo<DiskCase> &info) { return std::string(info.param.name); });

TEST(DiskMeshTest, ThreeSidesFacingUpLieInTheCentrePlane)
{
    auto mesh = createDiskMesh(Point3f(0, 4, 0), Point3f(0, 1, 0), 2.0f, 3);
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh->numVertex(), 4);
    EXPECT_EQ(mesh->numFace(), 3);
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(mesh->getVertexList()[size_t(i)].P().y(), 4.0f);
    // Centre first, then the rim backwards; this winding is what makes the face look up.
    EXPECT_EQ(liveCorners(*mesh)[0], (Corners{3, 1, 0}));
}

TEST(DiskMeshTest, SecondFormClearsTheGivenMeshFirst)
{
    auto mesh = ObjectFilter(1).createMesh();
    // The sphere brings 642 vertices, so the 9 counted below show that none of them survived.
    ASSERT_TRUE(createDiskMesh(mesh, Point3f(0, 0, 0), Point3f(0, 0, 1), 1.0f, 8));
    EXPECT_EQ(mesh->numVertex(), 9);
    EXPECT_EQ(mesh->numFace(), 8);
    for (const Corners &f : liveCorners(*mesh))
        EXPECT_GT(faceNormal(*mesh, f).z(), 0.9999f);
}

// Covers a normal without direction, NaN in the normal or the centre, and side counts of zero or
// less.
TEST(DiskMeshTest, RefusesWhatGivesNoDisk)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct
    {
        Point3f centre, normal;
        int sides;
    } refused[] = {
        {{0, 0, 0}, {0, 0, 0}, 8},
        {{0, 0, 0}, {nan, 1, 0}, 8},
        {{nan, 0, 0}, {0, 1, 0}, 8},
        {{0, 0, 0}, {0, 1, 0}, 0},
        {{0, 0, 0}, {0, 1, 0}, -3},
    };
    for (const auto &r : refused) {
        EXPECT_FALSE(createDiskMesh(r.centre, r.normal, 1.0f, r.sides));
        auto mesh = ObjectFilter(4).createMesh();
        EXPECT_FALSE(createDiskMesh(mesh, r.centre, r.normal, 1.0f, r.sides));
        // A refusal has to come before the clearing: the tetrahedron passed in keeps its 4
        // vertices and 4 faces.
        EXPECT_EQ(mesh->numVertex(), 4);
        EXPECT_EQ(mesh->numFace(), 4);
    }
    EXPECT_FALSE(createDiskMesh(std::shared_ptr<core::Mesh>(), Point3f(), Point3f(0, 1, 0), 1.0f, 3));
}

} // namespace
