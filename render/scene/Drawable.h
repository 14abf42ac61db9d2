#pragma once
#include "foundation/ICommon.h"
#include "foundation/IPara.h"
#include "foundation/RenderExport.h"
#include "mesh/Box3.h"
#include "mesh/Matrix44.h"
#include "mesh/Quaternion.h"
#include "scene/Color4.h"
#include "scene/MaterialData.h"
#include <QObject>
#include <map>
#include <memory>
#include <vector>

class ITree;

namespace core {

using std::shared_ptr;

class CTriMesh;
class Document;
class DrawableRender;
class Geometry;
class LineGeometry;
class Mesh;
class Node;
class PrimitiveFunctor;

// The leaf of the scene tree: what can be drawn and picked. Owned through std::shared_ptr.
class ZY_RENDER_EXPORT Drawable : public QObject,
                                  public std::enable_shared_from_this<Drawable>,
                                  public IPara,
                                  public ICommon
{
    Q_OBJECT
public:
    using DrawableList = std::vector<std::shared_ptr<Drawable>>;
    using TreeMap = std::map<int, std::shared_ptr<ITree>>;

    Drawable();
    Drawable(bool hasWrapper, bool enableDrawWrapper);
    ~Drawable() override;

    virtual std::shared_ptr<Mesh> asMesh();
    virtual std::shared_ptr<CTriMesh> asTriMesh();
    virtual std::shared_ptr<Geometry> asGeometry();
    virtual std::shared_ptr<LineGeometry> asLineGeometry();
    virtual void setOpacity(float opacity);
    virtual void accept(PrimitiveFunctor &functor);
    virtual void setColor(const Color4<float> &color);

    std::shared_ptr<DrawableRender> render() const { return m_render; }
    void setRender(const std::shared_ptr<DrawableRender> &render) { m_render = render; }

    bool visible() const { return m_visible; }
    void setVisible(bool visible);

    std::shared_ptr<Node> parent() const { return m_parent.lock(); }
    void setParent(const std::shared_ptr<Node> &parent) { m_parent = parent; }
    Document *getDocument() const { return m_document; }
    void setDocument(Document *document);

    bool isMesh() const { return m_isMesh; }
    bool isTriMesh() const { return m_isTriMesh; }

    // The local matrix. A change through setMatrix or setRotation has the renderer rebuild,
    // since it compiles the matrix into its drawing.
    Matrix44<float> &matrix() { return m_matrix; }
    const Matrix44<float> &matrix() const { return m_matrix; }
    void setMatrix(Matrix44<float> matrix);
    void setRotation(Quaternion<float> rotation);
    // The parent's world matrix times this matrix; this matrix alone without a parent.
    Matrix44<float> getWorldMatrix() const;

    // The box of the geometry in the drawable's own coordinates, computed once per dirtyBound.
    const Box3<float> &getBoundingBox();
    const Box3<float> &bbox() const { return m_bbox; }
    void setBoundingBox(Box3<float> box);
    void dirtyBound(bool force = false);
    bool boundValid() const { return m_boundValid; }

    // The renderer's material colour; white without a renderer.
    Color4<float> getColor() const;
    void setMaterial(MaterialData material);
    void toggleBlend(bool blend);
    void togglePartiallyTransparent(bool partially);

    // Renames the wrappers too, as name + "_Wrapper".
    void setName(const QString &name) override;

    DrawableList &wrapperDrawableList() { return m_wrappers; }
    bool isInWrapperDrawableList(const std::shared_ptr<Drawable> &drawable) const;
    Drawable *getWrapperSource() const { return m_wrapperSource; }
    void setWrapperSource(Drawable *source) { m_wrapperSource = source; }
    bool enableDrawWrapper() const { return m_enableDrawWrapper; }
    void setEnableDrawWrapper(bool enable) { m_enableDrawWrapper = enable; }
    bool hasWrapper() const { return m_hasWrapper; }

    // Spatial index trees by type; a type that cannot be built stays empty until removeTree.
    std::shared_ptr<ITree> createTree(int type);
    std::shared_ptr<ITree> tree(int type) const;
    std::shared_ptr<ITree> tree() const { return m_intersectionTree; }
    // -1 drops the intersection tree, any other type erases that cached tree.
    void removeTree(int type);
    void dirtyTree(int type, bool force);
    // The intersection tree.
    void dirtyTree(bool force);
    void notifyDirtyTree(int type);
    void notifyDirtyTree();
    void setIntersectionTreeType(int type) { m_intersectionTreeType = type; }
    int intersectionTreeType() const { return m_intersectionTreeType; }
    const TreeMap &treeMap() const { return m_trees; }

signals:
    void signalNotify(int code, shared_ptr<IPara> para);

protected:
    virtual void setModified(bool modified);
    virtual Box3<float> computeBoundingBox() = 0;

    std::shared_ptr<DrawableRender> m_render;
    bool m_visible = true;
    std::weak_ptr<Node> m_parent;
    bool m_isMesh = false;
    bool m_isTriMesh = false;
    const Box3<float> m_initialBound;
    Box3<float> m_bbox;
    bool m_boundValid = false;
    DrawableList m_wrappers;
    bool m_enableDrawWrapper = false;
    bool m_hasWrapper = false;
    Drawable *m_wrapperSource = nullptr;
    Matrix44<float> m_matrix;
    Document *m_document = nullptr;
    TreeMap m_trees;
    std::shared_ptr<ITree> m_intersectionTree;
    int m_intersectionTreeType = 0;
};

} // namespace core
