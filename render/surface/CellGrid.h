#pragma once
// A uniform grid of cells over axis-aligned element boxes. Each element remembers the cells it
// was entered into, and per-element query stamps report every element once per query.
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
    std::uint64_t cellCount() const { return m_cells.size(); }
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
    bool isEntered(std::uint64_t id) const { return id < m_elementSpans.size() && m_elementSpans[id].entered(); }
    // The cells the element was entered into, in the order of entry.
    std::vector<Cell> elementCells(std::uint64_t id) const;
    // The ids of cell (x, y, z) in query order; null for a cell nothing ever entered.
    const std::vector<std::uint64_t> *cellIds(std::uint64_t x, std::uint64_t y, std::uint64_t z) const
    {
        const std::uint32_t list = m_cells[size_t(x + m_counts[0] * (y + m_counts[1] * z))];
        return list ? &m_lists[list - 1] : nullptr;
    }

private:
    using IdList = std::vector<std::uint64_t>;
    // One insert enters a box of cells, x outermost and z innermost: the span keeps the box
    // instead of its cells. Low above high on x marks none.
    struct Span
    {
        std::uint32_t low[3] = {1, 0, 0}, high[3] = {0, 0, 0};
        bool entered() const { return low[0] <= high[0]; }
    };
    template <class Visit>
    static void forEachCell(const Span &span, Visit &&visit);
    template <class Visit>
    void forEachElementCell(std::uint64_t id, Visit &&visit) const;
    void enter(std::uint64_t id, const core::Point3d &lower, const core::Point3d &upper);
    void enterCells(std::uint64_t id, const core::Point3d &lower, const core::Point3d &upper);
    // Resets to the region and cell counts of a build over the first n boxes; false, with the
    // grid cleared, when they are not finite.
    bool startBuild(const std::vector<core::Point3d> &lowers, const std::vector<core::Point3d> &uppers, std::size_t n,
                    double cellSize, double clearance);
    void logChange(std::uint64_t id);
    void newEpoch();
    std::uint64_t m_counts[3] = {1, 1, 1};
    // Per cell 0 while nothing entered it, else 1 + the place of its list in m_lists: half the
    // size of a pointer per cell, and no allocation of its own per list.
    std::vector<std::uint32_t> m_cells;
    std::vector<IdList> m_lists;
    // The first span of each element; an element inserted again without an erase keeps its
    // later spans in m_moreSpans, in order.
    std::vector<Span> m_elementSpans;
    std::unordered_map<std::uint64_t, std::vector<Span>> m_moreSpans;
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
