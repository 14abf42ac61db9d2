#include "surface/CellGrid.h"
#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

using core::Point3d;

CellGrid::CellGrid()
{
    m_cells.resize(1);
    newEpoch();
}

void CellGrid::newEpoch()
{
    static std::atomic<std::uint64_t> cellGridEpochs{0};
    m_epoch = ++cellGridEpochs;
    m_changed.clear();
}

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

template <class Visit>
void CellGrid::forEachElementCell(std::uint64_t id, Visit &&visit) const
{
    const Span &first = m_elementSpans[id];
    if (!first.entered())
        return;
    forEachCell(first, visit);
    const auto more = m_moreSpans.find(id);
    if (more != m_moreSpans.end())
        for (const Span &span : more->second)
            forEachCell(span, visit);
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
    m_cells = other.m_cells;
    m_lists = other.m_lists;
    m_elementSpans = other.m_elementSpans;
    m_moreSpans = other.m_moreSpans;
    m_lowers = other.m_lowers;
    m_uppers = other.m_uppers;
    m_stamps = other.m_stamps;
    m_queryCounter = other.m_queryCounter;
    m_lower = other.m_lower;
    m_upper = other.m_upper;
    m_cellSize = other.m_cellSize;
    m_inverseCellSize = other.m_inverseCellSize;
    newEpoch();
    return *this;
}

CellGrid::~CellGrid() = default;

void CellGrid::cellSpan(const Point3d &lower, const Point3d &upper, int low[3], int high[3]) const
{
    // Clamped in double before the conversion, so far-off or non-finite corners land on the
    // border cells instead of overflowing the int.
    auto toCell = [this](double coordinate, int axis) {
        const double c = std::floor((coordinate - m_lower[axis]) * m_inverseCellSize[axis]);
        const double last = double(m_counts[axis]) - 1.0;
        if (!(c > 0.0))
            return 0;
        return int(std::min(c, last));
    };
    for (int a = 0; a < 3; ++a) {
        low[a] = toCell(lower[a], a);
        high[a] = toCell(upper[a], a);
    }
}

void CellGrid::reset(const std::uint64_t counts[3], const Point3d &lower, const Point3d &upper)
{
    m_lower = lower;
    m_upper = upper;
    for (int a = 0; a < 3; ++a) {
        m_cellSize[a] = (upper[a] - lower[a]) / double(counts[a]);
        m_inverseCellSize[a] = 1.0 / m_cellSize[a];
    }
    clear();
    m_cells.clear();
    m_cells.resize(size_t(counts[0] * counts[1] * counts[2]));
    std::copy(counts, counts + 3, m_counts);
}

void CellGrid::clear()
{
    std::fill(m_cells.begin(), m_cells.end(), 0u);
    std::vector<IdList>().swap(m_lists);
    m_elementSpans.clear();
    m_moreSpans.clear();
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

void CellGrid::enter(std::uint64_t id, const Point3d &lower, const Point3d &upper)
{
    if (id >= m_lowers.size()) {
        const size_t n = size_t(id) + 1;
        m_elementSpans.resize(n);
        m_lowers.resize(n);
        m_uppers.resize(n);
        m_stamps.resize(n, 0);
    }
    m_lowers[id] = lower;
    m_uppers[id] = upper;
    m_stamps[id] = 0;
    enterCells(id, lower, upper);
}

void CellGrid::enterCells(std::uint64_t id, const Point3d &lower, const Point3d &upper)
{
    int low[3], high[3];
    cellSpan(lower, upper, low, high);
    Span span;
    for (int a = 0; a < 3; ++a) {
        if (low[a] > high[a])
            return; // no cell on this axis
        span.low[a] = std::uint32_t(low[a]);
        span.high[a] = std::uint32_t(high[a]);
    }
    forEachCell(span, [this, id](std::uint64_t x, std::uint64_t y, std::uint64_t z) {
        std::uint32_t &list = m_cells[size_t(x + m_counts[0] * (y + m_counts[1] * z))];
        if (!list) {
            m_lists.emplace_back();
            list = std::uint32_t(m_lists.size());
        }
        m_lists[list - 1].push_back(id);
    });
    Span &first = m_elementSpans[id];
    if (first.entered())
        m_moreSpans[id].push_back(span);
    else
        first = span;
}

std::vector<CellGrid::Cell> CellGrid::elementCells(std::uint64_t id) const
{
    std::vector<Cell> out;
    forEachElementCell(id, [&out](std::uint64_t x, std::uint64_t y, std::uint64_t z) { out.push_back({x, y, z}); });
    return out;
}

void CellGrid::erase(std::uint64_t id)
{
    if (id >= m_lowers.size())
        return;
    logChange(id);
    forEachElementCell(id, [this, id](std::uint64_t x, std::uint64_t y, std::uint64_t z) {
        const std::uint32_t list = m_cells[size_t(x + m_counts[0] * (y + m_counts[1] * z))];
        if (!list)
            return;
        IdList &cell = m_lists[list - 1];
        auto it = std::find(cell.begin(), cell.end(), id);
        if (it != cell.end())
            cell.erase(it);
    });
    m_elementSpans[id] = Span();
    if (!m_moreSpans.empty())
        m_moreSpans.erase(id);
}

void CellGrid::reinsert(std::uint64_t id, const Point3d &lower, const Point3d &upper)
{
    erase(id);
    insert(id, lower, upper);
}

void CellGrid::query(const Point3d &lower, const Point3d &upper, std::vector<std::uint64_t> &out)
{
    if (m_queryCounter == std::numeric_limits<std::uint32_t>::max()) {
        std::fill(m_stamps.begin(), m_stamps.end(), 0u);
        m_queryCounter = 0;
    }
    ++m_queryCounter;
    int low[3], high[3];
    cellSpan(lower, upper, low, high);
    for (int x = low[0]; x <= high[0]; ++x)
        for (int y = low[1]; y <= high[1]; ++y)
            for (int z = low[2]; z <= high[2]; ++z) {
                const std::uint32_t list = m_cells[size_t(x + m_counts[0] * (y + m_counts[1] * z))];
                if (!list)
                    continue;
                for (std::uint64_t id : m_lists[list - 1]) {
                    if (m_stamps[id] >= m_queryCounter)
                        continue;
                    m_stamps[id] = m_queryCounter;
                    const Point3d &lo = m_lowers[id];
                    const Point3d &hi = m_uppers[id];
                    if (hi[0] >= lower[0] && upper[0] >= lo[0] && hi[1] >= lower[1] && upper[1] >= lo[1] &&
                        hi[2] >= lower[2] && upper[2] >= lo[2])
                        out.push_back(id);
                }
            }
}

std::uint64_t CellGrid::cellBudget(std::uint64_t n)
{
    // A few cells per element, within a fixed memory ceiling of cell slots.
    const std::uint64_t floorCells = 1u << 12;
    const std::uint64_t ceilingCells = 1u << 22;
    return std::clamp<std::uint64_t>(16 * n, floorCells, ceilingCells);
}

namespace {

std::uint64_t cellGridAxisCount(double extent, double cellSize)
{
    const double c = std::ceil(extent / cellSize);
    if (!(c >= 1.0))
        return 1;
    return std::uint64_t(std::min(c, double(CellGrid::kMaxCellsPerAxis)));
}

} // namespace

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
    if (clearance < extent.norm()) {
        const std::uint64_t budget = cellBudget(n);
        double c = cellSize;
        for (;;) {
            for (int a = 0; a < 3; ++a)
                counts[a] = cellGridAxisCount(extent[a], c);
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

bool CellGrid::build(const std::vector<std::uint64_t> &ids, const std::vector<Point3d> &lowers,
                     const std::vector<Point3d> &uppers, double cellSize, double clearance)
{
    if (ids.empty()) {
        clear();
        return true;
    }
    if (!startBuild(lowers, uppers, ids.size(), cellSize, clearance))
        return false;
    for (size_t i = ids.size(); i-- > 0;)
        if (!(lowers[i][0] > uppers[i][0]))
            enter(ids[i], lowers[i], uppers[i]);
    return true;
}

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
    m_lowers = std::move(lowers);
    m_uppers = std::move(uppers);
    m_elementSpans.resize(n);
    m_stamps.assign(n, 0);
    for (size_t i = n; i-- > 0;)
        if (!(m_lowers[i][0] > m_uppers[i][0]))
            enterCells(i, m_lowers[i], m_uppers[i]);
    return true;
}
