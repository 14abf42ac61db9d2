#include "SurfaceGridFixtures.h"
#include "surface/CellGrid.h"
#include <gtest/gtest.h>
#include <limits>
#include <set>

using namespace surfgridtest;

namespace {

struct GridBox
{
    Point3d lo, hi;
    bool entered;
};

std::vector<std::uint64_t> bruteOverlap(const std::vector<GridBox> &boxes, const Point3d &lo, const Point3d &hi)
{
    std::vector<std::uint64_t> ids;
    for (std::uint64_t i = 0; i < boxes.size(); ++i)
        if (boxes[i].entered && boxesOverlap(boxes[i].lo, boxes[i].hi, lo, hi))
            ids.push_back(i);
    return ids;
}

void expectQueryMatches(CellGrid &grid, const std::vector<GridBox> &boxes, const Point3d &lo, const Point3d &hi)
{
    std::vector<std::uint64_t> got;
    grid.query(lo, hi, got);
    std::vector<std::uint64_t> sorted = got;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "an id reported twice";
    EXPECT_EQ(sorted, bruteOverlap(boxes, lo, hi));
}

GridBox randomGridBox(std::mt19937 &rng, double extent, double size)
{
    const Point3d lo = randomPoint(rng, 0, extent);
    return {lo, lo + randomPoint(rng, 0, size), true};
}

void buildGridFrom(CellGrid &grid, std::vector<GridBox> &boxes, double cellSize)
{
    std::vector<std::uint64_t> ids;
    std::vector<Point3d> lowers, uppers;
    for (std::uint64_t i = 0; i < boxes.size(); ++i) {
        ids.push_back(i);
        lowers.push_back(boxes[i].lo);
        uppers.push_back(boxes[i].hi);
        boxes[i].entered = !(boxes[i].lo[0] > boxes[i].hi[0]);
    }
    ASSERT_TRUE(grid.build(ids, lowers, uppers, cellSize, 1e-4));
}

class CellGridAgainstBruteForce : public testing::TestWithParam<std::uint32_t>
{
};

// Random boxes, some empty, then random queries mixed with moves and erasures; the counter
// starts at the parameter, so the second case runs across the stamp wrap.
TEST_P(CellGridAgainstBruteForce, QueriesEqualBoxOverlap)
{
    std::mt19937 rng(7);
    std::vector<GridBox> boxes;
    for (int i = 0; i < 400; ++i)
        boxes.push_back(randomGridBox(rng, 10, 1.5));
    for (int i = 0; i < 400; i += 37)
        std::swap(boxes[size_t(i)].lo, boxes[size_t(i)].hi);
    CellGrid grid;
    buildGridFrom(grid, boxes, 0.8);
    grid.setQueryCounter(GetParam());
    for (int q = 0; q < 12; ++q) {
        const GridBox query = randomGridBox(rng, 12, 4);
        expectQueryMatches(grid, boxes, query.lo - Point3d(1, 1, 1), query.hi);
        const std::uint64_t moved = rng() % boxes.size();
        boxes[moved] = randomGridBox(rng, 10, 1.5);
        grid.reinsert(moved, boxes[moved].lo, boxes[moved].hi);
        const std::uint64_t gone = rng() % boxes.size();
        grid.erase(gone);
        boxes[gone].entered = false;
    }
    // Wholly outside the region: only true overlaps, here none.
    expectQueryMatches(grid, boxes, Point3d(50, 50, 50), Point3d(60, 60, 60));
    expectQueryMatches(grid, boxes, Point3d(-1e9, -1e9, -1e9), Point3d(1e9, 1e9, 1e9));
}

INSTANTIATE_TEST_SUITE_P(StampStart, CellGridAgainstBruteForce,
                         testing::Values(0u, std::numeric_limits<std::uint32_t>::max() - 4));

TEST(CellGrid, BoxesThatOnlyTouchOverlapAndAnIdFarBeyondGrowsTheElements)
{
    CellGrid grid;
    std::vector<GridBox> boxes = {{{0, 0, 0}, {1, 1, 1}, true}, {{2, 2, 2}, {3, 3, 3}, true}};
    buildGridFrom(grid, boxes, 1.0);
    expectQueryMatches(grid, boxes, Point3d(1, 1, 1), Point3d(2, 2, 2));
    grid.insert(40, Point3d(0, 0, 0), Point3d(0.5, 0.5, 0.5));
    EXPECT_EQ(grid.elementCount(), 41u);
}

// A sampled tall heightfield: unit facets on a surface spanning 1000 on every axis, so the
// edge-sized cells would number 10^9. The cells are enlarged until the budget holds.
TEST(CellGrid, HugeExtentOverSmallCellsStaysWithinTheCellBudget)
{
    std::vector<GridBox> boxes;
    for (int i = 0; i < 100; ++i)
        for (int j = 0; j < 100; ++j) {
            const Point3d lo(10.0 * i, 10.0 * j, 500.0 + 499.0 * std::sin(0.05 * i) * std::cos(0.07 * j));
            boxes.push_back({lo, lo + Point3d(1, 1, 1), true});
        }
    CellGrid grid;
    buildGridFrom(grid, boxes, 1.0);
    EXPECT_LE(grid.cellCount(), CellGrid::cellBudget(boxes.size()));
    for (int a = 0; a < 3; ++a)
        EXPECT_LE(grid.counts()[a], CellGrid::kMaxCellsPerAxis);
    std::mt19937 rng(3);
    for (int q = 0; q < 10; ++q) {
        const GridBox query = randomGridBox(rng, 1000, 60);
        expectQueryMatches(grid, boxes, query.lo, query.hi);
    }
}

TEST(CellGrid, NonFiniteExtentOrCellSizeLeavesTheGridUnbuilt)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        Point3d upper;
        double cellSize;
    };
    const Case cases[] = {{{inf, 1, 1}, 1.0}, {{nan, 1, 1}, 1.0}, {{1, 1, 1}, nan}, {{1, 1, 1}, 0.0},
                          {{1, 1, 1}, -1.0}, {{1e300, 1, 1}, 1e-300}};
    for (const Case &c : cases) {
        CellGrid grid;
        EXPECT_FALSE(grid.build({0, 1}, {Point3d(0, 0, 0), Point3d(0, 0, 0)}, {Point3d(1, 1, 1), c.upper},
                                c.cellSize, 1e-4))
            << c.upper[0] << " " << c.cellSize;
        EXPECT_EQ(grid.elementCount(), 0u);
        EXPECT_LE(grid.cellCount(), 1u);
    }
}


// What an index kept beside the grid reads: single edits are logged within one epoch; a
// rebuild, a clear, a copy or a full log starts a new epoch with an empty log.
TEST(CellGrid, EditsAreLoggedAndWholeChangesStartANewEpoch)
{
    CellGrid grid;
    const std::vector<std::uint64_t> ids = {0, 1, 2};
    const std::vector<Point3d> lowers = {{0, 0, 0}, {1, 1, 1}, {1, 0, 0}};
    const std::vector<Point3d> uppers = {{1, 1, 1}, {0, 0, 0}, {2, 1, 1}};
    const std::uint64_t fresh = grid.epoch();
    ASSERT_TRUE(grid.build(ids, lowers, uppers, 0.5, 1e-4));
    const std::uint64_t built = grid.epoch();
    EXPECT_NE(built, fresh);
    EXPECT_TRUE(grid.changedIds().empty());
    EXPECT_TRUE(grid.isEntered(0));
    EXPECT_FALSE(grid.isEntered(1)); // its empty box was skipped
    grid.erase(2);
    grid.reinsert(0, Point3d(0, 0, 0), Point3d(0.5, 0.5, 0.5));
    grid.insert(5, Point3d(0, 0, 0), Point3d(0.1, 0.1, 0.1));
    grid.erase(9); // beyond the elements: nothing
    EXPECT_EQ(grid.changedIds(), (std::vector<std::uint64_t>{2, 0, 0, 5}));
    EXPECT_EQ(grid.epoch(), built);
    EXPECT_FALSE(grid.isEntered(2));
    EXPECT_TRUE(grid.isEntered(5));

    CellGrid copy(grid);
    EXPECT_NE(copy.epoch(), grid.epoch());
    EXPECT_TRUE(copy.changedIds().empty());

    for (std::size_t i = grid.changedIds().size(); i < CellGrid::kChangeLogLimit; ++i)
        grid.insert(3, Point3d(0, 0, 0), Point3d(0.1, 0.1, 0.1));
    EXPECT_EQ(grid.epoch(), built);
    grid.erase(5);
    EXPECT_NE(grid.epoch(), built);
    EXPECT_TRUE(grid.changedIds().empty());

    const std::uint64_t beforeClear = grid.epoch();
    grid.clear();
    EXPECT_NE(grid.epoch(), beforeClear);
}

} // namespace
