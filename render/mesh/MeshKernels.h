#pragma once
#include "foundation/RenderExport.h"
#include "mesh/Box3.h"
#include "mesh/Mesh.h"

namespace core {

// The update kernels under core::Mesh: adjacency, border flags, normals and the box. They run
// over whole containers and skip deleted elements by flag.
//
// Topology rebuild. Face-face links: every edge of a live face with three corners is keyed by
// its two vertices; the faces sharing a key are linked in a cycle in sort order, so an edge of
// two faces links them to each other, more than two faces form a ring that a walker can go
// round, and an edge of one face links the face to itself (a border). Faces with a null corner
// and deleted faces are left out and keep their old links. Vertex-face lists: every vertex
// starts free (null face, corner -1); each live face, in container order, is put in front of
// the lists of its three corners, so a vertex's first face is its highest-index live face and
// the list runs down the container from there.
struct ZY_RENDER_EXPORT MeshKernels
{
    // Element loops run on the OpenMP threads only above this many elements: below it the
    // start and join of the threads cost more than the loop (see the normals crossover rows
    // of the mesh benchmark), and on a loaded machine far more.
    static constexpr long parallelFrom = 1L << 16;

    static void faceFaceTopology(TMeshOCF &m);
    static void vertexFaceTopology(TMeshOCF &m);
    // Border bits of face edges from the face-face links; true when one was set.
    static bool faceBorderFromFF(TMeshOCF &m);
    // Border bits of face edges from edge counts alone, without face-face links.
    static bool faceBorderFromNone(TMeshOCF &m);
    // Vertex border bits from the face border bits; true when one was set.
    static bool vertexBorderFromFace(TMeshOCF &m);

    static Point3<float> triangleNormal(const TFace &f);
    static void clearVertexNormals(TMeshOCF &m);
    static void faceNormalsNormalized(TMeshOCF &m);
    static void vertexNormals(TMeshOCF &m);
    static void vertexFaceNormals(TMeshOCF &m);
    static Box3<float> boundingBox(const TMeshOCF &m);
};

// Appending one mesh to another; reports progress through the design progress service.
class ZY_RENDER_EXPORT MeshAppend
{
public:
    static void kernel(Mesh &destination, Mesh &source, bool selectedOnly, bool adjacency);
    static void append(Mesh &destination, Mesh &source);
    static void copy(Mesh &destination, Mesh &source);
    static void appendSelected(Mesh &destination, Mesh &source);
};

} // namespace core
