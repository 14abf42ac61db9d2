// Scene snapshots: the XML that a save writes, the mesh files beside it, and the scene a
// snapshot rebuilds.
#include "SnapshotDoubles.h"
#include "mesh/CTriMesh.h"
#include "mesh/Mesh.h"
#include "mesh/MeshIO.h"
#include "renderers/DrawableRender.h"
#include "scene/NodeScene.h"
#include "zytest/MessageCapture.h"
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <algorithm>

using core::Color4;
using core::Drawable;
using core::Node;
using core::NodeScene;
using snapshottest::StubViewer;

namespace {

// Every save in these tests happens at this one moment, which makes the folder name predictable.
// The month, day, hour, minute and second have one digit each, so the expected name
// scene_2026_3_7_9_5_4 also shows that the parts are written without leading zeros.
const QDateTime kMoment(QDate(2026, 3, 7), QTime(9, 5, 4));

// Gives each test its own temporary folder, message capture and two viewers. A round trip goes
// from source through save() to a node_scene.xml, and from there through recover() into target.
// Tests of the reader alone start with handmade text from writeXml() instead.
class NodeSceneTest : public ::testing::Test
{
protected:
    void SetUp() override { NodeScene::setClock([] { return kMoment; }); }
    // The clock is set through a static function, so it outlives the fixture. Handing over an
    // empty function keeps the frozen moment from reaching tests that run later in the same
    // process.
    void TearDown() override { NodeScene::setClock({}); }

    // Saves the viewer's scene; the path of its node_scene.xml.
    QString save(StubViewer &viewer, bool expectOk = true)
    {
        // Each call uses a new NodeScene, so two saves in one test share no object state, only the
        // disk and the clock. The folder is asked for after save() and from the same object,
        // because the save settles its name.
        NodeScene scene(&viewer);
        // The check is EXPECT because the ASSERT macros can't be used in a function that returns a
        // value. The path is returned after a failed save too, and
        // SaveFailsWhenAMeshFileIsNotWritten relies on that.
        EXPECT_EQ(scene.save(dir.path()), expectOk);
        return QDir(scene.sceneFolder()).filePath("node_scene.xml");
    }

    static QDomDocument parse(const QString &file)
    {
        // A file that can't be opened or parsed is reported as a failure but still yields a
        // document, then an empty one. Lookups in it give null elements and empty strings, so
        // further expectations fail without a crash.
        QDomDocument doc;
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_TRUE(doc.setContent(&f));
        return doc;
    }

    // Looks at direct children only, so a node's value is not confused with that of a node nested
    // in it. A missing element gives an empty string, the same as an element without a Value.
    static QString value(const QDomElement &e, const char *tag)
    {
        return e.firstChildElement(tag).attribute("Value");
    }

    QString writeXml(const QByteArray &text)
    {
        // The path is the same on each call, so a second call in one test replaces the earlier
        // snapshot.
        const QString file = dir.filePath("made/node_scene.xml");
        // QFile does not create folders, so this must come before the open. It makes both "made"
        // and the mesh folder beside the snapshot, where mesh addresses are looked up.
        QDir().mkpath(dir.filePath("made/mesh"));
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
        // The local QFile closes as the function returns, so the text is on disk before the caller
        // hands the path to recover().
        return file;
    }

    // The scene of SnapshotDoubles saved from the source viewer.
    QString savedScene()
    {
        snapshottest::buildScene(*source.getDocument());
        return save(source);
    }

    // Declared first and so destroyed last: the viewers and the capture are gone before the folder
    // and its contents are removed.
    QTemporaryDir dir;
    zytest::MessageCapture capture;
    StubViewer source;
    StubViewer target;
};

int countElements(const QString &file, const char *tag)
{
    // Counts the tag at any depth. An unreadable file gives -1, which can't be mistaken for a
    // valid file holding none of these elements, which gives 0.
    QDomDocument doc;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly) || !doc.setContent(&f))
        return -1;
    return doc.elementsByTagName(tag).count();
}

// One line per node: depth, kind, name, visibility, matrix and drawables with their state.
QStringList describe(Node &node, int depth = 0)
{
    QStringList out;
    QString line = QString(depth * 2, ' ') + node.getName() + (node.visible() ? "" : " hidden");
    // Six decimals match the precision at which a save writes a matrix. Values that differ only
    // beyond that compare as equal, so rounding in the file does not fail a round trip.
    if (auto t = node.asMatrixTransform()) {
        QStringList m;
        for (int i = 0; i < 16; ++i)
            m << QString::number(double(t->matrix().V()[i]), 'f', 6);
        line += " matrix " + m.join(',');
    }
    out << line;
    for (int i = 0; i < node.drawableCount(); ++i) {
        auto d = node.getDrawable(i);
        // Other drawables get no line, so comparing two descriptions says nothing about them.
        if (!d->isMesh() && !d->isTriMesh())
            continue;
        const auto c = d->getColor();
        // The indent is one space more than the node's, which keeps drawables apart from child
        // nodes: for a node at depth 1 the node has 2 spaces, its drawables 3 and its children 4.
        out << QString(depth * 2 + 1, ' ') +
                   QString::asprintf("%s %s %s method %d blend %d color %.3f %.3f %.3f %.3f faces %d",
                                     d->isMesh() ? "mesh" : "trimesh", qPrintable(d->getName()),
                                     d->visible() ? "shown" : "hidden", int(d->render()->mode().renderMethod),
                                     int(d->render()->mode().blend), double(c[0]), double(c[1]), double(c[2]),
                                     double(c[3]), d->isMesh() ? d->asMesh()->numFace() : int(d->asTriMesh()->n_faces()));
    }
    // Children follow their parent's drawables in child order, so a changed order shows up as a
    // difference as well.
    for (int i = 0; i < node.childCount(); ++i)
        out << describe(*node.getChildNode(i), depth + 1);
    return out;
}

TEST_F(NodeSceneTest, EmptySceneIsOneRootNodeAndNoMeshFolder)
{
    StubViewer viewer;
    const QString file = save(viewer);
    EXPECT_EQ(QFileInfo(file).dir().dirName(), QStringLiteral("scene_2026_3_7_9_5_4"));
    EXPECT_TRUE(capture.contains("NodeScene.SceneFile=" + file));
    const QByteArray text = [&] {
        // The file is read raw because the parsed document would not show the exact declaration,
        // line breaks and four-space indent per level that are checked next.
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    EXPECT_TRUE(text.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<node_Info_Backup>\n    <Node ID=\"1\">\n"))
        << text.toStdString();
    const QDomDocument doc = parse(file);
    const QDomElement root = doc.documentElement();
    EXPECT_EQ(root.tagName(), "node_Info_Backup");
    EXPECT_TRUE(root.attributes().isEmpty());
    const QDomElement node = root.firstChildElement();
    EXPECT_EQ(node.tagName(), "Node");
    EXPECT_EQ(node.attribute("ID"), "1");
    EXPECT_EQ(value(node, "Name"), "Root");
    EXPECT_EQ(node.firstChildElement("Name").attribute("Type"), "Node");
    EXPECT_EQ(value(node, "Visible"), "true");
    EXPECT_EQ(value(node, "DrawableCount"), "0");
    // Name, Visible and DrawableCount are the three. An element added to the format breaks this
    // count even if the others stay the same.
    EXPECT_EQ(node.childNodes().count(), 3);
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(file).dir().filePath("mesh")));
}

TEST_F(NodeSceneTest, TransformAndDrawableElements)
{
    StubViewer viewer;
    auto t = std::make_shared<core::MatrixTransform>();
    t->setBaseName("t");
    auto geometry = std::make_shared<scenetest::TestGeometry>();
    geometry->setName("g");
    // The ClassName parameter ends up in front of the drawable's own name in the file: "Circle"
    // and "g" give "Circle-g".
    geometry->addPara("ClassName", "Circle");
    t->addDrawable(geometry);
    viewer.getDocument()->addChild(t);
    const QString file = save(viewer);
    // Steps from the document element to the root's Node and then to its first child Node, which
    // is the transform.
    const QDomElement node = parse(file).documentElement().firstChildElement("Node").firstChildElement("Node");
    EXPECT_EQ(node.attribute("ID"), "2");
    const QDomElement name = node.firstChildElement("Name");
    EXPECT_EQ(name.attribute("Type"), "Matrix");
    QStringList identity;
    // In a flat list of a 4x4 matrix the diagonal sits at 0, 5, 10 and 15, the indices divisible
    // by 5.
    for (int i = 0; i < 16; ++i)
        identity << (i % 5 == 0 ? "1.000000" : "0.000000");
    EXPECT_EQ(name.attribute("Matrix"), identity.join(','));
    const QDomElement d = node.firstChildElement("Drawable");
    EXPECT_EQ(value(d, "Name"), "Circle-g");
    EXPECT_EQ(value(d, "Visible"), "true");
    EXPECT_EQ(value(d, "Alpha"), "1");
    EXPECT_EQ(value(d, "Color"), "1.000000, 1.000000, 1.000000, 1.000000");
    // The geometry is written as a Drawable element without a mesh file, so no mesh folder appears
    // even though the scene has something to draw.
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(file).dir().filePath("mesh")));
}

TEST_F(NodeSceneTest, ANodeFailingTheMaskIsLeftOutWithItsSubtree)
{
    StubViewer viewer;
    auto masked = std::make_shared<Node>();
    masked->setBaseName("masked");
    masked->setNodeMask(0);
    // This node keeps its default mask. It can only be missing from the file because its parent
    // was skipped.
    auto below = std::make_shared<Node>();
    below->setBaseName("below");
    masked->addChild(below);
    viewer.getDocument()->addChild(masked);
    const QString file = save(viewer);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    EXPECT_FALSE(text.contains("masked"));
    EXPECT_FALSE(text.contains("below"));
}

TEST_F(NodeSceneTest, RebuildGivesTheSameSceneIntoAnEmptyViewer)
{
    const QString file = savedScene();
    NodeScene rebuild(&target);
    std::vector<std::shared_ptr<Drawable>> meshes;
    ASSERT_TRUE(rebuild.recover(file, meshes));
    // Both scenes are compared as text, so a mismatch prints the lines that differ. This covers
    // names, visibility, matrices, and mesh state and face counts.
    EXPECT_EQ(describe(*target.getDocument()->rootNode()).join('\n').toStdString(),
              describe(*source.getDocument()->rootNode()).join('\n').toStdString());
    // The list holds both kinds of mesh, the one TriMesh included.
    EXPECT_EQ(meshes.size(), 4u);
    auto implant = target.getDocument()->findDrawable("implant");
    ASSERT_TRUE(implant && implant->isTriMesh());
    auto upper = target.getDocument()->findDrawable("upper");
    ASSERT_TRUE(upper && upper->isMesh());
    EXPECT_FLOAT_EQ(upper->asMesh()->getOpacity(), 0.5f);
    // describe() does not print the colour mode, so it needs its own check here.
    EXPECT_EQ(upper->render()->mode().colorMode, core::CMPerVert);
    EXPECT_GT(target.renders, 0);  // the trackball was fitted and the viewer repainted
    EXPECT_TRUE(capture.contains("Recover.FileName=" + file));
}

TEST_F(NodeSceneTest, MeshTokensAreCountedPerSaveAndEachMeshHasItsFile)
{
    StubViewer viewer;
    snapshottest::buildScene(*viewer.getDocument());
    const QString file = save(viewer);
    const QDir meshes(QFileInfo(file).dir().filePath("mesh"));
    // There is no file for 3, so the tokens of a save's mesh files need not be consecutive. Code
    // that walks the folder can't count upwards until a file is missing.
    EXPECT_EQ(meshes.entryList(QDir::Files, QDir::Name), (QStringList{"1.um", "2.um", "4.um", "5.um"}));
    EXPECT_EQ(countElements(file, "TriMesh"), 1);
    const QDomElement root = parse(file).documentElement();
    QStringList tokens;
    // The tokens are collected in the order of this list, not in file order, so the final
    // comparison ties each name to its number: upper 1, crown 2, base 4.
    for (const char *name : {"upper", "crown", "base"}) {
        auto m = viewer.getDocument()->findDrawable(name)->asMesh();
        const QDomNodeList all = root.elementsByTagName("Mesh");
        for (int i = 0; i < all.count(); ++i)
            if (value(all.at(i).toElement(), "Name") == name) {
                const QString token = value(all.at(i).toElement(), "Address");
                tokens << token;
                // The address in the XML is the bare token. The mesh folder and the .um ending are
                // added by whoever reads it.
                auto back = core::MeshIO::readMesh(meshes.filePath(token + ".um"), 0, nullptr, false);
                ASSERT_TRUE(back) << name;
                EXPECT_EQ(back->numFace(), m->numFace()) << name;
            }
    }
    EXPECT_EQ(tokens, (QStringList{"1", "2", "4"}));
}

TEST_F(NodeSceneTest, TwoSavesInOneSecondGetTwoFolders)
{
    StubViewer viewer;
    snapshottest::buildScene(*viewer.getDocument());
    const QString first = save(viewer);
    // The rename makes the two snapshots differ. Finding "plain" in the first file afterwards
    // proves that the second save did not write over it.
    viewer.getDocument()->findNode("plain")->setBaseName("renamed");
    const QString second = save(viewer);
    EXPECT_NE(QFileInfo(first).absolutePath(), QFileInfo(second).absolutePath());
    // The clock stands still, so both saves ask for the same folder name and the second one gets
    // the suffix _2.
    EXPECT_EQ(QFileInfo(second).dir().dirName(), QStringLiteral("scene_2026_3_7_9_5_4_2"));
    QFile f(first);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().contains("\"plain\""));
}

// Blocks the first mesh file of a save by putting a folder where it goes.
class BlockingMesh : public core::Mesh
{
public:
    std::shared_ptr<core::Mesh> asMesh() override
    {
        // A file can't be opened for writing where a folder has the same name. The folder is made
        // when the mesh is asked for, not ahead of the save, because a scene folder that already
        // exists could send the save to a suffixed name.
        QDir().mkpath(QDir(blockedFolder).filePath("mesh/1.um"));
        return core::Mesh::asMesh();
    }
    QString blockedFolder;
};

TEST_F(NodeSceneTest, SaveFailsWhenAMeshFileIsNotWritten)
{
    StubViewer viewer;
    auto mesh = std::make_shared<BlockingMesh>();
    mesh->addVertex(core::Point3f(0, 0, 0));
    // Must equal the folder name that the save derives from kMoment, or the block lands elsewhere
    // and the save succeeds. It is set before the mesh joins the scene, since QDir takes an empty
    // path as the working directory.
    mesh->blockedFolder = dir.filePath("scene_2026_3_7_9_5_4");
    viewer.getDocument()->rootNode()->addDrawable(mesh);
    const QString file = save(viewer, false);
    EXPECT_TRUE(QFile::exists(file));  // the rest of the snapshot is kept
}

TEST_F(NodeSceneTest, RebuildTwiceAppendsTwiceAndTheTwoArgumentFormCollects)
{
    const QString file = savedScene();
    NodeScene rebuild(&target);
    std::vector<std::shared_ptr<Drawable>> out;
    ASSERT_TRUE(rebuild.recover(file, out));
    ASSERT_TRUE(rebuild.recover(file, out));
    // Each rebuild contributes 4 meshes, and out receives the whole collection: 4 after the first
    // call, 8 after the second.
    EXPECT_EQ(out.size(), 8u);
    // The snapshot has two nodes directly below the root. They are appended to the existing root
    // on each rebuild, not merged by name.
    EXPECT_EQ(target.getDocument()->rootNode()->childCount(), 4);
    ASSERT_TRUE(rebuild.recover(file));
    out.clear();
    ASSERT_TRUE(rebuild.recover(file, out));
    // The one-argument call restarts the collection at 4 and this call adds 4 more. Had the list
    // run on from the 8 before, it would now hold 16, and clearing out alone could not change
    // that.
    EXPECT_EQ(out.size(), 8u);  // the one-argument form started the list anew
}

TEST_F(NodeSceneTest, FailuresAreLoggedAndChangeNothing)
{
    StubViewer viewer;
    NodeScene rebuild(&viewer);
    EXPECT_FALSE(rebuild.recover(dir.filePath("none.xml")));
    EXPECT_TRUE(capture.contains("Recover.Failed=FileOpen"));
    // This file opens but is not well-formed, so it fails one stage later than the missing file
    // and logs a different message.
    EXPECT_FALSE(rebuild.recover(writeXml("<node_Info_Backup><Node")));
    EXPECT_TRUE(capture.contains("Recover.Failed=setContent"));
    EXPECT_EQ(viewer.getDocument()->rootNode()->childCount(), 0);
}

TEST_F(NodeSceneTest, ANameWithAColonRebuildsWhole)
{
    auto node = std::make_shared<Node>();
    // Reading drops everything up to the first colon, as the next test shows. A save therefore has
    // to write such a name in a form from which the cut still leaves "a:b".
    node->setBaseName("a:b");
    source.getDocument()->addChild(node);
    const QString file = save(source);
    NodeScene rebuild(&target);
    ASSERT_TRUE(rebuild.recover(file));
    auto root = target.getDocument()->rootNode();
    ASSERT_EQ(root->childCount(), 1);
    EXPECT_EQ(root->getChildNode(0)->getName(), "a:b");
}

TEST_F(NodeSceneTest, NamesAreCutAfterTheFirstColonAndBadMatricesAreTheIdentity)
{
    StubViewer viewer;
    QStringList fifteen;
    for (int i = 0; i < 15; ++i)
        fifteen << "2";
    QStringList withNan;
    // All sixteen entries are present, so only the "nan" at index 3 can be the reason for refusing
    // the matrix. The list above has good numbers but one too few.
    for (int i = 0; i < 16; ++i)
        withNan << (i == 3 ? "nan" : "1");
    // Four children, each with one oddity: two colons and an upper-case TRUE, a matrix of fifteen,
    // a matrix with a NaN, and the type "Group" on a node that has a child of its own.
    const QByteArray xml =
        "<node_Info_Backup><Node ID=\"1\"><Name Value=\"Root\" Type=\"Node\"/>"
        "<Node ID=\"2\"><Name Value=\"a:b:c\" Type=\"Node\"/><Visible Value=\"TRUE\"/></Node>"
        "<Node ID=\"2\"><Name Value=\"short\" Type=\"Matrix\" Matrix=\"" + fifteen.join(',').toUtf8() + "\"/></Node>"
        "<Node ID=\"2\"><Name Value=\"nan\" Type=\"Matrix\" Matrix=\"" + withNan.join(',').toUtf8() + "\"/></Node>"
        "<Node ID=\"2\"><Name Value=\"odd\" Type=\"Group\"/><Node ID=\"3\"><Name Value=\"x\" Type=\"Node\"/></Node></Node>"
        "</Node></node_Info_Backup>";
    NodeScene rebuild(&viewer);
    ASSERT_TRUE(rebuild.recover(writeXml(xml)));
    auto root = viewer.getDocument()->rootNode();
    // Four nodes are in the file but only three arrive: the one of type "Group" is dropped
    // together with its child, while its siblings are still read.
    ASSERT_EQ(root->childCount(), 3);
    EXPECT_EQ(root->getChildNode(0)->getName(), "b:c");
    EXPECT_FALSE(root->getChildNode(0)->visible());  // node visibility is exactly "true"
    EXPECT_EQ(root->getChildNode(1)->asMatrixTransform()->matrix(), core::Matrix44<float>());
    EXPECT_EQ(root->getChildNode(2)->asMatrixTransform()->matrix(), core::Matrix44<float>());
}

// A drawable's values as a snapshot holds them: the scene takes only what it can hold, a fraction
// from 0 to 1, and keeps its default for anything else.
struct DrawableValueCase
{
    // Becomes the last part of the test's name, so it must be unique within the table and, by
    // GoogleTest's rules, made of letters and digits only.
    const char *name;
    const char *alpha;
    const char *color;
    float alphaRead;          // < 0: the default
    Color4<float> colorRead;  // all < 0: the default
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// struct. Without it a failure would show the parameter as raw bytes.
void PrintTo(const DrawableValueCase &c, std::ostream *os) { *os << c.name; }

// The base fixture already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface. TestWithParam would bring in a second Test base.
class DrawableValueTest : public NodeSceneTest, public ::testing::WithParamInterface<DrawableValueCase>
{
};

TEST_P(DrawableValueTest, OutOfRangeKeepsTheDefault)
{
    const DrawableValueCase &c = GetParam();
    // Address 1 in the snapshot below stands for this file, so it has to be there before recover()
    // runs.
    ASSERT_TRUE(core::MeshIO::writeMesh(*meshtest::cube(), dir.filePath("made/mesh/1.um"), nullptr));
    const QByteArray xml = QByteArray("<node_Info_Backup><Node ID=\"1\"><Name Value=\"Root\" Type=\"Node\"/>"
                                      "<Mesh><Name Value=\"m\"/><Address Value=\"1\"/><Alpha Value=\"") +
                           c.alpha + "\"/><Color Value=\"" + c.color + "\"/></Mesh></Node></node_Info_Backup>";
    StubViewer viewer;
    NodeScene rebuild(&viewer);
    std::vector<std::shared_ptr<Drawable>> out;
    ASSERT_TRUE(rebuild.recover(writeXml(xml), out));
    ASSERT_EQ(out.size(), 1u);
    const core::Mesh fresh;
    // The defaults come from a fresh mesh, not from fixed numbers, so the test holds if they
    // change. Exact comparison works because 0.5 has an exact binary form.
    EXPECT_EQ(out[0]->asMesh()->getOpacity(), c.alphaRead < 0 ? fresh.getOpacity() : c.alphaRead);
    const Color4<float> color = out[0]->getColor();
    // Only the first component is tested for the sign that means "default", so a row must use a
    // negative red for that and nothing else.
    const Color4<float> expected = c.colorRead[0] < 0 ? fresh.getColor() : c.colorRead;
    // Only red, green and blue are compared. Opacity has its own check above.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(color[i], expected[i]) << i;
}

// A row spoils at most one of the two values while the other stays valid, which shows that they
// are judged separately. Within a colour there is no such split: one bad component, such as the -3
// in "0, -3, 0, 1", discards all of it.
const DrawableValueCase kDrawableValueCases[] = {
    {"InRange", "0.5", "0, 1, 0.25, 1", 0.5f, Color4<float>(0, 1, 0.25f, 1)},
    {"AlphaHuge", "1e30", "0, 1, 0.25, 1", -1, Color4<float>(0, 1, 0.25f, 1)},
    {"AlphaNan", "nan", "0, 1, 0.25, 1", -1, Color4<float>(0, 1, 0.25f, 1)},
    {"AlphaNegative", "-0.5", "0, 1, 0.25, 1", -1, Color4<float>(0, 1, 0.25f, 1)},
    {"AlphaNoNumber", "half", "0, 1, 0.25, 1", -1, Color4<float>(0, 1, 0.25f, 1)},
    {"ColorHuge", "0.5", "1e30, 1, 0, 1", 0.5f, Color4<float>(-1, -1, -1, -1)},
    {"ColorNegative", "0.5", "0, -3, 0, 1", 0.5f, Color4<float>(-1, -1, -1, -1)},
};

INSTANTIATE_TEST_SUITE_P(Table, DrawableValueTest, ::testing::ValuesIn(kDrawableValueCases),
                         [](const auto &info) { return std::string(info.param.name); });

// A transform's matrix: sixteen finite numbers, or the identity.
struct MatrixCase
{
    const char *name;
    int at;            // the value replaced, -1: none
    const char *value; // what stands there
    bool read;         // the matrix is taken (otherwise the identity)
};

void PrintTo(const MatrixCase &c, std::ostream *os) { *os << c.name; }

class MatrixValueTest : public NodeSceneTest, public ::testing::WithParamInterface<MatrixCase>
{
};

TEST_P(MatrixValueTest, TakesOnlySixteenFiniteNumbers)
{
    const MatrixCase &c = GetParam();
    QStringList values;
    core::Matrix44<float> written;
    for (int i = 0; i < 16; ++i) {
        // The entries 1 to 16 are all different, so a value that lands in the wrong place, or a
        // transposed matrix, fails the comparison.
        written.V()[i] = float(i + 1);
        // With at = -1 no index matches and the list stays whole. Otherwise just one entry is
        // replaced and the count is still sixteen.
        values << (i == c.at ? QString::fromLatin1(c.value) : QString::number(i + 1));
    }
    const QByteArray xml = "<node_Info_Backup><Node ID=\"1\"><Name Value=\"Root\" Type=\"Node\"/>"
                           "<Node ID=\"2\"><Name Value=\"t\" Type=\"Matrix\" Matrix=\"" +
                           values.join(',').toUtf8() + "\"/></Node></Node></node_Info_Backup>";
    StubViewer viewer;
    NodeScene rebuild(&viewer);
    ASSERT_TRUE(rebuild.recover(writeXml(xml)));
    auto root = viewer.getDocument()->rootNode();
    ASSERT_EQ(root->childCount(), 1);
    EXPECT_EQ(root->getChildNode(0)->asMatrixTransform()->matrix(), c.read ? written : core::Matrix44<float>());
}

// The bad entries stand at the start, in the middle and at the very end, so a reader that stops
// checking early is caught. 1e39 is finite as a double but beyond the largest float, about 3.4e38,
// so the check has to hold for the float that is stored.
INSTANTIATE_TEST_SUITE_P(Table, MatrixValueTest,
                         ::testing::Values(MatrixCase{"Finite", -1, "", true}, MatrixCase{"Infinite", 5, "inf", false},
                                           MatrixCase{"NegativeInfinite", 0, "-inf", false},
                                           MatrixCase{"PastFloat", 15, "1e39", false},
                                           MatrixCase{"NotANumber", 3, "nan", false},
                                           MatrixCase{"NoNumber", 7, "x", false}),
                         [](const auto &info) { return std::string(info.param.name); });

// Nodes nested `levels` deep below the root, each with its name.
QByteArray nestedSnapshot(int levels)
{
    QByteArray xml = "<node_Info_Backup><Node ID=\"1\"><Name Value=\"Root\" Type=\"Node\"/>";
    for (int i = 0; i < levels; ++i)
        xml += "<Node ID=\"2\"><Name Value=\"n\" Type=\"Node\"/>";
    // The closing tags come only after all the opening ones, which puts each node inside the one
    // before it. With levels = 0 only the root's Node is left.
    for (int i = 0; i < levels; ++i)
        xml += "</Node>";
    return xml + "</Node></node_Info_Backup>";
}

int depthBelow(Node &node)
{
    // A node without children has depth 0, so the result counts the levels below the node and not
    // the node itself.
    int deepest = 0;
    for (int i = 0; i < node.childCount(); ++i)
        deepest = std::max(deepest, 1 + depthBelow(*node.getChildNode(i)));
    return deepest;
}

// Every walk of a rebuilt scene recurses per level: a snapshot is read only within the XML
// readers' 128 levels (the root's Node is the second, a node's Name one below it).
TEST_F(NodeSceneTest, SnapshotsPastTheNestingBoundAreRefusedWhole)
{
    // 125 is the deepest snapshot that still fits and 126 the first that does not, which pins the
    // bound from both sides. 20000 goes far beyond it.
    for (const int levels : {125, 126, 20000}) {
        StubViewer viewer;
        NodeScene rebuild(&viewer);
        // The 3 stands for the document element, the root's Node and the Name inside the deepest
        // node: 125 + 3 = 128 is read, 126 + 3 = 129 is refused.
        const bool within = levels + 3 <= 128;
        EXPECT_EQ(rebuild.recover(writeXml(nestedSnapshot(levels))), within) << levels;
        // Depth 0 after a refusal means that no upper part of the tree was built either.
        EXPECT_EQ(depthBelow(*viewer.getDocument()->rootNode()), within ? levels : 0) << levels;
    }
    EXPECT_TRUE(capture.contains("Recover.Failed=Nesting"));
}

TEST_F(NodeSceneTest, AddressesOutsideTheTokenFormAreNotRead)
{
    StubViewer viewer;
    auto cube = meshtest::cube();
    // Seen from made/mesh, the address "../../outside" leads to this very file. It exists and is a
    // readable mesh, so it can be left out only because of how the address is written.
    ASSERT_TRUE(core::MeshIO::writeMesh(*cube, dir.filePath("outside.um"), nullptr));
    ASSERT_TRUE(core::MeshIO::writeMesh(*cube, dir.filePath("made/mesh/1a.um"), nullptr));
    auto mesh = [](const char *address, const char *method, const char *color) {
        return QByteArray("<Mesh><Name Value=\"m\"/><Address Value=\"") + address +
               "\"/><Visible Value=\"1\"/><RenderMethod Value=\"" + method + "\"/><Color Value=\"" + color +
               "\"/></Mesh>";
    };
    // "1A" differs from the accepted "1a" only in case. On a file system that ignores case it
    // would open 1a.um, so it has to be refused by its form and not for want of a file.
    const QByteArray xml = "<node_Info_Backup><Node ID=\"1\"><Name Value=\"Root\" Type=\"Node\"/>" +
                           mesh("../../outside", "2", "0, 1, 0, 1") + mesh("/tmp/x", "2", "0, 1, 0, 1") +
                           mesh("1A", "2", "0, 1, 0, 1") + mesh("1a", "9", "1, 2") + "</Node></node_Info_Backup>";
    NodeScene rebuild(&viewer);
    std::vector<std::shared_ptr<Drawable>> out;
    ASSERT_TRUE(rebuild.recover(writeXml(xml), out));
    // Only the mesh at "1a" is read. The three refused addresses do not make recover() fail, they
    // just add nothing to the list.
    ASSERT_EQ(out.size(), 1u);
    // Out-of-range method and a colour of two numbers keep the defaults.
    const core::Mesh fresh;
    EXPECT_EQ(out[0]->render()->mode().renderMethod, fresh.render()->mode().renderMethod);
    EXPECT_EQ(out[0]->getColor(), fresh.getColor());
    // A colour that is refused must not switch the colour mode either, or the mesh would be drawn
    // in a mode it was never validly given.
    EXPECT_EQ(out[0]->render()->mode().colorMode, fresh.render()->mode().colorMode);
}

} // namespace
