#pragma once
// A viewer without a widget for the snapshot and inspector tests, and a scene with transforms,
// meshes and another drawable to save.
#include "MeshFixtures.h"
#include "SceneDoubles.h"
#include "mesh/CTriMesh.h"
#include "scene/Document.h"
#include "scene/MatrixTransform.h"
#include "scene/Node.h"
#include "viewer/IViewer.h"
#include <QWidget>

namespace snapshottest {

// Counts repaints; its widget, when asked for, is a plain QWidget.
class StubViewer : public core::IViewer
{
public:
    QWidget *asWidget() override { return widget; }
    int renders = 0;
    QWidget *widget = nullptr;

protected:
    void refreshView() override { ++renders; }
};

inline core::Matrix44<float> translation(float x, float y, float z)
{
    core::Matrix44<float> m;
    m(0, 3) = x;
    m(1, 3) = y;
    m(2, 3) = z;
    return m;
}

// Root
//   "jaw" (transform, translated) with mesh "upper" (blended, red, half opaque, VBO)
//     "tooth" (plain, hidden) with mesh "crown" and a geometry "label"
//   "plain" with mesh "base" (hidden) and triangle mesh "implant" (green, VBO)
inline void buildScene(core::Document &doc)
{
    auto jaw = std::make_shared<core::MatrixTransform>(translation(1.5f, -2.0f, 0.25f));
    jaw->setBaseName("jaw");
    auto upper = meshtest::cube();
    upper->setName("upper");
    upper->toggleBlend(true);
    upper->render()->setRenderMethod(core::RM_VBO);
    upper->setColor(core::Color4<float>(1.0f, 0.0f, 0.0f, 0.5f));
    jaw->addDrawable(upper, 1);
    auto tooth = std::make_shared<core::Node>();
    tooth->setBaseName("tooth");
    tooth->setVisible(false);
    auto crown = meshtest::tetrahedron();
    crown->setName("crown");
    crown->setColor(core::Color4<float>(0.25f, 0.5f, 0.75f, 1.0f));
    tooth->addDrawable(crown, 1);
    auto label = std::make_shared<scenetest::TestGeometry>();
    label->setName("label");
    label->addPara("ClassName", "Text");
    tooth->addDrawable(label);
    jaw->addChild(tooth);
    doc.addChild(jaw);
    auto plain = std::make_shared<core::Node>();
    plain->setBaseName("plain");
    auto base = meshtest::triangle();
    base->setName("base");
    base->setVisible(false);
    plain->addDrawable(base, 1);
    auto implant = meshtest::cube()->toMesh();
    implant->setName("implant");
    implant->render()->setRenderMethod(core::RM_VBO);
    implant->setColor(core::Color4<float>(0.0f, 1.0f, 0.0f, 1.0f));
    plain->addDrawable(implant, 1);
    doc.addChild(plain);
}

} // namespace snapshottest
