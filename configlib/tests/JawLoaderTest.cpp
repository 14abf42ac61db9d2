/*
 * Writes a made-up tooth library to a test folder, loads it through JawLoader and checks the scene
 * that comes out. Suite setup runs once: it saves 31 of the 32 cones, keeps the outcome of a load
 * that must fail in two static flags, then saves the last cone and loads again. After that each
 * test loads its own jaw in SetUp and works on that one. Expected positions come from
 * jawTestRingCentre, which also places the cones on disk, so files and checks stay in step.
 */
#include "DentalTestFolder.h"
#include "dental/DesignTypeManager.h"
#include "dental/JawLoader.h"
#include "dental/TemplateLoader.h"
#include "geometry/CylinderGeometry.h"
#include "geometry/TextDrawable.h"
#include "mesh/UMFile.h"
#include "scene/MatrixTransform.h"
#include "zytest/MessageCapture.h"
#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <cmath>
#include <set>

using design::JawLoader;
using design::TemplateLoader;
using dentaltest::DentalFolder;
using P3 = core::Point3<float>;

namespace {

// One notation, whose name and prefix must match the folder and the file prefix that jawToothFile
// builds.
const char kJawLibraryConfig[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<Library>
    <Notation>
        <type name="Standard" prefix="N"/>
    </Notation>
</Library>
)";

// Each tooth an open cone over a ring of 8 around (x, y, 0), so its boundary centre is known.
P3 jawTestRingCentre(int id)
{
    // Ids 1 to 16 lie 3 apart along x at y = 0, and 17 to 32 repeat those x values at y = 1. Tooth
    // 20 gives 19 % 16 = 3, so its centre is (9, 1, 0).
    return P3(3.0f * float((id - 1) % 16), id > 16 ? 1.0f : 0.0f, 0.0f);
}

std::shared_ptr<core::Mesh> jawTestCone(int id)
{
    const P3 centre = jawTestRingCentre(id);
    // The tip is vertex 0 and the ring takes vertices 1 to 8, which the triangle indices below
    // rely on.
    std::vector<P3> points{centre + P3(0, 0, 1)};
    std::vector<int> indices;
    for (int k = 0; k < 8; ++k) {
        const float a = float(k) * float(M_PI) / 4.0f;
        points.push_back(centre + P3(std::cos(a), std::sin(a), 0));
        // The remainder closes the ring: k = 7 gives the triangle 0, 8, 1. No face covers the
        // base, so the ring stays an open boundary.
        for (int v : {0, 1 + k, 1 + (k + 1) % 8})
            indices.push_back(v);
    }
    auto mesh = std::make_shared<core::Mesh>();
    mesh->addVertex(points);
    mesh->addFace(indices);
    mesh->dirtyMesh(0x37);
    return mesh;
}

QString jawToothFile(int id)
{
    return QString("Notation/Standard/N%1.um").arg(id);
}

bool saveJawTestTooth(int id)
{
    const QString path = QDir::toNativeSeparators(
        DentalFolder::instance().folder().filePath("Resource/template/" + jawToothFile(id)));
    // The notation folders don't exist before the first tooth is saved; for later teeth this finds
    // them and does nothing.
    QDir().mkpath(QFileInfo(path).absolutePath());
    // SaveUM reports success as 0, which is turned into true here.
    return core::SaveUM(path.toLocal8Bit().constData(), jawTestCone(id).get(), nullptr) == 0;
}

bool jawNearlyEqual(const P3 &a, const P3 &b)
{
    return (a - b).norm() < 1e-4f;
}

} // namespace

// The notation cache lives as long as the program, so the missing tooth is tried first, once,
// before any test reads the teeth.
class JawLoaderTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        DentalFolder &folder = DentalFolder::instance();
        ASSERT_TRUE(folder.putTemplateBytes("config.xml", kJawLibraryConfig));
        for (int id = 1; id <= 32; ++id) {
            // Leaving out one tooth makes the first load fail although the config and 31 teeth are
            // in place.
            if (id != 20) {
                ASSERT_TRUE(saveJawTestTooth(id));
            }
        }
        TemplateLoader::getInstance()->setResourcePath(folder.folder().filePath("Resource/"));
        {
            // The inner scope ends both the capture and the failed loader before the second
            // attempt.
            zytest::MessageCapture log;
            JawLoader missing;
            // Kept in statics because no fixture object exists yet; MissingToothFailsInProcess
            // reads them later.
            s_missingRootNull = !missing.loadJaw(core::RM_VBO);
            s_missingLogged = log.contains("addJaw error.") && log.contains("Kelm Error! \n\n error code = Notation.");
        }
        // With the last file in place the same load must succeed, so the earlier failure must not
        // stick.
        ASSERT_TRUE(saveJawTestTooth(20));
        JawLoader warm; // fills the cache, so every later jaw gets copies
        ASSERT_TRUE(warm.loadJaw(core::RM_VBO));
    }

    // A fatal failure here makes gtest skip the test body, so the tests can use the root without
    // checking it.
    void SetUp() override { ASSERT_TRUE(jaw.loadJaw(core::RM_VBO)); }

    // Takes 0 for the upper jaw and 1 for the lower. The pointer is not an owning one, so use it
    // only while the fixture's jaw keeps its scene.
    core::MatrixTransform *jawMatrix(int jaw_) const
    {
        auto node = jaw.getRoot()->getChildNode(jaw_)->getChildNode(0);
        return node ? node->asMatrixTransform().get() : nullptr;
    }

    static bool s_missingRootNull;
    static bool s_missingLogged;
    JawLoader jaw;
};

bool JawLoaderTest::s_missingRootNull = false;
bool JawLoaderTest::s_missingLogged = false;

TEST_F(JawLoaderTest, MissingToothFailsInProcess)
{
    EXPECT_TRUE(s_missingRootNull);
    EXPECT_TRUE(s_missingLogged);
}

TEST_F(JawLoaderTest, SceneOfThirtyTwoTeeth)
{
    core::Node *root = jaw.getRoot();
    EXPECT_EQ(root->getName(), "JawLoaderRoot");
    ASSERT_EQ(root->childCount(), 2);
    EXPECT_EQ(root->getChildNode(0)->getName(), "JawUpper");
    EXPECT_EQ(root->getChildNode(1)->getName(), "JawLower");
    EXPECT_FALSE(root->isChildNodeVisible(0));
    EXPECT_FALSE(root->isChildNodeVisible(1));

    // The seven children each tooth adds to its jaw matrix, in order. Slots 0 and 6 are blank
    // because the loop skips them: the tooth geode is checked by its id and the label by its text.
    const QStringList names{"", "Jaw OutlineGeode", "Jaw OutlineGeode2", "JawConnectorGeode",
                            "JawConnector2Geode", "JawDesignGroup", ""};
    const struct {
        int jaw;
        const char *matrixName;
        float shift;
        int first;
    } jaws[] = {{0, "JawUpperMatrix", 120.0f, 1}, {1, "JawLowerMatrix", 10.0f, 17}};
    for (const auto &c : jaws) {
        SCOPED_TRACE(c.matrixName);
        core::MatrixTransform *matrix = jawMatrix(c.jaw);
        ASSERT_TRUE(matrix);
        EXPECT_EQ(matrix->getName(), c.matrixName);
        // The matrix turns the jaw half way round z and then shifts it along y. For the upper jaw
        // (2, 3, 4) lands on (-2, 117, 4), for the lower on (-2, 7, 4).
        const P3 placed = matrix->matrix() * P3(2, 3, 4);
        EXPECT_TRUE(jawNearlyEqual(placed, P3(-2, c.shift - 3, 4)));
        ASSERT_EQ(matrix->childCount(), 16 * 7);
        for (int k = 0; k < 16; ++k) {
            const int id = c.first + k;
            for (int n = 1; n < 6; ++n)
                EXPECT_EQ(matrix->getChildNode(7 * k + n)->getName(), names[n]);
            // Tooth 18 is k = 1 in the lower jaw, so its nodes are children 7 to 13 and its geode
            // is child 7.
            EXPECT_EQ(matrix->getChildNode(7 * k), jaw.getToothGeode(id));
            EXPECT_EQ(jaw.getToothGeode(id)->getName(), QString::number(id));
            auto mesh = jaw.getToothMesh(id);
            ASSERT_TRUE(mesh);
            EXPECT_EQ(mesh->getName(), QString::number(id));
            EXPECT_TRUE(jawNearlyEqual(jaw.getToothBoundaryCenter(id), jawTestRingCentre(id)));
            ASSERT_TRUE(jaw.getToothData(id));
            EXPECT_EQ(jaw.getToothData(id)->toothId, id);
            EXPECT_EQ(jaw.getSelectionScale(id), 1.0f);

            auto outline = matrix->getChildNode(7 * k + 1);
            EXPECT_FALSE(outline->visible());
            ASSERT_EQ(outline->drawableCount(), 1);
            EXPECT_TRUE(outline->getDrawable(0)->asMesh());

            auto label = std::dynamic_pointer_cast<core::TextDrawable>(matrix->getChildNode(7 * k + 6)->getDrawable(0));
            ASSERT_TRUE(label);
            EXPECT_EQ(label->text(), design::DesignTypeManager::getDesignNumber(quint64(id)));
            // Labels sit 2 along x from the ring centre, in the jaw's own coordinates before the
            // matrix is applied.
            EXPECT_TRUE(jawNearlyEqual(label->position(), jawTestRingCentre(id) + P3(2, 0, 0)));

            core::Node *group = jaw.getDesignNode(id);
            ASSERT_EQ(group->childCount(), 3);
            for (int n = 0; n < 3; ++n)
                EXPECT_FALSE(group->isChildNodeVisible(n));
        }
    }
    // Ids outside 1 to 32 give null, or the origin for a centre. Tooth 1 also has its centre at
    // the origin, so that value alone doesn't tell a bad id.
    EXPECT_FALSE(jaw.getToothGeode(33));
    EXPECT_FALSE(jaw.getToothMesh(0));
    EXPECT_TRUE(jawNearlyEqual(jaw.getToothBoundaryCenter(40), P3(0, 0, 0)));
}

TEST_F(JawLoaderTest, ConnectorsJoinNeighbours)
{
    // Both geodes of a tooth insert the same id, so the set counts teeth, not cylinders: 32 less
    // teeth 16 and 32 makes 30.
    std::set<int> named;
    for (int id = 1; id <= 32; ++id)
        for (core::Node *geode : {jaw.getConnectorGeode(id), jaw.getConnector2Geode(id)}) {
            ASSERT_TRUE(geode);
            if (id == 16 || id == 32) { // the last tooth of a jaw starts none
                EXPECT_EQ(geode->drawableCount(), 0);
                continue;
            }
            EXPECT_FALSE(geode->visible());
            ASSERT_EQ(geode->drawableCount(), 1);
            auto cylinder = std::dynamic_pointer_cast<core::CylinderGeometry>(geode->getDrawable(0));
            ASSERT_TRUE(cylinder);
            EXPECT_EQ(cylinder->getName(), QString("Connector_%1").arg(id));
            EXPECT_FLOAT_EQ(cylinder->getRadius(), geode == jaw.getConnectorGeode(id) ? 1.5f : 0.2f);
            // A connector spans the ring centres of its tooth and the next one, so the expected
            // height is 3 throughout.
            EXPECT_NEAR(cylinder->height(), (jawTestRingCentre(id + 1) - jawTestRingCentre(id)).norm(), 1e-4f);
            named.insert(id);
        }
    EXPECT_EQ(named.size(), 30u);
}

TEST_F(JawLoaderTest, SwitchesAndSelection)
{
    jaw.showJaw(true, false);
    EXPECT_TRUE(jaw.getRoot()->isChildNodeVisible(0));
    EXPECT_FALSE(jaw.getRoot()->isChildNodeVisible(1));

    // The second outline replaces the tooth on screen: turning it on hides the tooth geode,
    // turning it off brings it back.
    jaw.toggleOutline2Visible(5, true);
    EXPECT_FALSE(jaw.getToothGeode(5)->visible());
    jaw.toggleOutline2Visible(5, false);
    EXPECT_TRUE(jaw.getToothGeode(5)->visible());

    auto mesh = jaw.getToothMesh(7);
    // Taken before selecting, together with the vertices, because the scaling below is measured
    // from this state.
    const P3 centre = mesh->getMeshCenter(false);
    std::vector<P3> before;
    for (auto &v : mesh->vert)
        before.push_back(v.P());
    // Selecting twice must not shrink twice: the scale stays 0.8 and doesn't become 0.64.
    for (bool selected : {true, true}) {
        int id = 7;
        jaw.updateSelected(id, selected);
    }
    EXPECT_EQ(jaw.getSelectionScale(7), 0.8f);
    for (size_t i = 0; i < before.size(); ++i)
        EXPECT_TRUE(jawNearlyEqual(mesh->vert[i].P(), centre + (before[i] - centre) * 0.8f));
    // Hiding the outline also undoes the selection scale, so the vertices return to their stored
    // places within the tolerance.
    jaw.toggleOutlineVisible(7, false);
    EXPECT_EQ(jaw.getSelectionScale(7), 1.0f);
    for (size_t i = 0; i < before.size(); ++i)
        EXPECT_TRUE(jawNearlyEqual(mesh->vert[i].P(), before[i]));
    // Deselecting a tooth that was never selected must leave it at full size, not enlarge it.
    int unselected = 9;
    bool no = false;
    jaw.updateSelected(unselected, no);
    EXPECT_EQ(jaw.getSelectionScale(9), 1.0f);
}

TEST_F(JawLoaderTest, DesignGroupsPointAwayFromTheMirrorTooth)
{
    // Distance from the ring centre to the design text, which depends on the tooth. For 12 and 20
    // it is 10 + 16 * 0.6666667, about 20.667.
    const struct {
        int id;
        float distance;
    } cases[] = {{4, 10.0f}, {12, 10.0f + 16 * 0.6666667f}, {8, 6.6666667f}, {20, 10.0f + 16 * 0.6666667f}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.id);
        core::TextDrawable *text = jaw.getDesignText(c.id);
        ASSERT_TRUE(text);
        EXPECT_NEAR((text->position() - jaw.getToothBoundaryCenter(c.id)).norm(), c.distance, 1e-4f);
    }

    core::Node *group = jaw.getDesignNode(4);
    jaw.showDesignSphere(4, true);
    // Child 0 is switched on by hand so that the check below proves setDesignData switches it off.
    group->setChildNodeVisible(0, true);
    jaw.setDesignData(4, design::DesignTypeManager::Veneer);
    // Setting a design must leave the group at three children, not append another one.
    EXPECT_EQ(group->childCount(), 3);
    EXPECT_EQ(jaw.getDesignText(4)->text(),
              design::DesignTypeManager::getDesignTypeName(design::DesignTypeManager::Veneer));
    EXPECT_EQ(jaw.getToothData(4)->designType, int(design::DesignTypeManager::Veneer));
    EXPECT_FALSE(group->isChildNodeVisible(0));
    EXPECT_TRUE(group->isChildNodeVisible(2));
    jaw.hideDesignData(4);
    EXPECT_EQ(jaw.getToothData(4)->designType, 0);
    jaw.showDesignSphere(40, true); // no tooth: nothing happens
}
