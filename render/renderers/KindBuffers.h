#pragma once
#include "renderers/RMVBO.h"
#include "renderers/RenderMethod.h"
#include "scene/Drawable.h"
#include "scene/DrawableUtil.h"
#include <QMutex>
#include <QMutexLocker>
#include <vector>

namespace core {

// What buildWhole assumes of a kind unless told otherwise: every face with three corners gives a
// triple, and a missing corner's record stays as it was made.
struct WholeBuildDefaults
{
    static bool drawn(int) { return true; }
    static void blankCorner(VertexRecord28 &) {}
};

// The CPU side of the buffer back-end of a mesh, a triangle mesh or an index mesh, and its frame.
struct KindBufferData
{
    VertexBufferPair buffers;
    std::vector<unsigned int> index;
    std::vector<VertexRecord24> records24;
    std::vector<VertexRecord28> records28;
    QMutex mutex;
    unsigned int usage = GL_STREAM_DRAW;
    bool useLiveCount = true;
    int faceCount = 0;
    int lastDrawCount = 0;

    void freeArrays()
    {
        std::vector<unsigned int>().swap(index);
        freeRecords();
    }
    void freeRecords()
    {
        std::vector<VertexRecord24>().swap(records24);
        std::vector<VertexRecord28>().swap(records28);
    }

    // One draw of the back-end: with dirty rendering on the mesh's live face count is kept, and a
    // mesh without faces draws nothing; otherwise the count of the last such frame stands and
    // the buffers as they are are drawn. A dirty back-end first builds its records for the
    // colour mode of the mesh's render (build returns whether there is anything to upload) and
    // uploads them; the records are kept until the next build when keepRecords is set.
    template <class MeshType, class Build>
    void drawFrame(IRenderMethod &method, MeshType *mesh, int liveFaces, bool keepRecords, Build build)
    {
        QMutexLocker lock(&mutex);
        if (!beginFrame(mesh, liveFaces))
            return;
        update(method, mesh, keepRecords, build);
        if (method.ready && faceCount != 0)
            lastDrawCount = buffers.draw();
    }

    // The face count of this frame, under the mutex; false when the frame draws nothing.
    template <class MeshType>
    bool beginFrame(MeshType *mesh, int liveFaces)
    {
        lastDrawCount = 0;
        useLiveCount = DrawableUtil::IsEnableDirtyRender(mesh);
        if (useLiveCount) {
            faceCount = liveFaces;
            if (faceCount == 0)
                return false;
        }
        return true;
    }

    // The build and upload of a dirty back-end, under the mutex.
    template <class MeshType, class Build>
    void update(IRenderMethod &method, MeshType *mesh, bool keepRecords, Build build)
    {
        if (!method.dirty)
            return;
        const std::shared_ptr<DrawableRender> render = mesh->render();
        if (build(render ? render->mode().colorMode : CMPerMesh) &&
            buffers.uploadRecords(records24, records28, index, usage)) {
            method.dirty = false;
            method.ready = true;
        }
        if (!keepRecords)
            freeRecords();
    }

    // The records and triples of a whole mesh through the kind's accessors:
    //   vertexCount(), faceCount();
    //   corners(face, vertices[3]): the face's vertices and a mask of the corners that give a
    //   record (bit j for corner j); a face gives a triple only with all three;
    //   position(v), normal(v), cornerNormal(v, face), colour(v, bytes[4]);
    //   plainRecords(colourMode): whether the colour mode draws plain records.
    // Per face corner with split normals (corners), else per vertex; coloured records for
    // per-vertex colours. Returns false when the colour mode builds nothing. A kind that leaves
    // more faces out of the triples, or blanks a missing corner's record, says so in extras:
    //   drawn(face), blankCorner(record).
    template <class Access, class Extras = WholeBuildDefaults>
    bool buildWhole(const Access &a, ColorMode cm, bool corners, const Extras &extras = Extras())
    {
        freeArrays();
        const long vertices = long(a.vertexCount());
        const long faces = long(a.faceCount());
        if (corners) {
            records28.resize(size_t(faces) * 3);
#pragma omp parallel for schedule(static)
            for (long i = 0; i < faces; ++i) {
                int v[3];
                const int valid = a.corners(int(i), v);
                for (int j = 0; j < 3; ++j) {
                    VertexRecord28 &r = records28[size_t(i) * 3 + size_t(j)];
                    if (!(valid & (1 << j))) {
                        extras.blankCorner(r);
                        continue;
                    }
                    putPoint(r.position, a.position(v[j]));
                    putPoint(r.normal, a.cornerNormal(v[j], int(i)));
                    a.colour(v[j], r.color);
                }
            }
        } else if (cm == CMPerVert) {
            records28.resize(size_t(vertices));
#pragma omp parallel for schedule(static)
            for (long i = 0; i < vertices; ++i) {
                VertexRecord28 &r = records28[size_t(i)];
                putPoint(r.position, a.position(int(i)));
                putPoint(r.normal, a.normal(int(i)));
                a.colour(int(i), r.color);
            }
        } else if (a.plainRecords(cm)) {
            records24.resize(size_t(vertices));
#pragma omp parallel for schedule(static)
            for (long i = 0; i < vertices; ++i) {
                putPoint(records24[size_t(i)].position, a.position(int(i)));
                putPoint(records24[size_t(i)].normal, a.normal(int(i)));
            }
        } else {
            return false;
        }
        index.reserve(size_t(faces) * 3);
        for (long i = 0; i < faces; ++i) {
            int v[3];
            if (a.corners(int(i), v) != 7 || !extras.drawn(int(i)))
                continue;
            for (int j = 0; j < 3; ++j)
                index.push_back(corners ? unsigned(3 * i + j) : unsigned(v[j]));
        }
        return true;
    }
};

} // namespace core
