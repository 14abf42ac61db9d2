#pragma once
#include "foundation/ICommon.h"
#include "foundation/IPara.h"
#include "foundation/RenderExport.h"
#include "mesh/Box3.h"
#include <QList>
#include <QObject>
#include <memory>

namespace core {

class Drawable;
class DrawableFunctor;
class IViewer;
class Mesh;
class Node;
class NodeFunctor;
class RasterModel;

// What one viewer shows: the scene's root, the manipulated node or box, the raster layers and
// the cached box of the scene's meshes. Owned through std::shared_ptr.
class ZY_RENDER_EXPORT Document : public QObject, public IPara, public ICommon
{
    Q_OBJECT
public:
    enum ManipulatorNodeType { MANIPULATOR_NODE = 0, MANIPULATOR_BOX = 1 };
    using RasterList = QList<std::shared_ptr<RasterModel>>;

    Document();
    ~Document() override;
    static std::shared_ptr<Document> CreateDocument(const QString &name);

    std::shared_ptr<Node> rootNode() const { return m_root; }
    void addChild(const std::shared_ptr<Node> &node);
    // Reads the file into a new mesh below a new node under the root; null when unreadable.
    std::shared_ptr<Mesh> addMeshNode(const QString &fileName);
    void clearAll();

    std::shared_ptr<Drawable> findDrawable(const QString &name) const;
    // The drawable of that name when it is a mesh or a triangle mesh.
    std::shared_ptr<Drawable> findMesh(const QString &name) const;
    std::shared_ptr<Node> findNode(const QString &name) const;
    bool removeDrawable(const QString &name);
    bool removeDrawable(const std::shared_ptr<Drawable> &drawable);
    bool removeNode(const QString &name);
    bool removeNode(const std::shared_ptr<Node> &node);
    void traverseDrawable(DrawableFunctor &functor);
    void traverseNode(NodeFunctor &functor);

    // Some mesh's data mask reports an edit.
    bool hasBeenModified() const;
    // The box of the scene's meshes, recomputed when unset, a point, or after an edit.
    const Box3<float> &getBoundingBox();
    void updateBoundingBox();

    std::shared_ptr<Node> manipulatorNode() const { return m_manipulatorNode; }
    const Box3<float> &manipulatorBoundingBox() const { return m_manipulatorBox; }
    ManipulatorNodeType manipulatorNodeType() const { return m_manipulatorType; }
    void setManipulatorNode(const std::shared_ptr<Node> &node);
    void setManipulatorNode(const Box3<float> &box);

    bool isBusy() const { return m_busy; }
    void setBusy(bool busy) { m_busy = busy; }
    IViewer *getViewer() const { return m_viewer; }
    void setViewer(IViewer *viewer) { m_viewer = viewer; }

    std::shared_ptr<RasterModel> addNewRaster(const QString &filePath);
    int newRasterId() { return m_rasterIdCounter++; }
    RasterList &rasterList() { return m_rasters; }
    std::shared_ptr<RasterModel> currentRaster() const { return m_currentRaster; }
    std::shared_ptr<RasterModel> getRaster(int id) const;
    // A negative id clears the current raster; an unknown one keeps it.
    void setCurrentRaster(int id);
    // Null is ignored.
    void setCurrent(const std::shared_ptr<RasterModel> &raster);
    bool delRaster(const std::shared_ptr<RasterModel> &raster);

private:
    std::shared_ptr<RasterModel> m_currentRaster;
    Box3<float> m_boundingBox;
    bool m_busy = false;
    std::shared_ptr<Node> m_manipulatorNode;
    Box3<float> m_manipulatorBox;
    ManipulatorNodeType m_manipulatorType = MANIPULATOR_NODE;
    int m_rasterIdCounter = 0;
    std::shared_ptr<Node> m_root;
    RasterList m_rasters;
    IViewer *m_viewer = nullptr;
};

} // namespace core
