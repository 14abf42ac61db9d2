#pragma once
// The depth-first build shared by the OBB hierarchies. Each node's values follow from its own
// face run alone, so subtrees of large nodes are built as tasks on other threads: a subtree
// writes only its own nodes, faces and corners, and the numbering is fixed in advance. A node
// whose subtree numbers from used gives its children used and used + 1; the first child's
// subtree of k faces takes the 2 (k - 1) numbers after those, so the second child's subtree
// numbers from used + 2 k, as in the one-threaded depth-first order.
#include "spatial/OBBModelFit.h"
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <mutex>
#include <type_traits>
#include <vector>
#ifdef _OPENMP
#include <omp.h>
#endif
#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace core {
namespace obbfit {

// Faults in the pages of [data, data + bytes) on all threads, ahead of the serial fill that
// sizes a large array: the kernel's zeroing of fresh pages is most of the cost of that fill.
// Only advice: contents stay as they are, and nothing happens where the system has no such
// advice, inside another parallel region or with one thread (there the fill's own faults are
// cheaper: it writes each page while the kernel's zeros are still in the cache).
inline void prefaultPages(const void *data, size_t bytes)
{
#if defined(__linux__) && defined(MADV_POPULATE_WRITE) && defined(_OPENMP)
    constexpr uintptr_t kPage = 4096, kChunk = uintptr_t(16) << 20;
    const uintptr_t begin = (uintptr_t(data) + kPage - 1) & ~(kPage - 1);
    const uintptr_t end = (uintptr_t(data) + bytes) & ~(kPage - 1);
    if (!data || end < begin + 2 * kChunk || omp_in_parallel() || omp_get_max_threads() < 2)
        return;
    // Pieces on whole huge pages, so that no two threads fault in the same one.
    const uintptr_t first = begin & ~(kChunk - 1);
    const long pieces = long((end - first + kChunk - 1) / kChunk);
#pragma omp parallel for schedule(dynamic, 1)
    for (long i = 0; i < pieces; ++i) {
        const uintptr_t from = std::max(begin, first + uintptr_t(i) * kChunk);
        const uintptr_t to = std::min(end, first + uintptr_t(i + 1) * kChunk);
        madvise(reinterpret_cast<void *>(from), size_t(to - from), MADV_POPULATE_WRITE);
    }
#else
    (void)data;
    (void)bytes;
#endif
}

// Makes a child's frame relative to its parent's (both in the model frame): R = Pᵀ R,
// corner = Pᵀ (corner - parent corner), centre = Pᵀ (centre - parent centre).
template <typename T>
inline __attribute__((always_inline)) void toParentFrameScalar(const T P[3][3], const T parentCorner[3],
                                                               const T parentCentre[3], T R[3][3], T corner[3],
                                                               T centre[3])
{
    T rot[3][3], c[3], b[3];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            rot[i][j] = 0;
            for (int k = 0; k < 3; ++k)
                rot[i][j] += P[k][i] * R[k][j];
        }
        c[i] = b[i] = 0;
        for (int k = 0; k < 3; ++k) {
            c[i] += P[k][i] * (corner[k] - parentCorner[k]);
            b[i] += P[k][i] * (centre[k] - parentCentre[k]);
        }
    }
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            R[i][j] = rot[i][j];
        corner[i] = c[i];
        centre[i] = b[i];
    }
}

#if defined(__SSE2__)
// toParentFrameScalar in AVX, a row of the result a register, with the same operations in the
// same order for each entry (only where hasAvx()).
ZY_RENDER_EXPORT void toParentFrameAvx(const double P[3][3], const double parentCorner[3],
                                       const double parentCentre[3], double R[3][3], double corner[3],
                                       double centre[3]);
#endif

// toParentFrameScalar, in AVX for doubles where the machine has it. Inlined, as orderAxes is: it
// runs once a node.
template <typename T>
inline __attribute__((always_inline)) void toParentFrame(const T P[3][3], const T parentCorner[3],
                                                         const T parentCentre[3], T R[3][3], T corner[3], T centre[3])
{
#if defined(__SSE2__)
    if (std::is_same<T, double>::value && hasAvx()) {
        toParentFrameAvx(reinterpret_cast<const double(*)[3]>(P), reinterpret_cast<const double *>(parentCorner),
                         reinterpret_cast<const double *>(parentCentre), reinterpret_cast<double(*)[3]>(R),
                         reinterpret_cast<double *>(corner), reinterpret_cast<double *>(centre));
        return;
    }
#endif
    toParentFrameScalar(P, parentCorner, parentCentre, R, corner, centre);
}

// A node to build: its face run, the numbers its subtree starts at, its depth and its parent's
// frame in the model frame (none for the root).
template <typename T>
struct NodeTask
{
    int node = 0, first = 0, count = 0, used = 1, depth = 0;
    bool hasParent = false;
    // Whether the node's axes and volumes are set already (fitLevelInLanes).
    bool fitted = false;
    T rotation[3][3], rectCorner[3], boxCenter[3];
    // Sums the covariance pass leaves for the split.
    T sums[3];
};

// Hands node t's frame, still in the model frame, to its children (the first takes the first k
// faces; none when k is 0, a leaf), then makes the frame relative to t's parent. Returns
// whether the children were set.
template <typename T>
inline __attribute__((always_inline)) bool passFrame(const NodeTask<T> &t, int k, T R[3][3], T corner[3], T centre[3],
                                                     NodeTask<T> children[2])
{
    for (int side = 0; k > 0 && side < 2; ++side) {
        NodeTask<T> &child = children[side];
        child.node = t.used + side;
        child.first = side ? t.first + k : t.first;
        child.count = side ? t.count - k : k;
        child.used = side ? t.used + 2 * k : t.used + 2;
        child.depth = t.depth + 1;
        child.hasParent = true;
        child.fitted = false;
        std::memcpy(child.rotation, R, sizeof child.rotation);
        std::memcpy(child.rectCorner, corner, sizeof child.rectCorner);
        std::memcpy(child.boxCenter, centre, sizeof child.boxCenter);
    }
    if (t.hasParent)
        toParentFrame(t.rotation, t.rectCorner, t.boxCenter, R, corner, centre);
    return k > 0;
}

// Subtrees of fewer faces stay on the thread that reaches them, and below this depth no task
// is made: a task costs about a microsecond, and tasks run at once from a full queue nest on
// the stack.
constexpr int kTaskFaces = 256;
constexpr int kTaskDepth = 16;
// Builds from this many faces run on all threads, except inside another parallel region (the
// space models), where each build keeps its thread.
constexpr int kParallelFaces = 2 * kTaskFaces;

inline bool buildOnThreads(int faces)
{
#ifdef _OPENMP
    return faces >= kParallelFaces && !omp_in_parallel() && omp_get_max_threads() > 1;
#else
    (void)faces;
    return false;
#endif
}

// Subtrees of at most this many faces are built level by level: the nodes of a level are
// independent, so their eigen solves run several at once.
constexpr int kLevelFaces = 2048;

// Nodes of 2 to kLaneFaces faces whose axes are set, waiting by face count to be fitted
// together: their numbers, frames (nine entries, row by row) and corners.
template <typename T>
struct LaneFits
{
    int pending[kLaneFaces + 1] = {};
    int node[kLaneFaces + 1][kMaxTriangleLanes];
    const T *frame[kLaneFaces + 1][kMaxTriangleLanes];
    const float *points[kLaneFaces + 1][kMaxTriangleLanes];
};

// A thread's lists for the build by levels: the tasks of one level and the next, the level's
// matrices (nine entries each), eigenvectors and eigenvalues, and its small nodes' fits.
template <typename T>
struct LevelScratch
{
    std::vector<NodeTask<T>> level, next;
    std::vector<T> matrices, vectors, values;
    std::vector<char> converged;
    LaneFits<T> fits;
};

// Fits the waiting nodes of faces faces; store(node, volumes) takes each fit.
template <typename T, class Store>
void flushLaneFits(LaneFits<T> &fits, int faces, Store &store)
{
#if defined(__SSE2__)
    const int n = fits.pending[faces];
    if (n == 0)
        return;
    fits.pending[faces] = 0;
    // Unused lanes repeat the first node, and their results are dropped.
    for (int l = n; l < triangleLanes<T>(); ++l) {
        fits.frame[faces][l] = fits.frame[faces][0];
        fits.points[faces][l] = fits.points[faces][0];
    }
    FittedVolumes<T> v[kMaxTriangleLanes];
    fitNodes(faces, fits.frame[faces], fits.points[faces], v);
    for (int l = 0; l < n; ++l)
        store(fits.node[faces][l], v[l]);
#else
    (void)fits;
    (void)faces;
    (void)store;
#endif
}

// Fits the level's nodes of 2 to kLaneFaces faces several at once, one in each lane, and marks
// them fitted. All are fitted before any node of the level is split: the split reorders a
// node's faces, and the fit reads them in their order. prepare(task, E, s, converged, frame,
// points) sets the node's axes and gives its frame and corners, or is false where the node takes
// the general fit; store(node, volumes) takes each fit.
template <typename T, class Prepare, class Store>
void fitLevelInLanes(LevelScratch<T> &ls, Prepare &prepare, Store &store)
{
#if defined(__SSE2__)
    LaneFits<T> &fits = ls.fits;
    const int lanes = triangleLanes<T>();
    for (size_t i = 0; i < ls.level.size(); ++i) {
        NodeTask<T> &t = ls.level[i];
        if (t.count < 2 || t.count > kLaneFaces)
            continue;
        const T *frame = nullptr;
        const float *points = nullptr;
        if (!prepare(t, reinterpret_cast<const T(*)[3]>(&ls.vectors[i * 9]), &ls.values[i * 3],
                     ls.converged[i] != 0, frame, points))
            continue;
        t.fitted = true;
        const int f = t.count, l = fits.pending[f]++;
        fits.node[f][l] = t.node;
        fits.frame[f][l] = frame;
        fits.points[f][l] = points;
        if (l + 1 == lanes)
            flushLaneFits(fits, f, store);
    }
    for (int f = 2; f <= kLaneFaces; ++f)
        flushLaneFits(fits, f, store);
#else
    (void)ls;
    (void)prepare;
    (void)store;
#endif
}

// Asks for the cache lines of a record that is to be written soon: the nodes of a level lie
// apart in a large array that was filled long before.
template <typename N>
inline void prefetchForWrite(const N *record)
{
    const char *c = reinterpret_cast<const char *>(record);
    for (size_t at = 0; at < sizeof(N); at += 64)
        __builtin_prefetch(c + at, 1);
    __builtin_prefetch(c + sizeof(N) - 1, 1);
}

// How many nodes ahead of its covariance a level asks for a node's record.
constexpr size_t kPrefetchNodes = 16;

// Builds the subtree of top level by level. covariance(tasks, n, matrices) forms the matrices of
// a level's n nodes, nine entries each (and may leave sums in the tasks); prepare and store fit
// the small nodes first (fitLevelInLanes); finish(task, E, s, converged, children) fits the node
// from the solve unless it is fitted, and returns false for a leaf, else sets both children, as
// a visit does.
template <typename T, class Covariance, class Prepare, class Store, class Finish>
void buildLevels(const NodeTask<T> &top, LevelScratch<T> &ls, Covariance &&covariance, Prepare &&prepare,
                 Store &&store, Finish &&finish)
{
    const int lanes = jacobiLanes<T>();
    ls.level.assign(1, top);
    NodeTask<T> children[2];
    while (!ls.level.empty()) {
        const size_t n = ls.level.size();
        ls.matrices.resize(n * 9);
        ls.vectors.resize(n * 9);
        ls.values.resize(n * 3);
        ls.converged.resize(n);
        covariance(ls.level.data(), n, ls.matrices.data());
        for (size_t i = 0; i < n; i += lanes) {
            const int count = int(std::min(n - i, size_t(lanes)));
            const unsigned ok = jacobiEigen3Lanes(&ls.matrices[i * 9], &ls.vectors[i * 9], &ls.values[i * 3], count);
            for (int l = 0; l < count; ++l)
                ls.converged[i + size_t(l)] = char((ok >> l) & 1u);
        }
        fitLevelInLanes(ls, prepare, store);
        ls.next.clear();
        for (size_t i = 0; i < n; ++i) {
            if (finish(ls.level[i], reinterpret_cast<const T(*)[3]>(&ls.vectors[i * 9]), &ls.values[i * 3],
                       ls.converged[i] != 0, children)) {
                ls.next.push_back(children[0]);
                ls.next.push_back(children[1]);
            }
        }
        std::swap(ls.level, ls.next);
    }
}

// Builds the hierarchy from root (a NodeTask); visit(task, scratch, children) fits one node and
// returns false for a leaf, else sets both children. Scratch is per thread and holds nothing
// from one node to the next. Exceptions end the build and are thrown again on the calling
// thread.
template <class Task, class Scratch, class Visit>
class DepthFirstBuild
{
public:
    explicit DepthFirstBuild(Visit &visit) : m_visit(visit) {}

    void run(const Task &root)
    {
#ifdef _OPENMP
        m_parallel = buildOnThreads(root.count);
        if (m_parallel) {
            m_scratch.resize(size_t(omp_get_max_threads()));
#pragma omp parallel
#pragma omp single
            subtree(root);
        } else
#endif
        {
            m_scratch.resize(1);
            subtree(root);
        }
        if (m_failure)
            std::rethrow_exception(m_failure);
    }

private:
    void subtree(const Task &top)
    {
        try {
            if (failed())
                return;
#ifdef _OPENMP
            Scratch &scratch = m_scratch[m_parallel ? size_t(omp_get_thread_num()) : 0];
#else
            Scratch &scratch = m_scratch[0];
#endif
            // An explicit stack: the mean split does not bound the depth.
            std::vector<Task> stack{top};
            Task children[2];
            while (!stack.empty()) {
                const Task t = stack.back();
                stack.pop_back();
                if (!m_visit(t, scratch, children))
                    continue;
                if (m_parallel && t.depth < kTaskDepth && children[1].count >= kTaskFaces) {
                    const Task second = children[1];
#pragma omp task firstprivate(second)
                    subtree(second);
                } else {
                    stack.push_back(children[1]);
                }
                stack.push_back(children[0]);
            }
        } catch (...) {
            std::lock_guard<std::mutex> lock(m_failureLock);
            if (!m_failure)
                m_failure = std::current_exception();
        }
    }

    bool failed()
    {
        std::lock_guard<std::mutex> lock(m_failureLock);
        return bool(m_failure);
    }

    Visit &m_visit;
    bool m_parallel = false;
    std::vector<Scratch> m_scratch;
    std::mutex m_failureLock;
    std::exception_ptr m_failure;
};

template <class Task, class Scratch, class Visit>
void buildDepthFirst(const Task &root, Visit &&visit)
{
    DepthFirstBuild<Task, Scratch, Visit> build(visit);
    build.run(root);
}

} // namespace obbfit
} // namespace core
