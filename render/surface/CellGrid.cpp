/*
 * Finds the boxes that overlap a query box by listing each box's id in the uniform grid cells it
 * touches. Cells are grouped into bricks of two per axis, stored only when something enters them:
 * m_bricks leads to a brick, the brick's slot to an id list in m_pool, and 0 means none at both
 * levels. build sizes the grid and fills the lists in bulk; insert, erase and reinsert then change
 * single elements. Those changes go into a log that belongs to an epoch number, and a new number
 * means that an older reading of the grid cannot be brought up to date from the log.
 */
#include "surface/CellGrid.h"
#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

using core::Point3d;

// Brick 0 is the shared empty brick. Its slots stay zero, because a real brick is placed before
// any slot is written.
CellGrid::CellGrid()
{
    m_bricks.assign(1, 0);
    m_brickSlots.assign(kBrickCells, 0);
    newEpoch();
}

// The counter is shared by all grids, so two grids do not carry the same number, nor does one grid
// before and after a rebuild. Being atomic, it stays unique across threads.
void CellGrid::newEpoch()
{
    static std::atomic<std::uint64_t> cellGridEpochs{0};
    m_epoch = ++cellGridEpochs;
    m_changed.clear();
}

// When the log is full, the id at hand is not recorded: the new epoch alone tells that something
// changed.
void CellGrid::logChange(std::uint64_t id)
{
    if (m_changed.size() >= kChangeLogLimit)
        newEpoch();
    else
        m_changed.push_back(id);
}

template <class Visit>
void CellGrid::forEachCell(const Span &span, Visit &&visit)
{
    for (std::uint64_t x = span.low[0]; x <= span.high[0]; ++x)
        for (std::uint64_t y = span.low[1]; y <= span.high[1]; ++y)
            for (std::uint64_t z = span.low[2]; z <= span.high[2]; ++z)
                visit(x, y, z);
}

// Passes the brick entry by reference so that the visitor can place a missing brick. x and y are
// resolved once per column; z = 5 then means brick layer 2 and the upper of its two cells.
template <class Visit>
void CellGrid::forEachBrickEntry(const Span &span, Visit &&visit)
{
    const std::size_t layer = size_t(m_brickCounts[0] * m_brickCounts[1]);
    for (std::uint64_t x = span.low[0]; x <= span.high[0]; ++x)
        for (std::uint64_t y = span.low[1]; y <= span.high[1]; ++y) {
            const std::size_t column = brickOf(x, y, 0), inColumn = inBrick(x, y, 0);
            for (std::uint64_t z = span.low[2]; z <= span.high[2]; ++z)
                visit(m_bricks[column + layer * size_t(z >> 1)], inColumn | size_t(z & 1) << 2);
        }
}

// Visits the cells entered for the id: first the spans kept from earlier boxes, then the current
// one. That last span is recomputed from the stored box, so a box must be replaced through
// storeBox or its old cells are lost.
template <class Visit>
void CellGrid::forEachElementCell(std::uint64_t id, Visit &&visit) const
{
    const std::uint8_t state = m_state[id];
    if (state & kEarlierSpans)
        for (const Span &span : m_earlierSpans.at(id))
            forEachCell(span, visit);
    if (state & kBoxEntered)
        forEachCell(spanOf(m_lowers[id], m_uppers[id]), visit);
}

CellGrid::CellGrid(const CellGrid &other)
{
    *this = other;
}

CellGrid &CellGrid::operator=(const CellGrid &other)
{
    if (this == &other)
        return *this;
    std::copy(other.m_counts, other.m_counts + 3, m_counts);
    std::copy(other.m_brickCounts, other.m_brickCounts + 3, m_brickCounts);
    m_bricks = other.m_bricks;
    m_brickSlots = other.m_brickSlots;
    m_pool = other.m_pool;
    m_state = other.m_state;
    m_earlierSpans = other.m_earlierSpans;
    m_lowers = other.m_lowers;
    m_uppers = other.m_uppers;
    m_stamps = other.m_stamps;
    m_queryCounter = other.m_queryCounter;
    m_lower = other.m_lower;
    m_upper = other.m_upper;
    m_cellSize = other.m_cellSize;
    m_inverseCellSize = other.m_inverseCellSize;
    // The change log is not copied. The copy starts an empty one under its own number, so it
    // cannot be taken for the source grid.
    newEpoch();
    return *this;
}

CellGrid::~CellGrid() = default;

// With lower 0, cell size 0.5 and 10 cells, 1.3 gives 2.6 and so cell 2, 99 gives 198 and is held
// to cell 9, and -1 or NaN gives cell 0.
inline int CellGrid::toCell(double coordinate, int axis) const
{
    // Clamped in double before the conversion, so far-off or non-finite corners land on the
    // border cells instead of overflowing the int. Above zero the conversion's truncation is
    // the floor, and the last cell is a whole number.
    const double c = (coordinate - m_lower[axis]) * m_inverseCellSize[axis];
    const double last = double(m_counts[axis]) - 1.0;
    if (!(c > 0.0))
        return 0;
    return int(std::min(c, last));
}

// A low above its high is passed on as it is; the loops in query then do no rounds on that axis.
void CellGrid::cellSpan(const Point3d &lower, const Point3d &upper, int low[3], int high[3]) const
{
    for (int a = 0; a < 3; ++a) {
        low[a] = toCell(lower[a], a);
        high[a] = toCell(upper[a], a);
    }
}

inline CellGrid::Span CellGrid::spanOf(const Point3d &lower, const Point3d &upper) const
{
    Span span;
    for (int a = 0; a < 3; ++a) {
        const int low = toCell(lower[a], a), high = toCell(upper[a], a);
        if (low > high)
            return Span(); // no cell on this axis
        span.low[a] = std::uint32_t(low);
        span.high[a] = std::uint32_t(high);
    }
    return span;
}

void CellGrid::reset(const std::uint64_t counts[3], const Point3d &lower, const Point3d &upper)
{
    m_lower = lower;
    m_upper = upper;
    for (int a = 0; a < 3; ++a) {
        m_cellSize[a] = (upper[a] - lower[a]) / double(counts[a]);
        m_inverseCellSize[a] = 1.0 / m_cellSize[a];
    }
    // Freed before clear, which then has no entries to fill, and before the new table is
    // allocated. The resize below sets each entry to 0, no brick placed.
    std::vector<std::uint32_t>().swap(m_bricks);
    clear();
    std::copy(counts, counts + 3, m_counts);
    // Rounded up, so that an odd count gets a last, half-used brick: 5 cells take 3 bricks.
    for (int a = 0; a < 3; ++a)
        m_brickCounts[a] = (counts[a] + 1) / 2;
    m_bricks.resize(size_t(m_brickCounts[0] * m_brickCounts[1] * m_brickCounts[2]));
}

// With only the empty brick present, the first brick placed gets number 1. The resize may move
// m_brickSlots, so references into it must be taken afterwards.
void CellGrid::placeBrick(std::uint32_t &brick)
{
    brick = std::uint32_t(m_brickSlots.size() / kBrickCells);
    m_brickSlots.resize(m_brickSlots.size() + kBrickCells, 0);
}

inline std::uint32_t &CellGrid::slotFor(std::uint64_t x, std::uint64_t y, std::uint64_t z)
{
    std::uint32_t &brick = m_bricks[brickOf(x, y, z)];
    if (!brick)
        placeBrick(brick);
    return m_brickSlots[kBrickCells * brick + inBrick(x, y, z)];
}

// Drops the elements but keeps the bounds, cell size and counts, so the emptied grid can still
// take inserts.
void CellGrid::clear()
{
    std::fill(m_bricks.begin(), m_bricks.end(), 0u);
    std::vector<std::uint32_t>(kBrickCells, 0).swap(m_brickSlots);
    std::vector<std::uint32_t>().swap(m_pool);
    m_state.clear();
    m_earlierSpans.clear();
    m_lowers.clear();
    m_uppers.clear();
    m_stamps.clear();
    m_queryCounter = 0;
    newEpoch();
}

void CellGrid::insert(std::uint64_t id, const Point3d &lower, const Point3d &upper)
{
    enter(id, lower, upper);
    logChange(id);
}

// An id inserted twice stays listed in the cells of its first box; the span kept here lets erase
// find those entries later.
inline std::uint8_t &CellGrid::storeBox(std::uint64_t id, const Point3d &lower, const Point3d &upper)
{
    std::uint8_t &state = m_state[id];
    if (state & kBoxEntered) {
        // The box is about to change: its span is kept as it stands.
        m_earlierSpans[id].push_back(spanOf(m_lowers[id], m_uppers[id]));
        // This also drops kBoxEntered, which the caller sets again once the new box has its cells.
        state = kEarlierSpans;
    }
    m_lowers[id] = lower;
    m_uppers[id] = upper;
    return state;
}

// Ids index the element arrays directly, so a large id grows all of them to id + 1. The lists hold
// ids in 32 bits.
void CellGrid::enter(std::uint64_t id, const Point3d &lower, const Point3d &upper)
{
    if (id >= m_lowers.size()) {
        const size_t n = size_t(id) + 1;
        m_state.resize(n, 0);
        m_lowers.resize(n);
        m_uppers.resize(n);
        m_stamps.resize(n, 0);
    }
    m_stamps[id] = 0;
    const Span span = spanOf(lower, upper);
    std::uint8_t &state = storeBox(id, lower, upper);
    // The box stays stored, but adds no list entry.
    if (!span.entered())
        return;
    forEachCell(span, [this, id](std::uint64_t x, std::uint64_t y, std::uint64_t z) {
        append(slotFor(x, y, z), std::uint32_t(id));
    });
    state |= kBoxEntered;
}

// A slot is the pool index of the list's first id, with size and capacity in the two places before
// it. A new list has both at 0, so its first append also grows it.
void CellGrid::append(std::uint32_t &slot, std::uint32_t id)
{
    if (!slot) {
        m_pool.insert(m_pool.end(), {0u, 0u});
        slot = std::uint32_t(m_pool.size());
    }
    if (m_pool[slot - kSizeBefore] == m_pool[slot - kCapacityBefore])
        growList(slot);
    // Taken only after growList, which may move the pool as well as the list.
    std::uint32_t &size = m_pool[slot - kSizeBefore];
    m_pool[slot + size] = id;
    ++size;
}

void CellGrid::growList(std::uint32_t &slot)
{
    // A list that grows elsewhere moves to the pool's end and leaves its old room behind; each move
    // adds at least twice that room to the pool, so no more than half of it is ever left behind.
    const std::size_t first = slot, size = m_pool[first - kSizeBefore], old = m_pool[first - kCapacityBefore];
    // A list made by appends goes from capacity 0 to 4, 8 and 16; one that build filled with 3 ids
    // goes from 3 to 6.
    const std::uint32_t capacity = std::max<std::uint32_t>(4, 2 * std::uint32_t(old));
    // The list at the pool's end is extended in place, so its slot does not change.
    if (first + old == m_pool.size()) {
        m_pool.resize(first + capacity);
    } else {
        const std::size_t moved = m_pool.size() + kSizeBefore;
        m_pool.resize(moved + capacity);
        std::copy_n(m_pool.begin() + std::ptrdiff_t(first - kSizeBefore), kSizeBefore + size,
                    m_pool.begin() + std::ptrdiff_t(moved - kSizeBefore));
        slot = std::uint32_t(moved);
    }
    m_pool[slot - kCapacityBefore] = capacity;
}

template <class SpanAt, class IdAt, class Entered>
void CellGrid::fillLists(std::size_t count, SpanAt &&spanAt, IdAt &&idAt, Entered &&entered)
{
    // The cell slots count their ids first; a cell's first id then places its list and turns
    // the slot into the place of the list's first id, marked until every id is in. The spans
    // are taken from the boxes twice: kept between the passes they would stay in the heap
    // after the build.
    constexpr std::uint32_t listed = 0x80000000u;
    // Room for a brick per element, or every brick, taken only where it is written: growing by
    // doubling would copy the bricks over and over.
    m_brickSlots.reserve(kBrickCells * std::min(m_bricks.size(), count + 1));
    for (std::size_t i = count; i-- > 0;) {
        const Span span = spanAt(i);
        if (!span.entered())
            continue;
        entered(i);
        forEachBrickEntry(span, [this](std::uint32_t &brick, std::size_t cell) {
            if (!brick)
                placeBrick(brick);
            ++m_brickSlots[kBrickCells * brick + cell];
        });
    }
    // Spare room would stay for the grid's life.
    std::vector<std::uint32_t>(m_brickSlots).swap(m_brickSlots);
    std::size_t lists = 0, total = 0;
    for (const std::uint32_t n : m_brickSlots) {
        lists += n != 0;
        total += n;
    }
    // Two header places per list plus the ids: cells with 3 and 2 ids take 5 + 4 = 9 places, with
    // their first ids at 2 and 7.
    m_pool.resize(total + kSizeBefore * lists);
    std::uint32_t begin = 0;
    for (std::size_t i = count; i-- > 0;) {
        const std::uint32_t id = std::uint32_t(idAt(i));
        // This pass does not test entered(), so a span without cells has to make the loops do
        // nothing.
        forEachBrickEntry(spanAt(i), [&](std::uint32_t &brick, std::size_t cell) {
            std::uint32_t &slot = m_brickSlots[kBrickCells * brick + cell];
            // The top bit tells a placed list from a bare count, so counts and pool positions must
            // stay below 2^31.
            if (!(slot & listed)) {
                const std::uint32_t ids = slot, first = begin + kSizeBefore;
                m_pool[first - kSizeBefore] = 0;
                // The capacity is the exact count, so a later insert into this cell has to grow
                // the list first.
                m_pool[first - kCapacityBefore] = ids;
                slot = listed | first;
                begin = first + ids;
            }
            const std::uint32_t first = slot & ~listed;
            std::uint32_t &size = m_pool[first - kSizeBefore];
            m_pool[first + size] = id;
            ++size;
        });
    }
    for (std::uint32_t &slot : m_brickSlots)
        slot &= ~listed;
}

// Cells of earlier boxes come first, and a cell covered by two spans appears twice. An unknown id
// gives an empty result.
std::vector<CellGrid::Cell> CellGrid::elementCells(std::uint64_t id) const
{
    std::vector<Cell> out;
    if (id < m_state.size())
        forEachElementCell(id, [&out](std::uint64_t x, std::uint64_t y, std::uint64_t z) { out.push_back({x, y, z}); });
    return out;
}

// Takes out one entry per visited cell, which suits an id inserted twice, as shared cells are
// visited twice too. The other ids keep their order. The stored box is left as it was, and the
// list keeps its room in the pool.
void CellGrid::erase(std::uint64_t id)
{
    if (id >= m_lowers.size())
        return;
    logChange(id);
    forEachElementCell(id, [this, id](std::uint64_t x, std::uint64_t y, std::uint64_t z) {
        const std::uint32_t slot = slotAt(x, y, z);
        if (!slot)
            return;
        std::uint32_t &size = m_pool[slot - kSizeBefore];
        std::uint32_t *first = m_pool.data() + slot, *last = first + size;
        std::uint32_t *it = std::find(first, last, std::uint32_t(id));
        if (it != last) {
            std::copy(it + 1, last, it);
            --size;
        }
    });
    m_state[id] = 0;
    if (!m_earlierSpans.empty())
        m_earlierSpans.erase(id);
}

// An unknown id is simply inserted; a known one goes into the change log twice.
void CellGrid::reinsert(std::uint64_t id, const Point3d &lower, const Point3d &upper)
{
    erase(id);
    insert(id, lower, upper);
}

// Adds each overlapping id to out once; boxes that only touch count as overlapping. Boxes outside
// the bounds are clamped to the border cells just like the query box, so they still meet there and
// the corner test decides. Stamps and counter are written, so queries on one grid must not run at
// the same time.
void CellGrid::query(const Point3d &lower, const Point3d &upper, std::vector<std::uint64_t> &out)
{
    // Stamps are zeroed before the counter wraps; otherwise the old high stamps would hide
    // elements from later queries.
    if (m_queryCounter == std::numeric_limits<std::uint32_t>::max()) {
        std::fill(m_stamps.begin(), m_stamps.end(), 0u);
        m_queryCounter = 0;
    }
    ++m_queryCounter;
    int low[3], high[3];
    cellSpan(lower, upper, low, high);
    const std::size_t brickLayer = size_t(m_brickCounts[0] * m_brickCounts[1]);
    for (int x = low[0]; x <= high[0]; ++x)
        for (int y = low[1]; y <= high[1]; ++y) {
            const std::size_t column = brickOf(std::uint64_t(x), std::uint64_t(y), 0);
            const std::size_t inColumn = inBrick(std::uint64_t(x), std::uint64_t(y), 0);
            for (int z = low[2]; z <= high[2]; ++z) {
                const std::uint32_t brick = m_bricks[column + brickLayer * size_t(z >> 1)];
                if (!brick) {
                    z |= 1; // the brick's other cell on z is empty too
                    continue;
                }
                const std::uint32_t slot = m_brickSlots[kBrickCells * brick + inColumn + (size_t(z & 1) << 2)];
                if (!slot)
                    continue;
                const std::uint32_t *ids = m_pool.data() + slot;
                const std::uint32_t size = ids[-std::ptrdiff_t(kSizeBefore)];
                for (std::uint32_t k = 0; k < size; ++k) {
                    const std::uint32_t id = ids[k];
                    if (m_stamps[id] >= m_queryCounter)
                        continue;
                    // Stamped before the box test, so an id listed in several cells is tested once
                    // per query, whether it overlaps or not.
                    m_stamps[id] = m_queryCounter;
                    const Point3d &lo = m_lowers[id];
                    const Point3d &hi = m_uppers[id];
                    if (hi[0] >= lower[0] && upper[0] >= lo[0] && hi[1] >= lower[1] && upper[1] >= lo[1] &&
                        hi[2] >= lower[2] && upper[2] >= lo[2])
                        out.push_back(id);
                }
            }
        }
}

// 100 elements would ask for 1600 cells and get 4096, 10000 get 160000, and from 262144 elements
// on the budget stays at 4194304.
std::uint64_t CellGrid::cellBudget(std::uint64_t n)
{
    // A few cells per element, within a fixed memory ceiling of cell slots.
    const std::uint64_t floorCells = 1u << 12;
    const std::uint64_t ceilingCells = 1u << 22;
    return std::clamp<std::uint64_t>(16 * n, floorCells, ceilingCells);
}

namespace {

// An extent of 10 with cells of 3 gives 4. A zero extent or a NaN gives 1, so each axis has a
// cell.
std::uint64_t cellGridAxisCount(double extent, double cellSize)
{
    const double c = std::ceil(extent / cellSize);
    if (!(c >= 1.0))
        return 1;
    return std::uint64_t(std::min(c, double(CellGrid::kMaxCellsPerAxis)));
}

} // namespace

// Needs at least one box, since lowers[0] is read at once. Finds the bounds, chooses the cell
// counts and resets the grid; if the numbers cannot be gridded it clears the grid instead.
bool CellGrid::startBuild(const std::vector<Point3d> &lowers, const std::vector<Point3d> &uppers, size_t n,
                          double cellSize, double clearance)
{
    Point3d lo = lowers[0], hi = uppers[0];
    double largest = 0.0;
    bool finite = true;
    for (size_t i = 0; i < n; ++i) {
        for (int a = 0; a < 3; ++a) {
            finite = finite && std::isfinite(lowers[i][a]) && std::isfinite(uppers[i][a]);
            lo[a] = std::min({lo[a], lowers[i][a], uppers[i][a]});
            hi[a] = std::max({hi[a], lowers[i][a], uppers[i][a]});
        }
        largest = std::max(largest, (uppers[i] - lowers[i]).norm());
    }
    // This margin on each side gives boxes that move later some room before they are clamped into
    // the border cells.
    const double margin = 2.0 * largest + clearance;
    for (int a = 0; a < 3; ++a) {
        lo[a] -= margin;
        hi[a] += margin;
    }
    const Point3d extent = hi - lo;
    if (!finite || !std::isfinite(cellSize) || !(cellSize > 0.0) || !std::isfinite(extent.norm())) {
        clear();
        return false;
    }
    std::uint64_t counts[3] = {1, 1, 1};
    // Boxes all at one point with no clearance have no extent and keep the single cell.
    if (clearance < extent.norm()) {
        const std::uint64_t budget = cellBudget(n);
        double c = cellSize;
        for (;;) {
            for (int a = 0; a < 3; ++a)
                counts[a] = cellGridAxisCount(extent[a], c);
            // Multiplied in double so that the product cannot wrap. A total of eight times the
            // budget about doubles c for the next round.
            const double total = double(counts[0]) * double(counts[1]) * double(counts[2]);
            if (total <= double(budget))
                break;
            // Grow all axes alike; the small extra step makes each round shrink the count.
            c *= std::cbrt(total / double(budget)) * 1.001;
        }
    }
    reset(counts, lo, hi);
    return true;
}

// Ids may have gaps or repeat. For a repeated id the box given first is the one that stays,
// because it is stored last.
bool CellGrid::build(const std::vector<std::uint64_t> &ids, const std::vector<Point3d> &lowers,
                     const std::vector<Point3d> &uppers, double cellSize, double clearance)
{
    if (ids.empty()) {
        clear();
        return true;
    }
    if (!startBuild(lowers, uppers, ids.size(), cellSize, clearance))
        return false;
    // Boxes empty on x are skipped; the rest are entered as inserts from the last to the first.
    auto skipped = [&](std::size_t i) { return lowers[i][0] > uppers[i][0]; };
    std::size_t n = 0;
    for (std::size_t i = 0; i < ids.size(); ++i)
        if (!skipped(i))
            n = std::max(n, std::size_t(ids[i]) + 1);
    fillLists(
        ids.size(), [&](std::size_t i) { return skipped(i) ? Span() : spanOf(lowers[i], uppers[i]); },
        [&ids](std::size_t i) { return ids[i]; }, [](std::size_t) {});
    m_state.assign(n, 0);
    m_lowers.resize(n);
    m_uppers.resize(n);
    m_stamps.assign(n, 0);
    for (std::size_t i = ids.size(); i-- > 0;) {
        if (skipped(i))
            continue;
        std::uint8_t &state = storeBox(ids[i], lowers[i], uppers[i]);
        if (spanOf(lowers[i], uppers[i]).entered())
            state |= kBoxEntered;
    }
    return true;
}

// When the ids are 0, 1, 2 and so on, the box vectors become the grid's own storage. Otherwise the
// named parameters count as lvalues, so the call below picks the copying build.
bool CellGrid::build(std::vector<std::uint64_t> &&ids, std::vector<Point3d> &&lowers, std::vector<Point3d> &&uppers,
                     double cellSize, double clearance)
{
    bool identity = lowers.size() == ids.size() && uppers.size() == ids.size();
    for (size_t i = 0; identity && i < ids.size(); ++i)
        identity = ids[i] == i;
    if (!identity || ids.empty())
        return build(ids, lowers, uppers, cellSize, clearance);
    if (!startBuild(lowers, uppers, ids.size(), cellSize, clearance))
        return false;
    std::vector<std::uint64_t>().swap(ids);
    // The element count is that of the copying build: one past the last box entered.
    size_t n = lowers.size();
    while (n > 0 && lowers[n - 1][0] > uppers[n - 1][0])
        --n;
    lowers.resize(n);
    uppers.resize(n);
    // This has to follow startBuild, whose reset empties these members, and come before fillLists,
    // which reads the spans from them.
    m_lowers = std::move(lowers);
    m_uppers = std::move(uppers);
    m_stamps.assign(n, 0);
    auto spanAt = [this](std::size_t i) {
        return m_lowers[i][0] > m_uppers[i][0] ? Span() : spanOf(m_lowers[i], m_uppers[i]);
    };
    // Sized before fillLists, which marks the entered elements in its first pass; a box skipped on
    // x keeps state 0.
    m_state.assign(n, 0);
    fillLists(
        n, spanAt, [](std::size_t i) { return i; }, [this](std::size_t i) { m_state[i] = kBoxEntered; });
    return true;
}
