/*
 * Checks coordinate frames built from an origin and two axis vectors: how the axes are normalised,
 * how a frame yields the matrix from world to local coordinates, and how a frame is derived from a
 * point cloud by principal component analysis. Most transforms are tested against one shared world
 * frame by following single points through the matrix. Failure shows up as an empty matrix or a
 * null pointer, not as an exception.
 */
#include "NqFrame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

const NqFrame kWorld(NqPoint(0, 0, 0), NqVector(1, 0, 0), NqVector(0, 1, 0));

TEST(NqFrame, ValidityAndAxes)
{
    EXPECT_FALSE(NqFrame().IsValid());
    // Being valid does not mean having independent axes: parallel X and Y pass, and Y and Z both
    // come out as (1, 0, 0) instead of zero or NaN.
    const NqFrame degenerate(NqPoint(), NqVector(1, 0, 0), NqVector(2, 0, 0));
    EXPECT_TRUE(degenerate.IsValid());
    EXPECT_TRUE(degenerate.DirZ() == NqVector(1, 0, 0));
    EXPECT_TRUE(degenerate.DirY() == NqVector(1, 0, 0));

    const NqFrame f(NqPoint(1, 2, 3), NqVector(2, 0, 0), NqVector(0, 3, 0));
    EXPECT_TRUE(f.DirX() == NqVector(1, 0, 0));
    EXPECT_TRUE(f.DirY() == NqVector(0, 1, 0));
    EXPECT_TRUE(f.DirZ() == NqVector(0, 0, 1));
}

TEST(NqFrame, TransformToWorld)
{
    const NqFrame f(NqPoint(1, 2, 3), NqVector(2, 0, 0), NqVector(0, 3, 0));
    // The axis lengths 2 and 3 must not scale the result: (2, 2, 3) lies one unit from the origin
    // along X and maps to (1, 0, 0).
    const NqMatrix m = f.GetTransformToNewFrame(kWorld);
    ASSERT_EQ(m.GetRow(), 4);
    EXPECT_TRUE(m * NqPoint(1, 2, 3) == NqPoint(0, 0, 0));
    EXPECT_TRUE(m * NqPoint(2, 2, 3) == NqPoint(1, 0, 0));

    // A turned frame: world coordinates become frame coordinates, and back.
    const NqFrame g(NqPoint(1, 0, 0), NqVector(0, 1, 0), NqVector(-1, 0, 0));
    // Worked through: (1, 2, 0) minus the origin (1, 0, 0) is (0, 2, 0), which is 2 along the
    // frame's X axis (0, 1, 0) and 0 along its Y axis.
    NqMatrix toLocal = g.GetTransformToNewFrame(kWorld);
    EXPECT_TRUE(toLocal * NqPoint(1, 2, 0) == NqPoint(2, 0, 0));
    NqMatrix toWorld(toLocal);
    ASSERT_TRUE(toWorld.Inverse());
    EXPECT_TRUE(toWorld * NqPoint(2, 0, 0) == NqPoint(1, 2, 0));
    // Moving a frame by the transform onto another lands on it.
    NqFrame moved(g);
    moved.Transform(toLocal);
    EXPECT_TRUE(moved == kWorld);
}

TEST(NqFrame, DependentAxesGiveEmptyTransform)
{
    const NqFrame bad(NqPoint(), NqVector(1, 0, 0), NqVector(1, 0, 0));
    // Since such a frame still counts as valid, a row count of 0 is how a caller learns that no
    // transform exists.
    EXPECT_EQ(bad.GetTransformToNewFrame(kWorld).GetRow(), 0);
}

TEST(NqFrame, EqualityTolerance)
{
    const NqFrame f(NqPoint(1, 2, 3), NqVector(1, 0, 0), NqVector(0, 1, 0));
    NqFrame copy;
    copy = f;
    EXPECT_TRUE(f == f);
    EXPECT_TRUE(copy == f);
    copy.SetOrigin(NqPoint(1, 2, 3 + 2e-7));
    EXPECT_FALSE(copy == f);
}

TEST(NqFrame, PcaWorkedExample)
{
    EXPECT_EQ(NqFrame::CreateByPCA({NqPoint(0, 0, 0), NqPoint(1, 0, 0)}, true), nullptr);
    // Around the centre (2, 0.5, 0) the squared spreads sum to 16 in x, 1 in y and 0 in z. Sorting
    // puts the smallest first, so X becomes the z axis and Z = X cross Y = (-1, 0, 0); unsorted,
    // the axes keep the order x, y, z.
    const std::vector<NqPoint> pts = {NqPoint(0, 0, 0), NqPoint(4, 0, 0), NqPoint(0, 1, 0), NqPoint(4, 1, 0)};
    std::unique_ptr<NqFrame> sorted(NqFrame::CreateByPCA(pts, true));
    ASSERT_TRUE(sorted);
    EXPECT_TRUE(sorted->GetOrigin() == NqPoint(2, 0.5, 0));
    EXPECT_TRUE(sorted->DirX() == NqVector(0, 0, 1));
    EXPECT_TRUE(sorted->DirY() == NqVector(0, 1, 0));
    EXPECT_TRUE(sorted->DirZ() == NqVector(-1, 0, 0));
    std::unique_ptr<NqFrame> unsorted(NqFrame::CreateByPCA(pts, false));
    ASSERT_TRUE(unsorted);
    EXPECT_TRUE(unsorted->DirX() == NqVector(1, 0, 0));
    EXPECT_TRUE(unsorted->DirY() == NqVector(0, 1, 0));
    EXPECT_TRUE(unsorted->DirZ() == NqVector(0, 0, 1));
}

TEST(NqFrame, PcaFindsPlaneNormal)
{
    // Points on the plane x + y + z = 3, spread in it.
    std::vector<NqPoint> pts;
    for (int i = -3; i <= 3; ++i)
        for (int j = -2; j <= 2; ++j) {
            const double a = i * 1.0, b = j * 0.5;
            pts.emplace_back(1 + a, 1 + b, 1 - a - b);
        }
    std::unique_ptr<NqFrame> f(NqFrame::CreateByPCA(pts, true));
    ASSERT_TRUE(f);
    NqVector n(1, 1, 1);
    // The normal may point to either side of the plane, hence the absolute value of the cosine.
    EXPECT_TRUE(f->DirX().IsParallelTo(n) || std::fabs(std::fabs(f->DirX() % n) / n.Magnitude() - 1) < 1e-6);
    // For these types * is the cross product and % the dot product, so 1 means the frame is
    // right-handed.
    EXPECT_NEAR(f->DirZ() % (f->DirX() * f->DirY()), 1.0, 1e-9);
}

} // namespace
