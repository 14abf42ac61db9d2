#pragma once
#include "foundation/RenderExport.h"
#include "mesh/Point3.h"
#include "renderers/GlTrimesh.h"
#include "renderers/RenderMethod.h"
#include <QPointer>
#include <cstddef>
#include <cstring>
#include <memory>
#include <vector>

class QOpenGLContext;

namespace core {

// The two buffer records; a new one has zero position and normal and a white colour.
struct VertexRecord24
{
    float position[3] = {0, 0, 0};
    float normal[3] = {0, 0, 0};
};
struct VertexRecord28
{
    float position[3] = {0, 0, 0};
    float normal[3] = {0, 0, 0};
    unsigned char color[4] = {255, 255, 255, 255};
};
static_assert(sizeof(VertexRecord24) == 24, "24-byte vertex record");
static_assert(sizeof(VertexRecord28) == 28, "28-byte vertex record");

// One interleaved vertex buffer and one buffer of 32-bit index triples, drawn with one indexed
// draw of exactly the indices uploaded. Records are 24 bytes (position, normal) or 28 bytes
// (position, normal, RGBA bytes at offset 24). GL thread only.
class ZY_RENDER_EXPORT VertexBufferPair
{
public:
    ~VertexBufferPair();
    // False without buffer entry points or names.
    bool upload(const void *records, size_t bytes, int stride, const std::vector<unsigned int> &index,
                unsigned int usage);
    // The coloured records when there are any, else the plain ones.
    bool uploadRecords(const std::vector<VertexRecord24> &plain, const std::vector<VertexRecord28> &coloured,
                       const std::vector<unsigned int> &index, unsigned int usage);
    // An upload in pieces: reserve names both buffers and sizes them without contents, fill
    // copies bytes into one of them (GL_ARRAY_BUFFER or GL_ELEMENT_ARRAY_BUFFER) at an offset,
    // and complete gives the index count; until then a draw draws nothing. False from reserve
    // without buffer entry points or names, or without glBufferSubData.
    bool reserve(size_t vertexBytes, int stride, size_t indexBytes, unsigned int usage);
    void fill(unsigned int target, size_t offset, const void *bytes, size_t count);
    void complete(int indices) { m_indices = indices; }
    // Draws what was uploaded; returns the index count drawn.
    int draw();
    // Deletes both buffers when their context is current.
    void release();

    unsigned int vertexBuffer() const { return m_vertexBuffer; }
    unsigned int indexBuffer() const { return m_indexBuffer; }
    int uploadedIndexCount() const { return m_indices; }
    int uploadedStride() const { return m_stride; }

private:
    bool nameBuffers();

    unsigned int m_vertexBuffer = 0;
    unsigned int m_indexBuffer = 0;
    int m_indices = 0;
    int m_stride = 0;
    BufferEntryPoints m_gl;
    QPointer<QOpenGLContext> m_context;
};

// The colour byte of a component: saturated to [0, 1], then truncated; NaN gives 0 (its
// conversion to an integer would be undefined).
constexpr unsigned char ColorByte(float component)
{
    return !(component > 0.0f) ? 0
           : component >= 1.0f ? 255
                               : static_cast<unsigned char>(static_cast<int>(component * 255.0f));
}

// A position or normal into the three floats of a record.
inline void putPoint(float *out, const Point3<float> &p)
{
    std::memcpy(out, p.V(), 3 * sizeof(float));
}

// Buffer objects: one interleaved vertex buffer and one buffer of 32-bit index triples, drawn
// with one indexed draw. Records are 24 bytes (position, normal) or, for per-vertex colours,
// 28 bytes (position, normal, RGBA bytes).
class ZY_RENDER_EXPORT RMVBO : public IRenderMethod
{
public:
    explicit RMVBO(bool staticUse);
    RMVBO(Mesh *mesh, bool staticUse);
    ~RMVBO() override;

    void setMesh(Mesh *mesh) override;
    Mesh *mesh() override;
    void setGlTrimesh(GlTrimesh *glTrimesh) override;
    void dirtyRender() override;
    void draw() override;
    void free() override;
    // Builds the records and triples of the next upload now, on the calling thread (a loader's
    // worker, before the mesh is shown), so that the next draw only uploads them. That draw
    // builds them anew when the mesh's render was dirtied or its colour mode changed meanwhile.
    // False when nothing was built: no mesh, nothing to upload, or split normals being made.
    // Built-ahead records of more bytes than uploadPieceBytes() that are the first upload of
    // this back-end go up in pieces of that size, one per turn of the event loop, each draw
    // asking the mesh's viewer for the next frame; the mesh is drawn once all are up.
    bool prepareUpload();
    // Whether an upload in pieces has pieces left to send.
    bool uploadingInPieces() const;
    // The size of a piece: 16 MB; tests set a small one, 0 gives back the default.
    static size_t uploadPieceBytes();
    static void setUploadPieceBytes(size_t bytes);

    unsigned int vertexBuffer() const;
    unsigned int indexBuffer() const;
    // The indices in the index buffer, which is what a draw uses.
    int uploadedIndexCount() const;
    // The index count of the last glDrawElements; 0 when the last draw drew nothing.
    int lastDrawCount() const;
    // 24 or 28; 0 before the first upload.
    int uploadedStride() const;

    class PImpl;

private:
    std::shared_ptr<PImpl> d;
};

} // namespace core
