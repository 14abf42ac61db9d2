/*
 * Tests the path of a tooth template's feature points: from source points, through spheres in a
 * scene and projections onto the tooth's faces, to marks stored per face and a side file that
 * carries those marks. The projection tests first calculate the projections, then mark the faces,
 * then rebuild points or lists from what was stored, so each step relies on the one before it.
 * Writing a side file needs a marked mesh; reading one sets the marks, and a further update turns
 * them into lists. Small helpers supply the points, compare them with a tolerance and write raw
 * file content.
 */
#include "DentalMeshes.h"
#include "DentalTestFolder.h"
#include "dental/TemplateData.h"
#include "foundation/XMLBase.h"
#include "geometry/SphereGeometry.h"
#include "mesh/CTriMesh.h"
#include "scene/Node.h"
#include "zytest/MessageCapture.h"
#include <QTemporaryDir>

using design::MorphPointType;
using design::SplineData;
using design::TemplateData;
using CP = core::Point3<float>;

namespace {

// Points a little off the tooth's surface, on faces of every orientation (vertical ones too).
std::vector<CP> pointsOffTooth(float lift)
{
    // templateWithPoints() uses these by position, 0 to 5, so a change in order or number moves
    // points between types.
    const CP directions[] = {{1, 0.2f, 0.1f}, {-0.3f, 1, 0.4f}, {0.2f, -0.5f, 1}, {-1, -1, -0.2f},
                             {0.4f, 0.1f, -1}, {0.7f, -0.9f, 0.05f}};
    std::vector<CP> out;
    for (CP d : directions) {
        // Without unit length the distance from the surface would depend on how long each
        // direction was written.
        d = d / d.norm();
        // The factors 1, 0.8 and 1.2 are half axes of an ellipsoid around the origin. A lift of
        // 1.05 puts a point 5 % outside it: along x alone that would be 1.05, along y 0.84.
        out.push_back(CP(d[0] * 1.0f, d[1] * 0.8f, d[2] * 1.2f) * lift);
    }
    return out;
}

// Fills three types with three, two and one source points, six in total. The mark counts below
// depend on these numbers, and the remaining types stay empty.
TemplateData templateWithPoints()
{
    TemplateData data;
    const auto points = pointsOffTooth(1.05f);
    data.getSplineData(design::MARGIN)->getSourceList() = {points[0], points[1], points[2]};
    data.getSplineData(design::LINGUAL_CUSP)->getSourceList() = {points[3], points[4]};
    data.getSplineData(design::VESTIBULAR)->getSourceList() = {points[5]};
    return data;
}

// The sizes are compared first because the loop indexes both lists by the length of the first.
// ASSERT_EQ leaves only this helper, so the calling test carries on after a size mismatch. Order
// matters: point i is compared with point i.
void expectNearPoints(const std::vector<CP> &actual, const std::vector<CP> &expected, float tolerance)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i)
        EXPECT_LT((actual[i] - expected[i]).norm(), tolerance) << "point " << i;
}

// Replaces the file's content and returns true only if the file opened and write() accepted the
// full byte count. The file is closed when the function returns, so a caller can read it straight
// away.
bool writeSideBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// The types that templateWithPoints() fills; keep the two in step, or the loops below compare
// empty lists or miss a type.
const MorphPointType kSphereTypes[] = {design::MARGIN, design::LINGUAL_CUSP, design::VESTIBULAR};

} // namespace

TEST(TemplateDataTest, FreshDataNamesAndColours)
{
    TemplateData data;
    // Goes one below and two above the types that have spline data, so 0, 10 and 11 must give null
    // and 1 to 9 must not.
    for (int t = 0; t <= 11; ++t) {
        SCOPED_TRACE(t);
        EXPECT_EQ(data.getSplineData(MorphPointType(t)) != nullptr, t >= 1 && t <= 9);
    }
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(data.matrix()(r, c), r == c ? 1.0f : 0.0f);
    struct Case
    {
        int type;
        const char *name;
        core::Color4<float> colour;
    } cases[] = {
        {0, "", {0, 0, 1, 1}},
        {1, "SplineData_MARGIN", {0, 0, 1, 1}},
        {2, "SplineData_BUCCAL_CUSP", {1, 1, 0.5f, 1}},
        {4, "SplineData_GROVERS", {1, 0.5f, 1, 1}},
        {8, "SplineData_UPPER_OCCLUSAL", {0.5f, 1, 0.5f, 1}},
        {10, "SplineData_MARGIN_CUTLINE", {0, 0, 1, 1}},
        {11, "", {0, 0, 1, 1}},
    };
    // A name and spline data are separate matters: type 10 has a name but no spline data, while 0
    // and 11 have neither. These three get the same blue as type 1.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(design::TemplateDataTypeName(c.type), QString(c.name));
        const auto colour = TemplateData::GetControlSphereColor(c.type);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(colour[k], c.colour[k]);
    }
    EXPECT_EQ(data.getSplineData(design::GROVERS)->getGeode()->getName(), "SplineData_GROVERS");
    // The length 11 keeps the zero byte and the four letters after it in the string; without it
    // the constructor would stop at the zero itself. The result must end there, and the two bytes
    // c3 a4 must become one character.
    EXPECT_EQ(design::mysql_to_utf(std::string("z\xc3\xa4hne\0rest", 11)), QString::fromUtf8("z\xc3\xa4hne"));
}

TEST(TemplateDataTest, ControlSpheresByTypeWithTheirParameters)
{
    TemplateData data;
    data.getSplineData(design::MARGIN)->getSourceList() = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
    data.getSplineData(design::BUCCAL_CUSP)->getSourceList() = {{0, 1, 0}, {0, 2, 0}};
    auto root = std::make_shared<core::Node>();
    TemplateData::CreateControlSphere(data, nullptr, root);

    // A node is made for each of the nine types, also for those without source points; these have
    // no drawables.
    EXPECT_EQ(root->childCount(), 9);
    for (int t = 1; t <= 9; ++t) {
        SCOPED_TRACE(t);
        const auto node = root->findNode(design::TemplateDataTypeName(t));
        ASSERT_TRUE(node);
        EXPECT_TRUE(node->visible());
        const int expected = t == 1 ? 3 : t == 2 ? 2 : 0;
        ASSERT_EQ(node->drawableCount(), expected);
        for (int i = 0; i < expected; ++i) {
            auto sphere = std::dynamic_pointer_cast<core::SphereGeometry>(node->getDrawable(i));
            ASSERT_TRUE(sphere);
            // The name is the type and the position in the source list, so the second margin
            // sphere is "1_1". Moving and erasing by name, tested below, takes the same form.
            EXPECT_EQ(sphere->getName(), QString::asprintf("%d_%d", t, i));
            // Exact comparison works because the radius is expected to be the very float given
            // here, not a calculated one.
            EXPECT_EQ(sphere->getRadius(), t == 1 ? 0.1f : 0.2f);
            const auto source = data.getSplineData(MorphPointType(t))->getSourceList()[size_t(i)];
            EXPECT_EQ(sphere->getCenter(), source);
            // The sphere carries its type as a char and its source point under U_INDEX. Despite
            // that key, the value is the point's coordinates, not its position in the list. The
            // casts give null if the stored type differs, hence the check before use.
            auto type = std::dynamic_pointer_cast<ModelLib::DrawableUserData<char>>(sphere->valueData("U_MORPHTYPE"));
            auto index = std::dynamic_pointer_cast<ModelLib::DrawableUserData<CP>>(sphere->valueData("U_INDEX"));
            ASSERT_TRUE(type && index);
            EXPECT_EQ(int(type->data()), t);
            EXPECT_EQ(index->data(), source);
            // A clone does not cast back to the point's user data type, so code holding a cloned
            // value can't read the point this way.
            EXPECT_FALSE(std::dynamic_pointer_cast<ModelLib::DrawableUserData<CP>>(index->clone()));
        }
    }
    // A second call adds a second set.
    TemplateData::CreateControlSphere(data, nullptr, root, design::MARGIN, 0.1f);
    // The existing node is filled further, not replaced: 3 margin spheres plus 3 new ones make 6.
    // A caller who wants a fresh set has to remove the old one first.
    EXPECT_EQ(root->findNode("SplineData_MARGIN")->drawableCount(), 6);
}

// A name must split into exactly a type and an index. "3_1" changes the second point of type 3,
// while "3" and "3_1_2" change nothing. An index at the end of the list, as in "3_3" with three
// points, and a type without spline data, as in "10_0", are ignored too.
TEST(TemplateDataTest, SphereNamesMoveAndEraseSourcePoints)
{
    struct Case
    {
        const char *name;
        bool erase;
        std::vector<CP> lingual;
    } cases[] = {
        {"3_1", false, {{0, 0, 0}, {9, 9, 9}, {2, 0, 0}}},
        {"3_0", true, {{1, 0, 0}, {2, 0, 0}}},
        {"3", false, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}},
        {"3_1_2", false, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}},
        {"3_", true, {{1, 0, 0}, {2, 0, 0}}}, // an empty index reads as 0
        {"3_3", true, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}},
        {"10_0", false, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh data for each case, since a move or an erase would otherwise change what the next
        // case starts from.
        TemplateData data;
        data.getSplineData(design::LINGUAL_CUSP)->getSourceList() = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
        if (c.erase)
            TemplateData::earseSpherePos(data, c.name);
        else
            TemplateData::updateControlSpherePos(data, c.name, {9, 9, 9});
        EXPECT_EQ(data.getSplineData(design::LINGUAL_CUSP)->getSourceList(), c.lingual);
    }
}

TEST(ControlSphereProjectionTest, ProjectedPointsRebuildFromTheirFaceMarks)
{
    auto mesh = dentaltest::ellipsoidTooth();
    TemplateData data = templateWithPoints();
    TemplateData::CalcControlSphereProjectCoord(data, mesh.get());
    TemplateData::MarkControlSphereAttribute(data, mesh.get(), true);

    for (MorphPointType type : kSphereTypes) {
        SCOPED_TRACE(int(type));
        auto spline = data.getSplineData(type);
        // A copy on purpose: the update below rewrites the list, and a reference would compare the
        // new points with themselves.
        const auto projected = spline->getProjCoordList();
        ASSERT_EQ(projected.size(), spline->getSourceList().size());
        ASSERT_EQ(spline->getVertexIndexList().size(), projected.size());
        for (size_t i = 0; i < projected.size(); ++i) {
            // The nearest corner of the face the point lies on.
            const core::TFace &f = mesh->face[size_t(spline->getProjFaceIndexList()[i])];
            const int corner = spline->getVertexIndexList()[i];
            // The stored corner may be no farther from the point than any of the face's three
            // corners. The 1e-6 allows for rounding when two corners are about equally near.
            for (int j = 0; j < 3; ++j)
                EXPECT_LE((spline->getVertexCoordList()[i] - projected[i]).norm(),
                          (f.P(j) - projected[i]).norm() + 1e-6f);
            EXPECT_EQ(mesh->vert[size_t(corner)].P(), spline->getVertexCoordList()[i]);
        }
        TemplateData::UpdateControlSphereProjectCoord(data, mesh.get(), type);
        expectNearPoints(spline->getProjCoordList(), projected, 1e-5f);
    }

    // The tooth moves: each point moves with its face.
    const CP shift(0.5f, -2.0f, 3.0f);
    // Only the vertices move; the source points stay where they were. Projecting these again would
    // therefore give other points, so the check below passes only if the points are rebuilt from
    // their place within the face.
    for (auto &v : mesh->vert)
        v.P() += shift;
    TemplateData::UpdateControlSphereProjectCoord(data, mesh.get());
    for (MorphPointType type : kSphereTypes) {
        SCOPED_TRACE(int(type));
        // The expected points come from an unmoved tooth and are then shifted, so they don't
        // depend on the update being tested.
        TemplateData before = templateWithPoints();
        auto fresh = dentaltest::ellipsoidTooth();
        TemplateData::CalcControlSphereProjectCoord(before, fresh.get(), type);
        std::vector<CP> moved;
        for (const CP &p : before.getSplineData(type)->getProjCoordList())
            moved.push_back(p + shift);
        expectNearPoints(data.getSplineData(type)->getProjCoordList(), moved, 1e-4f);
    }
}

TEST(ControlSphereProjectionTest, MarksClearOwnTypeAndSkipOtherDrawables)
{
    auto mesh = dentaltest::ellipsoidTooth();
    TemplateData data = templateWithPoints();
    TemplateData::CalcControlSphereProjectCoord(data, mesh.get());
    TemplateData::MarkControlSphereAttribute(data, mesh.get(), true);
    auto marks = core::MeshAllocator::FindPerFaceAttribute<design::FeaturePointData>(
        *mesh, TemplateData::controlSphereAttributeName());
    ASSERT_TRUE(marks.isValid());
    // Counts the faces whose mark carries the given type. Type -1 stands for an unmarked face.
    auto countOf = [&](int type) {
        int n = 0;
        for (int f = 0; f < mesh->numFace(); ++f)
            n += marks[f].carries(type) ? 1 : 0;
        return n;
    };
    EXPECT_EQ(countOf(design::MARGIN), 3);
    EXPECT_EQ(countOf(design::LINGUAL_CUSP), 2);
    // The six points landed on six different faces, since a face keeps one mark; two points
    // sharing a face would make this number higher.
    EXPECT_EQ(countOf(-1), mesh->numFace() - 6);

    // Two margin points on one face: both keep their entries, the face keeps one mark.
    auto margin = data.getSplineData(design::MARGIN);
    // The second point is the first one moved 1 % farther from the origin, so both project onto
    // the same face.
    margin->getSourceList() = {margin->getSourceList()[0], margin->getSourceList()[0] * 1.01f};
    TemplateData::CalcControlSphereProjectCoord(data, mesh.get(), design::MARGIN);
    // Marking one type first clears that type's old marks: the margin count drops from 3 to 1, and
    // the two lingual marks stay.
    TemplateData::MarkControlSphereAttribute(data, mesh.get(), design::MARGIN);
    EXPECT_EQ(margin->getProjFaceIndexList().size(), 2u);
    EXPECT_EQ(countOf(design::MARGIN), 1);
    EXPECT_EQ(countOf(design::LINGUAL_CUSP), 2);
    // Rebuilds the lists from the marks, of which the face has just one, so the two entries shrink
    // to one. Points that share a face do not survive this step separately.
    TemplateData::UpdateControlSphereFaceIndex(data, mesh.get(), design::MARGIN);
    EXPECT_EQ(margin->getProjFaceIndexList().size(), 1u);

    // A type without source points keeps its lists; an open mesh is not a core::Mesh.
    auto grooves = data.getSplineData(design::GROVERS);
    // A planted value that shows whether the calculation touched the list.
    grooves->getProjCoordList() = {{1, 2, 3}};
    TemplateData::CalcControlSphereProjectCoord(data, mesh.get(), design::GROVERS);
    EXPECT_EQ(grooves->getProjCoordList().size(), 1u);
    auto tri = mesh->toMesh();
    TemplateData other = templateWithPoints();
    TemplateData::CalcControlSphereProjectCoord(other, tri.get());
    TemplateData::MarkControlSphereAttribute(other, tri.get(), true);
    // Both calls return without effect for this kind of drawable; no projection is stored.
    EXPECT_TRUE(other.getSplineData(design::MARGIN)->getProjCoordList().empty());
}

TEST(ControlSphereSideFileTest, RoundTripRestoresMarksAndPoints)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("tooth.fa");
    auto mesh = dentaltest::ellipsoidTooth();
    TemplateData data = templateWithPoints();
    TemplateData::CalcControlSphereProjectCoord(data, mesh.get());
    TemplateData::MarkControlSphereAttribute(data, mesh.get(), true);
    ASSERT_TRUE(TemplateData::WriteControlSphereAttribute(mesh.get(), path));
    // The content is written under this second name first, and nothing may be left of it after a
    // successful write.
    EXPECT_FALSE(QFile::exists(path + ".part"));

    // The file refers to faces by index, so it has to be read onto a mesh with the same faces in
    // the same order.
    auto copy = dentaltest::ellipsoidTooth();
    TemplateData restored;
    TemplateData::ReadControlSphereAttribute(copy.get(), path);
    // Reading only sets the marks on the mesh; this call carries them over into the lists. As the
    // restored data has no source points, what it holds can come only from the file.
    TemplateData::UpdateControlSphereFaceIndex(restored, copy.get());
    for (MorphPointType type : kSphereTypes) {
        SCOPED_TRACE(int(type));
        // In increasing face order.
        auto spline = data.getSplineData(type);
        std::vector<std::pair<int, CP>> byFace;
        for (size_t i = 0; i < spline->getProjCoordList().size(); ++i)
            byFace.emplace_back(spline->getProjFaceIndexList()[i], spline->getProjCoordList()[i]);
        // The rebuilt lists follow the face order, while the original ones follow the source
        // points, so the expected points are sorted before the comparison.
        std::sort(byFace.begin(), byFace.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        std::vector<CP> expected;
        for (const auto &e : byFace)
            expected.push_back(e.second);
        expectNearPoints(restored.getSplineData(type)->getProjCoordList(), expected, 1e-4f);
    }
}

TEST(ControlSphereSideFileTest, SquaredRatiosOfOlderFilesRebuildToTheirPoint)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("old.fa");
    auto mesh = dentaltest::ellipsoidTooth();
    const int face = 7;
    const core::TFace &f = mesh->face[size_t(face)];
    // The point 0.3 along the far edge and 0.6 of the way there, stored as squared ratios.
    const CP x = f.P(1) + (f.P(2) - f.P(1)) * 0.3f;
    const CP point = f.P(0) + (x - f.P(0)) * 0.6f;
    // The first entry holds 0.3 * 0.3 = 0.09 and 0.6 * 0.6 = 0.36, the squares of the ratios used
    // above. The second names a face index that must be dropped. The third has no MPT and so must
    // not appear among the points of type 2.
    ASSERT_TRUE(writeSideBytes(path, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE Config>\n"
                                     "<FaceAttribute>\n"
                                     "    <Face id=\"0\" FaceIndex=\"7\" a0=\"0.09\" a1=\"0.36\" MPT=\"2\"/>\n"
                                     "    <Face id=\"1\" FaceIndex=\"9999\" a0=\"0.5\" a1=\"0.5\" MPT=\"2\"/>\n"
                                     "    <Face id=\"2\" FaceIndex=\"8\" a0=\"0.5\" a1=\"0.5\"/>\n"
                                     "</FaceAttribute>\n"));
    TemplateData data;
    TemplateData::ReadControlSphereAttribute(mesh.get(), path);
    TemplateData::UpdateControlSphereFaceIndex(data, mesh.get(), design::BUCCAL_CUSP);
    auto spline = data.getSplineData(design::BUCCAL_CUSP);
    EXPECT_EQ(spline->getProjFaceIndexList(), std::vector<int>({face}));
    expectNearPoints(spline->getProjCoordList(), {point}, 1e-5f);

    // The parameters computed for that point are the same squared ratios.
    SplineData::ReconParam param;
    // The opposite direction: u is the squared ratio along the edge from corner 1 to corner 2, v
    // the squared ratio from corner 0 towards that edge.
    TemplateData::CalcProjectCoordReconParam(mesh.get(), face, point, param);
    EXPECT_NEAR(param.u, 0.09f, 1e-5f);
    EXPECT_NEAR(param.v, 0.36f, 1e-5f);
    // An entry without MPT marks its face with type 0.
    auto marks = core::MeshAllocator::FindPerFaceAttribute<design::FeaturePointData>(
        *mesh, TemplateData::controlSphereAttributeName());
    EXPECT_EQ(marks[8].type(), 0);
}

// In each case the write must report false and leave the old file byte for byte as it was.
TEST(ControlSphereSideFileTest, NothingToWriteOrAFailedWriteKeepsTheOldFile)
{
    QTemporaryDir dir;
    const QByteArray old = "<FaceAttribute><Face FaceIndex=\"1\" a0=\"0\" a1=\"0\" MPT=\"1\"/></FaceAttribute>\n";
    auto marked = dentaltest::ellipsoidTooth();
    TemplateData data = templateWithPoints();
    TemplateData::CalcControlSphereProjectCoord(data, marked.get());
    TemplateData::MarkControlSphereAttribute(data, marked.get(), true);
    // Never passed to the marking call, so it has no face attribute at all. That differs from a
    // mesh with an attribute but no marked faces, which is written as an empty root in the next
    // test.
    auto unmarked = dentaltest::ellipsoidTooth();
    auto tri = unmarked->toMesh();

    struct Case
    {
        const char *what;
        core::Drawable *drawable;
        bool blockPart;
    } cases[] = {
        {"not a core::Mesh", tri.get(), false},
        {"no attribute", unmarked.get(), false},
        {"part file cannot be written", marked.get(), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // c is a reference into the array, so the pointer difference is its index and each case
        // gets its own file, side_0.fa to side_2.fa.
        const QString path = dir.filePath(QString("side_%1.fa").arg(&c - cases));
        ASSERT_TRUE(writeSideBytes(path, old));
        if (c.blockPart) {
            // A directory with the name of the part file keeps that file from being opened for
            // writing.
            ASSERT_TRUE(QDir().mkpath(path + ".part"));
        }
        EXPECT_FALSE(TemplateData::WriteControlSphereAttribute(c.drawable, path));
        EXPECT_EQ(configtest::readFile(path), old);
    }
}

TEST(ControlSphereSideFileTest, UnmarkedMeshWritesAnEmptyRoot)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("empty.fa");
    auto mesh = dentaltest::ellipsoidTooth();
    TemplateData data;
    // There are no points to mark, but the call still creates the attribute, without which the
    // write would return false.
    TemplateData::MarkControlSphereAttribute(data, mesh.get(), true);
    ASSERT_TRUE(TemplateData::WriteControlSphereAttribute(mesh.get(), path));
    XMLBase check(path);
    check.readFile();
    EXPECT_EQ(check.getRootElement().tagName(), "FaceAttribute");
    EXPECT_FALSE(check.getRootElement().hasChildNodes());

    // Has to exist before the reads below, so that it catches the message they log.
    zytest::MessageCapture log;
    TemplateData::ReadControlSphereAttribute(mesh.get(), path);
    TemplateData::UpdateControlSphereFaceIndex(data, mesh.get());
    for (int t = 1; t <= 9; ++t)
        EXPECT_TRUE(data.getSplineData(MorphPointType(t))->getProjFaceIndexList().empty());
    // A side file that does not parse leaves the fresh, unmarked attribute.
    ASSERT_TRUE(writeSideBytes(path, "<FaceAttribute><Face"));
    TemplateData::ReadControlSphereAttribute(mesh.get(), path);
    EXPECT_TRUE(log.contains("RootElement is Null! design::TemplateData::ReadControlSphereAttribute"));
}

namespace {

struct SideFileTypeCase
{
    const char *name;
    const char *mpt;  // the MPT attribute as written
    int type;         // the type face 7 carries after reading
};

// googletest finds this by the argument's type, so it must stay in the same namespace as the
// struct. Without it a failure would show the struct's raw bytes.
void PrintTo(const SideFileTypeCase &c, std::ostream *os)
{
    *os << c.name;
}

class ControlSphereSideFileTypes : public ::testing::TestWithParam<SideFileTypeCase>
{
};

// One entry for face 7 is read for each table row. The value 2147483646 is kept, but 2147483647,
// the highest int, is refused and the face stays at -1. A refused entry thus looks the same as one
// written with -1.
TEST_P(ControlSphereSideFileTypes, TypeTheRecordCanHoldOrTheEntryIsRefused)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("types.fa");
    auto mesh = dentaltest::ellipsoidTooth();
    // The first part has to be a QByteArray: two plain character pointers can't be joined with +.
    ASSERT_TRUE(writeSideBytes(path, QByteArray("<FaceAttribute><Face FaceIndex=\"7\" a0=\"0.5\" a1=\"0.5\" MPT=\"") +
                                         GetParam().mpt + "\"/></FaceAttribute>"));
    TemplateData::ReadControlSphereAttribute(mesh.get(), path);
    auto marks = core::MeshAllocator::FindPerFaceAttribute<design::FeaturePointData>(
        *mesh, TemplateData::controlSphereAttributeName());
    EXPECT_EQ(marks[7].type(), GetParam().type);
}

// The case names become part of the test names, so they must be unique and consist of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, ControlSphereSideFileTypes,
    ::testing::Values(SideFileTypeCase{"Cusp", "2", 2}, SideFileTypeCase{"Unmarked", "-1", -1},
                      SideFileTypeCase{"BelowTheHighestInt", "2147483646", 2147483646},
                      SideFileTypeCase{"HighestIntRefused", "2147483647", -1}),
    [](const ::testing::TestParamInfo<SideFileTypeCase> &info) { return std::string(info.param.name); });

} // namespace
