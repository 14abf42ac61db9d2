#pragma once
// A uniform grid of cells over axis-aligned element boxes. Each element remembers the cells it
// was entered into, and per-element query stamps report every element once per query. Ids are
// below 2^32: the per-element arrays are indexed by id.
#include "foundation/RenderExport.h"
#include "mesh/Point3.h"
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

class ZY_RENDER_EXPORT CellGrid
{
public:
    struct Cell
    {
        std::uint64_t x, y, z;
    };

    CellGrid();
    CellGrid(const CellGrid &other);
    CellGrid &operator=(const CellGrid &other);
    ~CellGrid();

    void cellSpan(const core::Point3d &lower, const core::Point3d &upper, int low[3], int high[3]) const;
    void reset(const std::uint64_t counts[3], const core::Point3d &lower, const core::Point3d &upper);
    void clear();
    void insert(std::uint64_t id, const core::Point3d &lower, const core::Point3d &upper);
    void erase(std::uint64_t id);
    void reinsert(std::uint64_t id, const core::Point3d &lower, const core::Point3d &upper);
    void query(const core::Point3d &lower, const core::Point3d &upper, std::vector<std::uint64_t> &out);
    // False, with the grid cleared, when the cell size or the region is not finite (or the cell
    // size not positive). The cells are enlarged uniformly when their total count would exceed
    // cellBudget of the element count.
    bool build(const std::vector<std::uint64_t> &ids, const std::vector<core::Point3d> &lowers,
               const std::vector<core::Point3d> &uppers, double cellSize, double clearance);
    // The same build, taking over the corner arrays when ids are 0, 1, ..., n - 1, so that the
    // boxes are not held twice on the way; an element skipped for its empty box keeps the box
    // it was given instead of an unset one.
    bool build(std::vector<std::uint64_t> &&ids, std::vector<core::Point3d> &&lowers,
               std::vector<core::Point3d> &&uppers, double cellSize, double clearance);

    // Most cells a build over n elements may allocate.
    static std::uint64_t cellBudget(std::uint64_t n);
    static constexpr std::uint64_t kMaxCellsPerAxis = 2000;

    std::uint64_t elementCount() const { return m_lowers.size(); }
    const std::uint64_t *counts() const { return m_counts; }
    std::uint64_t cellCount() const { return m_counts[0] * m_counts[1] * m_counts[2]; }
    const core::Point3d &regionLower() const { return m_lower; }
    const core::Point3d &regionUpper() const { return m_upper; }
    const core::Point3d &elementLower(std::uint64_t id) const { return m_lowers[id]; }
    const core::Point3d &elementUpper(std::uint64_t id) const { return m_uppers[id]; }
    const std::vector<core::Point3d> &elementLowers() const { return m_lowers; }
    const std::vector<core::Point3d> &elementUppers() const { return m_uppers; }
    // The stamps wrap after 2^32 - 1 queries; tests move the counter close to that.
    std::uint32_t queryCounter() const { return m_queryCounter; }
    void setQueryCounter(std::uint32_t counter) { m_queryCounter = counter; }

    // For indexes kept beside the grid. The epoch is unique to one grid and one filling of it:
    // reset, clear, copying or a full change log starts a new one. Within an epoch,
    // changedIds lists every id inserted or erased since, in order, repeats included.
    std::uint64_t epoch() const { return m_epoch; }
    const std::vector<std::uint64_t> &changedIds() const { return m_changed; }
    static constexpr std::size_t kChangeLogLimit = 1u << 16;
    // True when the id stands in at least one cell, so that a query can report it.
    bool isEntered(std::uint64_t id) const { return id < m_state.size() && m_state[id] != 0; }
    // The cells the element was entered into, in the order of entry.
    std::vector<Cell> elementCells(std::uint64_t id) const;
    // The ids of one cell in query order; false for a cell nothing ever entered.
    class CellIds
    {
    public:
        CellIds() = default;
        CellIds(const std::uint32_t *first, std::size_t count) : m_first(first), m_count(count), m_known(true) {}
        const std::uint32_t *begin() const { return m_first; }
        const std::uint32_t *end() const { return m_first + m_count; }
        std::size_t size() const { return m_count; }
        explicit operator bool() const { return m_known; }

    private:
        const std::uint32_t *m_first = nullptr;
        std::size_t m_count = 0;
        bool m_known = false;
    };
    CellIds cellIds(std::uint64_t x, std::uint64_t y, std::uint64_t z) const
    {
        const std::uint32_t first = slotAt(x, y, z);
        if (!first)
            return {};
        return {m_pool.data() + first, m_pool[first - kSizeBefore]};
    }

private:
    // One insert enters a box of cells, x outermost and z innermost. Low above high on x marks
    // none.
    struct Span
    {
        std::uint32_t low[3] = {1, 0, 0}, high[3] = {0, 0, 0};
        bool entered() const { return low[0] <= high[0]; }
    };
    // A cell's list in m_pool: its size and its capacity, then capacity places, the first size
    // of them its ids. The cell's slot holds the place of the first id; the size and the
    // capacity stand that many places before it.
    static constexpr std::uint32_t kSizeBefore = 2, kCapacityBefore = 1;
    // Per element: the cells of its stored box hold it, and it was entered before that box
    // without an erase (those spans in m_earlierSpans, in order).
    enum : std::uint8_t { kBoxEntered = 1, kEarlierSpans = 2 };
    int toCell(double coordinate, int axis) const;
    Span spanOf(const core::Point3d &lower, const core::Point3d &upper) const;
    // Cells come in bricks of 2 x 2 x 2; brick 0 stands for every brick nothing entered yet.
    static constexpr std::size_t kBrickCells = 8;
    std::size_t brickOf(std::uint64_t x, std::uint64_t y, std::uint64_t z) const
    {
        return size_t((x >> 1) + m_brickCounts[0] * ((y >> 1) + m_brickCounts[1] * (z >> 1)));
    }
    static std::size_t inBrick(std::uint64_t x, std::uint64_t y, std::uint64_t z)
    {
        return size_t((x & 1) | (y & 1) << 1 | (z & 1) << 2);
    }
    std::uint32_t slotAt(std::uint64_t x, std::uint64_t y, std::uint64_t z) const
    {
        return m_brickSlots[kBrickCells * m_bricks[brickOf(x, y, z)] + inBrick(x, y, z)];
    }
    // The cell's slot, its brick placed first when it has none.
    std::uint32_t &slotFor(std::uint64_t x, std::uint64_t y, std::uint64_t z);
    void placeBrick(std::uint32_t &brick);
    template <class Visit>
    static void forEachCell(const Span &span, Visit &&visit);
    // The cells of a span in the same order, as (brick entry, cell in the brick).
    template <class Visit>
    void forEachBrickEntry(const Span &span, Visit &&visit);
    template <class Visit>
    void forEachElementCell(std::uint64_t id, Visit &&visit) const;
    void enter(std::uint64_t id, const core::Point3d &lower, const core::Point3d &upper);
    // Stores the element's box, keeping the span of the box it replaces aside while that one's
    // cells hold it; the element's state, for the caller to mark the new box entered.
    std::uint8_t &storeBox(std::uint64_t id, const core::Point3d &lower, const core::Point3d &upper);
    void append(std::uint32_t &slot, std::uint32_t id);
    void growList(std::uint32_t &slot);
    // Fills the lists of a grid just reset with the ids of the spans spanAt(i) gives, i from
    // count - 1 down to 0, as inserts in that order would, each list sized exactly; entered(i)
    // is told of each span with cells, once.
    template <class SpanAt, class IdAt, class Entered>
    void fillLists(std::size_t count, SpanAt &&spanAt, IdAt &&idAt, Entered &&entered);
    // Resets to the region and cell counts of a build over the first n boxes; false, with the
    // grid cleared, when they are not finite.
    bool startBuild(const std::vector<core::Point3d> &lowers, const std::vector<core::Point3d> &uppers, std::size_t n,
                    double cellSize, double clearance);
    void logChange(std::uint64_t id);
    void newEpoch();
    std::uint64_t m_counts[3] = {1, 1, 1};
    std::uint64_t m_brickCounts[3] = {1, 1, 1};
    // A surface enters few of the cells around it: the cell slots are kept only for bricks
    // something entered, m_bricks giving each brick's place in m_brickSlots.
    std::vector<std::uint32_t> m_bricks;
    // Per cell 0 while nothing entered it, else the place of its list's first id in m_pool.
    std::vector<std::uint32_t> m_brickSlots;
    // Every list in one array; the room a list left behind when it grew and moved to the end
    // belongs to no list.
    std::vector<std::uint32_t> m_pool;
    // The span of an element's stored box is taken from the box again when needed.
    std::vector<std::uint8_t> m_state;
    std::unordered_map<std::uint64_t, std::vector<Span>> m_earlierSpans;
    std::vector<core::Point3d> m_lowers;
    std::vector<core::Point3d> m_uppers;
    std::vector<std::uint32_t> m_stamps;
    std::uint32_t m_queryCounter = 0;
    std::uint64_t m_epoch = 0;
    std::vector<std::uint64_t> m_changed;
    core::Point3d m_lower{0, 0, 0};
    core::Point3d m_upper{1, 1, 1};
    core::Point3d m_cellSize{1, 1, 1};
    core::Point3d m_inverseCellSize{1, 1, 1};
};
