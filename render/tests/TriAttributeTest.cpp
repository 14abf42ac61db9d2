// Named one-byte and int properties of the OpenMesh mesh.
#include "TriMeshFixtures.h"
#include "mesh/TriAttribute.h"
#include "zytest/MessageCapture.h"
#include <gtest/gtest.h>

using namespace trimeshtest;
using core::TriAttribute;

TEST(TriAttribute, LookupsCompareNamesOnly)
{
    auto m = triTriangle();
    TriAttribute::IntVertexHandle ih;
    EXPECT_TRUE(TriAttribute::createAttribute(m.get(), "OutputModelFlag", ih));
    TriAttribute::UCharVertexHandle uh;
    // The handle being filled has another element type than the property, yet the lookup succeeds
    // because the name alone decides. Only the indices are compared here; the int values are not
    // read through the byte handle.
    EXPECT_TRUE(TriAttribute(m.get()).getVertexAttribute("OutputModelFlag", uh));
    EXPECT_EQ(uh.idx(), ih.idx());
    // Get-or-add hands back the existing one, whatever its type.
    EXPECT_FALSE(TriAttribute::createAttribute(m.get(), "OutputModelFlag", uh));
    EXPECT_EQ(uh.idx(), ih.idx());
    // The second argument is the element size in bytes, so this search is stricter than the ones
    // above: an int property is found with 4 and gives null with 1.
    EXPECT_EQ(TriAttribute(m.get()).findVertexProperty("OutputModelFlag", 1), nullptr);
    EXPECT_NE(TriAttribute(m.get()).findVertexProperty("OutputModelFlag", 4), nullptr);
    // 77 is a recognisable start value. The property exists on the vertices and not on the faces,
    // so the lookup fails and has to leave the caller's handle as it was.
    TriAttribute::UCharFaceHandle fh(77);
    EXPECT_FALSE(TriAttribute(m.get()).getFaceAttribute("OutputModelFlag", fh));
    EXPECT_EQ(fh.idx(), 77);
}

TEST(TriAttribute, NewPropertyIsSizedToTheElements)
{
    auto m = triCube();
    TriAttribute::UCharFaceHandle h;
    ASSERT_TRUE(TriAttribute::createAttribute(m.get(), "Mark", h));
    // The faces exist before the property is added, so creation must also give the new property
    // one entry for each of the 12 faces.
    EXPECT_EQ(m->property(h).n_elements(), 12u);
    EXPECT_TRUE(TriAttribute(m.get()).hasFaceAttribute("Mark"));
}

TEST(TriAttribute, DeletedSlotIsReused)
{
    auto m = triTriangle();
    TriAttribute::UCharVertexHandle a, b;
    TriAttribute::createAttribute(m.get(), "A", a);
    // B takes a slot of its own after A, so the slot freed below is not simply the last one in the
    // list.
    TriAttribute::createAttribute(m.get(), "B", b);
    TriAttribute attr(m.get());
    EXPECT_TRUE(attr.deleteVertexAttribute("A"));
    EXPECT_FALSE(attr.hasVertexAttribute("A"));
    TriAttribute::IntVertexHandle again;
    // Removing a property leaves an empty slot in OpenMesh's list, and the next one added takes
    // the first empty slot. The element type plays no part: an int property lands where a byte
    // property was.
    EXPECT_TRUE(TriAttribute::createAttribute(m.get(), "A", again));
    EXPECT_EQ(again.idx(), a.idx());
}

TEST(TriAttribute, DeletingAnAbsentNameChangesNothing)
{
    auto m = triTriangle();
    const auto before = m->faceProperties().size();
    // Deleting an absent name counts as success, because afterwards no property of that name is
    // left.
    EXPECT_TRUE(TriAttribute(m.get()).deleteFaceAttribute("Nothing"));
    EXPECT_EQ(m->faceProperties().size(), before);
}

// Up to three properties of one name go; a fourth is reported instead of ending the process.
TEST(TriAttribute, UndeletablePropertyIsReportedNotFatal)
{
    auto m = triTriangle();
    // add_property does not look for an existing name, so four separate properties called Twin
    // arise. createAttribute would hand back the first one instead.
    for (int i = 0; i < 4; ++i) {
        OpenMesh::FPropHandleT<int> h;
        m->add_property(h, "Twin");
    }
    zytest::MessageCapture capture;
    // The first call removes three of the four and returns false because one remains; the second
    // call removes that last one and returns true.
    EXPECT_FALSE(TriAttribute(m.get()).deleteFaceAttribute("Twin"));
    EXPECT_EQ(capture.count("TriAttribute::deleteFaceAttribute - Twin"), 1);
    EXPECT_TRUE(TriAttribute(m.get()).hasFaceAttribute("Twin"));
    EXPECT_TRUE(TriAttribute(m.get()).deleteFaceAttribute("Twin"));
    EXPECT_FALSE(TriAttribute(m.get()).hasFaceAttribute("Twin"));

    for (int i = 0; i < 4; ++i) {
        OpenMesh::VPropHandleT<unsigned char> h;
        m->add_property(h, "Twin");
    }
    // The same capture is still active, but the vertex message names another method, so the face
    // message logged earlier does not count towards it.
    EXPECT_FALSE(TriAttribute(m.get()).deleteVertexAttribute("Twin"));
    EXPECT_EQ(capture.count("TriAttribute::deleteVertexAttribute - Twin"), 1);
}

TEST(TriAttribute, FillWritesEveryElementDeletedIncluded)
{
    auto m = triTetrahedron();
    // The deleted flag lives in the face status property, which must be requested before status()
    // may be used.
    m->request_face_status();
    m->status(OpenMesh::FaceHandle(1)).set_deleted(true);
    TriAttribute::IntFaceHandle h;
    TriAttribute::createAttribute(m.get(), "Group", h);
    TriAttribute(m.get()).fillFaceAttribute(h, 8);
    // all_faces() also visits faces marked deleted, while faces() would pass over face 1 and miss
    // the point of the test.
    for (auto f : m->all_faces())
        EXPECT_EQ(m->property(h, f), 8);
}

// One of the four combinations of element kind and value type; the two flags pick the branch in
// the test body.
struct ReplaceCase
{
    const char *name;
    bool face;
    bool byte;
};

// GoogleTest finds this overload through the argument's type and prints the case name instead of
// the raw bytes of the struct.
void PrintTo(const ReplaceCase &c, std::ostream *os)
{
    *os << c.name;
}

class TriAttributeReplace : public ::testing::TestWithParam<ReplaceCase>
{
};

// Only elements holding the new-element marker change: byte 250, int -9.
TEST_P(TriAttributeReplace, ChangesOnlyMarkedElements)
{
    const ReplaceCase c = GetParam();
    auto m = triCube();  // 8 vertices, 12 faces
    TriAttribute attr(m.get());
    std::vector<int> got;
    // Fills even slots with the marker and odd slots with the other value, calls the replacement,
    // then collects the result. Being generic, it serves all four handle types; fill is a callback
    // so that each branch reaches the matching replace call.
    const auto run = [&](auto handle, auto marker, auto other, auto fill) {
        // This reference is read again after fill, so the replacement has to write into the
        // existing storage.
        auto &values = m->property(handle).data_vector();
        for (size_t i = 0; i < values.size(); ++i)
            values[i] = i % 2 ? other : marker;
        fill(handle);
        for (auto v : values)
            got.push_back(int(v));
    };
    if (c.face && c.byte) {
        TriAttribute::UCharFaceHandle h;
        TriAttribute::createAttribute(m.get(), "R", h);
        // The casts keep marker, other and the new value at type unsigned char; plain literals
        // would be deduced as int.
        run(h, static_cast<unsigned char>(250), static_cast<unsigned char>(0),
            [&](auto hh) { attr.replaceFaceAttribute(hh, static_cast<unsigned char>(5)); });
    } else if (c.face) {
        TriAttribute::IntFaceHandle h;
        TriAttribute::createAttribute(m.get(), "R", h);
        run(h, -9, 0, [&](auto hh) { attr.replaceFaceAttribute(hh, 5); });
    } else if (c.byte) {
        TriAttribute::UCharVertexHandle h;
        TriAttribute::createAttribute(m.get(), "R", h);
        run(h, static_cast<unsigned char>(250), static_cast<unsigned char>(0),
            [&](auto hh) { attr.replaceVertexAttribute(hh, static_cast<unsigned char>(5)); });
    } else {
        TriAttribute::IntVertexHandle h;
        TriAttribute::createAttribute(m.get(), "R", h);
        run(h, -9, 0, [&](auto hh) { attr.replaceVertexAttribute(hh, 5); });
    }
    // For the 8 vertices, slots 0, 2, 4 and 6 become 5, while 1, 3, 5 and 7 keep their 0.
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(got[i], i % 2 ? 0 : 5) << i;
}

INSTANTIATE_TEST_SUITE_P(Kinds, TriAttributeReplace,
                         ::testing::Values(ReplaceCase{"FaceByte", true, true}, ReplaceCase{"FaceInt", true, false},
                                           ReplaceCase{"VertexByte", false, true},
                                           ReplaceCase{"VertexInt", false, false}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(TriAttribute, BytesOfAFloatPropertyAreItsBits)
{
    auto m = triTriangle();
    OpenMesh::VPropHandleT<float> h;
    m->add_property(h, "W");
    m->property(h, OpenMesh::VertexHandle(0)) = 2.0f;
    core::TriPropertyBytes bytes(TriAttribute(m.get()).findVertexProperty("W", 4));
    ASSERT_TRUE(bytes.isValid());
    // In IEEE 754 single precision 2.0f has sign 0, stored exponent 128 and fraction 0, which
    // gives 0x40000000. intAt returns that pattern and not the number 2.
    EXPECT_EQ(bytes.intAt(0), 0x40000000);
    OpenMesh::VPropHandleT<double> d;
    m->add_property(d, "D");
    // Eight-byte elements yield no valid view, even when the search names their true size.
    EXPECT_FALSE(core::TriPropertyBytes(TriAttribute(m.get()).findVertexProperty("D", 8)).isValid());
}
