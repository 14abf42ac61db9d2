#pragma once
#include "foundation/RenderExport.h"
#include "scene/NodeVisitor.h"
#include <QDateTime>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

namespace core {

class Drawable;
class IViewer;

// Scene snapshots: a folder scene_<date and time> with node_scene.xml (the node tree and the
// visual state of every drawable) and mesh/<token>.um for each mesh. One object serves one
// save; rebuilding appends below the viewer's root.
class ZY_RENDER_EXPORT NodeScene : public NodeVisitor
{
public:
    struct Impl;

    explicit NodeScene(IViewer *viewer);
    NodeScene(const NodeScene &other);
    NodeScene(NodeScene &&other) noexcept;
    NodeScene &operator=(const NodeScene &other);
    NodeScene &operator=(NodeScene &&other) noexcept;
    ~NodeScene() override;

    // Writes a snapshot below the folder; false when node_scene.xml or a mesh file could not
    // be written.
    bool save(const QString &folder);
    // The folder of the last save (empty before one).
    QString sceneFolder() const;
    // Rebuilds the file's scene below the viewer's root; false when the file cannot be read.
    bool recover(const QString &fileName);
    // As above, without first forgetting the meshes of earlier rebuilds; on success out holds
    // all of them.
    bool recover(const QString &fileName, std::vector<std::shared_ptr<Drawable>> &out);

    void reset() override;

    // Where the save takes its date and time from; empty restores the clock.
    static void setClock(std::function<QDateTime()> clock);

protected:
    void apply(Node &node) override;

private:
    bool rebuild(const QString &fileName);
    std::shared_ptr<Impl> m_impl;
};

} // namespace core
