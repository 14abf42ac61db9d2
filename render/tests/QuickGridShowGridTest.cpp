// The quick grid's debug view: one box drawable per grid element.
#include "SurfaceGridFixtures.h"
#include "geometry/BoundingBoxDrawable.h"
#include "scene/Node.h"
#include "spatial/QuickGridFilter.h"
#include "surface/BroadPhase.h"
#include "zytest/MessageCapture.h"
#include <gtest/gtest.h>

using namespace surfgridtest;

namespace {

std::shared_ptr<core::Mesh> showGridSphere()
{
    std::vector<Point3f> points;
    std::vector<int> corners;
    uvSphere(6, 8, 2.0f, points, corners);
    return meshOf(points, corners);
}

// Builds the grid first, since showGrid draws the elements stored in it, here one per mesh face.
TEST(QuickGridShowGrid, OneBlueBoxWithoutTextsPerElement)
{
    auto mesh = showGridSphere();
    QuickGridFilter grid(mesh.get());
    ASSERT_TRUE(grid.build());
    auto node = std::make_shared<core::Node>();
    // The capture has to exist before showGrid runs in order to see its message. Both %1 markers
    // take the same number, so minimum and maximum must equal the face count.
    zytest::MessageCapture log;
    grid.showGrid(node.get());
    const int n = mesh->numFace();
    EXPECT_EQ(log.count(QString("Count.Min=%1, Max=%1").arg(n)), 1);
    ASSERT_EQ(node->drawableCount(), n);
    const CellGrid &cells = dynamic_cast<BroadPhaseGrid *>(grid.surface()->broadPhase())->triangleGrid();
    for (int i = 0; i < n; ++i) {
        auto box = std::dynamic_pointer_cast<core::BoundingBoxDrawable>(node->getDrawable(i));
        ASSERT_TRUE(box);
        EXPECT_FALSE(box->isShowText());
        EXPECT_EQ(box->getColorArray().front(), core::Color4<float>(0, 0, 1, 1));
        for (int k = 0; k < 3; ++k) {
            // The box stores floats while the grid returns doubles. Converting the grid's value
            // first allows an exact comparison.
            EXPECT_EQ(box->refBox().min[k], float(cells.elementLower(std::uint64_t(i))[k]));
            EXPECT_EQ(box->refBox().max[k], float(cells.elementUpper(std::uint64_t(i))[k]));
        }
    }
}

// build() is deliberately not called. The null node must be tolerated, and a valid node must stay
// empty as there are no elements to draw.
TEST(QuickGridShowGrid, NullNodeOrUnbuiltGridAddsNothing)
{
    auto mesh = showGridSphere();
    QuickGridFilter grid(mesh.get());
    grid.showGrid(nullptr);
    auto node = std::make_shared<core::Node>();
    grid.showGrid(node.get());
    EXPECT_EQ(node->drawableCount(), 0);
}

} // namespace
