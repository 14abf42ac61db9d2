#pragma once
#include <QString>
#include <memory>

namespace core {
class Mesh;
}

namespace meshview {

// One mesh file read for the viewer, or why it could not be.
struct MeshFile
{
    std::shared_ptr<core::Mesh> mesh;
    // Empty when the mesh was read; else a sentence for the user that names the file.
    QString error;
};

// Reads the file on the toolkit's worker thread (this thread keeps handling its events), with
// progress reports when asked for.
MeshFile readMeshFile(const QString &path, bool withProgress);

// The tree picking walks (a kd-tree, code 1) and the buffers of the first frame, made on a worker
// thread while this thread keeps handling its events; the mesh must not be in a scene yet. Added
// to a node with tree code 0 afterwards, the mesh keeps its tree.
constexpr int kPickTreeCode = 1;
void preparePickTree(const std::shared_ptr<core::Mesh> &mesh);

// The name filter of the open dialog: every format the toolkit reads.
QString meshNameFilter();

} // namespace meshview
