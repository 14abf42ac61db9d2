/*
 * Holds a dental scene as a root node and one node for each jaw, with maps that find the parts of
 * the scene by an integer id. loadJaw hands the scene out as a shared node, and most operations
 * come as a pair: one takes an id, the other takes none. Nodes are owned through shared pointers,
 * while the texts in m_designTexts are plain pointers that own nothing.
 */
#pragma once
#include "appconfig/ConfigExport.h"
#include "foundation/UserData.h"
#include "mesh/Mesh.h"
#include "renderers/DrawableRender.h"
#include "scene/Color4.h"
#include <map>
#include <memory>
#include <vector>

namespace core {
class Node;
class TextDrawable;
} // namespace core

namespace design {

// What the design program keeps on each tooth geode of the jaw scene, under "ToothData".
class ZY3D_CONFIG_EXPORT ToothData : public UserData
{
public:
    bool selected = false;
    bool flag1 = false;
    bool flag2 = false;
    int toothId = 0;
    int designType = 0;
    // Being typeless, it still destroys the object correctly, because the deleter was fixed when
    // the pointer was made. A reader must cast back to exactly the type that was stored.
    std::shared_ptr<void> extra;
};

// Scales vertex positions about a centre.
class ZY3D_CONFIG_EXPORT VertexScale : public core::VertexFunctor
{
public:
    // Both arguments are copied, so the functor may outlive the centre it was given.
    VertexScale(float factor, const core::Point3<float> &center) : m_factor(factor), m_center(center) {}
    bool apply(core::TVertex *vertex) override;

private:
    float m_factor;
    core::Point3<float> m_center;
};

// The scene of a full dentition: 32 template teeth in an upper and a lower jaw, each with its
// number label, outlines, connectors toward the next tooth and a design group.
class ZY3D_CONFIG_EXPORT JawLoader
{
public:
    enum JawPos { Upper = 0, Lower = 1 };
    using NodeMap = std::map<int, std::shared_ptr<core::Node>>;

    JawLoader();
    JawLoader(const JawLoader &other);
    JawLoader &operator=(const JawLoader &other);
    ~JawLoader();

    // Null when a tooth model cannot be had (logged); the caller tells the user.
    std::shared_ptr<core::Node> loadJaw(core::RenderMethod method);
    void initScene();
    void showJaw(bool upper, bool lower);
    void showNumberInfo(bool show);
    void updateNumberInfo();
    void toggleToothVisible(int id, bool visible);
    void toggleToothVisible(bool visible);
    void toggleOutlineVisible(int id, bool visible);
    void hideOutlineVisible();
    void toggleOutline2Visible(int id, bool visible);
    void hideOutline2Visible();
    void toggleConnector(int id, bool visible);
    void toggleConnector(bool visible);
    void toggleConnector2(int id, bool visible);
    void toggleConnector2(bool visible);
    void showDesignSphere(int id, bool show);
    void showDesignSphere(bool show);
    void setDesignData(int id, int designType);
    void hideDesignData(int id);
    void setToothMeshColor(int id, const core::Color4<float> &color);
    void setToothMeshColor(int id, int designType);
    void restoreMeshColor(int id);
    void restoreMeshColor();
    void restoreToothDataSelected(int id);
    void restoreToothDataSelected();
    // Both parameters are references that can be written through, so pass variables whose change
    // you accept.
    void updateSelected(int &id, bool &selected);

    std::shared_ptr<core::Node> getToothGeode(int id) const;
    std::shared_ptr<core::Mesh> getToothMesh(int id) const;
    std::shared_ptr<ToothData> getToothData(int id) const;
    core::Point3<float> getToothBoundaryCenter(int id) const;
    // A plain pointer without ownership: it dangles once the last shared pointer to the node is
    // gone.
    core::Node *getConnectorGeode(int id) const;
    core::Node *getConnector2Geode(int id) const;
    core::Node *getDesignNode(int id) const;
    // Hands out the map itself, not a copy, so inserting or erasing through it changes the loader.
    NodeMap &getTeethGeodes() { return m_teethGeodes; }
    core::Node *getRoot() const { return m_root.get(); }
    core::TextDrawable *getDesignText(int id) const;
    float getSelectionScale(int id) const;

private:
    bool addJaw(JawPos pos);
    void calDesignCenter();
    void generateConnector();
    void generateConnector2();
    void buildConnectors(NodeMap &geodes, float radius);
    static void doSmoothLine(std::vector<core::Point3<float>> &points);

    std::shared_ptr<core::Node> m_root;
    std::shared_ptr<core::Node> m_upper;
    std::shared_ptr<core::Node> m_lower;
    NodeMap m_teethGeodes;
    NodeMap m_outlineGeodes;
    NodeMap m_outline2Geodes;
    NodeMap m_connectorGeodes;
    NodeMap m_connector2Geodes;
    NodeMap m_designGroups;
    // These entries do not keep the texts alive. Drop an entry before the owner of its text goes.
    std::map<int, core::TextDrawable *> m_designTexts;
    std::map<int, core::Point3<float>> m_boundaryCenters;
    NodeMap m_numberLabels;
    std::map<int, float> m_selectionScales;
    core::RenderMethod m_renderMethod = core::RM_GENERIC;
};

} // namespace design
