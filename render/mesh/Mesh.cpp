/*
 * Implements the mesh around the state held in its PImpl: optional components, derived data,
 * colours and named attributes, plus the pool that recycles large arrays. After an edit, dirtyMesh
 * compacts the mesh if needed and then recomputes what its bits ask for, with the kernels doing
 * the numeric work. The data mask records which components are on, so that repeated requests do
 * not rebuild them. Attributes are kept twice, as values in the allocator's stores and as name and
 * type in a registry, and both must change together.
 */
#include "mesh/Mesh.h"
#include "foundation/Notify.h"
#include "mesh/MeshKernels.h"
#include "mesh/MeshPImpl.h"
#include "renderers/MeshRender.h"
#include "spatial/SpacePartition.h"
#include "meshproc/PrimitiveFunctor.h"
#include <QMutexLocker>
#include <sys/mman.h>
#include <algorithm>
#include <cstdint>
#include <limits>
#include <mutex>
#include <new>
#include <utility>

namespace core {

UserBitAllocator &TVertex::userBits()
{
    // One allocator serves the vertices of all meshes, so a bit reserved here is taken for every
    // mesh in the process until deleteBit returns it.
    static UserBitAllocator bits(ElementFlags::UserBit0);
    return bits;
}

UserBitAllocator &TFace::userBits()
{
    static UserBitAllocator bits(ElementFlags::FaceUserBit0);
    return bits;
}

int UserBitAllocator::newBit()
{
    std::lock_guard<std::mutex> lock(m_lock);
    // Hands out the lowest free bit. The test for zero ends the loop should the shift push the bit
    // out of the word; a result of 0 means no bit is left, so callers must check for it.
    for (unsigned bit = m_first; bit && bit <= unsigned(ElementFlags::LastUserBit); bit <<= 1)
        if (!(m_out & bit)) {
            m_out |= bit;
            return int(bit);
        }
    return 0;
}

bool UserBitAllocator::deleteBit(int bit)
{
    std::lock_guard<std::mutex> lock(m_lock);
    const unsigned b = unsigned(bit);
    // Accepts just a single bit that is currently handed out. Clearing the lowest set bit must
    // leave nothing: 8 & 7 is 0 and passes, 6 & 5 is 4 and is refused.
    if (b < m_first || (b & (b - 1)) != 0 || !(m_out & b))
        return false;
    m_out &= ~b;
    return true;
}

namespace {
constexpr size_t kHugePageBytes = size_t(2) << 20;
// What freed large arrays may keep mapped.
constexpr size_t kKeptArrayBytes = size_t(256) << 20;

// The pool of freed arrays, each with its address and rounded size. The byte total must equal the
// sum of those sizes, so both change together under the lock.
struct KeptArrays
{
    std::mutex lock;
    std::vector<std::pair<void *, size_t>> arrays; // oldest first
    size_t bytes = 0;
};

KeptArrays &keptArrays()
{
    static KeptArrays *kept = new KeptArrays; // outlives every mesh freed by the exit handlers
    return *kept;
}

size_t largeArrayBytes(size_t bytes)
{
    // Rounds up to whole huge pages: 3 MiB becomes 4 MiB. Taking and freeing both derive the
    // mapping's length this way, so an array must be given back with the byte count it was taken
    // with.
    return (bytes + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
}

// Huge pages only over the whole 2 MiB pages the array fills: its last page, filled in part,
// takes small pages, so that the rest of it stays unmapped memory instead of up to 2 MiB resident
// per array (a few MB of a large mesh). A kept array also drops what its last owner left there.
void adviseLargeArray(void *array, size_t bytes, size_t size, bool reused)
{
    auto *first = static_cast<unsigned char *>(array);
    // For 5 MiB in a 6 MiB mapping this is 4 MiB: two huge pages, then small pages for the
    // remaining 2 MiB.
    const size_t whole = bytes / kHugePageBytes * kHugePageBytes;
#if defined(MADV_HUGEPAGE) && defined(MADV_NOHUGEPAGE)
    if (whole > 0)
        madvise(first, whole, MADV_HUGEPAGE);
    if (size > whole)
        madvise(first + whole, size - whole, MADV_NOHUGEPAGE);
#endif
    // The array's end rounded up to a 4 KiB page, because only whole pages beyond it may be
    // dropped. A fresh mapping has nothing resident there, hence the reused test.
    const size_t page = size_t(4) << 10, used = (bytes + page - 1) / page * page;
    if (reused && size > used)
        madvise(first + used, size - used, MADV_DONTNEED);
}
} // namespace

// Returns memory aligned to a huge page, from the pool if an array of exactly the same rounded
// size is there, otherwise newly mapped. Fresh memory reads as zero but a recycled array may still
// hold old values, so callers must not count on zeros. Throws std::bad_alloc when mapping fails.
void *takeLargeArray(size_t bytes)
{
    const size_t size = largeArrayBytes(bytes);
    void *reused = nullptr;
    {
        KeptArrays &kept = keptArrays();
        std::lock_guard<std::mutex> lock(kept.lock);
        // Searches from the newest entry, whose pages are the likeliest to be still resident. The
        // lock covers the search only, not the system calls that follow.
        for (auto it = kept.arrays.end(); it != kept.arrays.begin();) {
            --it;
            if (it->second == size) {
                reused = it->first;
                kept.bytes -= size;
                kept.arrays.erase(it);
                break;
            }
        }
    }
    if (reused) {
        adviseLargeArray(reused, bytes, size, true);
        return reused;
    }
    // One huge page more than asked, trimmed to a huge-page boundary at both ends.
    void *mapped = mmap(nullptr, size + kHugePageBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        throw std::bad_alloc();
    // The mask rounds up because the huge page size is a power of two. For 4 MiB wanted and a 6
    // MiB mapping starting at 3 MiB, the aligned start is 4 MiB, and 1 MiB is returned at the
    // front and 1 MiB at the back.
    const uintptr_t start = uintptr_t(mapped), aligned = (start + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
    if (aligned > start)
        munmap(mapped, aligned - start);
    const uintptr_t end = start + size + kHugePageBytes;
    if (end > aligned + size)
        munmap(reinterpret_cast<void *>(aligned + size), end - (aligned + size));
    void *array = reinterpret_cast<void *>(aligned);
    adviseLargeArray(array, bytes, size, false);
    return array;
}

void giveLargeArray(void *array, size_t bytes)
{
    if (!array)
        return;
    const size_t size = largeArrayBytes(bytes);
    // An array larger than the whole pool limit goes straight back to the system; keeping it would
    // push out everything else and then itself.
    if (size > kKeptArrayBytes) {
        munmap(array, size);
        return;
    }
#if defined(MADV_FREE)
    // Lets the kernel reclaim the pages when memory is short while the mapping stays. It must come
    // before the array enters the pool: from then on another thread may take it and write to it,
    // and those writes must not be discardable.
    madvise(array, size, MADV_FREE);
#endif
    std::vector<std::pair<void *, size_t>> dropped;
    {
        KeptArrays &kept = keptArrays();
        std::lock_guard<std::mutex> lock(kept.lock);
        kept.arrays.emplace_back(array, size);
        kept.bytes += size;
        // Evicts from the oldest end until the total fits: 200 MiB kept plus 100 MiB given exceeds
        // 256 MiB, so old arrays go. The new array fits by itself, so it is never evicted here.
        // Unmapping waits until the lock is released.
        while (kept.bytes > kKeptArrayBytes) {
            dropped.push_back(kept.arrays.front());
            kept.bytes -= kept.arrays.front().second;
            kept.arrays.erase(kept.arrays.begin());
        }
    }
    for (const auto &d : dropped)
        munmap(d.first, d.second);
}

// Unmaps at once without going through the pool, for memory that should not be kept for reuse.
void releaseLargeArray(void *array, size_t bytes)
{
    if (array)
        munmap(array, largeArrayBytes(bytes));
}

size_t keptLargeArrayBytes()
{
    KeptArrays &kept = keptArrays();
    std::lock_guard<std::mutex> lock(kept.lock);
    // Counts the rounded sizes of the mappings, not resident memory, which may be much less once
    // the kernel has reclaimed pages.
    return kept.bytes;
}

// Splits [0, count) into consecutive ranges and calls work once for each. The ranges do not
// overlap, but calls may run at the same time and in any order, so work must not share unguarded
// state, and an exception must not leave it inside the parallel loop.
void forEachChunk(size_t count, size_t chunk, const std::function<void(size_t, size_t)> &work)
{
    if (count == 0)
        return;
    // A chunk of 0 would divide by zero below. Ten items in chunks of 4 give 3 ranges: 0 to 4, 4
    // to 8 and the short 8 to 10.
    chunk = std::max<size_t>(chunk, 1);
    const long chunks = long((count + chunk - 1) / chunk);
    // Dynamic: on a busy machine a thread that waits for its core holds up only its own piece.
#pragma omp parallel for schedule(dynamic, 1) if (count > size_t(MeshKernels::parallelFrom) && chunks > 1)
    for (long k = 0; k < chunks; ++k) {
        const size_t begin = size_t(k) * chunk;
        work(begin, std::min(count, begin + chunk));
    }
}

EdgeFunctor::~EdgeFunctor() = default;

TMeshOCF::TMeshOCF() = default;
TMeshOCF::~TMeshOCF() = default;

// ---- data mask ----

MeshDataMask::MeshDataMask(Mesh *meshOwner) : owner(meshOwner) {}

namespace {
// Switchable components in the order updateMask switches them on.
const int kSwitchOrder[] = {0x40000, 0x40, 0x100000, 0x8000, 0x10000, 0x20000,
                            0x20,    0x80, 0x100,    0x200,  0x400};

// Turns one optional component on or off. The two adjacency components are also computed when
// switched on, since their storage alone says nothing about the faces. A bit without a case
// changes no storage.
void switchComponent(Mesh &m, int bit, bool on)
{
    switch (bit) {
    case 0x40000:
        m.enableFaceFaceTopology(on);
        if (on)
            MeshKernels::faceFaceTopology(m);
        break;
    case 0x40:
        m.enableVertexFaceTopology(on);
        if (on)
            MeshKernels::vertexFaceTopology(m);
        break;
    case 0x100000: m.enableFaceWedgeTex(on); break;
    case 0x8000: m.enableFaceColor(on); break;
    case 0x10000: m.enableFaceQuality(on); break;
    case 0x20000: m.enableFaceMark(on); break;
    case 0x20: m.enableVertexMark(on); break;
    case 0x80: m.enableVertexCurvature(on); break;
    case 0x100: m.enableVertexCurvatureDir(on); break;
    case 0x200: m.enableVertexRadius(on); break;
    case 0x400: m.enableVertexTexCoord(on); break;
    default: break;
    }
}
} // namespace

void MeshDataMask::updateMask(int bits)
{
    // Components already marked on are skipped, so asking again is cheap and does not recompute
    // adjacency. That also means stale adjacency is not refreshed here; dirtyTopology does that.
    for (int bit : kSwitchOrder)
        if ((bits & bit) && !(dataMask & bit))
            switchComponent(*owner, bit, true);
    // Records every requested bit, including those with no switchable storage.
    dataMask |= bits;
}

void MeshDataMask::updateMask(Mesh &other)
{
    // Adds what the other mesh has on; components that only this mesh has stay on.
    updateMask(other.mask().dataMask);
}

void MeshDataMask::clearMask(int bits)
{
    // Only components the mask knows to be on are switched off; one enabled directly on the mesh,
    // past the mask, is left alone.
    for (int bit : kSwitchOrder)
        if ((bits & bit) && (dataMask & bit))
            switchComponent(*owner, bit, false);
    dataMask &= ~bits;
}

int MeshDataMask::ioToMask(int ioBit)
{
    // Translates a single file-format bit into its data-mask bit, as the two numberings differ. A
    // combination such as 0x3 matches no case and gives 0.
    switch (ioBit) {
    case 0x1: return 0x1;
    case 0x2: return 0x4;
    case 0x4: return 0x8;
    case 0x8: return 0x10;
    case 0x10: return 0x2;
    case 0x20: return 0x400;
    case 0x40: return 0x1000;
    case 0x80: return 0x4000;
    case 0x100: return 0x8000;
    case 0x200: return 0x10000;
    case 0x400: return 0x2000;
    case 0x800: return 0x400000;
    case 0x1000: return 0x100000;
    case 0x4000: return 0x200000;
    case 0x10000: return 0x200;
    case 0x20000: return 0x40000000;
    default: return 0;
    }
}

void MeshDataMask::enableIoMask(int ioMask)
{
    static const int pairs[][2] = {{0x20, 0x400},    {0x1000, 0x100000}, {0x4, 0x8},
                                   {0x100, 0x8000},  {0x10000, 0x200},   {0x8000, 0x8000000},
                                   {0x8, 0x10},      {0x200, 0x10000},   {0x20000, 0x40000000}};
    // Takes a combination, unlike ioToMask: 0x104 switches on 0x8 and 0x8000. Bits without a pair
    // are ignored.
    for (const auto &p : pairs)
        if (ioMask & p[0])
            updateMask(p[1]);
}

// ---- construction ----

Mesh::PImpl::PImpl(Mesh *meshOwner) : owner(meshOwner)
{
    // Runs inside the mesh's constructor, before its pointer to this object is set, so nothing
    // called from here may reach through that pointer.
    owner->notifyDirtyTree();
    owner->C() = Color4b(173, 173, 173, 255);
    dataMask = std::make_shared<MeshDataMask>(owner);
    normalSplit = std::make_shared<NormalSplit>(owner);
    meshFilter = std::make_shared<MeshFilter>(owner);
}

Mesh::Mesh()
{
    addPara("ClassName", QString("Mesh"));
    m_isMesh = true;
    m_isTriMesh = false;
    d = std::make_shared<PImpl>(this);
    auto meshRender = std::make_shared<MeshRender>();
    setRender(meshRender);
    // The drawable is linked by raw pointer: the mesh shares ownership of its render object, and
    // the link back does not keep the mesh alive.
    meshRender->setDrawable(this);
    d->meshFilter->enableFaceFFAdjacency(true);
    d->meshFilter->enableFaceVFAdjacency(true);
    d->meshFilter->enableVertexVFAdjacency(true);
    d->mutexData = std::make_shared<MutexData>();
    // The same mutex object is also published as a parameter, so code that knows only the
    // parameters can lock against the normal update in dirtyMesh.
    addPara("__Mutex__", std::static_pointer_cast<UserData>(d->mutexData));
}

Mesh::~Mesh()
{
    // Deleting an attribute also erases its registry entry, which is what moves this loop on to
    // the next one and ends it.
    while (!d->vertexAttribList.empty())
        deleteVertexAttribute(d->vertexAttribList.begin()->first);
    while (!d->faceAttribList.empty())
        deleteFaceAttribute(d->faceAttribList.begin()->first);
}

MeshDataMask &Mesh::mask()
{
    return *d->dataMask;
}

MeshFilter *Mesh::getMeshFilter() const
{
    return d->meshFilter.get();
}

NormalSplit *Mesh::getNormalSplit() const
{
    return d->normalSplit.get();
}

namespace {
Mesh::AttributeList attributeInfo(const std::set<PointerToAttribute> &set)
{
    Mesh::AttributeList list;
    // A snapshot of names and element sizes; later changes to the attributes do not show in it.
    for (const PointerToAttribute &a : set)
        list.push_back({QString::fromStdString(a._name), unsigned(a._sizeof)});
    return list;
}
} // namespace

Mesh::AttributeList Mesh::vertexAttributes() const { return attributeInfo(vert_attr); }
Mesh::AttributeList Mesh::edgeAttributes() const { return attributeInfo(edge_attr); }
Mesh::AttributeList Mesh::faceAttributes() const { return attributeInfo(face_attr); }
Mesh::AttributeList Mesh::meshAttributes() const { return attributeInfo(mesh_attr); }

// ---- drawable ----

void Mesh::accept(PrimitiveFunctor &functor)
{
    // A mesh with vertices but no faces is still drawn, as a point cloud; only one with neither is
    // skipped.
    if (!vert.empty() || !face.empty())
        functor.drawMesh(*this);
}

Box3<float> Mesh::computeBoundingBox()
{
    // Recomputed from the mesh on each call, so the stored box is refreshed as a side effect.
    dirtyBounding();
    return m_bbox;
}

void Mesh::setModified(bool modified)
{
    // False does nothing at all; it does not undo an earlier true. True drops the split normals
    // and reports the spatial tree as out of date.
    if (!modified)
        return;
    d->normalSplit->clear();
    notifyDirtyTree();
}

float Mesh::getOpacity() const
{
    return d->opacity;
}

// ---- dirty bits ----

void Mesh::dirtyMesh(int bits)
{
    bool compacted = false;
    // Element counts that differ from the container lengths mean deleted elements are still
    // stored. They are compacted away before anything is recomputed, because the steps below work
    // on the containers.
    if (size_t(fn) != face.size() || size_t(vn) != vert.size()) {
        setModified(true);
        compact();
        compacted = true;
    }
    // The mask 0x13 combines the bits for normals (0x1), bounds (0x2) and tree (0x10).
    dirtyBound((bits & 0x13) != 0);
    if (bits & 0x1) {
        // Held only while normals are rewritten, so that readers taking the same mutex do not see
        // them half done.
        QMutexLocker lock(&d->mutexData->mutex());
        dirtyVertexFaceNormal();
    }
    if (bits & 0x2)
        dirtyBounding();
    // Compaction moves elements, which invalidates adjacency, so the topology is rebuilt even if
    // its bit was not asked for.
    if ((bits & 0x4) || compacted)
        dirtyTopology();
    if (bits & 0x8)
        dirtyAverEdgeLength();
    if (bits & 0x10)
        dirtyTree(false);
    if (bits & 0x40)
        dirtyNormalSplit();
    // Comes after the data steps, so the renderer is told only once normals, bounds and topology
    // are up to date.
    if ((bits & 0x20) && m_render)
        m_render->dirtyRender();
    setModified(false);
}

void Mesh::dirtyTopology()
{
    d->normalSplit->clear();
    dirtyFaceFaceTopology();
    dirtyVertexFaceTopology();
    // The border flags are read off the face adjacency, so it must be rebuilt first. Both kernels
    // are called before the results are combined; a short-circuit would skip the vertex flags
    // whenever a face border exists.
    const bool faceBorder = MeshKernels::faceBorderFromFF(*this);
    const bool vertexBorder = MeshKernels::vertexBorderFromFace(*this);
    d->closedFlag = !faceBorder && !vertexBorder;
}

void Mesh::dirtyFaceFaceTopology()
{
    // Storage must be enabled before the kernel fills it.
    enableFaceFaceTopology(true);
    MeshKernels::faceFaceTopology(*this);
}

void Mesh::dirtyVertexFaceTopology()
{
    enableVertexFaceTopology(true);
    MeshKernels::vertexFaceTopology(*this);
}

void Mesh::dirtyFaceNormal() { MeshKernels::faceNormalsNormalized(*this); }
void Mesh::dirtyVertexNormal() { MeshKernels::vertexNormals(*this); }
void Mesh::dirtyVertexFaceNormal() { MeshKernels::vertexFaceNormals(*this); }

void Mesh::dirtyBounding()
{
    setBoundingBox(MeshKernels::boundingBox(*this));
}

void Mesh::computeFaceNormal(TFace *f)
{
    if (!f)
        return;
    const Point3<float> n = MeshKernels::triangleNormal(*f);
    const float length = n.norm();
    // A degenerate face has a zero normal, which is kept as it is because dividing by its length
    // would give NaN.
    f->N() = length != 0.0f ? n / length : n;
}

void Mesh::computeVertexNormal(TVertex *) {}

void Mesh::dirtyNormalSplit() { d->normalSplit->dirty(); }

void Mesh::dirtyNormalSplitLocalFace(const std::unordered_set<int> &faces)
{
    d->normalSplit->dirtyLocalFace(faces);
}

void Mesh::dirtyNormalSplitLocalVertex(const std::set<int> &vertices)
{
    d->normalSplit->dirtyLocalVertex(vertices);
}

void Mesh::clearNormalsMap() { d->normalSplit->clear(); }

namespace {
// Collects longest, shortest, sum and count over the edges a traversal hands it; used for the
// whole mesh and for the selected faces alike.
struct EdgeLengthFunctor : EdgeFunctor
{
    bool apply(TFace *f, int edge) override
    {
        if (!f->V(edge) || !f->V1(edge))
            return false;
        // The modulo closes the triangle: edge 2 runs from corner 2 back to corner 0.
        const float length = (f->P(edge) - f->P((edge + 1) % 3)).norm();
        maxLength = std::max(maxLength, length);
        minLength = std::min(minLength, length);
        sum += length;
        ++count;
        return true;
    }
    // This is the smallest positive float, not the most negative one, which suffices because
    // lengths are not negative. If no edge is visited, both extremes keep their start values.
    float maxLength = std::numeric_limits<float>::min();
    float minLength = std::numeric_limits<float>::max();
    float sum = 0.0f;
    int count = 0;
};
} // namespace

void Mesh::dirtyAverEdgeLength()
{
    // Refuses a mesh with uncompacted elements and leaves the previous average and parameters as
    // they were.
    if (size_t(fn) != face.size() || size_t(vn) != vert.size()) {
        notify(DEBUG_INFO) << "dirtyAverEdge error." << std::endl;
        return;
    }
    EdgeLengthFunctor f;
    traverseAllEdges(this, f);
    addPara("MaxEdge", double(f.maxLength));
    addPara("MinEdge", double(f.minLength));
    // Without edges the average is 0, which getAverEdgeLength takes as not computed yet.
    d->averEdgeLength = f.count ? double(f.sum / float(f.count)) : 0.0;
}

double Mesh::getAverEdgeLength(bool force)
{
    // The cached value survives edits; pass force, or use bit 0x8 of dirtyMesh, to refresh it
    // after moving vertices.
    if (d->averEdgeLength <= 0.0 || force)
        dirtyAverEdgeLength();
    return d->averEdgeLength;
}

double Mesh::getAverEdgeLengthFromSelectedFaces()
{
    if (size_t(fn) != face.size() || size_t(vn) != vert.size()) {
        notify(DEBUG_INFO) << "dirtyAverEdge from select faces error." << std::endl;
        return 0.0;
    }
    EdgeLengthFunctor f;
    traverseEdgesFromSelectedFaces(this, f);
    // Returned without caching, so the whole-mesh average is not disturbed. No selection gives 0.
    return f.count ? double(f.sum / float(f.count)) : 0.0;
}

Point3<float> &Mesh::getMeshCenter(bool)
{
    // Averages the vertex positions, so densely sampled regions pull the centre towards them. The
    // result lives in the mesh and is returned by reference: the next call overwrites it, and the
    // argument has no influence.
    d->meshCenter = Point3<float>(0, 0, 0);
    // A negative vertex count becomes 0 and a count beyond the container is cut to its length; an
    // empty mesh then yields the origin.
    const size_t n = std::min(size_t(std::max(vn, 0)), vert.size());
    if (n == 0)
        return d->meshCenter;
    for (size_t i = 0; i < n; ++i)
        d->meshCenter += vert[i].P();
    d->meshCenter /= float(n);
    return d->meshCenter;
}

// The pointers are reset first: a mesh with no vertex above the start value on an axis has
// no highest vertex there, rather than one that may have been compacted away.
void Mesh::dirtyHighest()
{
    resetHighest();
    float best[3] = {-10000.0f, -10000.0f, -10000.0f};
    // Lets one loop update the three pointers by axis. They refer to elements inside the vertex
    // container, so they must be found again after it is compacted or reallocated.
    TVertex **highest[3] = {&d->highestX, &d->highestY, &d->highestZ};
    for (TVertex &v : vert) {
        if (v.IsD())
            continue;
        for (int a = 0; a < 3; ++a)
            if (v.P()[a] > best[a]) {
                best[a] = v.P()[a];
                *highest[a] = &v;
            }
    }
}

void Mesh::resetHighest()
{
    d->highestX = d->highestY = d->highestZ = nullptr;
}

TVertex *Mesh::getHighestX() const { return d->highestX; }
TVertex *Mesh::getHighestY() const { return d->highestY; }
TVertex *Mesh::getHighestZ() const { return d->highestZ; }

bool Mesh::isClosure() const
{
    // Reflects the last dirtyTopology; edits since then are not seen.
    return d->closedFlag;
}

// ---- colour, opacity, material ----

namespace {
// Out-of-range components saturate; 1.01 must not wrap to almost black.
unsigned char toByte(float component)
{
    const float c = component < 0.0f ? 0.0f : (component > 1.0f ? 1.0f : component);
    // Truncates rather than rounds: 0.5 gives 127.5 and is stored as 127.
    return static_cast<unsigned char>(static_cast<int>(c * 255.0f));
}

Color4b toBytes(const Color4<float> &c)
{
    return Color4b(toByte(c[0]), toByte(c[1]), toByte(c[2]), toByte(c[3]));
}

const Color4b kDeletedVertexColor(255, 255, 0, 255);
} // namespace

void Mesh::applyColor(const Color4<float> &color)
{
    const Color4b bytes = toBytes(color);
    C() = bytes;
    // The mesh-wide colour is set in any case; per-vertex colours exist only when that component
    // is on.
    if (!vert.IsColorEnabled())
        return;
    // While deleted vertices are being shown, they get their own colour so they stand out from the
    // rest.
    for (TVertex &v : vert)
        v.C() = (d->vertexDeleteRender && v.IsD()) ? kDeletedVertexColor : bytes;
}

// Without a render object there is no material to write: only the mesh side changes.
void Mesh::setColor(const Color4<float> &color)
{
    d->opacity = color[3];
    if (m_render) {
        m_render->material().setColor(color[0], color[1], color[2]);
        m_render->material().setOpacity(color[3]);
    }
    applyColor(color);
    // Signalled last, after material, mesh and vertex colours all hold the new value.
    if (m_render)
        m_render->dirtyRender();
}

void Mesh::setMaterial(const MaterialData &material)
{
    if (m_render)
        m_render->setMaterial(material);
    applyColor(material.getColor());
}

void Mesh::setColor(const std::vector<TVertex *> &vertices, const Color4<float> &color)
{
    // On first use the new colour storage is filled with the mesh's current colour, so that
    // vertices outside the list keep their look once drawing switches to per-vertex colours.
    if (!d->meshFilter->isVertexColorEnabled()) {
        d->meshFilter->enableVertexColor(true);
        setColor(getColor());
    }
    const Color4b bytes = toBytes(color);
    for (TVertex *v : vertices)
        if (v)
            v->C() = bytes;
    if (!m_render)
        return;
    // In per-vertex mode only the data changed and a refresh is enough; otherwise the mode must be
    // switched, or the new colours would not be used.
    if (m_render->mode().colorMode == CMPerVert)
        m_render->dirtyRender();
    else
        m_render->setColorMode(CMPerVert);
}

void Mesh::setVertexColor(TVertex &v, const Color4<float> &color)
{
    // Does nothing while vertex colours are off, and does not refresh the renderer, so a caller
    // changing many vertices signals it once afterwards.
    if (d->meshFilter->isVertexColorEnabled())
        v.C() = toBytes(color);
}

void Mesh::setVertexColor(int index, const Color4<float> &color)
{
    // An index outside both the vertex count and the container is ignored.
    if (index >= 0 && index < vn && size_t(index) < vert.size())
        setVertexColor(vert[size_t(index)], color);
}

void Mesh::setOpacity(float opacity)
{
    d->opacity = opacity;
    const unsigned char alpha = toByte(opacity);
    const bool vertexColors = d->meshFilter->isVertexColorEnabled();
    // Changes only the alpha byte, so individual vertex colours survive a change of opacity.
    auto setVertexAlpha = [&] {
        if (vertexColors)
            for (TVertex &v : vert)
                v.C()[3] = alpha;
    };
    if (m_render) {
        m_render->material().setOpacity(opacity);
        const RenderMode &mode = m_render->mode();
        // The two VBO methods get alpha in both the mesh colour and the vertex colours; other
        // methods get it only where their colour mode reads it.
        if (mode.renderMethod == RM_VBO || mode.renderMethod == RM_VBO_DYNAMIC) {
            C()[3] = alpha;
            m_render->material().setOpacity(opacity);
            setVertexAlpha();
        } else if (mode.colorMode == CMPerMesh) {
            C()[3] = alpha;
            m_render->material().setOpacity(opacity);
        } else {
            setVertexAlpha();
        }
    }
    SpacePartition::DirtySpaceMapRender(this, "Mesh::setOpacity");
    if (m_render)
        m_render->dirtyRender();
}

// Only stores the flag; vertex colours change the next time a colour is applied to the mesh.
void Mesh::setVertexDeleteRender(bool on) { d->vertexDeleteRender = on; }
void Mesh::setFaceDeleteRender(bool on) { d->faceDeleteRender = on; }
bool Mesh::getFaceDeleteRender() const { return d->faceDeleteRender; }
bool Mesh::getVertexDeleteRender() const { return d->vertexDeleteRender; }

void Mesh::setFeatureAngle(float degrees)
{
    d->normalSplit->setFeatureAngle(degrees);
}

// ---- named attributes ----

namespace {
// The store of a named attribute when its element is T-sized. A handle of another size would
// read and write past the values, so it is not handed out.
template <typename T>
std::shared_ptr<AttributeStore> storeOf(const std::set<PointerToAttribute> &set, const std::string &name,
                                        int *number)
{
    // The lookup goes by name alone, so a key with just the name filled in finds the entry.
    PointerToAttribute key;
    key._name = name;
    auto it = set.find(key);
    if (it == set.end() || it->_sizeof != sizeof(T))
        return nullptr;
    *number = it->n_attr;
    return it->_handle;
}

template <typename H>
struct HandleValue;
// Extracts the element type from a handle type, so that findAttribute can check the stored size
// without being told the type.
template <typename T, typename E>
struct HandleValue<AttributeHandle<T, E>>
{
    using type = T;
};
} // namespace

template <typename H>
bool Mesh::findAttribute(bool vertex, const std::string &name, H &handle)
{
    using T = typename HandleValue<H>::type;
    int number = 0;
    auto store = storeOf<T>(vertex ? vert_attr : face_attr, name, &number);
    // On failure the caller's handle is left as it was passed in.
    if (!store)
        return false;
    handle = H(store, number);
    return true;
}

template <typename H, typename T>
bool Mesh::createAttribute(bool vertex, const std::string &name, H &handle, AttributeType type)
{
    const bool exists = vertex ? MeshAllocator::HasPerVertexAttribute(*this, name)
                               : MeshAllocator::HasPerFaceAttribute(*this, name);
    // A name already in use gives false, yet the handle is still bound to the existing values when
    // the element size matches. False therefore means not newly created, not unusable.
    if (exists) {
        findAttribute(vertex, name, handle);
        return false;
    }
    if (vertex) {
        handle = H(MeshAllocator::AddPerVertexAttribute<T>(*this, name).store(), attrn);
        // The type is registered next to the name because the stores know only an element size;
        // copyAttribute later picks the handle type from it.
        d->vertexAttribList[name] = type;
    } else {
        handle = H(MeshAllocator::AddPerFaceAttribute<T>(*this, name).store(), attrn);
        d->faceAttribList[name] = type;
    }
    return true;
}

bool Mesh::createVertexAttribute(const std::string &name, UCharVertexHandle &handle)
{
    return createAttribute<UCharVertexHandle, unsigned char>(true, name, handle, AttributeUChar);
}
bool Mesh::createVertexAttribute(const std::string &name, IntVertexHandle &handle)
{
    return createAttribute<IntVertexHandle, int>(true, name, handle, AttributeInt);
}
bool Mesh::createFaceAttribute(const std::string &name, UCharFaceHandle &handle)
{
    return createAttribute<UCharFaceHandle, unsigned char>(false, name, handle, AttributeUChar);
}
bool Mesh::createFaceAttribute(const std::string &name, IntFaceHandle &handle)
{
    return createAttribute<IntFaceHandle, int>(false, name, handle, AttributeInt);
}
bool Mesh::getVertexAttribute(const std::string &name, UCharVertexHandle &handle)
{
    return findAttribute(true, name, handle);
}
bool Mesh::getVertexAttribute(const std::string &name, IntVertexHandle &handle)
{
    return findAttribute(true, name, handle);
}
bool Mesh::getFaceAttribute(const std::string &name, UCharFaceHandle &handle)
{
    return findAttribute(false, name, handle);
}
bool Mesh::getFaceAttribute(const std::string &name, IntFaceHandle &handle)
{
    return findAttribute(false, name, handle);
}

bool Mesh::isDefineVertexAttribute(const std::string &name) const
{
    return MeshAllocator::HasPerVertexAttribute(*this, name);
}
bool Mesh::isDefineFaceAttribute(const std::string &name) const
{
    return MeshAllocator::HasPerFaceAttribute(*this, name);
}

void Mesh::deleteVertexAttribute(const std::string &name)
{
    MeshAllocator::DeletePerVertexAttribute(*this, name);
    // The registry entry must go with the values, or the destructor and copyAttribute would act on
    // an attribute that is gone.
    d->vertexAttribList.erase(name);
}
void Mesh::deleteFaceAttribute(const std::string &name)
{
    MeshAllocator::DeletePerFaceAttribute(*this, name);
    d->faceAttribList.erase(name);
}

Mesh::AttribList &Mesh::getVertexAttribList() { return d->vertexAttribList; }
Mesh::AttribList &Mesh::getFaceAttribList() { return d->faceAttribList; }

namespace {
template <typename H, typename T>
void fill(H &handle, size_t count, T value, bool onlyMarker, T marker)
{
    if (!handle.isValid())
        return;
    // The store may be shorter than the element container, so the smaller count bounds the writes.
    count = std::min(count, handle.store()->count());
    for (size_t i = 0; i < count; ++i)
        if (!onlyMarker || handle[i] == marker)
            handle[i] = value;
}

// Elements holding this value count as not yet assigned for the NewValue setters, so it should not
// be used as a real value; kIntMarker plays the same part for int attributes.
constexpr unsigned char kUCharMarker = 250;
constexpr int kIntMarker = -9;
} // namespace

void Mesh::setVertexAttributeValue(UCharVertexHandle &h, unsigned char v)
{
    fill(h, vert.size(), v, false, kUCharMarker);
}
void Mesh::setVertexAttributeValue(IntVertexHandle &h, int v) { fill(h, vert.size(), v, false, kIntMarker); }
void Mesh::setFaceAttributeValue(UCharFaceHandle &h, unsigned char v)
{
    fill(h, face.size(), v, false, kUCharMarker);
}
void Mesh::setFaceAttributeValue(IntFaceHandle &h, int v) { fill(h, face.size(), v, false, kIntMarker); }
void Mesh::setVertexAttributeNewValue(UCharVertexHandle &h, unsigned char v)
{
    fill(h, vert.size(), v, true, kUCharMarker);
}
void Mesh::setVertexAttributeNewValue(IntVertexHandle &h, int v) { fill(h, vert.size(), v, true, kIntMarker); }
void Mesh::setFaceAttributeNewValue(UCharFaceHandle &h, unsigned char v)
{
    fill(h, face.size(), v, true, kUCharMarker);
}
void Mesh::setFaceAttributeNewValue(IntFaceHandle &h, int v) { fill(h, face.size(), v, true, kIntMarker); }

namespace {
template <typename H>
void copyValues(H &to, H &from, size_t count)
{
    if (!to.isValid() || !from.isValid())
        return;
    // Values are matched by index and limited by both stores as well as the count asked for.
    count = std::min({count, to.store()->count(), from.store()->count()});
    for (size_t i = 0; i < count; ++i)
        to[i] = from[i];
}

template <typename IntH, typename UCharH, typename Create, typename Get>
void copyRegistry(const Mesh::AttribList &list, size_t count, Create create, Get get)
{
    // The source's registry decides what is copied and with which handle type. The result of
    // create is ignored on purpose: for an existing attribute it is false but still binds the
    // handle, and the old values are overwritten. A handle that stays unbound makes copyValues do
    // nothing.
    for (const auto &entry : list) {
        if (entry.second == Mesh::AttributeInt) {
            IntH to, from;
            if (get(entry.first, from)) {
                create(entry.first, to);
                copyValues(to, from, count);
            }
        } else if (entry.second == Mesh::AttributeUChar) {
            UCharH to, from;
            if (get(entry.first, from)) {
                create(entry.first, to);
                copyValues(to, from, count);
            }
        }
    }
}
} // namespace

void Mesh::copyAttribute(Mesh &source)
{
    // Element i of the source goes to element i here, so the copy makes sense only if both meshes
    // keep their elements in the same order. Attributes found only in this mesh stay. The generic
    // lambdas let the handle type choose between the int and unsigned char overloads.
    copyRegistry<IntVertexHandle, UCharVertexHandle>(
        source.getVertexAttribList(), std::min(vert.size(), source.vert.size()),
        [this](const std::string &n, auto &h) { return createVertexAttribute(n, h); },
        [&source](const std::string &n, auto &h) { return source.getVertexAttribute(n, h); });
    copyRegistry<IntFaceHandle, UCharFaceHandle>(
        source.getFaceAttribList(), std::min(face.size(), source.face.size()),
        [this](const std::string &n, auto &h) { return createFaceAttribute(n, h); },
        [&source](const std::string &n, auto &h) { return source.getFaceAttribute(n, h); });
}

} // namespace core
