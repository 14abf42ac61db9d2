/*
 * Runs CellGrid next to two slower models and demands equal answers. The first model is a vector
 * of boxes scanned in full, which settles which ids a query must report; the second, ListGrid,
 * keeps plain vectors per cell and per element, which also settles their order. Random tests draw
 * from seeded generators, apply an edit to the grid and the model together, then query or compare
 * both. A box's index in the vector serves as its id in the scanned model, so the two sides must
 * be changed in step. The remaining tests pin down limits, failed builds and the change log.
 */
#include "SurfaceGridFixtures.h"
#include "surface/CellGrid.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <set>

using namespace surfgridtest;

namespace {

// A box the grid was given, with its id implied by its place in the vector. When entered is false
// the scan skips it, which stands for a box that was empty at the build or has since been erased.
struct GridBox
{
    Point3d lo, hi;
    bool entered;
};

// Tests the boxes one by one in index order, so the ids come out ascending and without repeats;
// expectQueryMatches relies on that when it sorts only the grid's answer.
std::vector<std::uint64_t> bruteOverlap(const std::vector<GridBox> &boxes, const Point3d &lo, const Point3d &hi)
{
    std::vector<std::uint64_t> ids;
    for (std::uint64_t i = 0; i < boxes.size(); ++i)
        if (boxes[i].entered && boxesOverlap(boxes[i].lo, boxes[i].hi, lo, hi))
            ids.push_back(i);
    return ids;
}

// Compares the answer as a set: the order in which the grid finds ids is not checked here, only in
// the ListGrid test.
void expectQueryMatches(CellGrid &grid, const std::vector<GridBox> &boxes, const Point3d &lo, const Point3d &hi)
{
    std::vector<std::uint64_t> got;
    grid.query(lo, hi, got);
    std::vector<std::uint64_t> sorted = got;
    std::sort(sorted.begin(), sorted.end());
    // A box that spans several cells is met once per cell, so a repeat here would mean that the
    // query failed to filter out ids it had already seen.
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "an id reported twice";
    EXPECT_EQ(sorted, bruteOverlap(boxes, lo, hi));
}

// The upper corner is the lower one plus an offset of up to size, so it can lie beyond extent by
// that much.
GridBox randomGridBox(std::mt19937 &rng, double extent, double size)
{
    const Point3d lo = randomPoint(rng, 0, extent);
    return {lo, lo + randomPoint(rng, 0, size), true};
}

// Builds with ids 0 to n - 1 and rewrites the entered flags to match what the build is expected to
// take in.
void buildGridFrom(CellGrid &grid, std::vector<GridBox> &boxes, double cellSize)
{
    std::vector<std::uint64_t> ids;
    std::vector<Point3d> lowers, uppers;
    for (std::uint64_t i = 0; i < boxes.size(); ++i) {
        ids.push_back(i);
        lowers.push_back(boxes[i].lo);
        uppers.push_back(boxes[i].hi);
        // Only x decides whether a box counts as empty. The negated comparison also treats a NaN
        // on x as not empty, because comparing with NaN gives false.
        boxes[i].entered = !(boxes[i].lo[0] > boxes[i].hi[0]);
    }
    // A failed ASSERT leaves only this helper; the calling test goes on with the grid as it is.
    ASSERT_TRUE(grid.build(ids, lowers, uppers, cellSize, 1e-4));
}

// The parameter is the value given to the grid's query counter before the first query.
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
    // Swapping whole corners reverses the box on x too, so buildGridFrom marks it as not entered.
    // The step gives indices 0, 37, ..., 370, eleven boxes of the 400.
    for (int i = 0; i < 400; i += 37)
        std::swap(boxes[size_t(i)].lo, boxes[size_t(i)].hi);
    CellGrid grid;
    buildGridFrom(grid, boxes, 0.8);
    // Fourteen queries follow, twelve in the loop and two after it, enough to carry a counter that
    // starts 4 below its maximum past zero.
    grid.setQueryCounter(GetParam());
    for (int q = 0; q < 12; ++q) {
        const GridBox query = randomGridBox(rng, 12, 4);
        // Lowering the corner by 1 lets some queries begin below zero, outside the range the boxes
        // are drawn from.
        expectQueryMatches(grid, boxes, query.lo - Point3d(1, 1, 1), query.hi);
        const std::uint64_t moved = rng() % boxes.size();
        // The new box has entered set, so an id that was skipped at the build or erased earlier
        // comes back here through reinsert.
        boxes[moved] = randomGridBox(rng, 10, 1.5);
        grid.reinsert(moved, boxes[moved].lo, boxes[moved].hi);
        // This may be the id just moved or one already erased; in the second case the erase must
        // change no answer.
        const std::uint64_t gone = rng() % boxes.size();
        grid.erase(gone);
        boxes[gone].entered = false;
    }
    // Wholly outside the region: only true overlaps, here none.
    expectQueryMatches(grid, boxes, Point3d(50, 50, 50), Point3d(60, 60, 60));
    // A query far larger than the region must give back every entered id, once each, however many
    // cells its box covers.
    expectQueryMatches(grid, boxes, Point3d(-1e9, -1e9, -1e9), Point3d(1e9, 1e9, 1e9));
}

INSTANTIATE_TEST_SUITE_P(StampStart, CellGridAgainstBruteForce,
                         testing::Values(0u, std::numeric_limits<std::uint32_t>::max() - 4));

TEST(CellGrid, BoxesThatOnlyTouchOverlapAndAnIdFarBeyondGrowsTheElements)
{
    CellGrid grid;
    std::vector<GridBox> boxes = {{{0, 0, 0}, {1, 1, 1}, true}, {{2, 2, 2}, {3, 3, 3}, true}};
    buildGridFrom(grid, boxes, 1.0);
    // The query meets the first box only at (1, 1, 1) and the second only at (2, 2, 2), so the
    // result depends on bounds being compared as inclusive.
    expectQueryMatches(grid, boxes, Point3d(1, 1, 1), Point3d(2, 2, 2));
    // The build used ids 0 and 1. Id 40 stretches the element array to 40 + 1 = 41 entries, with 2
    // to 39 as unentered gaps.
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
            // The sine and cosine product lies within -1 and 1, which keeps z between 1 and 999.
            // Neighbours are 10 apart on x and y but only 1 wide, so the 10000 boxes are sparse in
            // their region.
            const Point3d lo(10.0 * i, 10.0 * j, 500.0 + 499.0 * std::sin(0.05 * i) * std::cos(0.07 * j));
            boxes.push_back({lo, lo + Point3d(1, 1, 1), true});
        }
    CellGrid grid;
    buildGridFrom(grid, boxes, 1.0);
    // The budget is a function of the number of boxes, not of the extent, which is what keeps
    // memory bounded for sparse data.
    EXPECT_LE(grid.cellCount(), CellGrid::cellBudget(boxes.size()));
    // The total alone would still permit one very long axis, so the count on each axis has its own
    // limit.
    for (int a = 0; a < 3; ++a)
        EXPECT_LE(grid.counts()[a], CellGrid::kMaxCellsPerAxis);
    std::mt19937 rng(3);
    for (int q = 0; q < 10; ++q) {
        // Enlarged cells hold more boxes that miss the query, so these queries check that the
        // boxes themselves are still tested.
        const GridBox query = randomGridBox(rng, 1000, 60);
        expectQueryMatches(grid, boxes, query.lo, query.hi);
    }
}

TEST(CellGrid, NonFiniteExtentOrCellSizeLeavesTheGridUnbuilt)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The first box is always the unit cube; the case supplies the upper corner of the second box
    // and the cell size.
    struct Case
    {
        Point3d upper;
        double cellSize;
    };
    // The last case has finite inputs, but 1e300 / 1e-300 overflows to infinity, so testing the
    // inputs alone for finiteness would not catch it.
    const Case cases[] = {{{inf, 1, 1}, 1.0}, {{nan, 1, 1}, 1.0}, {{1, 1, 1}, nan}, {{1, 1, 1}, 0.0},
                          {{1, 1, 1}, -1.0}, {{1e300, 1, 1}, 1e-300}};
    for (const Case &c : cases) {
        CellGrid grid;
        EXPECT_FALSE(grid.build({0, 1}, {Point3d(0, 0, 0), Point3d(0, 0, 0)}, {Point3d(1, 1, 1), c.upper},
                                c.cellSize, 1e-4))
            << c.upper[0] << " " << c.cellSize;
        // A refused build must leave no elements and at most one cell, so nothing of the rejected
        // input can be queried.
        EXPECT_EQ(grid.elementCount(), 0u);
        EXPECT_LE(grid.cellCount(), 1u);
    }
}


// A grid kept the plain way: per cell the ids in entry order, per element the cells in entry
// order, erase taking the first occurrence from each.
struct ListGrid
{
    std::uint64_t counts[3];
    // lower is the region's corner and inverse the number of cells per unit of length on each
    // axis, so toCell needs one subtraction and one multiplication.
    Point3d lower, inverse;
    // One flat array with x running fastest: cell (x, y, z) is at x + counts[0] * (y + counts[1] *
    // z). With counts 5, 4, 3, cell (2, 1, 1) is at 2 + 5 * (1 + 4) = 27.
    std::vector<std::vector<std::uint64_t>> cells;
    std::vector<std::vector<CellGrid::Cell>> elementCells;
    std::vector<GridBox> boxes;

    // Coordinates outside the region go to the border cells. With lower -1 and inverse 2.5 for 5
    // cells, 0.3 gives floor(3.25) = 3, 1.4 gives 6 and is cut to 4, and -1.4 gives -1 and becomes
    // 0.
    int toCell(double c, int a) const
    {
        const double f = std::floor((c - lower[a]) * inverse[a]);
        // The negated test sends NaN to cell 0 as well. The upper cut is made in double, before
        // the conversion, because converting a value that int cannot hold is undefined.
        return !(f > 0.0) ? 0 : int(std::min(f, double(counts[a]) - 1.0));
    }
    // Does not take out an earlier entry: a second insert of an id adds further records and
    // replaces its box. A box whose lower cell lies past its upper cell on some axis runs no loop
    // body, so it gets a box but no cells; one reversed within a single cell is still entered
    // there.
    void insert(std::uint64_t id, const Point3d &lo, const Point3d &hi)
    {
        if (id >= boxes.size()) {
            boxes.resize(id + 1, GridBox{{}, {}, false});
            elementCells.resize(id + 1);
        }
        boxes[id] = {lo, hi, true};
        for (int x = toCell(lo[0], 0); x <= toCell(hi[0], 0); ++x)
            for (int y = toCell(lo[1], 1); y <= toCell(hi[1], 1); ++y)
                for (int z = toCell(lo[2], 2); z <= toCell(hi[2], 2); ++z) {
                    cells[size_t(x + counts[0] * (y + counts[1] * z))].push_back(id);
                    elementCells[id].push_back({std::uint64_t(x), std::uint64_t(y), std::uint64_t(z)});
                }
    }
    // elementCells holds one record per entry, so an id inserted twice into a cell has two records
    // and both occurrences go. The order of the other ids in the cell stays as it was.
    void erase(std::uint64_t id)
    {
        if (id >= boxes.size())
            return;
        for (const CellGrid::Cell &c : elementCells[id]) {
            auto &list = cells[size_t(c.x + counts[0] * (c.y + counts[1] * c.z))];
            auto it = std::find(list.begin(), list.end(), id);
            if (it != list.end())
                list.erase(it);
        }
        // Empty cells are what marks the id as not entered; the box and its flag keep their old
        // values, which no query reads once the id is in no cell.
        elementCells[id].clear();
    }
    // Cells are visited with x outermost and z innermost, and ids within a cell in entry order, so
    // the result is ordered by first meeting. Since seen is tested first, a box is compared with
    // the query only once.
    std::vector<std::uint64_t> query(const Point3d &lo, const Point3d &hi) const
    {
        std::vector<std::uint64_t> out;
        std::set<std::uint64_t> seen;
        for (int x = toCell(lo[0], 0); x <= toCell(hi[0], 0); ++x)
            for (int y = toCell(lo[1], 1); y <= toCell(hi[1], 1); ++y)
                for (int z = toCell(lo[2], 2); z <= toCell(hi[2], 2); ++z)
                    for (std::uint64_t id : cells[size_t(x + counts[0] * (y + counts[1] * z))])
                        if (seen.insert(id).second && boxesOverlap(boxes[id].lo, boxes[id].hi, lo, hi))
                            out.push_back(id);
        return out;
    }
};

// The four-iterator form of std::equal also returns false for lists of different length, and order
// counts.
bool sameCells(const std::vector<CellGrid::Cell> &a, const std::vector<CellGrid::Cell> &b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const CellGrid::Cell &p, const CellGrid::Cell &q) {
        return p.x == q.x && p.y == q.y && p.z == q.z;
    });
}

void expectSameAsListGrid(const CellGrid &grid, const ListGrid &ref)
{
    // This has to be an ASSERT: the loop below indexes both sides by id and would run past the
    // shorter one.
    ASSERT_EQ(grid.elementCount(), ref.boxes.size());
    for (std::uint64_t id = 0; id < ref.boxes.size(); ++id) {
        EXPECT_TRUE(sameCells(grid.elementCells(id), ref.elementCells[id])) << "element " << id;
        // An element counts as entered exactly when it has cells, so a box reversed across cells
        // must read as not entered although it was inserted.
        EXPECT_EQ(grid.isEntered(id), !ref.elementCells[id].empty()) << "element " << id;
    }
    for (std::uint64_t z = 0; z < ref.counts[2]; ++z)
        for (std::uint64_t y = 0; y < ref.counts[1]; ++y)
            for (std::uint64_t x = 0; x < ref.counts[0]; ++x) {
                const CellGrid::CellIds list = grid.cellIds(x, y, z);
                const auto &want = ref.cells[size_t(x + ref.counts[0] * (y + ref.counts[1] * z))];
                // Compared unsorted, so an erase that moved the last id into the gap would fail
                // here.
                EXPECT_EQ(std::vector<std::uint64_t>(list.begin(), list.end()), want) << x << " " << y << " " << z;
            }
}

// Inserts of one id again without an erase, reversed boxes within one cell and across cells,
// boxes beyond the region, erases, reinserts and copies: every element's cells, every cell's
// ids and every query's ids in order stay those of the plain lists. The grid starts reset (odd
// and even counts, one cell, several bricks of cells on every axis), or built (lists sized
// exactly, one id given twice) and then edited.
TEST(CellGrid, CellsAndQueriesEqualThePlainLists)
{
    enum Start { Reset, CopyingBuild, TakingBuild, RepeatedIds };
    struct Case
    {
        Start start;
        std::uint64_t counts[3];
    };
    // The built cases carry zero counts as placeholders, since the grid picks its own and the
    // reference copies them.
    const Case cases[] = {{Reset, {5, 4, 3}},        {Reset, {1, 1, 1}},          {Reset, {8, 7, 9}},
                          {CopyingBuild, {0, 0, 0}}, {TakingBuild, {0, 0, 0}},    {RepeatedIds, {0, 0, 0}}};
    for (const Case &c : cases) {
        const Start start = c.start;
        SCOPED_TRACE(testing::Message() << start << " " << c.counts[0] << " " << c.counts[1] << " " << c.counts[2]);
        std::mt19937 rng(404);
        // Only 41 ids for 3000 steps, so repeated inserts and erases of absent ids are frequent.
        std::uniform_int_distribution<int> op(0, 9), idOf(0, 40);
        // Positions go past the reset region of -1 to 1, and negative sizes give reversed boxes.
        std::uniform_real_distribution<double> at(-1.4, 1.4), size(-0.3, 0.8);
        CellGrid grid;
        ListGrid ref{{c.counts[0], c.counts[1], c.counts[2]}, Point3d(-1, -1, -1), Point3d(), {}, {}, {}};
        if (start == Reset) {
            // The scale is the reciprocal of the cell size, as in the built branch below: 5 cells
            // over a width of 2 give 1 / 0.4 = 2.5. Another order of operations could round
            // differently and shift a coordinate that lies on a cell border.
            for (int a = 0; a < 3; ++a)
                ref.inverse[a] = 1.0 / (2.0 / double(c.counts[a]));
            grid.reset(c.counts, Point3d(-1, -1, -1), Point3d(1, 1, 1));
            ref.cells.resize(size_t(c.counts[0] * c.counts[1] * c.counts[2]));
        } else {
            std::vector<std::uint64_t> ids;
            std::vector<Point3d> lowers, uppers;
            for (std::uint64_t i = 0; i < 41; ++i) {
                // Indices 3, 10, 17, 24, 31 and 38 become ids 1, 5, 8, 12, 15 and 19, which are
                // thus given twice. The largest id is still 40.
                ids.push_back(start == RepeatedIds && i % 7 == 3 ? i / 2 : i);
                lowers.emplace_back(at(rng), at(rng), at(rng));
                uppers.push_back(lowers.back() + Point3d(size(rng), size(rng), size(rng)));
            }
            // Temporaries select the build that takes its arrays over, while the originals survive
            // to fill the reference below.
            if (start == TakingBuild)
                ASSERT_TRUE(grid.build(std::vector<std::uint64_t>(ids), std::vector<Point3d>(lowers),
                                       std::vector<Point3d>(uppers), 0.7, 1e-4));
            else
                ASSERT_TRUE(grid.build(ids, lowers, uppers, 0.7, 1e-4));
            // Region and counts are read back from the grid, so this test checks where boxes are
            // placed, not how the build chose its dimensions.
            const Point3d &lo = grid.regionLower(), &hi = grid.regionUpper();
            for (int a = 0; a < 3; ++a) {
                ref.counts[a] = grid.counts()[a];
                ref.lower[a] = lo[a];
                ref.inverse[a] = 1.0 / ((hi[a] - lo[a]) / double(ref.counts[a]));
            }
            ref.cells.resize(size_t(ref.counts[0] * ref.counts[1] * ref.counts[2]));
            // The build enters the boxes from the last to the first and skips those empty on x.
            for (std::size_t i = ids.size(); i-- > 0;)
                if (!(lowers[i][0] > uppers[i][0]))
                    ref.insert(ids[i], lowers[i], uppers[i]);
        }
        // Comparing before any edit separates a fault in the start from one in the steps.
        expectSameAsListGrid(grid, ref);
        for (int step = 0; step < 3000; ++step) {
            const std::uint64_t id = std::uint64_t(idOf(rng));
            const int kind = op(rng);
            // Of ten equally likely kinds, four insert, one reinserts, two erase and three query.
            if (kind < 5) {
                const Point3d lo(at(rng), at(rng), at(rng));
                const Point3d hi = lo + Point3d(size(rng), size(rng), size(rng));
                if (kind < 4) {
                    grid.insert(id, lo, hi);
                    ref.insert(id, lo, hi);
                } else {
                    grid.reinsert(id, lo, hi);
                    // Reinserting is defined as erase then insert, which puts the id at the end of
                    // its new cells' lists.
                    ref.erase(id);
                    ref.insert(id, lo, hi);
                }
            } else if (kind < 7) {
                grid.erase(id);
                ref.erase(id);
            } else {
                const Point3d lo(at(rng), at(rng), at(rng));
                // The absolute values keep the query box from being reversed, unlike the boxes
                // being inserted.
                const Point3d hi = lo + Point3d(std::fabs(size(rng)), std::fabs(size(rng)), std::fabs(size(rng)));
                std::vector<std::uint64_t> got;
                grid.query(lo, hi, got);
                // The order is compared too. Stopping at the first mismatch avoids a flood of
                // failures that follow from it.
                ASSERT_EQ(got, ref.query(lo, hi)) << "step " << step;
            }
            if (step % 500 == 499) {
                expectSameAsListGrid(grid, ref);
                // The copy is compared with the same reference, and the edits then carry on in the
                // original.
                const CellGrid copy(grid);
                expectSameAsListGrid(copy, ref);
            }
        }
        expectSameAsListGrid(grid, ref);
    }
}

// The build that takes over its arrays gives the copying build's grid: the same region, counts,
// element count, cells per element and per cell and query answers, the boxes of entered
// elements included; empty boxes in the middle and at the end, a NaN corner (neither builds),
// and ids that are not 0, 1, ..., n - 1 (taken the copying way).
TEST(CellGrid, BuildTakingTheArraysEqualsTheCopyingBuild)
{
    std::mt19937 rng(77);
    for (int round = 0; round < 6; ++round) {
        std::vector<std::uint64_t> ids;
        std::vector<Point3d> lowers, uppers;
        const int n = 200 + round;
        for (int i = 0; i < n; ++i) {
            GridBox b = randomGridBox(rng, 5.0, 0.6);
            // The second condition empties the last round boxes: none in round 0, the last five in
            // round 5.
            if (i % 17 == 3 || i >= n - round)
                std::swap(b.lo[0], b.hi[0]); // empty on x
            // Box 50 is not among the emptied ones, so its NaN is in a box that counts towards the
            // region.
            if (round == 2 && i == 50)
                b.hi[1] = std::numeric_limits<double>::quiet_NaN();
            ids.push_back(std::uint64_t(i));
            lowers.push_back(b.lo);
            uppers.push_back(b.hi);
        }
        // The set of ids stays the same but no longer matches the positions, so an array cannot
        // simply be used as indexed by id.
        if (round == 5)
            std::swap(ids[0], ids[1]);
        CellGrid copying, taking;
        const bool built = copying.build(ids, lowers, uppers, 0.4, 1e-4);
        ASSERT_EQ(taking.build(std::vector<std::uint64_t>(ids), std::vector<Point3d>(lowers),
                               std::vector<Point3d>(uppers), 0.4, 1e-4),
                  built);
        EXPECT_EQ(built, round != 2); // the NaN corner leaves both unbuilt
        ASSERT_EQ(taking.elementCount(), copying.elementCount());
        ASSERT_EQ(taking.cellCount(), copying.cellCount());
        for (int a = 0; a < 3; ++a) {
            EXPECT_EQ(taking.counts()[a], copying.counts()[a]);
            EXPECT_EQ(taking.regionLower()[a], copying.regionLower()[a]);
            EXPECT_EQ(taking.regionUpper()[a], copying.regionUpper()[a]);
        }
        for (std::uint64_t id = 0; id < copying.elementCount(); ++id) {
            ASSERT_EQ(taking.isEntered(id), copying.isEntered(id)) << id;
            EXPECT_TRUE(sameCells(taking.elementCells(id), copying.elementCells(id))) << id;
            // Boxes of elements that were not entered are left out of the comparison; the two
            // builds need not agree on them.
            if (!copying.isEntered(id))
                continue;
            for (int a = 0; a < 3; ++a) {
                EXPECT_EQ(taking.elementLower(id)[a], copying.elementLower(id)[a]);
                // NaN is unequal to itself, so the corners must first agree on being NaN and are
                // compared by value only when they are not.
                EXPECT_EQ(std::isnan(taking.elementUpper(id)[a]), std::isnan(copying.elementUpper(id)[a]));
                if (!std::isnan(copying.elementUpper(id)[a])) {
                    EXPECT_EQ(taking.elementUpper(id)[a], copying.elementUpper(id)[a]);
                }
            }
        }
        const std::uint64_t *c = copying.counts();
        for (std::uint64_t z = 0; z < c[2]; ++z)
            for (std::uint64_t y = 0; y < c[1]; ++y)
                for (std::uint64_t x = 0; x < c[0]; ++x) {
                    const CellGrid::CellIds a = copying.cellIds(x, y, z), b = taking.cellIds(x, y, z);
                    // The conversion to bool is checked apart, as comparing two empty ranges says
                    // nothing about it.
                    ASSERT_EQ(bool(a), bool(b));
                    EXPECT_TRUE(std::equal(a.begin(), a.end(), b.begin(), b.end()));
                }
        for (int q = 0; q < 50; ++q) {
            const GridBox box = randomGridBox(rng, 5.0, 2.0);
            std::vector<std::uint64_t> a, b;
            copying.query(box.lo, box.hi, a);
            taking.query(box.lo, box.hi, b);
            // Not sorted first: both builds must report ids in the same order.
            EXPECT_EQ(a, b);
        }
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
    // Taken before the build, so that the build itself can be seen to start a new epoch.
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
    // The reinsert logs id 0 twice, for its erase and its insert, and the edits stay in call
    // order. A reader must therefore accept repeated ids.
    EXPECT_EQ(grid.changedIds(), (std::vector<std::uint64_t>{2, 0, 0, 5}));
    EXPECT_EQ(grid.epoch(), built);
    EXPECT_FALSE(grid.isEntered(2));
    EXPECT_TRUE(grid.isEntered(5));

    CellGrid copy(grid);
    // A copy with the same epoch could be mistaken for the original by an index that remembers
    // only the number.
    EXPECT_NE(copy.epoch(), grid.epoch());
    EXPECT_TRUE(copy.changedIds().empty());

    // The log holds 4 ids here and an insert adds one, so the loop stops exactly at the limit,
    // where the epoch must still be the old one.
    for (std::size_t i = grid.changedIds().size(); i < CellGrid::kChangeLogLimit; ++i)
        grid.insert(3, Point3d(0, 0, 0), Point3d(0.1, 0.1, 0.1));
    EXPECT_EQ(grid.epoch(), built);
    // The first edit past the limit starts the new epoch and is not logged itself, so a reader has
    // to start afresh instead of replaying the log.
    grid.erase(5);
    EXPECT_NE(grid.epoch(), built);
    EXPECT_TRUE(grid.changedIds().empty());

    const std::uint64_t beforeClear = grid.epoch();
    grid.clear();
    EXPECT_NE(grid.epoch(), beforeClear);
}

} // namespace
