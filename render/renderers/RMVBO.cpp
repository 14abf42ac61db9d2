/*
 * Draws a mesh from one vertex and one index buffer and refills them after the mesh is marked
 * dirty. prepareUpload can build the records ahead of the frame; draw uses them if colour mode,
 * dirty count and split normals still match, and builds them anew otherwise. A large first upload
 * of prepared records is sent in pieces over several turns of the event loop, and the mesh is not
 * drawn until the last has gone up. One mutex guards this state in prepareUpload, dirtyRender,
 * draw, free and the timer between pieces.
 */
#include "renderers/RMVBO.h"
#include "foundation/GLUtil.h"
#include "mesh/Mesh.h"
#include "meshproc/NormalSplit.h"
#include "renderers/DrawableRender.h"
#include "renderers/KindBuffers.h"
#include "renderers/MethodRender.h"
#include "renderers/RenderMethod.h"
#include "scene/Document.h"
#include "scene/DrawableUtil.h"
#include "viewer/IViewer.h"
#include <GL/gl.h>
#include <GL/glext.h>
#include <QCoreApplication>
#include <QMutex>
#include <QMutexLocker>
#include <QOpenGLContext>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstring>

namespace core {

// ---------------------------------------------------------------- VertexBufferPair

VertexBufferPair::~VertexBufferPair()
{
    release();
}

bool VertexBufferPair::nameBuffers()
{
    // Names are made once and kept, so later uploads refill the same two buffers.
    if (m_vertexBuffer == 0)
        m_vertexBuffer = BufferIdGenerator::GenId();
    if (m_indexBuffer == 0)
        m_indexBuffer = BufferIdGenerator::GenId();
    if (m_vertexBuffer == 0 || m_indexBuffer == 0)
        return false;
    // Remembered for release(), which may delete the names only where this context's objects can
    // be reached.
    m_context = CurrentGLContext();
    return true;
}

bool VertexBufferPair::upload(const void *records, size_t bytes, int stride, const std::vector<unsigned int> &index,
                              unsigned int usage)
{
    if (!m_gl.resolve() || !nameBuffers())
        return false;
    m_gl.bindBuffer(GL_ARRAY_BUFFER, m_vertexBuffer);
    m_gl.bufferData(GL_ARRAY_BUFFER, std::ptrdiff_t(bytes), records, usage);
    m_gl.bindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_indexBuffer);
    m_gl.bufferData(GL_ELEMENT_ARRAY_BUFFER, std::ptrdiff_t(index.size() * sizeof(unsigned int)), index.data(), usage);
    // Both targets are unbound again, as a buffer left bound would make later client-side array
    // pointers be read as offsets into it.
    m_gl.bindBuffer(GL_ARRAY_BUFFER, 0);
    m_gl.bindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    m_indices = int(index.size());
    m_stride = stride;
    return true;
}

bool VertexBufferPair::uploadRecords(const std::vector<VertexRecord24> &plain,
                                     const std::vector<VertexRecord28> &coloured,
                                     const std::vector<unsigned int> &index, unsigned int usage)
{
    // Coloured records win if there are any. A plain record is 24 bytes, three floats of position
    // and three of normal; a coloured one adds four colour bytes to make 28.
    if (!coloured.empty())
        return upload(coloured.data(), coloured.size() * sizeof(VertexRecord28), 28, index, usage);
    return upload(plain.data(), plain.size() * sizeof(VertexRecord24), 24, index, usage);
}

bool VertexBufferPair::reserve(size_t vertexBytes, int stride, size_t indexBytes, unsigned int usage)
{
    if (!m_gl.resolve() || !m_gl.bufferSubData || !nameBuffers())
        return false;
    m_gl.bindBuffer(GL_ARRAY_BUFFER, m_vertexBuffer);
    // A null source allocates the store without filling it; fill() then writes the parts.
    m_gl.bufferData(GL_ARRAY_BUFFER, std::ptrdiff_t(vertexBytes), nullptr, usage);
    m_gl.bindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_indexBuffer);
    m_gl.bufferData(GL_ELEMENT_ARRAY_BUFFER, std::ptrdiff_t(indexBytes), nullptr, usage);
    m_gl.bindBuffer(GL_ARRAY_BUFFER, 0);
    m_gl.bindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    // With a count of 0, draw() does nothing, so half-filled buffers are never drawn.
    m_indices = 0;
    m_stride = stride;
    return true;
}

// Needs a successful reserve() before it, which also made sure that bufferSubData exists; offset
// and count must stay inside the reserved size.
void VertexBufferPair::fill(unsigned int target, size_t offset, const void *bytes, size_t count)
{
    m_gl.bindBuffer(target, target == GL_ARRAY_BUFFER ? m_vertexBuffer : m_indexBuffer);
    m_gl.bufferSubData(target, std::ptrdiff_t(offset), std::ptrdiff_t(count), bytes);
    m_gl.bindBuffer(target, 0);
}

int VertexBufferPair::draw()
{
    if (m_indices == 0 || !m_gl.bindBuffer)
        return 0;
    // The stride of the last upload is the only record of its layout: 28 means that colours are
    // present.
    const bool colors = m_stride == int(sizeof(VertexRecord28));
    const GLsizei stride = GLsizei(m_stride);
    // Must be bound before the pointer calls: each of them takes the buffer bound at that moment
    // and reads its pointer as a byte offset, 0 for position, 12 for normal and 24 for colour.
    m_gl.bindBuffer(GL_ARRAY_BUFFER, m_vertexBuffer);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    if (colors) {
        glEnableClientState(GL_COLOR_ARRAY);
        glColorPointer(4, GL_UNSIGNED_BYTE, stride, reinterpret_cast<const void *>(24));
    }
    glVertexPointer(3, GL_FLOAT, stride, nullptr);
    glNormalPointer(GL_FLOAT, stride, reinterpret_cast<const void *>(12));
    m_gl.bindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_indexBuffer);
    // Exactly what was uploaded: part rendering and deleted faces leave faces out.
    glDrawElements(GL_TRIANGLES, GLsizei(m_indices), GL_UNSIGNED_INT, nullptr);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    if (colors)
        glDisableClientState(GL_COLOR_ARRAY);
    m_gl.bindBuffer(GL_ARRAY_BUFFER, 0);
    m_gl.bindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    return m_indices;
}

void VertexBufferPair::release()
{
    QOpenGLContext *current = CurrentGLContext();
    // Buffer names mean something only in the context that made them and those sharing with it;
    // elsewhere the same number may be another buffer, so nothing is deleted there.
    const bool reachable = current && m_context &&
                           (current == m_context.data() || QOpenGLContext::areSharing(current, m_context.data()));
    if (reachable && m_gl.deleteBuffers) {
        if (m_vertexBuffer)
            m_gl.deleteBuffers(1, &m_vertexBuffer);
        if (m_indexBuffer)
            m_gl.deleteBuffers(1, &m_indexBuffer);
    }
    // The names are forgotten even when they could not be deleted, and the next upload makes new
    // ones.
    m_vertexBuffer = 0;
    m_indexBuffer = 0;
    m_indices = 0;
    m_stride = 0;
}

// ---------------------------------------------------------------- RMVBO

namespace {
// 16 MiB, or 16,777,216 bytes, used while gPieceBytes is 0; a piece is therefore never empty and
// every sendPiece moves on.
constexpr size_t kDefaultPieceBytes = size_t(16) << 20;
std::atomic<size_t> gPieceBytes{0};
} // namespace

class RMVBO::PImpl : public KindBufferData
{
public:
    RMVBO *owner = nullptr;
    Mesh *mesh = nullptr;
    GlTrimesh *glTrimesh = nullptr;
    // Records built ahead by prepareUpload, for the colour mode, render dirty count and split
    // normals they were built from.
    bool prepared = false;
    ColorMode preparedMode = CMPerMesh;
    int preparedStamp = 0;
    // Compared by pointer. Holding the map also keeps its address from being reused by a newer
    // map, which would then pass for the same one.
    std::shared_ptr<const NormalSplit::SplitNormalsMap> preparedSplit;
    // The prepared records going up in pieces: the bytes sent of the records followed by the
    // triples. One piece per turn of the event loop, however often the mesh is drawn in it.
    bool inPieces = false;
    size_t bytesSent = 0;
    std::atomic<bool> pieceThisTurn{false};

    void build(ColorMode cm);
    bool beginPieces(Mesh *mesh, ColorMode cm);
    void sendPiece();
    // Picks between the two arrays by the same test as recordBytes(), and the two must agree,
    // since sendPiece reads that many bytes from here.
    const void *recordData() const
    {
        return records28.empty() ? static_cast<const void *>(records24.data()) : records28.data();
    }
    size_t recordBytes() const
    {
        return records28.empty() ? records24.size() * sizeof(VertexRecord24) : records28.size() * sizeof(VertexRecord28);
    }
    static int dirtyStamp(Mesh *mesh)
    {
        const auto *render = dynamic_cast<const MethodRender *>(mesh->render().get());
        // For a render of another type the stamp stays 0 and tells nothing about changes.
        return render ? render->dirtyRenderCount() : 0;
    }
    static std::shared_ptr<const NormalSplit::SplitNormalsMap> splitOf(Mesh *mesh)
    {
        const NormalSplit *split = mesh->getNormalSplit();
        return split ? split->snapshot() : nullptr;
    }
    bool preparedFor(Mesh *mesh, ColorMode cm) const
    {
        return prepared && preparedMode == cm && preparedStamp == dirtyStamp(mesh) && preparedSplit == splitOf(mesh);
    }
    // Clears the marks only; the record arrays stay until freeArrays(), which lets draw() clear
    // the marks and still upload the records.
    void dropPrepared()
    {
        prepared = false;
        preparedSplit.reset();
        inPieces = false;
        bytesSent = 0;
    }
    static ColorMode colorModeOf(Mesh *mesh)
    {
        const std::shared_ptr<DrawableRender> render = mesh->render();
        return render ? render->mode().colorMode : CMPerMesh;
    }
};

namespace {
// core::Mesh for KindBufferData::buildWhole: every vertex slot and every face slot gives records;
// a missing corner gives an all-zero record (colour too: the record has no padding), and deleted
// faces and, with part rendering, unvisited ones give no triple.
struct MeshBufferAccess
{
    Mesh &m;
    const NormalSplit *split;
    bool partRender;

    int vertexCount() const { return int(m.vert.size()); }
    int faceCount() const { return int(m.face.size()); }
    int corners(int face, int *v) const
    {
        const TFace &f = m.face[size_t(face)];
        int valid = 0;
        for (int j = 0; j < 3; ++j) {
            const TVertex *p = f.V(j);
            v[j] = p ? int(p->Index()) : -1;
            // One bit per corner present: a whole face gives 7, and one without its middle corner
            // gives 5 with v[1] at -1.
            valid |= p ? 1 << j : 0;
        }
        return valid;
    }
    Point3<float> position(int v) const { return m.vert[size_t(v)].P(); }
    Point3<float> normal(int v) const { return m.vert[size_t(v)].N(); }
    Point3<float> cornerNormal(int v, int face) const
    {
        // Uses split without a test; build() guarantees it only when it asks for corner normals.
        return split->getNormal(v, m.face[size_t(face)].N(), m.vert[size_t(v)].N());
    }
    void colour(int v, unsigned char *out) const { std::memcpy(out, m.vert[size_t(v)].C().data(), 4); }
    static bool plainRecords(ColorMode) { return true; }

    bool drawn(int face) const { return faceDrawn(m, face, partRender, false); }
    static void blankCorner(VertexRecord28 &r) { r = VertexRecord28{{0, 0, 0}, {0, 0, 0}, {0, 0, 0, 0}}; }
};
} // namespace

void RMVBO::PImpl::build(ColorMode cm)
{
    const NormalSplit *split = mesh->getNormalSplit();
    // Held for the build, so that the map tested is the one drawn from.
    const std::shared_ptr<const NormalSplit::SplitNormalsMap> splitNormals = split ? split->snapshot() : nullptr;
    // Split normals are used with per-vertex colour only, and an empty map counts as none.
    const bool corners = cm == CMPerVert && splitNormals && !splitNormals->empty();
    const MeshBufferAccess access{*mesh, split, partRenderOf(mesh)};
    buildWhole(access, cm, corners, access);
}

bool RMVBO::PImpl::beginPieces(Mesh *mesh, ColorMode cm)
{
    // Only a first upload: a later one would leave nothing to draw meanwhile.
    const size_t bytes = recordBytes() + index.size() * sizeof(unsigned int);
    // Needs matching prepared records larger than one piece. A million plain records and two
    // million triples take 24,000,000 bytes each, 48,000,000 together, so they go up in three
    // pieces.
    if (buffers.vertexBuffer() != 0 || !preparedFor(mesh, cm) || bytes <= RMVBO::uploadPieceBytes())
        return false;
    if (!buffers.reserve(recordBytes(), records28.empty() ? 24 : 28, index.size() * sizeof(unsigned int), usage))
        return false;
    inPieces = true;
    bytesSent = 0;
    return true;
}

void RMVBO::PImpl::sendPiece()
{
    const size_t vertexBytes = recordBytes();
    const size_t total = vertexBytes + index.size() * sizeof(unsigned int);
    size_t left = RMVBO::uploadPieceBytes();
    // Goes round twice when a piece crosses from records to triples. In the example above the
    // second piece sends the last 7,222,784 record bytes and then 9,554,432 bytes of triples, and
    // the third sends the remaining 14,445,568.
    while (left > 0 && bytesSent < total) {
        const bool vertices = bytesSent < vertexBytes;
        const size_t offset = vertices ? bytesSent : bytesSent - vertexBytes;
        const size_t count = std::min(left, (vertices ? vertexBytes : total - vertexBytes) - offset);
        const auto *from = static_cast<const unsigned char *>(vertices ? recordData() : index.data());
        buffers.fill(vertices ? GL_ARRAY_BUFFER : GL_ELEMENT_ARRAY_BUFFER, offset, from + offset, count);
        bytesSent += count;
        left -= count;
    }
    if (bytesSent == total) {
        // reserve() left the index count at 0; the real count is handed over only now that every
        // byte is up.
        buffers.complete(int(index.size()));
        inPieces = false;
    }
    // Off the GUI thread every draw sends a piece: no turn of its loop would be seen.
    const QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread())
        return;
    // The next turn may send again; while pieces are left it asks the viewer for a frame.
    pieceThisTurn = true;
    // A weak pointer, as the renderer may be destroyed before the timer fires; the callback then
    // finds nothing and returns.
    std::weak_ptr<PImpl> self = owner->d;
    QTimer::singleShot(0, [self] {
        const std::shared_ptr<PImpl> d = self.lock();
        if (!d)
            return;
        // The timer runs from the event loop after the draw has let go of this mutex, so taking it
        // here does not block on the draw that set it.
        QMutexLocker lock(&d->mutex);
        d->pieceThisTurn = false;
        // No document is looked up once the pieces are finished or dropped, so the requests for
        // frames end by themselves.
        Document *document = d->inPieces && d->mesh ? d->mesh->getDocument() : nullptr;
        if (IViewer *viewer = document ? document->getViewer() : nullptr)
            viewer->update();
    });
}

RMVBO::RMVBO(bool staticUse) : d(std::make_shared<PImpl>())
{
    setName("RMVBO");
    d->owner = this;
    // Every instance streams; the static or dynamic choice reaches the drawing object only.
    d->usage = staticUse ? GL_STATIC_DRAW : GL_DYNAMIC_DRAW;
    d->usage = GL_STREAM_DRAW;
}

RMVBO::RMVBO(Mesh *mesh, bool staticUse) : RMVBO(staticUse)
{
    d->mesh = mesh;
}

RMVBO::~RMVBO()
{
    free();
}

void RMVBO::setMesh(Mesh *mesh)
{
    d->mesh = mesh;
}

Mesh *RMVBO::mesh()
{
    return d->mesh;
}

void RMVBO::setGlTrimesh(GlTrimesh *glTrimesh)
{
    d->glTrimesh = glTrimesh;
}

void RMVBO::dirtyRender()
{
    QMutexLocker lock(&d->mutex);
    if (!d->mesh)
        return;
    dirty = true;
    ready = false;
    // Records built from the old mesh must not go up. An upload cut off here does not resume in
    // pieces: its buffers already have names, so beginPieces refuses and the next draw takes the
    // whole update.
    if (d->prepared) {
        d->dropPrepared();
        d->freeArrays();
    }
}

bool RMVBO::prepareUpload()
{
    Mesh *mesh = d->mesh;
    if (!mesh)
        return false;
    QMutexLocker lock(&d->mutex);
    const NormalSplit *split = mesh->getNormalSplit();
    // Nothing is built while the buffers are up to date, nor while split normals are being
    // recomputed, as the records would be stale once they arrive.
    if (!dirty || (split && split->isBusy()))
        return false;
    d->dropPrepared();
    const ColorMode cm = PImpl::colorModeOf(mesh);
    // Taken before the build: if the map is replaced meanwhile, the later comparison fails and
    // draw() builds again.
    std::shared_ptr<const NormalSplit::SplitNormalsMap> splitUsed = PImpl::splitOf(mesh);
    d->build(cm);
    // A mesh that gives no records leaves nothing marked as prepared.
    if (d->records24.empty() && d->records28.empty()) {
        d->freeArrays();
        return false;
    }
    d->prepared = true;
    d->preparedMode = cm;
    d->preparedStamp = PImpl::dirtyStamp(mesh);
    d->preparedSplit = std::move(splitUsed);
    return true;
}

void RMVBO::draw()
{
    Mesh *mesh = d->mesh;
    if (!mesh || !CurrentGLContext())
        return;
    QMutexLocker lock(&d->mutex);
    if (!d->beginFrame(mesh, int(mesh->liveFaceCount())))
        return;
    // While the split normals are recomputed the last upload is drawn and the update waits.
    const NormalSplit *split = mesh->getNormalSplit();
    // The mode, stamp or split map can change halfway through an upload; going on would mix old
    // records with a new state.
    if (d->inPieces && !d->preparedFor(mesh, PImpl::colorModeOf(mesh))) {
        // Pieces of records the mesh has moved on from are not sent further.
        d->dropPrepared();
        d->freeArrays();
        dirty = true;
    }
    if (dirty && !(split && split->isBusy())) {
        if (d->beginPieces(mesh, PImpl::colorModeOf(mesh))) {
            // Cleared at the start of the pieces, so the following draws go on sending and do not
            // begin a whole update.
            dirty = false;
        } else {
            d->update(*this, mesh, false, [this, mesh](ColorMode cm) {
                // The render's dirty count also moves for changes that never reach this back-end.
                const bool fresh = d->preparedFor(mesh, cm);
                // Drops the marks whether or not the records are fresh: fresh ones are still in
                // the arrays for this upload, and others are rebuilt just below.
                d->dropPrepared();
                if (!fresh)
                    d->build(cm);
                return true;
            });
            d->freeArrays();
        }
    }
    if (d->inPieces) {
        // A second draw in the same turn, such as another view of the mesh, sends nothing more.
        if (!d->pieceThisTurn)
            d->sendPiece();
        // Part of the data is still to come, so this frame goes without the mesh.
        if (d->inPieces)
            return;
        ready = true;
        // The data is now in the GL buffers, so the copies in memory can go.
        d->dropPrepared();
        d->freeArrays();
    }
    if (d->faceCount != 0)
        d->lastDrawCount = d->buffers.draw();
}

void RMVBO::free()
{
    QMutexLocker lock(&d->mutex);
    d->buffers.release();
    d->freeArrays();
    d->dropPrepared();
    // The mesh pointer stays, so the next draw uploads again; with the buffer names gone, a large
    // prepared upload may go in pieces once more.
    dirty = true;
    ready = false;
}

bool RMVBO::uploadingInPieces() const
{
    QMutexLocker lock(&d->mutex);
    return d->inPieces;
}

size_t RMVBO::uploadPieceBytes()
{
    const size_t bytes = gPieceBytes.load();
    return bytes != 0 ? bytes : kDefaultPieceBytes;
}

void RMVBO::setUploadPieceBytes(size_t bytes)
{
    // 0 brings back the default size.
    gPieceBytes = bytes;
}

unsigned int RMVBO::vertexBuffer() const
{
    return d->buffers.vertexBuffer();
}

unsigned int RMVBO::indexBuffer() const
{
    return d->buffers.indexBuffer();
}

int RMVBO::uploadedIndexCount() const
{
    return d->buffers.uploadedIndexCount();
}

int RMVBO::lastDrawCount() const
{
    return d->lastDrawCount;
}

int RMVBO::uploadedStride() const
{
    return d->buffers.uploadedStride();
}

} // namespace core
