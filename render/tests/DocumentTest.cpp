// Scene document, memory estimate, re-render switch and the node info model.
#include "SceneDoubles.h"
#include "scene/Document.h"
#include "scene/DrawableUtil.h"
#include "scene/MatrixTransform.h"
#include "scene/MemoryTool.h"
#include "scene/Node.h"
#include "scene/NodeInfoVisitor.h"
#include "scene/RasterModel.h"
#include "viewer/IViewer.h"
#include "mesh/MeshIO.h"
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

using namespace scenetest;
using core::Document;
using core::Node;

namespace {
std::shared_ptr<Node> named(const QString &name)
{
    auto n = std::make_shared<Node>();
    n->setName(name);
    return n;
}

template <typename T>
std::shared_ptr<T> drawableNamed(const QString &name)
{
    auto d = std::make_shared<T>();
    d->setName(name);
    return d;
}

// Reports whatever counts and attribute lists a test puts into its fields, so the memory estimate
// can be checked for any size without building geometry.
class SizedMesh : public core::Mesh
{
public:
    unsigned int vn = 0, fn = 0, en = 0;
    // Each entry pairs a name with the bytes taken by one element, as in {"Quality", 4}.
    AttributeList perVertex, perEdge, perFace, perMesh;
    unsigned int liveVertexCount() const override { return vn; }
    unsigned int liveFaceCount() const override { return fn; }
    unsigned int edgeCount() const override { return en; }
    AttributeList vertexAttributes() const override { return perVertex; }
    AttributeList edgeAttributes() const override { return perEdge; }
    AttributeList faceAttributes() const override { return perFace; }
    AttributeList meshAttributes() const override { return perMesh; }
};

// The same idea for the other mesh class, which describes itself through property lists.
class SizedTriMesh : public core::CTriMesh
{
public:
    unsigned int vn = 0, fn = 0;
    PropertyList vprops, fprops;
    unsigned int vertexCount() const override { return vn; }
    unsigned int faceCount() const override { return fn; }
    PropertyList vertexProperties() const override { return vprops; }
    PropertyList faceProperties() const override { return fprops; }

protected:
    // An unset box, so this mesh adds nothing to the box of a document that contains it.
    core::Box3<float> computeBoundingBox() override { return core::Box3<float>(); }
};
} // namespace

TEST(Document, NewDocumentHasItsRootAsManipulator)
{
    auto doc = Document::CreateDocument("Viewer");
    EXPECT_EQ(doc->getName(), "Viewer");
    ASSERT_TRUE(doc->rootNode());
    EXPECT_EQ(doc->rootNode()->getName(), "Root");
    EXPECT_EQ(doc->rootNode()->getDocument(), doc.get());
    EXPECT_EQ(doc->manipulatorNode(), doc->rootNode());
    EXPECT_EQ(doc->manipulatorNodeType(), Document::MANIPULATOR_NODE);
    EXPECT_FALSE(doc->isBusy());
    EXPECT_EQ(doc->getViewer(), nullptr);
    EXPECT_EQ(doc->currentRaster(), nullptr);
    // The qualified name comes from Qt's meta-object, so this fails if the class loses its own
    // Q_OBJECT declaration and reports its base instead.
    EXPECT_STREQ(doc->metaObject()->className(), "core::Document");
}

TEST(Document, ManipulatorFollowsTheLastCall)
{
    auto doc = Document::CreateDocument("d");
    const auto b = box(0, 0, 0, 2, 2, 2);
    doc->setManipulatorNode(b);
    EXPECT_EQ(doc->manipulatorNodeType(), Document::MANIPULATOR_BOX);
    // Setting a box drops the node. The reverse does not hold: setting a node further down leaves
    // the old box readable, and only the type says which of the two is in force.
    EXPECT_EQ(doc->manipulatorNode(), nullptr);
    auto n = named("n");
    doc->setManipulatorNode(n);
    EXPECT_EQ(doc->manipulatorNodeType(), Document::MANIPULATOR_NODE);
    EXPECT_EQ(doc->manipulatorNode(), n);
    EXPECT_EQ(doc->manipulatorBoundingBox(), b);
}

// One name to look up, with whether each of the three find calls should return something for it.
struct FindCase
{
    const char *name;
    QString query;
    bool drawable, mesh, node;
};

class DocumentFind : public ::testing::TestWithParam<FindCase>
{
protected:
    // Builds Root, then Jaw below it with one drawable of each class, so the drawables are found
    // only if the search goes below the root.
    void SetUp() override
    {
        doc = Document::CreateDocument("d");
        auto jaw = named("Jaw");
        doc->addChild(jaw);
        jaw->addDrawable(drawableNamed<TestMesh>("Crown"));
        jaw->addDrawable(drawableNamed<TestTriMesh>("Scan"));
        jaw->addDrawable(drawableNamed<TestGeometry>("Axis"));
    }
    std::shared_ptr<Document> doc;
};

TEST_P(DocumentFind, FindsByName)
{
    const FindCase &c = GetParam();
    EXPECT_EQ(doc->findDrawable(c.query) != nullptr, c.drawable);
    // findMesh takes both mesh classes but not plain geometry. Names of nodes and drawables are
    // looked up separately, so "Jaw" is no drawable and "Crown" no node.
    EXPECT_EQ(doc->findMesh(c.query) != nullptr, c.mesh);
    EXPECT_EQ(doc->findNode(c.query) != nullptr, c.node);
}

INSTANTIATE_TEST_SUITE_P(Cases, DocumentFind,
                         ::testing::Values(FindCase{"Mesh", "Crown", true, true, false},
                                           FindCase{"TriangleMesh", "Scan", true, true, false},
                                           FindCase{"Geometry", "Axis", true, false, false},
                                           FindCase{"Node", "Jaw", false, false, true},
                                           FindCase{"Root", "Root", false, false, true},
                                           FindCase{"Nothing", "Bridge", false, false, false}),
                         [](const ::testing::TestParamInfo<FindCase> &info) { return std::string(info.param.name); });

TEST(Document, RemoveByNameOrPointer)
{
    auto doc = Document::CreateDocument("d");
    auto jaw = named("Jaw");
    doc->addChild(jaw);
    // Adding a node to the tree gives it the document it now belongs to.
    EXPECT_EQ(jaw->getDocument(), doc.get());
    auto crown = drawableNamed<TestMesh>("Crown");
    jaw->addDrawable(crown);
    EXPECT_FALSE(doc->removeNode(doc->rootNode()));  // no parent
    EXPECT_FALSE(doc->removeNode(QString("Bridge")));
    EXPECT_FALSE(doc->removeNode(std::shared_ptr<Node>()));
    EXPECT_FALSE(doc->removeDrawable(std::shared_ptr<core::Drawable>()));
    // This mesh was never added, so there is nothing to remove and the answer is false, as it is
    // for the null pointers above.
    EXPECT_FALSE(doc->removeDrawable(drawableNamed<TestMesh>("Loose")));
    EXPECT_TRUE(doc->removeDrawable(QString("Crown")));
    // The first call really took the drawable out, so the same name is no longer found.
    EXPECT_FALSE(doc->removeDrawable(QString("Crown")));
    EXPECT_TRUE(doc->removeNode(QString("Jaw")));
    EXPECT_FALSE(doc->rootNode()->hasChild());
    // A null child is ignored and does not become an empty entry in the child list.
    doc->addChild(nullptr);
    EXPECT_FALSE(doc->rootNode()->hasChild());
}

TEST(Document, BoundingBoxOfTheMeshesAndWhenItIsRecomputed)
{
    auto doc = Document::CreateDocument("d");
    auto geometry = std::make_shared<TestGeometry>();
    // Larger than the mesh boxes used later, so it would show at once if plain geometry were
    // counted.
    geometry->geometry = box(-5, -5, -5, 5, 5, 5);
    doc->rootNode()->addDrawable(geometry);
    EXPECT_EQ(doc->getBoundingBox(), core::Box3<float>());  // no meshes: unset
    auto point = std::make_shared<TestMesh>();
    point->geometry = box(1, 1, 1, 1, 1, 1);
    doc->rootNode()->addDrawable(point);
    EXPECT_EQ(doc->getBoundingBox(), box(1, 1, 1, 1, 1, 1));
    point->geometry = box(1, 1, 1, 2, 2, 2);  // a point box is recomputed every time
    // The mesh keeps its own box as well and has to be told that its geometry changed; otherwise
    // the document would be given the old one.
    point->dirtyBound(true);
    EXPECT_EQ(doc->getBoundingBox(), box(1, 1, 1, 2, 2, 2));
    point->geometry = box(0, 0, 0, 3, 3, 3);
    point->dirtyBound(true);
    EXPECT_EQ(doc->getBoundingBox(), box(1, 1, 1, 2, 2, 2));  // cached: nothing modified
    auto tri = std::make_shared<SizedTriMesh>();
    doc->rootNode()->addDrawable(tri);
    // Adding a drawable does not count as a modification. Only the flag in a mesh's mask does, and
    // that flag is what makes the document calculate its box again.
    EXPECT_FALSE(doc->hasBeenModified());
    point->mask().modified = true;
    EXPECT_TRUE(doc->hasBeenModified());
    // The box set before the cached answer above shows up only now, after the modified flag. The
    // triangle mesh has no box and does not widen it.
    EXPECT_EQ(doc->getBoundingBox(), box(0, 0, 0, 3, 3, 3));
}

TEST(Document, AddMeshNodeOfAnUnreadableFileChangesNothing)
{
    auto doc = Document::CreateDocument("d");
    // A failed read returns null, ends the busy state and leaves no empty node behind.
    EXPECT_EQ(doc->addMeshNode("/nonexistent/jaw.stl"), nullptr);
    EXPECT_FALSE(doc->isBusy());
    EXPECT_FALSE(doc->rootNode()->hasChild());
}

// The read runs on a worker thread while this thread's events go on: they see the document busy.
TEST(Document, AddMeshNodeReadsTheFileBelowANewNodeUnderTheRoot)
{
    QTemporaryDir dir;
    core::Mesh cube;
    cube.addVertex(std::vector<core::Point3f>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
    // Twelve indices make four triangles, the faces of a tetrahedron on the four vertices.
    cube.addFace(std::vector<int>{0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3});
    const QString file = dir.filePath("jaw.ply");
    ASSERT_TRUE(core::MeshIO::writeMesh(cube, file, nullptr));
    auto doc = Document::CreateDocument("d");
    // Asks for the box before the read, so the check at the end also shows that this early null
    // answer does not stay cached.
    EXPECT_TRUE(doc->getBoundingBox().isNull());
    bool busySeen = false;
    QTimer probe;
    // An interval of 0 fires on each pass of the event loop. It can fire only if addMeshNode keeps
    // this thread's events running while it waits for the worker.
    probe.setInterval(0);
    // Once seen, busy stays recorded, so later ticks after the read cannot clear it.
    QObject::connect(&probe, &QTimer::timeout, [&] { busySeen = busySeen || doc->isBusy(); });
    probe.start();
    auto mesh = doc->addMeshNode(file);
    probe.stop();
    ASSERT_TRUE(mesh);
    EXPECT_TRUE(busySeen);
    EXPECT_FALSE(doc->isBusy());
    EXPECT_EQ(mesh->numFace(), 4);
    EXPECT_TRUE(mesh->valueBool("UseProgress"));
    ASSERT_EQ(doc->rootNode()->childCount(), 1);
    auto node = doc->rootNode()->getChildNode(0);
    EXPECT_EQ(node->getDrawable(0), mesh);
    EXPECT_EQ(mesh->intersectionTreeType(), 1);
    // Normals and bounding box were brought up to date by the read.
    EXPECT_GT(mesh->getVertexList()[1].N().Norm(), 0.0f);
    EXPECT_EQ(doc->getBoundingBox(), core::Box3<float>(core::Point3f(0, 0, 0), core::Point3f(1, 1, 1)));
}

TEST(Document, RasterIdsAndTheCurrentRaster)
{
    auto doc = Document::CreateDocument("d");
    auto first = doc->addNewRaster("/photos/left.png");
    auto second = doc->addNewRaster("/photos/right.png");
    // The label is the file name without its directory, and the files need not exist for a raster
    // to be added.
    EXPECT_EQ(first->label(), "left.png");
    EXPECT_EQ(second->id(), first->id() + 1);
    // The newest raster becomes the current one without a further call.
    EXPECT_EQ(doc->currentRaster(), second);
    EXPECT_EQ(doc->getRaster(first->id()), first);
    EXPECT_EQ(doc->getRaster(99), nullptr);
    doc->setCurrentRaster(99);  // unknown id: stays
    EXPECT_EQ(doc->currentRaster(), second);
    // -1 is the one unlisted id that has an effect: it clears the current raster, where 99 above
    // changed nothing.
    doc->setCurrentRaster(-1);
    EXPECT_EQ(doc->currentRaster(), nullptr);
    doc->setCurrent(second);
    EXPECT_EQ(doc->currentRaster(), second);
    doc->setCurrent(nullptr);  // ignored
    EXPECT_EQ(doc->currentRaster(), second);
    EXPECT_TRUE(doc->delRaster(second));
    // Deleting the current raster makes a remaining one current. When the last is deleted there is
    // none, as checked below.
    EXPECT_EQ(doc->currentRaster(), first);
    EXPECT_TRUE(doc->delRaster(second));  // not there any more: still true
    EXPECT_TRUE(doc->delRaster(first));
    EXPECT_EQ(doc->currentRaster(), nullptr);
    EXPECT_TRUE(doc->rasterList().isEmpty());
    auto third = doc->addNewRaster("x.png");
    // Ids are not used again: even with the list empty, the next raster gets a higher id than the
    // deleted ones, so an old id cannot name a new raster by mistake.
    EXPECT_GT(third->id(), second->id());
}

TEST(Document, RasterCopiesOwnTheirPlanes)
{
    core::RasterModel layer(nullptr, "l");
    layer.addPlane("/missing/a.png", "RGB");
    layer.addPlane("/missing/b.png", "Depth");
    core::RasterModel copy(layer);
    ASSERT_EQ(copy.planes().size(), 2);
    // The planes are objects of the copy's own, so the two models do not share or release the same
    // ones.
    EXPECT_NE(copy.planes()[1], layer.planes()[1]);
    // The current plane must point into the copy's own list. A pointer copied as it stands would
    // still refer to a plane of the source. The plane added last is the current one.
    EXPECT_EQ(copy.currentPlane(), copy.planes()[1]);
    EXPECT_EQ(copy.currentPlane()->semantic, "Depth");
}

TEST(Document, DestructionEmptiesTheRoot)
{
    auto doc = Document::CreateDocument("d");
    auto kept = named("kept");
    auto render = std::make_shared<RecordingRender>();
    auto d = std::make_shared<TestMesh>();
    d->setRender(render);
    kept->addDrawable(d);
    doc->addChild(kept);
    // Keeps the root alive past the document, so that its state can be looked at afterwards.
    std::shared_ptr<Node> root = doc->rootNode();
    doc.reset();
    EXPECT_FALSE(root->hasChild());
    // The test still holds the mesh, its node and the renderer, so nothing was freed by the last
    // reference going away. The one call comes from emptying the tree.
    EXPECT_EQ(render->frees, 1);
}

TEST(Viewer, OwnsADocumentThatPointsBack)
{
    std::shared_ptr<Document> survivor;
    {
        core::IViewer viewer;
        ASSERT_NE(viewer.getDocument(), nullptr);
        EXPECT_EQ(viewer.getDocument()->getName(), "Viewer");
        EXPECT_EQ(viewer.getDocument()->getViewer(), &viewer);
        survivor = Document::CreateDocument("Other");
        // Replacing the document also sets the back pointer of the new one.
        viewer.setDocument(survivor);
        EXPECT_EQ(survivor->getViewer(), &viewer);
        auto d = std::make_shared<TestMesh>();
        d->geometry = box(0, 0, 0, 1, 2, 3);
        survivor->rootNode()->addDrawable(d);
        // The manipulator of a new document is its root, so the box is that of the mesh below it.
        // With a box set as manipulator, that box is returned instead.
        EXPECT_EQ(viewer.getManipulatorBox(), box(0, 0, 0, 1, 2, 3));
        survivor->setManipulatorNode(box(5, 5, 5, 6, 6, 6));
        EXPECT_EQ(viewer.getManipulatorBox(), box(5, 5, 5, 6, 6, 6));
    }
    // The document outlives its viewer, which has to clear the back pointer when it is destroyed;
    // otherwise the pointer would dangle.
    EXPECT_EQ(survivor->getViewer(), nullptr);
}

TEST(MemoryTool, EstimatesMeshesOnly)
{
    auto empty = std::make_shared<SizedMesh>();
    // A mesh of this class has a fixed share even when it has no elements.
    EXPECT_EQ(core::MemoryTool::MemorySize(empty.get()), 880);
    auto mesh = std::make_shared<SizedMesh>();
    mesh->vn = 100;
    mesh->fn = 50;
    EXPECT_EQ(core::MemoryTool::MemorySize(mesh.get()), 10080);
    mesh->perVertex.push_back({"Quality", 4});
    // One attribute of 4 bytes for 100 vertices adds 400 to the 10080 before it.
    EXPECT_EQ(core::MemoryTool::MemorySize(mesh.get()), 10480);
    mesh->en = 10;
    mesh->perEdge.push_back({"Mark", 2});
    mesh->perFace.push_back({"Normal", 12});
    mesh->perMesh.push_back({"Info", 100});
    // Each list is multiplied by its own count: 10 edges x 2 = 20, 50 faces x 12 = 600, and the
    // mesh attribute counts once with 100.
    EXPECT_EQ(core::MemoryTool::MemorySize(mesh.get()), 10480 + 20 + 600 + 100);
    auto tri = std::make_shared<SizedTriMesh>();
    tri->vn = 10;
    tri->fn = 4;
    tri->vprops = {{"p", 12}, {"n", 12}};
    tri->fprops = {{"f", 8}};
    // Here there is no fixed share, only the properties: 10 vertices x 24 bytes and 4 faces x 8
    // bytes.
    EXPECT_EQ(core::MemoryTool::MemorySize(tri.get()), 240 + 32);
    auto geometry = std::make_shared<TestGeometry>();
    EXPECT_EQ(core::MemoryTool::MemorySize(geometry.get()), 0);

    auto root = named("root");
    auto child = named("child");
    root->addChild(child);
    root->addDrawable(geometry);
    // The root holds only geometry, which counts as 0. The meshes are added to the child
    // afterwards, so the next sum shows that the whole tree is walked.
    EXPECT_EQ(core::MemoryTool(root.get()).calculate(), 0);
    child->addDrawable(mesh);
    child->addDrawable(tri);
    EXPECT_EQ(core::MemoryTool(root.get()).calculate(), 11200 + 272);
    // The cast picks the constructor for nodes, as a bare nullptr would fit the viewer one too. A
    // null node gives 0.
    EXPECT_EQ(core::MemoryTool(static_cast<Node *>(nullptr)).calculate(), 0);
    core::IViewer viewer;
    viewer.getDocument()->addChild(root);
    EXPECT_EQ(core::MemoryTool(&viewer).calculate(), 11200 + 272);
}

TEST(DrawableUtil, ReRenderSwitch)
{
    auto d = std::make_shared<TestMesh>();
    auto render = std::make_shared<RecordingRender>();
    d->setRender(render);
    // Nothing has been set yet, so re-rendering is on by default.
    EXPECT_TRUE(core::DrawableUtil::IsEnableDirtyRender(d.get()));
    // The last argument asks for a re-render, but it has an effect only when switching on: here
    // the count stays 0, and the next call raises it to 1.
    core::DrawableUtil::EnableDirtyRender(d.get(), false, true);
    EXPECT_FALSE(core::DrawableUtil::IsEnableDirtyRender(d.get()));
    EXPECT_EQ(render->dirties, 0);
    core::DrawableUtil::EnableDirtyRender(d.get(), true, true);
    EXPECT_EQ(render->dirties, 1);
    EXPECT_TRUE(core::DrawableUtil::IsEnableDirtyRender(d.get()));
    core::DrawableUtil::EnableDirtyRender(d.get(), false, false);
    // Removing the switch goes back to the default, on, although it was last set to off.
    core::DrawableUtil::RemoveEnableDirtyRender(d.get());
    EXPECT_TRUE(core::DrawableUtil::IsEnableDirtyRender(d.get()));
    EXPECT_FLOAT_EQ(core::DrawableUtil::LineWrapperThreshold, 0.5f);
    EXPECT_EQ(core::DrawableUtil::ColorSelectedFace, core::Color4<float>(1, 0, 0, 0.8f));
}

namespace {
// Reads the cells of one row from left to right. Cells that do not exist are skipped, so a short
// row gives a shorter list instead of empty texts.
QStringList rowTexts(const QModelIndex &index, int columns)
{
    QStringList texts;
    for (int c = 0; c < columns; ++c) {
        const QModelIndex cell = index.sibling(index.row(), c);
        if (cell.isValid())
            texts << cell.data().toString();
    }
    return texts;
}

// Builds the address text expected in the model: the low 32 bits in hex. The mask and cast matter
// on 64-bit systems, where %x would not fit a whole pointer.
QString hexLow(const void *p)
{
    return QString::asprintf("A:%x", quint32(quintptr(p) & 0xFFFFFFFFu));
}
} // namespace

TEST(NodeInfoVisitor, DescribesTheSceneRowByRow)
{
    auto root = named("root");
    auto cup = drawableNamed<TestMesh>("cup");
    auto render = std::make_shared<RecordingRender>();
    render->mode().drawMode = core::DMSmooth;
    render->mode().colorMode = core::CMPerVert;
    cup->setRender(render);
    root->addDrawable(cup);
    auto child = std::make_shared<core::MatrixTransform>();
    child->setName("child");
    child->setVisible(false);
    root->addChild(child);
    auto grand = named("grand");
    child->addChild(grand);

    QStandardItemModel model;
    core::NodeInfoVisitor v;
    v.setModel(&model);
    // Clears and prepares the model before the walk, so the rows counted below come from this walk
    // alone.
    v.reset();
    root->accept(v);
    // The level is static and shared by all visitors. It must be back at 1 after a walk, or the
    // next one would number its nodes too deep.
    EXPECT_EQ(core::NodeInfoVisitor::level_, 1);
    ASSERT_EQ(model.rowCount(), 1);
    const QModelIndex top = model.index(0, 0);
    // The columns are the level with class and name, the visibility, and the number of drawables.
    // The child further down shows "0" in the third although it has a child node of its own.
    EXPECT_EQ(rowTexts(top, 3), (QStringList{"[1] Node : root", "true", "1"}));
    // The row carries the node's address under this role and a drawable's address under the role
    // one lower, so a view can get from a row back to its object.
    EXPECT_EQ(top.data(Qt::UserRole + 11).value<void *>(), root.get());
    ASSERT_EQ(model.rowCount(top), 2);
    // Drawables come before child nodes below the same parent, so the mesh is row 0 and the child
    // row 1.
    const QModelIndex drawableRow = model.index(0, 0, top);
    EXPECT_EQ(rowTexts(drawableRow, 4), (QStringList{"Mesh:cup", "true", hexLow(cup.get()), "Info"}));
    EXPECT_EQ(drawableRow.data(Qt::UserRole + 10).value<void *>(), cup.get());
    const QModelIndex childRow = model.index(1, 0, top);
    EXPECT_EQ(rowTexts(childRow, 3), (QStringList{"[2] MatrixTransform : child", "false", "0"}));
    // The child is hidden, yet its own child is still listed: visibility is shown but does not cut
    // the walk short.
    ASSERT_EQ(model.rowCount(childRow), 1);
    EXPECT_EQ(model.index(0, 0, childRow).data().toString(), "[3] Node : grand");
    const QString tip = model.itemFromIndex(drawableRow.sibling(0, 3))->toolTip();
    // Without a RenderMethod parameter the method is shown as -1, and a mesh without trees leaves
    // both names empty with IsDirty at -1.
    EXPECT_EQ(tip.toStdString(), "Drawable.Class=Mesh\n    RM=RM_GENERIC[][-1], DM=DMSmooth, CM=CMPerVert\n"
                   "    Blend=0(Value=1.0)\n    Tree=\n    ObbTree=, IsDirty=-1");
}

TEST(NodeInfoVisitor, ToolTipNamesTheTrees)
{
    TreeFactoryScope factory;
    auto mesh = drawableNamed<TestTriMesh>("scan");
    auto render = std::make_shared<RecordingRender>();
    render->addPara("RenderMethod", 2);
    render->mode().blend = true;
    mesh->setRender(render);
    // The tip shows one decimal, so 0.25 appears as 0.2.
    mesh->setOpacity(0.25f);
    mesh->createTree(5)->setName("OBBTree");
    // Set before tree() is used below, so the KdTree name goes to the intersection tree and not to
    // the one made by createTree(5), which is listed as ObbTree.
    mesh->setIntersectionTreeType(1);
    mesh->dirtyTree(false);
    mesh->tree()->setName("KdTree");
    mesh->addPara("ClassName", "TriMesh");
    EXPECT_EQ(core::NodeInfoVisitor::drawableInfo(mesh.get()).toStdString(),
              "Drawable.Class=TriMesh\n    RM=RM_GENERIC[][2], DM=DMSmooth, CM=CMPerVert\n"
              "    Blend=1(Value=0.2)\n    Tree=KdTree\n    ObbTree=OBBTree, IsDirty=1");
    EXPECT_TRUE(core::NodeInfoVisitor::drawableInfo(nullptr).isEmpty());
}

// A walk not started at the root: the parent has no row, so the node goes to the top level.
TEST(NodeInfoVisitor, NodeWithoutARecordedParentGoesToTheTop)
{
    auto root = named("root");
    auto child = named("child");
    root->addChild(child);
    QStandardItemModel model;
    core::NodeInfoVisitor v;
    v.setModel(&model);
    // Pretends that one level has already been entered, as it would be below a root, which gives
    // the "[2]" in the text.
    core::NodeInfoVisitor::level_ = 2;
    child->accept(v);
    // Put back before the fatal check, so that a failure here cannot leave the shared level wrong
    // for other tests.
    core::NodeInfoVisitor::level_ = 1;
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.index(0, 0).data().toString(), "[2] Node : child");
}

TEST(NodeInfoVisitor, VisibleModeShowsEveryNodeAndLeavesTheModel)
{
    auto root = named("root");
    auto a = named("a"), b = named("b");
    root->addChild(a);
    a->addChild(b);
    root->setVisible(false);
    b->setVisible(false);
    QStandardItemModel model;
    // In this mode the visitor switches nodes to visible instead of listing them. It passes
    // through the hidden root to reach b, and the model gets no rows.
    core::NodeInfoVisitor v(1);
    v.setModel(&model);
    root->accept(v);
    EXPECT_TRUE(root->visible());
    EXPECT_TRUE(b->visible());
    EXPECT_EQ(model.rowCount(), 0);
}
