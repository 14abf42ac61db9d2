#pragma once
#include <QString>
#include <functional>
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

// The stages of a file's load, in order: the file's own read, the merge of its equal corners
// (with the mesh built of what is left), normals and adjacency, the pick tree, the buffers of the
// first frame, and that frame's upload.
enum class LoadStage { Read, Merge, Adjacency, Tree, Buffers, Upload };
// Told on the worker thread as a stage begins.
using LoadStages = std::function<void(LoadStage)>;

// Reads the file on the toolkit's worker thread (this thread keeps handling its events), with
// progress reports when asked for; the stages after the read are told as they begin.
MeshFile readMeshFile(const QString &path, bool withProgress, const LoadStages &stages = nullptr);

// The tree picking walks (a kd-tree, code 1) and the buffers of the first frame, made on a worker
// thread while this thread keeps handling its events; the mesh must not be in a scene yet. Added
// to a node with tree code 0 afterwards, the mesh keeps its tree. The stages are Tree, then Buffers.
constexpr int kPickTreeCode = 1;
void preparePickTree(const std::shared_ptr<core::Mesh> &mesh, const LoadStages &stages = nullptr);

// The name filter of the open dialog: every format the toolkit reads.
QString meshNameFilter();

} // namespace meshview
