/*
 * Holds the per-mesh state behind the mesh class: attribute lists, shared helpers, edge tables,
 * display flags and cached extremes. It is almost plain data, and the constructor takes the mesh
 * that the record belongs to.
 */
#pragma once
#include "mesh/Mesh.h"
#include "renderers/MutexData.h"
#include "meshproc/MeshFilter.h"
#include "meshproc/NormalSplit.h"

namespace core {

// The private record of a core::Mesh.
class Mesh::PImpl
{
public:
    explicit PImpl(Mesh *owner);

    AttribList vertexAttribList;
    AttribList faceAttribList;
    std::shared_ptr<NormalSplit> normalSplit;
    std::shared_ptr<MutexData> mutexData;
    double averEdgeLength = 0.0;
    // Raw pointers that own nothing and stay null until set, so test them before use.
    TVertex *highestX = nullptr;
    TVertex *highestY = nullptr;
    TVertex *highestZ = nullptr;
    Point3<float> meshCenter;
    float opacity = 1.0f;
    bool closedFlag = true;
    bool vertexDeleteRender = false;
    bool faceDeleteRender = true;
    std::shared_ptr<MeshDataMask> dataMask;
    PosMap edgeMap;
    EdgeInfoSet edgeInfoSet;
    PosMap halfEdgeTable;
    int edgeTableCount = 0;
    Mesh *owner;
    std::shared_ptr<MeshFilter> meshFilter;
};

} // namespace core
