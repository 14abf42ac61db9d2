// The OpenMesh-based drawable: construction, dirty bits, split-normal angle, colours and opacity.
#include "TriMeshFixtures.h"
#include "renderers/TriMeshRender.h"
#include "meshproc/NormalSplit2.h"
#include "zytest/MessageCapture.h"
#include <gtest/gtest.h>

using namespace trimeshtest;
using core::Color4f;

namespace {

// Gives null if the mesh draws with another render class. The pointer is borrowed from the mesh
// and must not be deleted.
core::TriMeshRender *triRender(CTriMesh &m)
{
    return dynamic_cast<core::TriMeshRender *>(m.render().get());
}

bool hasVertexProperty(const CTriMesh &m, const std::string &name)
{
    // OpenMesh leaves a null slot in the list when a property is removed, so each entry is tested
    // before its name is read.
    for (auto it = m.vprops_begin(); it != m.vprops_end(); ++it)
        if (*it && (*it)->name() == name)
            return true;
    return false;
}

} // namespace

TEST(CTriMesh, NewMeshDefaults)
{
    auto m = std::make_shared<CTriMesh>();
    EXPECT_EQ(m->value("ClassName").toString(), "TriMesh");
    EXPECT_EQ(m->value("AverEdgeLength").toDouble(), 0.0);
    EXPECT_EQ(m->value("MeshCenter").toString(), "0.0, 0.0, 0.0");
    EXPECT_FLOAT_EQ(m->getOpacity(), 1.0f);
    EXPECT_NEAR(m->getFeatuerAngle(), 30.0f, 1e-4f);
    // A new mesh has no content and so is not valid, yet it already answers as a triangle mesh:
    // the kind does not depend on the data.
    EXPECT_FALSE(m->isValid());
    EXPECT_FALSE(m->isStrictValid());
    EXPECT_FALSE(m->isMesh());
    EXPECT_TRUE(m->isTriMesh());
    EXPECT_EQ(m->asTriMesh().get(), m.get());
    EXPECT_EQ(m->getTriMesh(), static_cast<TriMeshF *>(m.get()));
    // OpenMesh's optional attributes take memory per element, so none is present until something
    // requests it.
    EXPECT_FALSE(m->has_vertex_status() || m->has_face_status() || m->has_vertex_normals() ||
                 m->has_face_normals() || m->has_vertex_colors());
    ASSERT_NE(triRender(*m), nullptr);
    EXPECT_EQ(triRender(*m)->mesh(), m.get());
    // The points, OpenMesh's own connectivity and the split normals' lists.
    ASSERT_EQ(m->vertexProperties().size(), 3u);
    EXPECT_EQ(m->vertexProperties()[0].name, "v:points");
    // Three 4-byte floats per point.
    EXPECT_EQ(m->vertexProperties()[0].elementSize, 12u);
    EXPECT_EQ(m->vertexProperties()[1].name, "<vprop>");
    EXPECT_EQ(m->vertexProperties()[2].name, "__TriMultiNomralAttr__");
}

TEST(CTriMesh, ValidityCountsArraysDeletedIncluded)
{
    auto m = std::make_shared<CTriMesh>();
    // A single loose vertex is enough for isValid but not for isStrictValid.
    m->add_vertex(TriMeshF::Point(0, 0, 0));
    EXPECT_TRUE(m->isValid());
    EXPECT_FALSE(m->isStrictValid());
    auto t = triTriangle();
    // Status has to be requested before delete_face, because OpenMesh marks deletion in the status
    // bits. The face stays in its array until garbage collection, which is why the mesh still
    // counts as strictly valid.
    t->request_face_status();
    t->request_vertex_status();
    t->delete_face(*t->faces_begin(), false);
    EXPECT_TRUE(t->isStrictValid());
}

TEST(CTriMesh, StatusBitAddsStatusOnce)
{
    auto m = triTriangle();
    m->dirtyMesh(CTriMesh::DirtyStatus);
    EXPECT_TRUE(m->has_vertex_status());
    EXPECT_TRUE(m->has_face_status());
    // Counts both property lists after the first pass; adding status a second time would make the
    // sum grow.
    const size_t props = m->vertexProperties().size() + m->faceProperties().size();
    m->dirtyMesh(CTriMesh::DirtyStatus);
    EXPECT_EQ(m->vertexProperties().size() + m->faceProperties().size(), props);
}

TEST(CTriMesh, NormalsNeedFaceNormals)
{
    auto m = triTriangle();
    m->request_vertex_normals();
    // No unit normal can be (7, 7, 7), so finding it again proves that the vertex normals were not
    // recomputed while face normals were absent.
    for (auto v : m->all_vertices())
        m->set_normal(v, TriMeshF::Normal(7, 7, 7));
    m->dirtyMesh(CTriMesh::DirtyNormals);
    for (auto v : m->all_vertices())
        EXPECT_EQ(m->normal(v), TriMeshF::Normal(7, 7, 7));

    // With face normals present the same bit now updates both kinds. Each vertex touches just one
    // face, so it takes that face's normal.
    m->request_face_normals();
    m->dirtyMesh(CTriMesh::DirtyNormals);
    EXPECT_EQ(m->normal(*m->faces_begin()), TriMeshF::Normal(0, 0, 1));
    for (auto v : m->all_vertices())
        EXPECT_EQ(m->normal(v), TriMeshF::Normal(0, 0, 1));
}

TEST(CTriMesh, BoxFollowsThePoints)
{
    auto m = triCube();
    m->dirtyMesh(CTriMesh::DirtyBox);
    EXPECT_EQ(m->getBoundingBox().max, Point3f(1, 1, 1));
    // Coordinate 0 goes to the offset and 1 to the offset plus 0.5, so x spans 0.1 to 0.6. The
    // cube shrinks, so the box has to start over: one that only grew would keep its old maximum of
    // 1.
    for (auto v : m->all_vertices())
        m->set_point(v, m->point(v) * 0.5f + TriMeshF::Point(0.1f, 0.2f, 0.3f));
    m->dirtyMesh(CTriMesh::DirtyBox);
    const auto &box = m->getBoundingBox();
    EXPECT_EQ(box.min, Point3f(0.1f, 0.2f, 0.3f));
    EXPECT_EQ(box.max, Point3f(0.6f, 0.7f, 0.8f));
}

TEST(CTriMesh, EmptyMeshKeepsTheEmptyBox)
{
    auto m = std::make_shared<CTriMesh>();
    m->dirtyBounding();
    EXPECT_TRUE(m->bbox().isNull());
    // The empty box starts with its minimum at the largest float, so the first point added would
    // replace it.
    EXPECT_EQ(m->bbox().min[0], std::numeric_limits<float>::max());
}

// An angle to set and the one that must be read back, both in degrees.
struct AngleCase
{
    const char *name;
    float set;
    float expected;
};

void PrintTo(const AngleCase &c, std::ostream *os)
{
    *os << c.name;
}

class CTriMeshFeatureAngle : public ::testing::TestWithParam<AngleCase>
{
};

TEST_P(CTriMeshFeatureAngle, BroughtIntoOneTurn)
{
    auto m = std::make_shared<CTriMesh>();
    m->setFeatureAngle(GetParam().set);
    EXPECT_NEAR(m->getFeatuerAngle(), GetParam().expected, 1e-3f);
}

// Minus 30 gains a full turn and becomes 330, and two turns become 0. Near 3.6e12 neighbouring
// floats lie 262144 apart, so taking off 360 at a time would never change the value; only a
// remainder works. Infinity has no remainder, and the mesh keeps its default of 30.
INSTANTIATE_TEST_SUITE_P(Angles, CTriMeshFeatureAngle,
                         ::testing::Values(AngleCase{"Minus30", -30.0f, 330.0f}, AngleCase{"Turn2", 720.0f, 0.0f},
                                           AngleCase{"Plain", 45.0f, 45.0f},
                                           AngleCase{"Huge", 3.6e12f, std::fmod(3.6e12f, 360.0f)},
                                           AngleCase{"Infinite", INFINITY, 30.0f}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(CTriMesh, FaceDeleteRenderReadsFalse)
{
    auto m = std::make_shared<CTriMesh>();
    m->setFaceDeleteRender(true);
    EXPECT_FALSE(m->getFaceDeleteRender());
}

TEST(CTriMesh, WholeMeshColourCreatesVertexColours)
{
    auto m = triCube();
    // The mesh has no vertex colours yet, so setColor must request them before writing. The alpha
    // of 0.5 also becomes the opacity of both the mesh and its material.
    m->setColor(Color4f(0.2f, 0.4f, 0.6f, 0.5f));
    ASSERT_TRUE(m->has_vertex_colors());
    for (auto v : m->all_vertices())
        EXPECT_EQ(m->color(v), TriMeshF::Color(0.2f, 0.4f, 0.6f, 0.5f));
    EXPECT_FLOAT_EQ(m->getOpacity(), 0.5f);
    EXPECT_DOUBLE_EQ(m->render()->material().getOpacity(), 0.5);
}

TEST(CTriMesh, VertexColourSwitchesToPerVertexMode)
{
    auto m = triCube();
    auto *r = triRender(*m);
    // Starts in per-mesh mode so that the switch can be seen.
    r->mode().colorMode = core::CMPerMesh;
    // Even an empty handle list, which colours nothing, switches the mode; the "ColorMode" value
    // has to follow it.
    m->setColor(std::vector<OpenMesh::VertexHandle>{}, Color4f(1, 0, 0, 1));
    EXPECT_EQ(r->mode().colorMode, core::CMPerVert);
    EXPECT_EQ(r->value("ColorMode").toInt(), int(core::CMPerVert));

    m->setColor(std::vector<OpenMesh::VertexHandle>{OpenMesh::VertexHandle(2)}, Color4f(0, 1, 0, 1));
    EXPECT_EQ(m->color(OpenMesh::VertexHandle(2)), TriMeshF::Color(0, 1, 0, 1));
    // The mode is already per vertex by now, so the count can only rise because of the colour
    // change itself, and by exactly one.
    const int before = r->dirtyRenderCount();
    m->setColor(std::vector<OpenMesh::VertexHandle>{OpenMesh::VertexHandle(1)}, Color4f(0, 0, 1, 1));
    EXPECT_EQ(r->dirtyRenderCount(), before + 1);
}

TEST(CTriMesh, OpacityWithVertexBuffersWritesVertexAlphas)
{
    auto m = triCube();
    // Creates the vertex colours first, so that there are alphas for setOpacity to write.
    m->setColor(Color4f(1, 0, 0, 1));
    triRender(*m)->setRenderMethod(core::RM_VBO);
    m->setOpacity(0.3f);
    EXPECT_FLOAT_EQ(m->getOpacity(), 0.3f);
    // Only the fourth channel changes; the red set above stays.
    for (auto v : m->all_vertices())
        EXPECT_EQ(m->color(v), TriMeshF::Color(1, 0, 0, 0.3f));
}

TEST(CTriMesh, OpacityPerMeshChangesOnlyTheMaterial)
{
    auto m = triCube();
    m->setColor(Color4f(1, 0, 0, 1));
    // With a display list and one colour per mesh the material carries the opacity, so the vertex
    // alphas must stay at 1.
    triRender(*m)->setRenderMethod(core::RM_DISPLAYLIST);
    triRender(*m)->mode().colorMode = core::CMPerMesh;
    m->setOpacity(0.3f);
    EXPECT_FLOAT_EQ(m->getOpacity(), 0.3f);
    EXPECT_FLOAT_EQ(float(m->render()->material().getOpacity()), 0.3f);
    for (auto v : m->all_vertices())
        EXPECT_EQ(m->color(v)[3], 1.0f);
}

// The vertex colours were never requested: the alpha loop must not write into them.
TEST(CTriMesh, OpacityWithoutVertexColoursLeavesThemAbsent)
{
    // Both methods run in per-vertex mode, where the alphas would be written if the colours
    // existed.
    for (core::RenderMethod method : {core::RM_VBO, core::RM_DISPLAYLIST}) {
        auto m = triCube();
        triRender(*m)->setRenderMethod(method);
        triRender(*m)->mode().colorMode = core::CMPerVert;
        m->setOpacity(0.25f);
        EXPECT_FALSE(m->has_vertex_colors());
        // Also looks for OpenMesh's own name for the colour property, in case one was added
        // without has_vertex_colors reporting it.
        EXPECT_FALSE(hasVertexProperty(*m, "v:colors"));
        EXPECT_FLOAT_EQ(m->getOpacity(), 0.25f);
    }
}

TEST(CTriMesh, MaterialColoursEveryVertexAndKeepsOpacity)
{
    auto m = triTriangle();
    // Set before the material, to show that the new material does not replace the opacity.
    m->setOpacity(0.7f);
    core::MaterialData material;
    material.setColor(0.0, 1.0, 0.0);
    m->setMaterial(material);
    ASSERT_TRUE(m->has_vertex_colors());
    // The expected colour is read back from the render's material and not from the local one, so
    // all four channels, alpha included, are compared with what the mesh now draws with.
    const auto c = m->render()->material().getColor();
    for (auto v : m->all_vertices())
        EXPECT_EQ(m->color(v), TriMeshF::Color(c[0], c[1], c[2], c[3]));
    EXPECT_FLOAT_EQ(m->getOpacity(), 0.7f);
}

TEST(CTriMesh, SplitNormalsPerSpaceAreMadeOnFirstNeed)
{
    auto m = triCube();
    // The ordinary split runs first and brings the count to 1, the base for the check further
    // down.
    m->dirtyMesh(CTriMesh::DirtySplit);
    EXPECT_EQ(m->getNormalSplit()->updateCount(), 1);

    // This parameter sends dirtyNormalSplit to the per-space normals instead. The count staying at
    // 1 shows that the ordinary split does not run again.
    m->addPara("__UseMultiNormalSpace__", true);
    // The capture has to exist before the call whose message it should hold.
    zytest::MessageCapture capture;
    m->dirtyNormalSplit();
    EXPECT_TRUE(capture.contains("NormalSplit2Space, Create-Normal"));
    EXPECT_EQ(m->getNormalSplit()->updateCount(), 1);
    // Drops the creation message, so the next check sees only what the second call logs: the
    // normals exist and are not dirty.
    capture.clear();
    m->dirtyNormalSplit();
    EXPECT_TRUE(capture.contains("Why, ID=-1,  isDirty=0"));
    m->clearNormalsMap();
    EXPECT_FALSE(m->getNormalSplit()->hasSplitNormals());
}
