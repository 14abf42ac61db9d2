#pragma once
#include "foundation/RenderExport.h"
#include <map>
#include <memory>

namespace core {
class Mesh;
class Node;
} // namespace core

// Divides a mesh's vertices into parts by angle around an axis, like slices of a cake, and
// merges sectors far smaller than a neighbour into it. The one-byte vertex attribute
// "PARTITION" holds each vertex's part (0: in none); copies share one state.
class ZY_RENDER_EXPORT MeshPartition
{
public:
    static constexpr unsigned int MaxParts = 255;

    MeshPartition(const std::shared_ptr<core::Mesh> &mesh, const std::shared_ptr<core::Node> &node);

    // n sectors of the full turn separated by gap radians, in the frame of the vertices' principal
    // axes (usePCA) or about the box centre. Fills parts with the vertex count of each part that
    // is not empty. False, and nothing changed, for a gap outside 0..pi or n outside 1..255.
    bool partition(std::map<int, int> &parts, unsigned int n, float gap, bool usePCA);

    class PImpl;

private:
    std::shared_ptr<PImpl> d;
};
