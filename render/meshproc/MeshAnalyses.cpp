#include "meshproc/MeshAnalyses.h"
#include "mesh/HugePages.h"
#include "mesh/Mesh.h"
#include "mesh/MeshKernels.h"
#include "mesh/MeshTempData.h"
#include "meshproc/CleanFilter.h"
#include <QtDebug>
#include <algorithm>
#include <cfloat>
#include <cstdint>
#include <memory>
#include <set>
#include <unordered_map>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace core {

namespace {

using AnP = Point3<float>;

constexpr int kAnalysisHistogramBins = 256;
constexpr int kAnalysisFaceFaceBit = 0x40000;

template <typename T>
T &analysisList(Mesh &mesh, const char *name)
{
    auto handle = MeshAllocator::AddPerMeshAttribute<T>(mesh, name);
    if (!handle.isValid()) {
        // A same-named attribute of another element size is not ours: replace it.
        MeshAllocator::DeletePerMeshAttribute(mesh, name);
        handle = MeshAllocator::AddPerMeshAttribute<T>(mesh, name);
    }
    return handle();
}

template <typename T>
T *analysisFind(Mesh &mesh, const char *name)
{
    auto handle = MeshAllocator::FindPerMeshAttribute<T>(mesh, name);
    return handle.isValid() ? &handle() : nullptr;
}

ColoredPoint analysisPoint(const AnP &p, unsigned char r, unsigned char g, unsigned char b, unsigned char a)
{
    ColoredPoint c;
    c.x = p[0];
    c.y = p[1];
    c.z = p[2];
    c.r = r;
    c.g = g;
    c.b = b;
    c.a = a;
    return c;
}

// Writes the corner triangles of the extraordinary vertices one after another from out: for a
// listed corner, the midpoint of the edge before it, the corner, the midpoint of the edge after
// it. Each face's midpoints are made once, and the points go out as streaming stores.
class CornerStream
{
public:
    explicit CornerStream(ColoredPoint *out) : m_out(out)
    {
        for (int k = 1; k < 5; ++k) {
            const bool red = k <= 2;
            m_r[k] = red ? 255 : 0;
            m_b[k] = red ? 0 : 255;
            m_alpha[k] = (k == 2 || k == 3) ? 128 : 192;
#if defined(__SSE2__)
            const int rgb = int(unsigned(m_r[k]) | unsigned(m_b[k]) << 16);
            m_edge[k] = _mm_setr_epi32(0, 0, 0, rgb);
            m_corner[k] = _mm_setr_epi32(0, 0, 0, int(unsigned(rgb) | unsigned(m_alpha[k]) << 24));
#endif
        }
    }
    // kind[j]: 0 for a corner that is not listed, else its kind (1 to 4).
    void face(const AnP &p0, const AnP &p1, const AnP &p2, const unsigned char kind[3])
    {
#if defined(__SSE2__)
        const __m128 half = _mm_set1_ps(0.5f);
        const __m128 a = load(p0), b = load(p1), c = load(p2);
        const __m128 ab = _mm_mul_ps(_mm_add_ps(a, b), half), bc = _mm_mul_ps(_mm_add_ps(b, c), half),
                     ca = _mm_mul_ps(_mm_add_ps(c, a), half);
        if (kind[0])
            corner(ca, a, ab, kind[0]);
        if (kind[1])
            corner(ab, b, bc, kind[1]);
        if (kind[2])
            corner(bc, c, ca, kind[2]);
#else
        const AnP *p[3] = {&p0, &p1, &p2};
        for (int j = 0; j < 3; ++j) {
            const int k = kind[j];
            if (k == 0)
                continue;
            const AnP &v = *p[j];
            *m_out++ = analysisPoint((v + *p[(j + 2) % 3]) * 0.5f, m_r[k], 0, m_b[k], 0);
            *m_out++ = analysisPoint(v, m_r[k], 0, m_b[k], m_alpha[k]);
            *m_out++ = analysisPoint((v + *p[(j + 1) % 3]) * 0.5f, m_r[k], 0, m_b[k], 0);
        }
#endif
    }
    // Orders the streaming stores before any later read of the list.
    void finish()
    {
#if defined(__SSE2__)
        _mm_sfence();
#endif
    }

private:
#if defined(__SSE2__)
    static __m128 load(const AnP &p)
    {
        const float *f = &p[0];
        return _mm_movelh_ps(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(f))),
                             _mm_load_ss(f + 2));
    }
    void put(__m128 xyz, __m128i colour)
    {
        const __m128i point = _mm_or_si128(_mm_and_si128(_mm_castps_si128(xyz), _mm_setr_epi32(-1, -1, -1, 0)), colour);
        _mm_stream_si128(reinterpret_cast<__m128i *>(m_out++), point);
    }
    void corner(__m128 before, __m128 v, __m128 after, int k)
    {
        put(before, m_edge[k]);
        put(v, m_corner[k]);
        put(after, m_edge[k]);
    }
#endif

    ColoredPoint *m_out;
    unsigned char m_r[5] = {}, m_b[5] = {}, m_alpha[5] = {};
#if defined(__SSE2__)
    // The list's storage comes from operator new, aligned as the stores need.
    static_assert(__STDCPP_DEFAULT_NEW_ALIGNMENT__ >= 16 && sizeof(ColoredPoint) == 16, "16-byte aligned points");
    __m128i m_edge[5], m_corner[5];
#endif
};

bool analysisLiveFace(const TFace &f)
{
    return !f.IsD() && f.V(0) && f.V(1) && f.V(2);
}

bool sameWedge(TexCoord2f a, TexCoord2f b)
{
    return a.u == b.u && a.v == b.v && a.n == b.n;
}

constexpr std::uint64_t analysisOddInverse(std::uint64_t d)
{
    std::uint64_t x = d; // right in the low three bits; each step doubles that
    for (int i = 0; i < 5; ++i)
        x *= 2 - d * x;
    return x;
}

// The index of a face pointer in the face array as one rotate and one multiply: the rotate
// moves any remainder of the element size's power of two to the top, and the multiply by the
// inverse of its odd part gives the quotient of a multiple and something past the array for
// anything else, so index < count holds exactly for the array's own elements.
constexpr unsigned kAnalysisFaceShift = unsigned(__builtin_ctzll(sizeof(TFace)));
constexpr std::uint64_t kAnalysisFaceInverse = analysisOddInverse(sizeof(TFace) >> kAnalysisFaceShift);
static_assert(kAnalysisFaceShift > 0 && kAnalysisFaceShift < 64, "faces are a multiple of two bytes");

std::uint64_t analysisFaceIndex(const TFace *g, const TFace *base)
{
    const std::uint64_t offset = std::uint64_t(std::uintptr_t(g) - std::uintptr_t(base));
    const std::uint64_t rotated = (offset >> kAnalysisFaceShift) | (offset << (64 - kAnalysisFaceShift));
    return rotated * kAnalysisFaceInverse;
}

constexpr int kAnalysisNext[3] = {1, 2, 0};

// The border flags of the mesh library's border update (a side of a live face is a border when
// no other side of a live face joins the same two vertices), found through the face-face links
// without trusting them: a link proves a side shared only when the side it names joins the same
// two vertices; every other side is counted against all sides of the mesh. The faces that may
// hold a border, in face order, go to onBorder. False when the links are not there to read, a
// corner of an unproven side lies outside the vertex array, or too many sides are left to count:
// the border update is then the way.
bool analysisBordersFromLinks(Mesh &mesh, std::vector<size_t> &onBorder)
{
    const size_t nf = mesh.face.size(), nv = mesh.vert.size();
    // Vertices are told apart by their offset in units of the element size's power of two, which
    // needs no division.
    constexpr unsigned vertShift = unsigned(__builtin_ctzll(sizeof(TVertex)));
    const std::uint64_t vertUnits = std::uint64_t(nv) * (sizeof(TVertex) >> vertShift);
    const OptionalArray<FaceLinks> &links = mesh.face.ffAdjacency;
    if (nf == 0 || nv == 0 || !mesh.face.IsFFAdjacencyEnabled() || !links.stored() || vertUnits >= (std::uint64_t(1) << 32))
        return false;
    TFace *const faceBase = mesh.face.data();
    const FaceLinks *const linkBase = &links[0];
    const TVertex *const vertBase = mesh.vert.data();
    const int borderBits = ElementFlags::FaceBorder0 | ElementFlags::FaceBorder1 | ElementFlags::FaceBorder2;
    const size_t openLimit = nf / 4 + 64;
    // Whether side k of face h is a live face's side joining a and b (both set, so a match sets
    // two corners: only the third is left to test).
    const auto joins = [](const TFace &h, int k, const TVertex *a, const TVertex *b) {
        const TVertex *c = h.V(k), *d = h.V(kAnalysisNext[k]), *e = h.V(kAnalysisNext[kAnalysisNext[k]]);
        return !h.IsD() && e && ((a == c && b == d) || (a == d && b == c));
    };
    // A link shown right shows both sides it joins shared. So a side whose link names a face
    // further on waits for that face, which on a mesh with current links names it back and
    // shows it from there, while the face it names is read; only the sides still waiting at the
    // end are checked on their own links. Per face: bits 0 to 2 the sides waiting, 3 to 5 the
    // sides shown by a later face.
    std::unique_ptr<unsigned char[]> state(new unsigned char[nf]);
    // Sides not shown shared, as (face, side). A face's border bits are written only when set, so
    // that a face without a border is read and not written.
    std::vector<std::pair<size_t, int>> open;
    for (size_t i = 0; i < nf; ++i) {
        TFace &f = faceBase[i];
        state[i] = 0;
        const int flags = f.Flags();
        if (flags & ElementFlags::Deleted)
            continue;
        if (flags & borderBits)
            f.Flags() = flags & ~borderBits;
        const TVertex *const v[3] = {f.V(0), f.V(1), f.V(2)};
        if (!(v[0] && v[1] && v[2]))
            continue;
        const FaceLinks &link = linkBase[i];
        unsigned waiting = 0, unproven = 0;
        for (int j = 0; j < 3; ++j) {
            const std::uint64_t g = analysisFaceIndex(link.f[j], faceBase);
            const int k = link.z[j];
            if (unsigned(k) >= 3 || g >= nf || (g == i && k == j))
                unproven |= 1u << j;
            else if (g > i)
                waiting |= 1u << j;
            else if (joins(faceBase[g], k, v[j], v[kAnalysisNext[j]]))
                state[g] |= 8u << k;
            else
                unproven |= 1u << j;
        }
        state[i] |= waiting;
        for (int j = 0; unproven && j < 3; ++j)
            if (unproven & (1u << j))
                open.emplace_back(i, j);
        if (open.size() > openLimit)
            return false;
    }
    for (size_t i = 0; i < nf; ++i) {
        const unsigned waiting = state[i] & ~(state[i] >> 3) & 7u;
        if (!waiting)
            continue;
        const TFace &f = faceBase[i];
        const FaceLinks &link = linkBase[i];
        for (int j = 0; j < 3; ++j)
            if ((waiting & (1u << j)) && !joins(faceBase[analysisFaceIndex(link.f[j], faceBase)], link.z[j], f.V(j), f.V(kAnalysisNext[j])))
                open.emplace_back(i, j);
        if (open.size() > openLimit)
            return false;
    }
    std::sort(open.begin(), open.end());
    for (const auto &side : open)
        if (onBorder.empty() || onBorder.back() != side.first)
            onBorder.push_back(side.first);
    if (open.empty())
        return true;
    // Every side of a live face whose two vertices both lie on an open side is counted. A side
    // with a corner outside the array cannot join two open corners, which all lie inside.
    const auto unitOf = [&](const TVertex *p) {
        return std::uint64_t(std::uintptr_t(p) - std::uintptr_t(vertBase)) >> vertShift;
    };
    const auto keyOf = [](std::uint64_t x, std::uint64_t y) {
        return x < y ? (x << 32) | y : (y << 32) | x;
    };
    std::vector<std::uint64_t> marked(size_t((vertUnits + 63) / 64), 0);
    const auto isMarked = [&](std::uint64_t u) { return u < vertUnits && (marked[size_t(u >> 6)] >> (u & 63)) & 1; };
    std::unordered_map<std::uint64_t, int> uses;
    uses.reserve(open.size());
    for (const auto &side : open) {
        const TFace &f = faceBase[side.first];
        const std::uint64_t a = unitOf(f.V(side.second)), b = unitOf(f.V((side.second + 1) % 3));
        if (a >= vertUnits || b >= vertUnits)
            return false;
        marked[size_t(a >> 6)] |= std::uint64_t(1) << (a & 63);
        marked[size_t(b >> 6)] |= std::uint64_t(1) << (b & 63);
        uses.emplace(keyOf(a, b), 0);
    }
    for (size_t i = 0; i < nf; ++i) {
        const TFace &f = faceBase[i];
        // Corners first, by address alone: most faces have no side with two marked corners, and
        // the rest of them is not looked at.
        const std::uint64_t u[3] = {unitOf(f.V(0)), unitOf(f.V(1)), unitOf(f.V(2))};
        const unsigned m = unsigned(isMarked(u[0])) | unsigned(isMarked(u[1])) << 1 | unsigned(isMarked(u[2])) << 2;
        // Side j joins corners j and j + 1.
        const unsigned sides = m & ((m >> 1) | (m << 2));
        if (!sides || f.IsD() || !(f.V(0) && f.V(1) && f.V(2)))
            continue;
        for (int j = 0; j < 3; ++j) {
            if (!(sides & (1u << j)))
                continue;
            const auto it = uses.find(keyOf(u[j], u[kAnalysisNext[j]]));
            if (it != uses.end())
                ++it->second;
        }
    }
    for (const auto &side : open) {
        TFace &f = faceBase[side.first];
        if (uses[keyOf(unitOf(f.V(side.second)), unitOf(f.V((side.second + 1) % 3)))] == 1)
            f.SetB(side.second);
    }
    return true;
}

} // namespace

// ---- colour histogram ----

void ColorHistogram::reset(float lo, float hi, int bins)
{
    m_bins = std::max(bins, 0);
    m_lo = lo;
    m_hi = hi;
    m_edges.assign(size_t(m_bins) + 3, 0.0f);
    m_edges.front() = -FLT_MAX;
    m_edges.back() = FLT_MAX;
    for (int i = 0; i <= m_bins; ++i)
        m_edges[size_t(i) + 1] = m_bins > 0 ? lo + float(i) * (hi - lo) / float(m_bins) : lo;
    m_counts.assign(size_t(m_bins) + 2, 0);
    m_colorSums.assign(size_t(m_bins) + 2, Color4<float>());
    m_minAdded = FLT_MAX;
    m_maxAdded = -FLT_MAX;
    m_count = 0;
    m_sum = 0.0;
    m_sumSquares = 0.0;
}

int ColorHistogram::binIndex(float value) const
{
    return int(std::lower_bound(m_edges.begin(), m_edges.end(), value) - m_edges.begin()) - 1;
}

void ColorHistogram::add(float value, const Color4b &color, float weight)
{
    const int bin = binIndex(value);
    m_minAdded = std::min(m_minAdded, value);
    m_maxAdded = std::max(m_maxAdded, value);
    if (bin < 0 || bin > m_bins)
        return;
    m_colorSums[size_t(bin)] = m_colorSums[size_t(bin)] + Color4<float>(color[0], color[1], color[2], 255.0f);
    m_counts[size_t(bin)] += int(weight);
    m_count += int(weight);
    m_sum += double(value) * weight;
    m_sumSquares += double(value) * value * weight;
}

int ColorHistogram::count(int bin) const
{
    return bin >= 0 && size_t(bin) < m_counts.size() ? m_counts[size_t(bin)] : 0;
}

int ColorHistogram::maxCount() const
{
    int most = 0;
    for (int i = 0; i <= m_bins && size_t(i) < m_counts.size(); ++i)
        most = std::max(most, m_counts[size_t(i)]);
    return most;
}

bool ColorHistogram::meanColor(int bin, Color4b &out) const
{
    const int n = count(bin);
    if (n <= 0)
        return false;
    const Color4<float> &s = m_colorSums[size_t(bin)];
    out = Color4b((unsigned char)(int(s[0] / float(n))), (unsigned char)(int(s[1] / float(n))),
                  (unsigned char)(int(s[2] / float(n))), 255);
    return true;
}

float ColorHistogram::barFraction(int bin) const
{
    const int most = maxCount();
    return most > 0 ? float(count(bin)) / float(most) : 0.0f;
}

// ---- analyses ----

namespace MeshAnalyses {

ValenceCounts computeExtraordinaryVertices(Mesh &mesh)
{
    ColoredPointList &list = analysisList<ColoredPointList>(mesh, "ExtraordinaryVertexVector");
    const size_t nv = mesh.vert.size();
    const TVertex *const vertBase = mesh.vert.data();
    // The index from the address when the vertex is the mesh's own: the vertex itself is then
    // not read while counting.
    const auto indexOf = [&](const TVertex *v) {
        return v >= vertBase && v < vertBase + nv ? size_t(v - vertBase) : v->Index();
    };
    // Per vertex: ends of real edges, and corners of live faces (to size the list).
    struct Tally
    {
        int ends = 0;
        int corners = 0;
    };
    std::vector<Tally> tally(nv);
    for (const TFace &f : mesh.face) {
        if (!analysisLiveFace(f))
            continue;
        const size_t v[3] = {indexOf(f.V(0)), indexOf(f.V(1)), indexOf(f.V(2))};
        for (int i = 0; i < 3; ++i) {
            ++tally[v[i]].corners;
            if (!(f.Flags() & (ElementFlags::FauxEdge0 << i))) {
                ++tally[v[i]].ends;
                ++tally[v[(i + 1) % 3]].ends;
            }
        }
    }
    // Sized first: on a plain triangle mesh nearly every corner is listed. The listing reads a
    // byte per vertex: 0 not listed, 1 fewer than three real edges, 2 three, 3 five, 4 more.
    // The counts of valence 3 and 5 are taken on the way; only a vertex with one of those
    // counts is read, for its deleted flag.
    size_t listed = 0;
    ValenceCounts counts;
    std::vector<unsigned char> kind(nv, 0);
    for (size_t i = 0; i < nv; ++i) {
        const int c = tally[i].ends;
        if (c > 6 && c < 10)
            continue;
        kind[i] = c < 6 ? 1 : c == 6 ? 2 : c == 10 ? 3 : 4;
        listed += 3 * size_t(tally[i].corners);
        if ((c == 6 || c == 10) && !mesh.vert[i].IsD())
            ++(c == 6 ? counts.valence3 : counts.valence5);
    }
    // Every point is written over whatever the list held; on a plain triangle mesh the list is
    // far larger than the caches, so its stores should not read their lines first.
    if (listed > list.capacity())
        list.clear();  // nothing of it to carry over into the new storage
    reserveAdvised(list, listed);
    list.resize(listed);
    if (listed > 0) {
        CornerStream out(list.data());
        for (const TFace &f : mesh.face) {
            if (!analysisLiveFace(f))
                continue;
            const unsigned char k[3] = {kind[indexOf(f.V(0))], kind[indexOf(f.V(1))], kind[indexOf(f.V(2))]};
            if (k[0] | k[1] | k[2])
                out.face(f.P(0), f.P(1), f.P(2), k);
        }
        out.finish();
    }
    qDebug("Found %i vertices with valence 3", counts.valence3);
    qDebug("Found %i vertices with valence 5", counts.valence5);
    return counts;
}

int computeBoundary(Mesh &mesh)
{
    DecorationPointList &edges = analysisList<DecorationPointList>(mesh, "BoundaryVertVector");
    DecorationPointList &faces = analysisList<DecorationPointList>(mesh, "BoundaryFaceVector");
    edges.clear();
    faces.clear();
    std::vector<size_t> onBorder;
    if (!analysisBordersFromLinks(mesh, onBorder)) {
        MeshKernels::faceBorderFromNone(mesh);
        onBorder.clear();
        for (size_t i = 0; i < mesh.face.size(); ++i)
            onBorder.push_back(i);
    }
    for (size_t i : onBorder) {
        const TFace &f = mesh.face[i];
        if (!analysisLiveFace(f))
            continue;
        bool border = false;
        for (int j = 0; j < 3; ++j)
            if (f.IsB(j)) {
                edges.push_back(f.P(j));
                edges.push_back(f.P((j + 1) % 3));
                border = true;
            }
        if (border)
            for (int j = 0; j < 3; ++j)
                faces.push_back(f.P(j));
    }
    return int(edges.size() / 2);
}

int computeNonManifoldEdges(Mesh &mesh)
{
    ColoredPointList &edges = analysisList<ColoredPointList>(mesh, "NonManifEdgeVector");
    ColoredPointList &faces = analysisList<ColoredPointList>(mesh, "NonManifFaceVector");
    edges.clear();
    faces.clear();
    mesh.dirtyFaceFaceTopology();
    std::set<std::pair<int, int>> seen;
    for (TFace &f : mesh.face) {
        if (!analysisLiveFace(f))
            continue;
        for (int i = 0; i < 3; ++i) {
            // Faces around the edge, walked through the adjacency ring; past four they all draw alike.
            int n = 1;
            TFace *at = f.FFp(i);
            int atEdge = f.FFi(i);
            while (at && at != &f && n < 5) {
                ++n;
                TFace *next = at->FFp(atEdge);
                atEdge = at->FFi(atEdge);
                at = next;
            }
            if (n <= 2)
                continue;
            n = std::min(n, 4);
            const unsigned char blue = n == 4 ? 255 : 0;
            const int a = f.V(i)->Index(), b = f.V((i + 1) % 3)->Index();
            if (seen.insert(std::minmax(a, b)).second) {
                edges.push_back(analysisPoint(f.P(i), 255, 0, blue, 255));
                edges.push_back(analysisPoint(f.P((i + 1) % 3), 255, 0, blue, 255));
            }
            faces.push_back(analysisPoint(f.P(i), 255, 0, blue, 96));
            faces.push_back(analysisPoint(f.P((i + 1) % 3), 255, 0, blue, 96));
            faces.push_back(analysisPoint(f.P((i + 2) % 3), 255, 0, blue, 0));
        }
    }
    return int(edges.size() / 2);
}

int computeNonManifoldVertices(Mesh &mesh)
{
    ColoredPointList &verts = analysisList<ColoredPointList>(mesh, "NonManifVertVertVector");
    ColoredPointList &tris = analysisList<ColoredPointList>(mesh, "NonManifVertTriVector");
    verts.clear();
    tris.clear();
    mesh.dirtyFaceFaceTopology();
    SelectionStack selection(mesh);
    selection.push();
    for (TVertex &v : mesh.vert)
        if (!v.IsD())
            v.ClearS();
    std::set<int> found;
    CleanFilter::countNonManifoldVertices(mesh, &found);
    for (int index : found)
        mesh.vert[size_t(index)].SetS();
    for (TVertex &v : mesh.vert)
        if (!v.IsD())
            v.ClearV();
    for (TFace &f : mesh.face) {
        if (!analysisLiveFace(f))
            continue;
        for (int j = 0; j < 3; ++j) {
            TVertex *v = f.V(j);
            if (!v->IsS())
                continue;
            if (!v->IsV()) {
                verts.push_back(analysisPoint(v->P(), 255, 0, 255, 255));
                v->SetV();
            }
            tris.push_back(analysisPoint(v->P(), 255, 0, 255, 64));
            tris.push_back(analysisPoint((v->P() + f.P((j + 1) % 3)) * 0.5f, 255, 0, 255, 0));
            tris.push_back(analysisPoint((v->P() + f.P((j + 2) % 3)) * 0.5f, 255, 0, 255, 0));
        }
    }
    selection.pop();
    return int(verts.size());
}

bool computeTextureSeams(Mesh &mesh, int *seamEdges)
{
    if (seamEdges)
        *seamEdges = 0;
    if (!mesh.face.IsWedgeTexCoordEnabled())
        return false;
    mesh.mask().updateMask(kAnalysisFaceFaceBit);
    DecorationPointList &list = analysisList<DecorationPointList>(mesh, "BoundaryTexVector");
    list.clear();
    // An edge is a seam where the face across it holds other coordinates at either end; the
    // adjacency itself is only read.
    for (TFace &f : mesh.face) {
        if (!analysisLiveFace(f))
            continue;
        for (int i = 0; i < 3; ++i) {
            TFace *across = f.FFp(i);
            bool seam = !across || across == &f;
            if (!seam) {
                const int j = f.FFi(i);
                const bool reversed = across->V(j) == f.V((i + 1) % 3);
                const TexCoord2f &atStart = across->WT(reversed ? (j + 1) % 3 : j);
                const TexCoord2f &atEnd = across->WT(reversed ? j : (j + 1) % 3);
                seam = !sameWedge(f.WT(i), atStart) || !sameWedge(f.WT((i + 1) % 3), atEnd);
            }
            if (seam) {
                list.push_back(f.P(i));
                list.push_back(f.P((i + 1) % 3));
            }
        }
    }
    if (seamEdges)
        *seamEdges = int(list.size() / 2);
    return true;
}

bool computeQualityHistogram(Mesh &mesh, bool faces)
{
    if (faces && !mesh.face.IsQualityEnabled())
        return false;
    ColorHistogram &histogram = analysisList<ColorHistogram>(mesh, faces ? "FaceQualityHist" : "VertQualityHist");
    const bool faceColors = mesh.face.IsColorEnabled();
    std::vector<std::pair<float, Color4b>> values;
    if (faces) {
        for (TFace &f : mesh.face)
            if (analysisLiveFace(f))
                values.emplace_back(f.Q(), faceColors ? f.C() : Color4b(255, 255, 255, 255));
    } else {
        for (const TVertex &v : mesh.vert)
            if (!v.IsD())
                values.emplace_back(v.Q(), v.C());
    }
    float lo = FLT_MAX, hi = -FLT_MAX;
    for (const auto &value : values) {
        lo = std::min(lo, value.first);
        hi = std::max(hi, value.first);
    }
    // Nothing to measure: an empty histogram over [0, 0] rather than an inverted range.
    if (values.empty())
        lo = hi = 0.0f;
    histogram.reset(lo, hi, kAnalysisHistogramBins);
    for (const auto &value : values)
        histogram.add(value.first, value.second, 1.0f);
    return true;
}

ColoredPointList *coloredPoints(Mesh &mesh, const char *name)
{
    return analysisFind<ColoredPointList>(mesh, name);
}

DecorationPointList *points(Mesh &mesh, const char *name)
{
    return analysisFind<DecorationPointList>(mesh, name);
}

ColorHistogram *histogram(Mesh &mesh, const char *name)
{
    return analysisFind<ColorHistogram>(mesh, name);
}

} // namespace MeshAnalyses

} // namespace core
