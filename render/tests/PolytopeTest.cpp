// Polytope: its mask stack, containment and transforms.
#include "scene/Polytope.h"
#include <gtest/gtest.h>
#include <random>

using core::BoundingSphere;
using core::Box3;
using core::Matrix44;
using core::Plane;
using core::Polytope;
using P3 = core::Point3<float>;

namespace {
// Six planes come out, all active, so the mask is 63. Bit 0 belongs to the face x = 0, which the
// mask tests rely on.
Polytope unitBox()
{
    Polytope p;
    p.setToBoundingBox(Box3<float>(P3(0, 0, 0), P3(1, 1, 1)));
    return p;
}

// The scale factors are all non-zero, so the matrix can be inverted, and their unevenness tests
// the handling of normals.
Matrix44<float> someTransform()
{
    Matrix44<float> r, s, t;
    r.setRotateRad(0.6f, P3(1, 2, 0.5f));
    s.setScale(2.0f, 0.5f, 1.5f);
    t.setTranslate(3, -1, 2);
    return t * r * s;
}
} // namespace

TEST(Polytope, NewPolytopeContainsEverythingAndWhollyNothing)
{
    Polytope p;
    EXPECT_TRUE(p.getPlaneList().empty());
    EXPECT_EQ(p.getCurrentMask(), 0u);
    EXPECT_EQ(p.getMaskStack().size(), 1u);
    // With no planes nothing can reject an object, so contains is true even for an empty list.
    // containsAllOf has no such default and answers false.
    EXPECT_TRUE(p.contains(BoundingSphere(P3(100, 0, 0), 1)));
    EXPECT_TRUE(p.contains(std::vector<P3>{}));
    EXPECT_FALSE(p.containsAllOf(BoundingSphere(P3(0, 0, 0), 1)));
    EXPECT_FALSE(p.containsAllOf(Box3<float>(P3(0, 0, 0), P3(1, 1, 1))));
}

TEST(Polytope, UnitFrustumMasksAndStackGrowth)
{
    Polytope p;
    p.setToUnitFrustum(true, true);
    // One bit is set per plane: six planes give 2^6 - 1 = 63, and with both flags off four planes
    // give 15. Setting up the frustum also adds an entry to the mask stack.
    EXPECT_EQ(p.getCurrentMask(), 63u);
    EXPECT_EQ(p.getMaskStack().size(), 2u);
    p.setToUnitFrustum(false, false);
    EXPECT_EQ(p.getCurrentMask(), 15u);
    EXPECT_EQ(p.getPlaneList().size(), 4u);
}

TEST(Polytope, SpheresAgainstTheUnitBox)
{
    Polytope p = unitBox();
    EXPECT_TRUE(p.contains(BoundingSphere(P3(0.5f, 0.5f, 0.5f), 0.1f)));
    EXPECT_EQ(p.getResultMask(), 0u);
    EXPECT_TRUE(p.containsAllOf(BoundingSphere(P3(0.5f, 0.5f, 0.5f), 0.1f)));
    EXPECT_TRUE(p.contains(BoundingSphere(P3(0.5f, 0.5f, 0.5f), 1.0f)));
    // The result mask has a bit for each plane the object crosses. Radius 0.1 stays clear of faces
    // 0.5 away, giving 0, while radius 1 reaches past all six.
    EXPECT_EQ(p.getResultMask(), 63u);
    EXPECT_FALSE(p.containsAllOf(BoundingSphere(P3(0.5f, 0.5f, 0.5f), 1.0f)));
    EXPECT_FALSE(p.contains(BoundingSphere(P3(5, 5, 5), 1.0f)));
}

TEST(Polytope, ResultMaskNarrowsTheNextLevel)
{
    Polytope p = unitBox();
    EXPECT_TRUE(p.contains(Box3<float>(P3(-1, 0.2f, 0.2f), P3(0.5f, 0.8f, 0.8f))));
    EXPECT_EQ(p.getResultMask(), 1u);  // crosses only x = 0
    // Pushing makes the last result the current mask. That is sound only for objects inside the
    // one just tested, since they can't cross a plane it was clear of. Each push needs a matching
    // pop.
    p.pushCurrentMask();
    EXPECT_EQ(p.getCurrentMask(), 1u);
    // A box beyond x = 1 passes now: that plane is no longer tested.
    EXPECT_TRUE(p.contains(Box3<float>(P3(2, 0, 0), P3(3, 1, 1))));
    p.popCurrentMask();
    EXPECT_EQ(p.getCurrentMask(), 63u);
    EXPECT_FALSE(p.contains(Box3<float>(P3(2, 0, 0), P3(3, 1, 1))));
}

TEST(Polytope, PointListsAndPoints)
{
    Polytope p = unitBox();
    EXPECT_FALSE(p.contains(std::vector<P3>{}));
    EXPECT_FALSE(p.containsAllOf(std::vector<P3>{}));
    EXPECT_TRUE(p.contains(std::vector<P3>{P3(5, 5, 5), P3(0.5f, 0.5f, 0.5f)}));
    // Neither point is inside, yet no single plane has both on its outer side. A list therefore
    // counts as contained only if one of its points passes all the planes.
    EXPECT_FALSE(p.contains(std::vector<P3>{P3(5, 5, 5), P3(-1, 0, 0)}));
    EXPECT_TRUE(p.containsAllOf(std::vector<P3>{P3(0.5f, 0.5f, 0.5f), P3(0.2f, 0.3f, 0.4f)}));
    EXPECT_FALSE(p.containsAllOf(std::vector<P3>{P3(0, 0, 0)}));  // only on the planes
    EXPECT_TRUE(p.contains(P3(0, 0, 0)));
    EXPECT_FALSE(p.contains(P3(1.01f, 0, 0)));
    Polytope none;
    EXPECT_TRUE(none.contains(P3(99, 0, 0)));
}

TEST(Polytope, MaskStackPopsToEmptyAndStops)
{
    Polytope p;
    // getCurrentMask returns a reference, so assigning to it changes the polytope's active planes
    // directly.
    p.getCurrentMask() = 9;
    // Popping the last entry leaves nothing beneath to restore, so the mask keeps its value 9. A
    // further pop on the empty stack changes nothing.
    p.popCurrentMask();
    EXPECT_EQ(p.getMaskStack().size(), 0u);
    EXPECT_EQ(p.getCurrentMask(), 9u);
    p.popCurrentMask();
    EXPECT_EQ(p.getMaskStack().size(), 0u);
    EXPECT_EQ(p.getCurrentMask(), 9u);
}

TEST(Polytope, TransformTouchesOnlyActivePlanes)
{
    Polytope p(std::vector<Plane>{Plane(1, 0, 0, 0), Plane(0, 1, 0, 0), Plane(0, 0, 1, 0)});
    // 5 = 1 + 4 activates planes 0 and 2. Moving x >= 0 by 2 gives x - 2 >= 0, hence the -2, while
    // plane 1 keeps its old place.
    p.getCurrentMask() = 5;
    Matrix44<float> shift;
    shift.setTranslate(2, 2, 2);
    ASSERT_TRUE(p.transform(shift));
    EXPECT_EQ(p.getPlaneList()[0], Plane(1, 0, 0, -2));
    EXPECT_EQ(p.getPlaneList()[1], Plane(0, 1, 0, 0));
    EXPECT_EQ(p.getPlaneList()[2], Plane(0, 0, 1, -2));
}

TEST(Polytope, SingularTransformLeavesThePlanes)
{
    Polytope p = unitBox();
    const std::vector<Plane> before = p.getPlaneList();
    Matrix44<float> flat;
    flat.setScale(0, 1, 1);
    // A failed transform must leave the whole list as it was, not a mix of moved and unmoved
    // planes.
    EXPECT_FALSE(p.transform(flat));
    EXPECT_EQ(p.getPlaneList(), before);
}

TEST(Polytope, SetAndTransformKeepsTheActivePlanesRenumbered)
{
    Polytope source(std::vector<Plane>{Plane(1, 0, 0, 0), Plane(0, 1, 0, 0), Plane(0, 0, 1, 0)});
    source.getCurrentMask() = 5;
    source.setReferenceVertexList({P3(1, 2, 3)});
    Polytope target;
    target.setAndTransformProvidingInverse(source, Matrix44<float>());
    // Mask 5 drops plane 1, so old plane 2 becomes plane 1 and the new mask is 2^2 - 1 = 3. Bits
    // of the source's mask don't fit the target's numbering.
    ASSERT_EQ(target.getPlaneList().size(), 2u);
    EXPECT_EQ(target.getCurrentMask(), 3u);
    EXPECT_EQ(target.getPlaneList()[0], Plane(1, 0, 0, 0));
    EXPECT_EQ(target.getPlaneList()[1], Plane(0, 0, 1, 0));
    EXPECT_EQ(target.getReferenceVertexList().size(), 1u);
    // An empty mask means no planes are kept, even though the source still holds three.
    source.getCurrentMask() = 0;
    target.setAndTransformProvidingInverse(source, Matrix44<float>());
    EXPECT_TRUE(target.getPlaneList().empty());
    EXPECT_EQ(target.getCurrentMask(), 0u);
}

// With itself as the source the result is the transformed source.
TEST(Polytope, SetAndTransformFromItself)
{
    Matrix44<float> inverse;
    ASSERT_TRUE(someTransform().invert(inverse));
    Polytope self = unitBox();
    self.getCurrentMask() = 0x2D;  // planes 0, 2, 3, 5
    Polytope expected;
    // This has to run before the next line, which overwrites the source. Target and source are
    // then one object, so planes must be read before they are replaced.
    expected.setAndTransformProvidingInverse(self, inverse);
    self.setAndTransformProvidingInverse(self, inverse);
    EXPECT_EQ(self.getPlaneList(), expected.getPlaneList());
    EXPECT_EQ(self.getCurrentMask(), 15u);
}

// A moved polytope holds exactly the moved points of the original.
TEST(Polytope, TransformMatchesBruteForce)
{
    const Matrix44<float> m = someTransform();
    Polytope moved = unitBox();
    ASSERT_TRUE(moved.transform(m));
    const Polytope original = unitBox();
    std::mt19937 rng(17);
    std::uniform_real_distribution<float> u(-0.5f, 1.5f);
    int inside = 0;
    for (int i = 0; i < 2000; ++i) {
        const P3 p(u(rng), u(rng), u(rng));
        bool nearFace = false;
        for (int k = 0; k < 3; ++k)
            nearFace = nearFace || std::abs(p[k]) < 1e-3f || std::abs(p[k] - 1) < 1e-3f;
        // At a face, rounding in the matrix product could put the moved point on the other side.
        if (nearFace)
            continue;
        const bool in = original.contains(p);
        inside += in;
        EXPECT_EQ(moved.contains(m * p), in) << i;
    }
    // This guards against a loop that compares only outside points. About one point in eight falls
    // in the box, some 250 of 2000.
    EXPECT_GT(inside, 100);
}

TEST(Polytope, CopiesAreIndependent)
{
    Polytope a = unitBox();
    Polytope b(a);
    b.flip();
    EXPECT_NE(a.getPlaneList()[0], b.getPlaneList()[0]);
    // Self-assignment must not empty the plane list before copying from it.
    a = a;
    EXPECT_EQ(a.getPlaneList().size(), 6u);
    a.clear();
    EXPECT_EQ(a.getCurrentMask(), 0u);
    // Adding a plane also activates it: the first one sets bit 0, so the mask goes from 0 to 1.
    a.add(Plane(0, 0, 1, 0));
    EXPECT_EQ(a.getCurrentMask(), 1u);
}
