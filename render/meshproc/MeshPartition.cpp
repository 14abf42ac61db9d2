/*
 * Splits the vertices of a mesh into angular sectors around an axis and writes a part number from
 * 1 to n into a byte attribute of each vertex that falls in one. The constructor creates the
 * attribute; partition then settles the frame, builds two bounding planes per sector and numbers
 * each vertex by the first sector that holds it. A last pass folds sectors with far fewer vertices
 * than a neighbour into the larger neighbour, together with the gap between them. Number 0 means
 * no part.
 */
#include "meshproc/MeshPartition.h"
#include "mesh/Mesh.h"
#include "surface/PCA.h"
#include <cmath>
#include <utility>
#include <vector>

using core::Point3;

namespace {

const double kPartitionPi = 3.14159265358979323846;

// A sector by the normals of its two planes through the centre.
struct PartitionSector
{
    // Both normals point into the sector. In the default frame with four parts and no gap, sector
    // 1 has start (0, 1, 0) and end (1, 0, 0), so it covers x > 0, y > 0: the quarter turn leading
    // up to startDir.
    Point3<float> start;
    Point3<float> end;
};

// Rotation of p by angle t about the line through c along axis (normalised unless zero).
Point3<float> rotateAboutAxis(const Point3<float> &p, const Point3<float> &c, const Point3<float> &axis, double t)
{
    Point3<double> k(axis);
    const double len = k.norm();
    // A zero axis stays zero instead of dividing by zero; only the cosine term below is then left.
    if (len > 0)
        k = k / len;
    const Point3<double> v = Point3<double>(p) - Point3<double>(c);
    const double ct = std::cos(t);
    const double st = std::sin(t);
    // Rodrigues' formula: v = (0, 1, 0) about k = (0, 0, 1) by a quarter turn gives (-1, 0, 0).
    const Point3<double> r = v * ct + (k ^ v) * st + k * ((k * v) * (1 - ct));
    return Point3<float>(r + Point3<double>(c));
}

} // namespace

class MeshPartition::PImpl
{
public:
    std::shared_ptr<core::Mesh> mesh;
    std::shared_ptr<core::Node> node;
    Point3<float> center{0, 0, 0};
    Point3<float> startDir{0, 1, 0};
    Point3<float> axis{0, 0, 1};
    core::Mesh::UCharVertexHandle handle;

    void setCenter(const Point3<float> &p) { center = p; }
    void setStartDirection(const Point3<float> &p) { startDir = p; }
    void setRotationAxis(const Point3<float> &p) { axis = p; }

    bool computeFrame(bool usePCA)
    {
        // Without PCA only the centre is replaced; startDir and axis keep what they held.
        if (!usePCA) {
            center = mesh->getBoundingBox().center();
            return true;
        }
        PCAResult result;
        const bool ok = PCAWrapper::Compute(mesh.get(), result);
        center = result.center;
        startDir = result.axis1;
        axis = result.axis3;
        return ok;
    }

    void resetAttribute()
    {
        mesh->createVertexAttribute("PARTITION", handle);
        for (size_t i = 0; i < mesh->vert.size(); ++i)
            handle[i] = 0;
    }

    static void removeEmptyParts(std::map<int, int> &parts)
    {
        for (auto it = parts.begin(); it != parts.end();)
            it = it->second == 0 ? parts.erase(it) : std::next(it);
    }

    int side(const Point3<float> &normal, const Point3<float> &q) const
    {
        const float s = normal * (q - center);
        if (s > 0)
            return 1;
        if (s == 0)
            return 0;
        return -1; // NaN too
    }

    bool inSector(const PartitionSector &sector, const Point3<float> &q) const
    {
        // The start plane counts as inside without a look at the end plane. The centre has side 0
        // for every plane, so it goes to the first sector tried.
        const int a = side(sector.start, q);
        return a == 0 || (a == 1 && side(sector.end, q) == 1);
    }

    std::vector<PartitionSector> sectors(unsigned n, float gap) const
    {
        // Each sector's width once the n gaps are taken from the full turn: n = 4 and gap = 0.1
        // give about 1.471, and sector 2 then runs from 1.571 to 3.042.
        const double w = (2 * kPartitionPi - double(n) * double(gap)) / double(n);
        const Point3<float> p0 = center + startDir;
        std::vector<PartitionSector> out;
        for (unsigned i = 1; i <= n; ++i) {
            const Point3<float> s = i == 1 ? p0 : rotateAboutAxis(p0, center, axis, double(i - 1) * (w + double(gap)));
            const Point3<float> e = rotateAboutAxis(p0, center, axis, double(i) * w + double(i - 1) * double(gap));
            out.push_back({s - center, center - e});
        }
        return out;
    }

    void mergeSmallSectors(std::map<int, int> &parts, unsigned n, const std::vector<PartitionSector> &secs)
    {
        const float ratio = 5.0f;
        std::vector<int> counts;
        for (unsigned i = 1; i <= n; ++i)
            counts.push_back(parts[int(i)]);
        std::map<int, int> merge;
        // Visits each neighbouring pair of the ring once, with zero-based indices; for n = 4 the
        // (prev, cur) pairs are (1,2), (2,3), (3,0), (0,1).
        for (unsigned i = 3; i <= n + 2; ++i) {
            const unsigned cur = (i - 1) % n;
            const unsigned prev = (i - 2) % n;
            // Counts 100, 10, 60 merge part 2 into part 1: 10 is under a fifth of 60, and 100 is
            // the larger neighbour. Exactly a fifth does not merge.
            if (float(counts[prev]) / ratio > float(counts[cur])) {
                if (!merge.count(int(cur + 1))) {
                    const unsigned next = i % n;
                    merge[int(cur + 1)] = counts[next] < counts[prev] ? int(prev + 1) : int(next + 1);
                }
            } else if (float(counts[prev]) < float(counts[cur]) / ratio) {
                if (!merge.count(int(prev + 1))) {
                    const unsigned before = (i - 3) % n;
                    merge[int(prev + 1)] = counts[cur] < counts[before] ? int(before + 1) : int(cur + 1);
                }
            }
        }
        if (merge.empty())
            return;
        std::vector<std::pair<PartitionSector, int>> wedges; // gap wedge, merge source
        for (const auto &entry : merge) {
            int l = std::min(entry.first, entry.second);
            int m = std::max(entry.first, entry.second);
            // Parts n and 1 meet across the end of the turn, so there the gap runs from the end of
            // n to the start of 1.
            if (l == 1 && m == int(n))
                std::swap(l, m);
            // Flipping the normals turns the end of l and the start of m into a sector over the
            // gap. This must come before the chains are followed, while source and target are
            // still neighbours.
            wedges.push_back({{-secs[size_t(l - 1)].end, -secs[size_t(m - 1)].start}, entry.first});
        }
        // Targets always hold more than their sources, so chains end; n steps bound them anyway.
        for (auto &entry : merge)
            for (unsigned step = 0; step < n && merge.count(entry.second); ++step)
                entry.second = merge[entry.second];
        for (size_t v = 0; v < mesh->vert.size(); ++v) {
            const int p = handle[v];
            if (p != 0) {
                auto it = merge.find(p);
                if (it != merge.end())
                    handle[v] = static_cast<unsigned char>(it->second);
                continue;
            }
            for (const auto &wedge : wedges) {
                if (inSector(wedge.first, mesh->vert[v].P())) {
                    // The wedge keeps the merge source, so this lookup yields the target at the
                    // end of the chain.
                    const int target = merge[wedge.second];
                    handle[v] = static_cast<unsigned char>(target);
                    ++parts[target];
                    break;
                }
            }
        }
        for (const auto &entry : merge) {
            auto source = parts.find(entry.first);
            auto target = parts.find(entry.second);
            if (source == parts.end() || target == parts.end())
                continue;
            // Gap vertices were already counted into the target above, so only the source's own
            // count moves here. Surviving parts keep their numbers, which can leave holes in the
            // sequence.
            target->second += source->second;
            parts.erase(source);
        }
    }
};

MeshPartition::MeshPartition(const std::shared_ptr<core::Mesh> &mesh, const std::shared_ptr<core::Node> &node)
    : d(std::make_shared<PImpl>())
{
    d->mesh = mesh;
    d->node = node;
    if (mesh)
        d->resetAttribute();
}

// Returns false before touching the map when an argument is out of range or there is no mesh. The
// gap is in radians, and the negated test also rejects NaN.
bool MeshPartition::partition(std::map<int, int> &parts, unsigned int n, float gap, bool usePCA)
{
    // The part number is stored in one byte.
    if (!(gap >= 0 && gap <= float(kPartitionPi)) || n < 1 || n > MaxParts || !d->mesh)
        return false;
    d->computeFrame(usePCA);
    parts.clear();
    for (unsigned i = 1; i <= n; ++i)
        parts[int(i)] = 0;
    core::Mesh &mesh = *d->mesh;
    // Two half-spaces cannot describe a full turn, so this case bypasses the sectors and ignores
    // the gap. A mesh without vertices gives an empty map and still returns true.
    if (n == 1) {
        // One part is the whole turn.
        for (size_t v = 0; v < mesh.vert.size(); ++v)
            d->handle[v] = 1;
        parts[1] = int(mesh.vert.size());
        PImpl::removeEmptyParts(parts);
        return true;
    }
    const std::vector<PartitionSector> secs = d->sectors(n, gap);
    for (size_t v = 0; v < mesh.vert.size(); ++v) {
        for (unsigned k = 0; k < n; ++k) {
            if (d->inSector(secs[k], mesh.vert[v].P())) {
                d->handle[v] = static_cast<unsigned char>(k + 1);
                ++parts[int(k + 1)];
                break;
            }
        }
    }
    d->mergeSmallSectors(parts, n, secs);
    PImpl::removeEmptyParts(parts);
    return true;
}
