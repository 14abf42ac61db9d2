#pragma once
#include "mesh/HugePages.h"
#include "mesh/TFace.h"
#include <atomic>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace core {

// Remap tables use this for "not kept".
constexpr size_t kNoIndex = std::numeric_limits<size_t>::max();

// Copies the size bytes at value into each of count elements from first on; large ranges are
// split over threads, so that the kernel's zeroing of freshly faulted pages runs on all of them.
ZY_RENDER_EXPORT void fillElements(void *first, size_t count, const void *value, size_t size);

// Runs work(begin, end) over [0, count) in pieces of at most chunk, on several threads when there
// are many: work must touch only what belongs to its own piece.
ZY_RENDER_EXPORT void forEachChunk(size_t count, size_t chunk, const std::function<void(size_t, size_t)> &work);

// Arrays from this size on are mapped on their own, in whole huge pages. A freed one is kept for
// the next array of its size, its pages left to the kernel to take back when it needs them
// (MADV_FREE): the next mesh of that size then writes pages that need no fresh zeroing. What is
// kept is capped; below this size arrays come from the heap.
constexpr size_t kLargeArrayBytes = size_t(16) << 20;
ZY_RENDER_EXPORT void *takeLargeArray(size_t bytes);
ZY_RENDER_EXPORT void giveLargeArray(void *array, size_t bytes);
// Unmaps at once instead of keeping: a kept array stays resident until the kernel needs the
// pages, so a scratch array that nothing of its size takes again only adds to the peak.
ZY_RENDER_EXPORT void releaseLargeArray(void *array, size_t bytes);
// What freed large arrays keep mapped now.
ZY_RENDER_EXPORT size_t keptLargeArrayBytes();

// Arrays above From bytes on pages of their own (takeLargeArray); with Kept false a freed one is
// unmapped at once (scratch arrays of one pass). New elements are value-initialised as usual.
template <typename T, bool Kept = true, size_t From = kLargeArrayBytes>
struct PagedAllocator : std::allocator<T>
{
    T *allocate(size_t n)
    {
        if (n > From / sizeof(T))
            return static_cast<T *>(takeLargeArray(n * sizeof(T)));
        return std::allocator<T>::allocate(n);
    }
    void deallocate(T *p, size_t n)
    {
        if (n > From / sizeof(T))
            Kept ? giveLargeArray(p, n * sizeof(T)) : releaseLargeArray(p, n * sizeof(T));
        else
            std::allocator<T>::deallocate(p, n);
    }
    template <typename U>
    struct rebind
    {
        using other = PagedAllocator<U, Kept, From>;
    };
    PagedAllocator() = default;
    template <typename U>
    PagedAllocator(const PagedAllocator<U, Kept, From> &) noexcept
    {
    }
};

// The same storage, but a resize leaves new elements unwritten: their owner fills them once,
// instead of a default fill that the real values then write over.
template <typename T, bool Kept = true, size_t From = kLargeArrayBytes>
struct UnfilledAllocator : PagedAllocator<T, Kept, From>
{
    template <typename U>
    struct rebind
    {
        using other = UnfilledAllocator<U, Kept, From>;
    };
    UnfilledAllocator() = default;
    template <typename U>
    UnfilledAllocator(const UnfilledAllocator<U, Kept, From> &) noexcept
    {
    }
    template <typename U>
    void construct(U *) noexcept
    {
    }
    template <typename U, typename... Args>
    void construct(U *p, Args &&...args)
    {
        ::new (static_cast<void *>(p)) U(std::forward<Args>(args)...);
    }
};

// Transient arrays of a pass that builds a mesh: from this size on they take pages of their own
// and hand them back when freed. From the heap they would leave holes under the mesh's own arrays
// made after them, resident until a trim (the build's peak above the finished mesh).
constexpr size_t kPassArrayBytes = size_t(64) << 10;
template <typename T>
using PassAllocator = PagedAllocator<T, false, kPassArrayBytes>;
template <typename T>
using PassVector = std::vector<T, PassAllocator<T>>;
template <typename T>
using UnfilledPassVector = std::vector<T, UnfilledAllocator<T, false, kPassArrayBytes>>;

// One switchable side array: empty while off, one entry per element while on. While every entry
// still holds the initial value, the entries take no memory: the storage is made and filled on
// the first access that may write (so the adjacency links of a freshly read mesh cost nothing
// until its topology is built). Reads through a const array never make it. Making it is safe
// from several threads at once; size changes are not, as for any container.
template <typename T>
class OptionalArray
{
    static_assert(std::is_trivially_copyable<T>::value && std::is_trivially_destructible<T>::value,
                  "entries are filled as bytes");

public:
    OptionalArray() = default;
    OptionalArray(const OptionalArray &) = delete;
    OptionalArray &operator=(const OptionalArray &) = delete;

    bool enabled() const { return m_on; }
    void enable(size_t count, const T &initial)
    {
        if (m_on)
            return;
        m_on = true;
        m_initial = initial;
        release();
        m_size = count;
    }
    void disable()
    {
        if (!m_on)
            return;
        m_on = false;
        release();
    }
    void resize(size_t count)
    {
        if (!m_on)
            return;
        if (stored()) {
            if (count <= m_data.size())
                m_data.resize(count);
            else
                grow(count);
        }
        m_size = count;
    }
    void reserve(size_t count)
    {
        if (m_on && stored())
            reserveAdvised(m_data, count);
    }
    // Moves entry i to remap[i] for every kept entry (remap[i] <= i, rising), then shrinks.
    void compact(const std::vector<size_t> &remap, size_t newSize)
    {
        if (!m_on)
            return;
        if (stored()) {
            for (size_t i = 0; i < remap.size() && i < m_data.size(); ++i)
                if (remap[i] != kNoIndex && remap[i] != i)
                    m_data[remap[i]] = m_data[i];
            m_data.resize(newSize);
        }
        m_size = newSize;
    }
    // No entries, and no storage until entries are written again.
    void clear() { release(); }
    T &operator[](size_t i) { return storage()[i]; }
    const T &operator[](size_t i) const { return stored() ? m_data[i] : m_initial; }
    size_t size() const { return m_size; }
    // True once the entries have storage of their own; before, each reads the initial value.
    bool stored() const { return m_stored.load(std::memory_order_acquire); }
    // Sets entry i to value without making the storage for a value it would hold anyway.
    void set(size_t i, const T &value)
    {
        if (!stored() && std::memcmp(&value, &m_initial, sizeof(T)) == 0)
            return;
        (*this)[i] = value;
    }

private:
    T *storage()
    {
        if (!stored())
            makeStorage();
        return m_data.data();
    }
    void makeStorage()
    {
        std::lock_guard<std::mutex> lock(m_making);
        if (m_stored.load(std::memory_order_relaxed))
            return;
        grow(m_size);
        m_stored.store(true, std::memory_order_release);
    }
    void release()
    {
        decltype(m_data)().swap(m_data);
        m_size = 0;
        m_stored.store(false, std::memory_order_relaxed);
    }
    // New entries take the initial value, written once.
    void grow(size_t count)
    {
        const size_t old = m_data.size();
        reserveAdvised(m_data, count, true);
        m_data.resize(count);
        fillElements(m_data.data() + old, count - old, &m_initial, sizeof(T));
    }

    std::vector<T, UnfilledAllocator<T>> m_data;
    size_t m_size = 0;
    std::atomic<bool> m_stored{false};
    std::mutex m_making;
    T m_initial{};
    bool m_on = false;
};

// Vertex-face link of one vertex: the first face of its fan and the corner there.
struct VFAdjacency
{
    TFace *f = nullptr;
    int z = -1;
};

// Per-corner or per-edge links of one face.
struct FaceLinks
{
    TFace *f[3] = {nullptr, nullptr, nullptr};
    int z[3] = {-1, -1, -1};
};

struct WedgeTexCoords
{
    TexCoord2f wt[3];
};

// Element container with a back-reference in each element; keeps the back-references of
// new elements and the side arrays of Derived (its forEachArray) in step with every size change.
// Only the growth members below change the size: the other vector members would leave elements
// without a container and the side arrays out of step.
// The storage leaves new elements unmade: each is made right where it is set (see construct), so
// a large growth writes its fresh pages once, and on several threads when built in chunks.
template <typename Element, typename Derived>
class ElementVector : private std::vector<Element, UnfilledAllocator<Element>>
{
    using Base = std::vector<Element, UnfilledAllocator<Element>>;
    static_assert(std::is_trivially_destructible<Element>::value, "elements are made in place over raw storage");

public:
    using typename Base::value_type;
    using typename Base::size_type;
    using typename Base::difference_type;
    using typename Base::reference;
    using typename Base::const_reference;
    using typename Base::pointer;
    using typename Base::const_pointer;
    using typename Base::iterator;
    using typename Base::const_iterator;
    using typename Base::reverse_iterator;
    using typename Base::const_reverse_iterator;
    using Base::at;
    using Base::back;
    using Base::begin;
    using Base::capacity;
    using Base::cbegin;
    using Base::cend;
    using Base::crbegin;
    using Base::crend;
    using Base::data;
    using Base::empty;
    using Base::end;
    using Base::front;
    using Base::size;
    using Base::operator[];
    using Base::rbegin;
    using Base::rend;

    ElementVector() = default;
    ElementVector(const ElementVector &) = delete;
    ElementVector &operator=(const ElementVector &) = delete;

    size_t index(const Element *e) const { return size_t(e - Base::data()); }

    void push_back(const Element &e)
    {
        Base::push_back(e);
        adopt(Base::size() - 1);
    }
    void resize(size_t n)
    {
        const size_t old = Base::size();
        reserveAdvised(static_cast<Base &>(*this), n, true);
        Base::resize(n);
        for (size_t i = old; i < n; ++i)
            construct(i);
        const size_t size = Base::size();
        self().forEachArray([size](auto &a) { a.resize(size); });
    }
    void reserve(size_t n)
    {
        reserveAdvised(static_cast<Base &>(*this), n);
        self().forEachArray([n](auto &a) { a.reserve(n); });
    }
    // Appends n elements, make(element, i) setting each right after it is made, while its line is
    // in cache: the storage is written once, not filled with defaults and written over. The side
    // arrays take their initial values first, so make may set optional components too. Growing
    // moves the elements already there, so nothing may point into the container but its own
    // back-references.
    template <class Make>
    void appendMade(size_t n, Make make)
    {
        const size_t old = growUnmade(n);
        for (size_t i = 0; i < n; ++i)
            make(construct(old + i), i);
    }
    // The same, the elements made in pieces on several threads: make(first, begin, end) sets the
    // new elements first[begin], ..., first[end - 1], and must touch nothing else of the container.
    template <class MakeChunk>
    void appendMadeInChunks(size_t n, size_t chunk, MakeChunk make)
    {
        const size_t old = growUnmade(n);
        Element *first = Base::data() + old;
        forEachChunk(n, chunk, [&](size_t begin, size_t end) {
            for (size_t i = begin; i < end; ++i)
                construct(old + i);
            make(first, begin, end);
        });
    }
    // Copies the elements into fresh storage of their own size and frees the old; indices,
    // back-references and side arrays stay as they are.
    void moveToFreshStorage()
    {
        Base fresh(Base::begin(), Base::end());
        Base::swap(fresh);
    }
    void clear()
    {
        Base::clear();
        self().forEachArray([](auto &a) { a.clear(); });
    }
    // Squeezes the container: element i goes to remap[i] unless that is kNoIndex.
    void compact(const std::vector<size_t> &remap, size_t newSize)
    {
        for (size_t i = 0; i < remap.size(); ++i)
            if (remap[i] != kNoIndex && remap[i] != i)
                move(remap[i], i);
        self().forEachArray([&](auto &a) { a.compact(remap, newSize); });
        Base::resize(newSize);
    }

private:
    Derived &self() { return static_cast<Derived &>(*this); }
    // Element i of the raw storage made with its defaults and its container.
    Element &construct(size_t i)
    {
        Element *e = ::new (static_cast<void *>(Base::data() + i)) Element();
        e->m_container = &self();
        return *e;
    }
    // n more elements of raw storage, the side arrays in step; the old size.
    size_t growUnmade(size_t n)
    {
        const size_t old = Base::size(), total = old + n;
        reserveAdvised(static_cast<Base &>(*this), total, true);
        self().forEachArray([total](auto &a) { a.resize(total); });
        Base::resize(total);
        return old;
    }
    // Inside one container: the element data go, the side arrays follow on their own.
    void move(size_t to, size_t from) { (*this)[to].moveFrom((*this)[from]); }
    void adopt(size_t from)
    {
        for (size_t i = from; i < Base::size(); ++i)
            (*this)[i].m_container = &self();
        const size_t n = Base::size();
        self().forEachArray([n](auto &a) { a.resize(n); });
    }
};

namespace vertex {

template <>
class vector_ocf<TVertex> : public ElementVector<TVertex, vector_ocf<TVertex>>
{
public:

    OptionalArray<Color4b> colors;
    OptionalArray<float> qualities;
    OptionalArray<int> marks;
    OptionalArray<TexCoord2f> texCoords;
    OptionalArray<Curvaturef> curvatures;
    OptionalArray<CurvatureDirf> curvatureDirs;
    OptionalArray<float> radii;
    OptionalArray<VFAdjacency> vfAdjacency;
    OptionalArray<Point3<float>> normals;  // never switched by the mesh

    bool IsColorEnabled() const { return colors.enabled(); }
    void EnableColor() { colors.enable(size(), Color4b(255, 255, 255, 255)); }
    void DisableColor() { colors.disable(); }
    bool IsQualityEnabled() const { return qualities.enabled(); }
    void EnableQuality() { qualities.enable(size(), 0.0f); }
    void DisableQuality() { qualities.disable(); }
    bool IsMarkEnabled() const { return marks.enabled(); }
    void EnableMark() { marks.enable(size(), 0); }
    void DisableMark() { marks.disable(); }
    bool IsTexCoordEnabled() const { return texCoords.enabled(); }
    void EnableTexCoord() { texCoords.enable(size(), TexCoord2f()); }
    void DisableTexCoord() { texCoords.disable(); }
    bool IsCurvatureEnabled() const { return curvatures.enabled(); }
    void EnableCurvature() { curvatures.enable(size(), Curvaturef()); }
    void DisableCurvature() { curvatures.disable(); }
    bool IsCurvatureDirEnabled() const { return curvatureDirs.enabled(); }
    void EnableCurvatureDir() { curvatureDirs.enable(size(), CurvatureDirf()); }
    void DisableCurvatureDir() { curvatureDirs.disable(); }
    bool IsRadiusEnabled() const { return radii.enabled(); }
    void EnableRadius() { radii.enable(size(), 0.0f); }
    void DisableRadius() { radii.disable(); }
    bool IsVFAdjacencyEnabled() const { return vfAdjacency.enabled(); }
    void EnableVFAdjacency() { vfAdjacency.enable(size(), VFAdjacency()); }
    void DisableVFAdjacency() { vfAdjacency.disable(); }

    template <typename F>
    void forEachArray(F f)
    {
        f(colors);
        f(qualities);
        f(marks);
        f(texCoords);
        f(curvatures);
        f(curvatureDirs);
        f(radii);
        f(vfAdjacency);
        f(normals);
    }
};

} // namespace vertex

namespace face {

template <>
class vector_ocf<TFace> : public ElementVector<TFace, vector_ocf<TFace>>
{
public:

    OptionalArray<float> qualities;
    OptionalArray<Color4b> colors;
    OptionalArray<int> marks;
    OptionalArray<WedgeTexCoords> wedgeTexCoords;
    OptionalArray<FaceLinks> vfAdjacency;
    OptionalArray<FaceLinks> ffAdjacency;
    OptionalArray<WedgeTexCoords> wedgeNormals;  // never switched by the mesh

    bool IsQualityEnabled() const { return qualities.enabled(); }
    void EnableQuality() { qualities.enable(size(), 0.0f); }
    void DisableQuality() { qualities.disable(); }
    bool IsColorEnabled() const { return colors.enabled(); }
    void EnableColor() { colors.enable(size(), Color4b(255, 255, 255, 255)); }
    void DisableColor() { colors.disable(); }
    bool IsMarkEnabled() const { return marks.enabled(); }
    void EnableMark() { marks.enable(size(), 0); }
    void DisableMark() { marks.disable(); }
    bool IsWedgeTexCoordEnabled() const { return wedgeTexCoords.enabled(); }
    void EnableWedgeTexCoord()
    {
        WedgeTexCoords initial;
        for (TexCoord2f &t : initial.wt) {
            t.u = 0.5f;
            t.v = 0.5f;
            t.n = -1;
        }
        wedgeTexCoords.enable(size(), initial);
    }
    void DisableWedgeTexCoord() { wedgeTexCoords.disable(); }
    bool IsVFAdjacencyEnabled() const { return vfAdjacency.enabled(); }
    void EnableVFAdjacency() { vfAdjacency.enable(size(), FaceLinks()); }
    void DisableVFAdjacency() { vfAdjacency.disable(); }
    bool IsFFAdjacencyEnabled() const { return ffAdjacency.enabled(); }
    void EnableFFAdjacency() { ffAdjacency.enable(size(), FaceLinks()); }
    void DisableFFAdjacency() { ffAdjacency.disable(); }

    template <typename F>
    void forEachArray(F f)
    {
        f(qualities);
        f(colors);
        f(marks);
        f(wedgeTexCoords);
        f(vfAdjacency);
        f(ffAdjacency);
        f(wedgeNormals);
    }
};

} // namespace face

// Entry i as a const read: a source array without storage of its own is not made to have one.
template <typename T>
const T &constEntry(const OptionalArray<T> &a, size_t i)
{
    return a[i];
}

// ---- element accessors that need the container ----

inline size_t TVertex::Index() const { return m_container->index(this); }
inline int &TVertex::IMark() { return m_container->marks[Index()]; }
inline TexCoord2f &TVertex::T() { return m_container->texCoords[Index()]; }
inline Curvaturef &TVertex::Curvature() { return m_container->curvatures[Index()]; }
inline CurvatureDirf &TVertex::CurvatureDir() { return m_container->curvatureDirs[Index()]; }
inline float &TVertex::R() { return m_container->radii[Index()]; }
inline TFace *&TVertex::VFp() { return m_container->vfAdjacency[Index()].f; }
inline int &TVertex::VFi() { return m_container->vfAdjacency[Index()].z; }
inline bool TVertex::hasVFAdjacency() const
{
    return m_container && m_container->IsVFAdjacencyEnabled();
}

inline void TVertex::ImportData(const TVertex &s)
{
    copyPlain(s);
    ContainerType *d = m_container, *o = s.m_container;
    if (!d || !o)
        return;
    const size_t di = Index(), si = s.Index();
    if (d->IsMarkEnabled() && o->IsMarkEnabled())
        d->marks.set(di, constEntry(o->marks, si));
    if (d->IsTexCoordEnabled() && o->IsTexCoordEnabled())
        d->texCoords.set(di, constEntry(o->texCoords, si));
    if (d->IsCurvatureEnabled() && o->IsCurvatureEnabled())
        d->curvatures.set(di, constEntry(o->curvatures, si));
    if (d->IsCurvatureDirEnabled() && o->IsCurvatureDirEnabled())
        d->curvatureDirs.set(di, constEntry(o->curvatureDirs, si));
    if (d->IsRadiusEnabled() && o->IsRadiusEnabled())
        d->radii.set(di, constEntry(o->radii, si));
}

inline size_t TFace::Index() const { return m_container->index(this); }
inline float &TFace::Q() { return m_container->qualities[Index()]; }
inline Color4b &TFace::C() { return m_container->colors[Index()]; }
inline int &TFace::IMark() { return m_container->marks[Index()]; }
inline TexCoord2f &TFace::WT(int i) { return m_container->wedgeTexCoords[Index()].wt[i]; }
inline TFace *&TFace::VFp(int i) { return m_container->vfAdjacency[Index()].f[i]; }
inline int &TFace::VFi(int i) { return m_container->vfAdjacency[Index()].z[i]; }
inline TFace *&TFace::FFp(int i) { return m_container->ffAdjacency[Index()].f[i]; }
inline int &TFace::FFi(int i) { return m_container->ffAdjacency[Index()].z[i]; }
inline bool TFace::hasFFAdjacency() const
{
    return m_container && m_container->IsFFAdjacencyEnabled();
}
inline bool TFace::hasVFAdjacency() const
{
    return m_container && m_container->IsVFAdjacencyEnabled();
}

inline void TFace::ImportData(const TFace &s)
{
    copyPlain(s);
    ContainerType *d = m_container, *o = s.m_container;
    if (!d || !o)
        return;
    const size_t di = Index(), si = s.Index();
    if (d->IsQualityEnabled() && o->IsQualityEnabled())
        d->qualities.set(di, constEntry(o->qualities, si));
    if (d->IsColorEnabled() && o->IsColorEnabled())
        d->colors.set(di, constEntry(o->colors, si));
    if (d->IsMarkEnabled() && o->IsMarkEnabled())
        d->marks.set(di, constEntry(o->marks, si));
    if (d->IsWedgeTexCoordEnabled() && o->IsWedgeTexCoordEnabled())
        d->wedgeTexCoords.set(di, constEntry(o->wedgeTexCoords, si));
}

// ---- named attributes ----

// The values of one named attribute, generic by byte size: one zero-filled slot per element,
// resized and compacted with its container.
class AttributeStore
{
public:
    explicit AttributeStore(size_t elementSize) : m_size(elementSize) {}
    size_t elementSize() const { return m_size; }
    size_t count() const { return m_size ? m_bytes.size() / m_size : 0; }
    void resize(size_t n) { resizeAdvised(m_bytes, n * m_size, (unsigned char)0); }
    void compact(const std::vector<size_t> &remap, size_t newSize)
    {
        const size_t n = count();
        for (size_t i = 0; i < remap.size() && i < n; ++i)
            if (remap[i] != kNoIndex && remap[i] != i)
                std::memmove(&m_bytes[remap[i] * m_size], &m_bytes[i * m_size], m_size);
        resize(newSize);
    }
    void *at(size_t i) { return &m_bytes[i * m_size]; }
    const void *at(size_t i) const { return &m_bytes[i * m_size]; }

private:
    size_t m_size;
    std::vector<unsigned char> m_bytes;
};

// One entry of a mesh's attribute set, ordered by name. A per-mesh attribute holds its one
// value in _value instead of a store.
struct PointerToAttribute
{
    std::string _name;
    size_t _sizeof = 0;
    std::shared_ptr<AttributeStore> _handle;
    std::shared_ptr<void> _value;
    int n_attr = 0;
    bool operator<(const PointerToAttribute &o) const { return _name < o._name; }
};

// Typed access to one named attribute; valid while the attribute exists.
template <typename T, typename Element>
class AttributeHandle
{
public:
    AttributeHandle() = default;
    AttributeHandle(const std::shared_ptr<AttributeStore> &store, int n)
        : m_store(store), m_raw(store.get()), m_n(n)
    {
    }

    T &operator[](const Element *e) { return (*this)[e->Index()]; }
    T &operator[](const Element &e) { return (*this)[e.Index()]; }
    T &operator[](size_t i) { return *static_cast<T *>(m_raw->at(i)); }
    T &operator[](int i) { return (*this)[size_t(i)]; }
    bool isValid() const { return m_raw && !m_store.expired(); }
    int attributeNumber() const { return m_n; }
    std::shared_ptr<AttributeStore> store() const { return m_store.lock(); }
    bool operator==(const AttributeHandle &o) const { return m_raw == o.m_raw; }

private:
    std::weak_ptr<AttributeStore> m_store;
    AttributeStore *m_raw = nullptr;
    int m_n = 0;
};

// Access to the value of one named per-mesh attribute; valid while the attribute exists.
template <typename T>
class PerMeshAttributeHandle
{
public:
    PerMeshAttributeHandle() = default;
    explicit PerMeshAttributeHandle(const std::shared_ptr<T> &value) : m_value(value), m_raw(value.get()) {}

    T &operator()() { return *m_raw; }
    bool isValid() const { return m_raw && !m_value.expired(); }
    bool operator==(const PerMeshAttributeHandle &o) const { return m_raw == o.m_raw; }

private:
    std::weak_ptr<T> m_value;
    T *m_raw = nullptr;
};

namespace tri {

// An element container a mesh does not use.
class DummyContainer
{
public:
    size_t size() const { return 0; }
    bool empty() const { return true; }
    void clear() {}
};

// The triangle mesh: containers, live counts, textures, attribute sets and mesh colour.
template <class VertContainer, class FaceContainer, class EdgeContainer, class HEdgeContainer>
class TriMesh
{
public:
    using VertContainerType = VertContainer;
    using FaceContainerType = FaceContainer;
    using EdgeContainerType = EdgeContainer;
    using VertexType = typename VertContainer::value_type;
    using FaceType = typename FaceContainer::value_type;
    using VertexPointer = VertexType *;
    using FacePointer = FaceType *;
    using VertexIterator = typename VertContainer::iterator;
    using FaceIterator = typename FaceContainer::iterator;
    template <typename T>
    using PerVertexAttributeHandle = AttributeHandle<T, VertexType>;
    template <typename T>
    using PerFaceAttributeHandle = AttributeHandle<T, FaceType>;
    template <typename T>
    using PerMeshAttributeHandle = core::PerMeshAttributeHandle<T>;

    TriMesh() = default;
    TriMesh(const TriMesh &) = delete;
    TriMesh &operator=(const TriMesh &) = delete;

    Color4b &C() { return c; }
    const Color4b &C() const { return c; }
    int VN() const { return vn; }
    int FN() const { return fn; }

    VertContainer vert;
    int vn = 0;
    FaceContainer face;
    int fn = 0;
    EdgeContainer edge;
    int en = 0;
    HEdgeContainer hedge;
    int hn = 0;
    std::vector<std::string> textures;
    std::vector<std::string> normalmaps;
    std::set<PointerToAttribute> vert_attr;
    std::set<PointerToAttribute> edge_attr;
    std::set<PointerToAttribute> face_attr;
    std::set<PointerToAttribute> mesh_attr;
    int attrn = 0;
    int imark = 0;
    int svn = 0;
    int sfn = 0;

protected:
    Color4b c{128, 128, 128, 255};
};

} // namespace tri
} // namespace core
