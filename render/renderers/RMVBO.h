#pragma once
#include "foundation/RenderExport.h"
#include "renderers/RenderMethod.h"
#include <memory>

namespace core {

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
