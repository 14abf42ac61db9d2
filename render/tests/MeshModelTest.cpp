// The mesh container: construction, component switches, data mask, user bits, pointer fix-up,
// named attributes, colour and opacity, and the viewer settings record.
#include "MeshFixtures.h"
#include "renderers/MeshRender.h"
#include "renderers/MutexData.h"
#include "mesh/MeshKernels.h"
#include "mesh/ViewerSetting.h"
#include "meshproc/MeshFilter.h"
#include "meshproc/NormalSplit.h"
#include "meshproc/PrimitiveFunctor.h"
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

using namespace meshtest;
using core::Color4b;
using core::Color4f;
using core::TFace;
using core::TVertex;

namespace {

// Counts how often accept hands over a mesh; the mesh itself is ignored.
struct CountingFunctor : core::PrimitiveFunctor
{
    void drawMesh(Mesh &) override { ++calls; }
    int calls = 0;
};

// Gives null when the mesh has no render object or one of another class. The pointer does not own
// anything and is good only while the mesh keeps that render object.
core::MeshRender *meshRender(Mesh &m)
{
    return dynamic_cast<core::MeshRender *>(m.render().get());
}

} // namespace

TEST(MeshConstruction, FreshMeshDefaults)
{
    auto m = std::make_shared<Mesh>();
    EXPECT_EQ(m->numVertex(), 0);
    EXPECT_EQ(m->numFace(), 0);
    EXPECT_FALSE(m->isValid());
    EXPECT_FALSE(m->isStrictValid());
    // An empty mesh counts as closed, so this flag alone does not show that the topology has been
    // examined.
    EXPECT_TRUE(m->isClosure());
    EXPECT_FLOAT_EQ(m->getOpacity(), 1.0f);
    EXPECT_EQ(m->C(), Color4b(173, 173, 173, 255));
    // In the mask values of the reader table further down, 0x7007 is coordinates, normals and
    // flags of the vertices (0x1, 0x2, 0x4) and indices, normals and flags of the faces (0x1000,
    // 0x2000, 0x4000).
    EXPECT_EQ(m->mask().dataMask, 0x7007);
    EXPECT_FALSE(m->mask().modifiedFlag());
    EXPECT_EQ(m->value("ClassName").toString(), "Mesh");
    EXPECT_TRUE(m->exist("__Mutex__"));
    EXPECT_NE(std::dynamic_pointer_cast<MutexData>(m->valueData("__Mutex__")), nullptr);
    EXPECT_TRUE(m->isMesh());
    EXPECT_FALSE(m->isTriMesh());
    ASSERT_NE(meshRender(*m), nullptr);
    EXPECT_EQ(meshRender(*m)->drawable(), m.get());
    // Adjacency is on, though the mask does not record it.
    EXPECT_TRUE(m->face.IsFFAdjacencyEnabled());
    EXPECT_TRUE(m->face.IsVFAdjacencyEnabled());
    EXPECT_TRUE(m->vert.IsVFAdjacencyEnabled());
    EXPECT_FALSE(m->vert.IsColorEnabled());
    EXPECT_EQ(m->asMesh(), m);
}

TEST(MeshConstruction, AcceptCallsTheFunctorOnlyWhenThereIsSomething)
{
    auto m = std::make_shared<Mesh>();
    CountingFunctor f;
    m->accept(f);
    EXPECT_EQ(f.calls, 0);
    // A single vertex without any face is enough for the functor to be called.
    m->addVertex(Point3f(1, 2, 3));
    m->accept(f);
    EXPECT_EQ(f.calls, 1);
}

TEST(MeshConstruction, DestructionRemovesTheNamedAttributes)
{
    // A weak pointer does not keep the store alive. The handle lives in the inner scope too, so
    // once that scope ends only a leak could keep the store.
    std::weak_ptr<core::AttributeStore> store;
    {
        auto m = triangle();
        Mesh::IntVertexHandle h;
        m->createVertexAttribute("part", h);
        store = h.store();
        EXPECT_FALSE(store.expired());
    }
    EXPECT_TRUE(store.expired());
}

TEST(MeshComponents, SideArraysFollowTheContainerAndStartAtTheirDefaults)
{
    auto m = triangle();
    m->enableFaceWedgeTex(true);
    m->enableVertexTexCoord(true);
    m->enableVertexCurvature(true);
    m->addVertex(Point3f(5, 5, 5));
    m->addFace(0, 1, 3);
    // Both arrays were switched on when the mesh had one face and three vertices, so the new
    // entries exist only if the side arrays grew along with the containers.
    ASSERT_EQ(m->face.wedgeTexCoords.size(), 2u);
    for (int j = 0; j < 3; ++j) {
        EXPECT_FLOAT_EQ(m->face[1].WT(j).u, 0.5f);
        EXPECT_FLOAT_EQ(m->face[1].WT(j).v, 0.5f);
        EXPECT_EQ(m->face[1].WT(j).n, -1);
    }
    // The defaults differ: an unset texture index is 0 on a vertex but -1 on a face corner.
    EXPECT_EQ(m->vert[3].T().n, 0);
    EXPECT_FLOAT_EQ(m->vert[3].Curvature().k1, 0.0f);
    EXPECT_EQ(m->vert[3].VFp(), nullptr);
    EXPECT_EQ(m->vert[3].VFi(), -1);
    m->enableVertexTexCoord(false);
    EXPECT_EQ(m->vert.texCoords.size(), 0u);
    EXPECT_FALSE(m->vert.IsTexCoordEnabled());
}

// A switched-on array takes storage only when an entry may be written: until then its entries
// read their initial value through growth and compaction; threads asking at once share one.
TEST(MeshComponents, SideArraysTakeStorageOnlyWhenWritten)
{
    auto m = triangle();
    m->enableFaceMark(true);
    m->addFace(0, 2, 1);
    m->addFace(1, 2, 0);
    // References to the array objects themselves, which stay members of the face container while
    // it grows, compacts and is cleared.
    const auto &links = m->face.ffAdjacency;
    const auto &marks = m->face.marks;
    m->deleteFace(&m->face[0]);
    m->compactFace();
    const auto &faceVertexLinks = m->face.vfAdjacency;
    EXPECT_FALSE(faceVertexLinks.stored());
    EXPECT_FALSE(m->vert.vfAdjacency.stored());
    EXPECT_FALSE(links.stored());
    EXPECT_FALSE(marks.stored());
    // The size follows the number of faces even though nothing is stored.
    ASSERT_EQ(links.size(), 2u);
    // Read through a const reference, which yields the initial value without taking storage. The
    // same access through a face may write and therefore allocates.
    EXPECT_EQ(links[1].f[2], nullptr);
    EXPECT_EQ(links[1].z[2], -1);
    EXPECT_EQ(marks[1], 0);
    EXPECT_FALSE(links.stored());

    // A non-const face: the first FFp or FFi call on it makes the array real. The four threads ask
    // at the same time, and all of them must see initialised entries of the one array.
    TFace &f = m->face[1];
    std::atomic<int> unset{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t)
        readers.emplace_back([&, t] { unset += f.FFp(t % 3) == nullptr && f.FFi(t % 3) == -1; });
    for (std::thread &r : readers)
        r.join();
    EXPECT_EQ(unset, 4);
    EXPECT_TRUE(links.stored());
    m->face[0].IMark() = 5;
    // Growth after the array has storage: written values stay and the added face still reads the
    // defaults.
    m->addFace(0, 1, 2);
    EXPECT_EQ(m->face[0].IMark(), 5);
    EXPECT_EQ(m->face[2].IMark(), 0);
    EXPECT_EQ(m->face[2].FFp(0), nullptr);
    m->Clear();
    EXPECT_FALSE(links.stored());
    EXPECT_EQ(links.size(), 0u);
}

// A large array starts on a huge-page boundary; freed, it is kept for the next of its size and
// can be written again; another size gets its own.
TEST(MeshComponents, FreedLargeArrayServesTheNextOfItsSize)
{
    const size_t bytes = core::kLargeArrayBytes + 1000;
    auto *first = static_cast<unsigned char *>(core::takeLargeArray(bytes));
    ASSERT_NE(first, nullptr);
    // Two megabytes is the huge-page size that the boundary check uses.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % (size_t(2) << 20), 0u);
    std::memset(first, 7, bytes);
    core::giveLargeArray(first, bytes);
    // Same size, and the first was given back just before, so the very same address is expected
    // and not merely some array that fits.
    auto *again = static_cast<unsigned char *>(core::takeLargeArray(bytes));
    EXPECT_EQ(again, first);
    auto *other = static_cast<unsigned char *>(core::takeLargeArray(2 * bytes));
    EXPECT_NE(other, first);
    std::memset(again, 9, bytes);
    EXPECT_EQ(again[bytes - 1], 9);
    // Each array is returned with the size it was taken with, since the size decides which later
    // request it can serve. Both may stay kept after this test, so other tests compare the kept
    // bytes with an earlier reading.
    core::giveLargeArray(other, 2 * bytes);
    core::giveLargeArray(again, bytes);
}

// A scratch array is unmapped when freed; an unfilled array of the same size is kept.
TEST(MeshComponents, FreedScratchArrayIsNotKept)
{
    // A size no other array of this process is likely to have.
    const size_t count = (core::kLargeArrayBytes + (size_t(7) << 20) + 123) / sizeof(uint64_t);
    const size_t before = core::keptLargeArrayBytes();
    {
        core::ScratchVector<uint64_t> scratch;
        core::resizeAdvised(scratch, count);
        // Writes the last element, so that the whole length is shown to be usable and the array is
        // not just reserved.
        scratch.back() = 1;
    }
    EXPECT_EQ(core::keptLargeArrayBytes(), before);
    {
        core::UnfilledVector<uint64_t> kept;
        core::resizeAdvised(kept, count);
        kept.back() = 1;
    }
    EXPECT_GT(core::keptLargeArrayBytes(), before);
}

// A pass array above kPassArrayBytes has pages of its own, value-initialised, which its free
// unmaps (nothing kept, nothing left resident); a filled or unfilled one alike.
TEST(MeshComponents, FreedPassArrayLeavesNothingMapped)
{
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    // mincore fails with ENOMEM when part of the range is not mapped, which tells an unmapped
    // array from one that is mapped but not resident. errno means something only after a failure,
    // hence the order of the two tests.
    const auto unmapped = [page](const void *data, size_t bytes) {
        // mincore accepts only page-aligned addresses, so the start is rounded down, and the byte
        // count is rounded up to cover the last page touched.
        const uintptr_t first = uintptr_t(data) / page * page;
        std::vector<unsigned char> resident((uintptr_t(data) + bytes - first + page - 1) / page);
        return mincore(reinterpret_cast<void *>(first), resident.size() * page, resident.data()) != 0 &&
               errno == ENOMEM;
    };
    const size_t before = core::keptLargeArrayBytes();
    // The first count is the smallest that exceeds kPassArrayBytes, the second takes 12 MB, so
    // both ends of the range go through the same checks.
    for (const size_t count : {core::kPassArrayBytes / sizeof(uint32_t) + 1, size_t(3) << 20}) {
        const void *data = nullptr;
        {
            core::PassVector<uint32_t> filled(count);
            EXPECT_EQ(std::count(filled.begin(), filled.end(), 0u), long(count));
            // Kept as an address to ask about later; the memory behind it is not read after the
            // vector is gone.
            data = filled.data();
        }
        EXPECT_TRUE(unmapped(data, count * sizeof(uint32_t))) << count;
        {
            core::UnfilledPassVector<uint32_t> unfilled;
            core::resizeAdvised(unfilled, count);
            unfilled.back() = 1;
            data = unfilled.data();
        }
        EXPECT_TRUE(unmapped(data, count * sizeof(uint32_t))) << count;
    }
    EXPECT_EQ(core::keptLargeArrayBytes(), before);
}

// The last huge page of a large array, filled in part, takes small pages: written up to its end,
// the array has nothing resident after it, new or taken again from the kept ones (whose last
// owner had written it all).
TEST(MeshComponents, LargeArrayHoldsNoPagesAfterItsEnd)
{
    const size_t huge = size_t(2) << 20, page = size_t(sysconf(_SC_PAGESIZE));
    // A size no other array of this process is likely to have.
    const size_t bytes = core::kLargeArrayBytes + (size_t(5) << 20) + 3 * page + 100;
    // With 4096-byte pages, and kLargeArrayBytes a whole number of huge pages, end is 5 MB and 4
    // pages beyond it and size is 6 MB beyond it. That leaves 256 - 4 = 252 small pages to check.
    const size_t end = (bytes + page - 1) / page * page, size = (bytes + huge - 1) / huge * huge;
    // The order matters: the second pass expects to be served with the array the first one gave
    // back.
    for (const bool reused : {false, true}) {
        auto *array = static_cast<unsigned char *>(core::takeLargeArray(bytes));
        std::memset(array, 1, bytes);
        std::vector<unsigned char> resident((size - end) / page);
        // Zero means that the tail is mapped, as it must be to be written below; whether its pages
        // are resident is in the lowest bit of each result byte.
        ASSERT_EQ(mincore(array + end, size - end, resident.data()), 0);
        EXPECT_EQ(std::count_if(resident.begin(), resident.end(), [](unsigned char r) { return r & 1; }), 0)
            << (reused ? "kept array taken again" : "new array");
        // Makes the tail resident on purpose, past the bytes asked for. The next owner must still
        // find it empty, so those pages have to be dropped between this return and the next use.
        std::memset(array, 2, size);
        core::giveLargeArray(array, bytes);
    }
}

TEST(MeshComponents, SwitchingOnWhatIsOnKeepsTheData)
{
    auto m = triangle();
    m->enableFaceMark(true);
    m->face[0].IMark() = 7;
    // Switching on again must not recreate the array, or the 7 would be back to the default.
    m->enableFaceMark(true);
    EXPECT_EQ(m->face[0].IMark(), 7);
}

TEST(MeshDataMask, UpdateMaskSwitchesOnAndRebuildsOnce)
{
    auto m = triangle();
    // Links left empty: the mask update must rebuild them.
    EXPECT_EQ(m->vert[0].VFp(), nullptr);
    // The bit is new to the mask, although the link arrays themselves are on from construction.
    // Setting it is what has the links built.
    m->mask().updateMask(0x40);
    EXPECT_EQ(m->vert[0].VFp(), &m->face[0]);
    EXPECT_TRUE(m->mask().hasMask(0x40));
    // A marker: a second rebuild would put the face back. Since the bit is already set, updateMask
    // leaves the links alone, and code that has changed the faces cannot rely on it to refresh
    // them.
    m->vert[0].VFp() = nullptr;
    m->mask().updateMask(0x40);
    EXPECT_EQ(m->vert[0].VFp(), nullptr);

    m->mask().updateMask(0x40000 | 0x8000);
    // The triangle's edges are borders, so a built link points at the face itself; an unbuilt one
    // would be null.
    EXPECT_EQ(m->face[0].FFp(0), &m->face[0]);
    EXPECT_TRUE(m->face.IsColorEnabled());
}

TEST(MeshDataMask, ClearMaskSwitchesOffOnlySwitchableBits)
{
    auto m = triangle();
    m->mask().updateMask(0x8 | 0x20 | 0x40);
    EXPECT_TRUE(m->vert.IsMarkEnabled());
    m->mask().clearMask(0x8);
    EXPECT_FALSE(m->mask().hasMask(0x8));
    // Clearing 0x8 must not disturb the marks, which go off only with the bits cleared next.
    EXPECT_TRUE(m->vert.IsMarkEnabled());
    m->mask().clearMask(0x20 | 0x40);
    EXPECT_FALSE(m->vert.IsMarkEnabled());
    // Bit 0x40 stands for the links on both containers, so both have to go off together.
    EXPECT_FALSE(m->vert.IsVFAdjacencyEnabled());
    EXPECT_FALSE(m->face.IsVFAdjacencyEnabled());
    // The bits set at construction stay.
    EXPECT_EQ(m->mask().dataMask, 0x7007);
}

// One reader bit and the mask bit it becomes. The name ends up in the test's name, so it has to be
// unique and made of letters, digits and underscores.
struct IoCase
{
    const char *name;
    int io;
    int mask;
};

class MeshIoToMask : public ::testing::TestWithParam<IoCase>
{
};

TEST_P(MeshIoToMask, TranslatesOneReaderBit)
{
    EXPECT_EQ(core::MeshDataMask::ioToMask(GetParam().io), GetParam().mask);
}

// The two numberings do not line up: reader bit 0x4 becomes 0x8, while 0x10 becomes 0x2. A mask
// may therefore never be passed on untranslated. The last two cases show that an unassigned bit
// and zero both give 0.
INSTANTIATE_TEST_SUITE_P(
    Bits, MeshIoToMask,
    ::testing::Values(IoCase{"VertCoord", 0x1, 0x1}, IoCase{"VertFlags", 0x2, 0x4}, IoCase{"VertColor", 0x4, 0x8},
                      IoCase{"VertQuality", 0x8, 0x10}, IoCase{"VertNormal", 0x10, 0x2},
                      IoCase{"VertTexCoord", 0x20, 0x400}, IoCase{"FaceIndex", 0x40, 0x1000},
                      IoCase{"FaceFlags", 0x80, 0x4000}, IoCase{"FaceColor", 0x100, 0x8000},
                      IoCase{"FaceQuality", 0x200, 0x10000}, IoCase{"FaceNormal", 0x400, 0x2000},
                      IoCase{"WedgeColor", 0x800, 0x400000}, IoCase{"WedgeTexCoord", 0x1000, 0x100000},
                      IoCase{"WedgeNormal", 0x4000, 0x200000}, IoCase{"VertRadius", 0x10000, 0x200},
                      IoCase{"Polygonal", 0x20000, 0x40000000}, IoCase{"Unknown2000", 0x2000, 0},
                      IoCase{"Zero", 0, 0}),
    [](const ::testing::TestParamInfo<IoCase> &info) { return std::string(info.param.name); });

TEST(MeshDataMask, EnableIoMaskSwitchesWhatTheReaderFound)
{
    auto m = triangle();
    m->mask().enableIoMask(0x20 | 0x100 | 0x8000 | 0x2);
    // 0x20 gives 0x400, 0x100 gives 0x8000 and 0x8000 gives 0x8000000. 0x2 gives 0x4, which is in
    // 0x7007 already. Together that is 0x800F407.
    EXPECT_EQ(m->mask().dataMask, 0x7007 | 0x400 | 0x8000 | 0x8000000);
    EXPECT_TRUE(m->vert.IsTexCoordEnabled());
    EXPECT_TRUE(m->face.IsColorEnabled());
}

TEST(MeshPointerFixUp, GrowingRepointsCornersAndLinksAndLeavesOtherMeshesAlone)
{
    auto a = tetrahedron();
    auto b = tetrahedron();
    a->dirtyMesh(0x37);
    b->dirtyMesh(0x37);
    // Plain addresses taken before a grows, so any change to b's corners shows up in the
    // comparison at the end.
    std::vector<std::vector<TVertex *>> bCorners;
    for (TFace &f : b->face)
        bCorners.push_back({f.V(0), f.V(1), f.V(2)});
    const TVertex *oldBase = &a->vert[0];
    // Grow both containers far enough that they must move.
    a->addVertex(10000);
    a->addFace(10000);
    // Fatal, because without a move no pointer would have needed repointing and the checks below
    // would prove nothing.
    ASSERT_NE(oldBase, &a->vert[0]);
    const int expected[4][3] = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};
    for (int i = 0; i < 4; ++i) {
        TFace &f = a->face[size_t(i)];
        for (int j = 0; j < 3; ++j) {
            EXPECT_EQ(f.V(j), &a->vert[size_t(expected[i][j])]);
            ASSERT_NE(f.FFp(j), nullptr);
            EXPECT_EQ(f.FFp(j)->container(), &a->face);
            // The links must still lead to one of the four original faces and not to one of the
            // 10000 added.
            EXPECT_LT(f.FFp(j)->Index(), 4u);
            // On a closed mesh, going across an edge and back ends at the same face. This checks
            // the repointed face and its edge number together.
            EXPECT_EQ(f.FFp(j)->FFp(f.FFi(j)), &f);
        }
    }
    for (int v = 0; v < 4; ++v) {
        ASSERT_NE(a->vert[size_t(v)].VFp(), nullptr);
        // The vertex's face must hold the vertex at the stated corner, which fails if only one of
        // the two containers was repointed.
        EXPECT_EQ(a->vert[size_t(v)].VFp()->V(a->vert[size_t(v)].VFi()), &a->vert[size_t(v)]);
    }
    for (size_t i = 0; i < b->face.size(); ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_EQ(b->face[i].V(j), bCorners[i][size_t(j)]);
}

TEST(MeshPointerFixUp, UpdaterTouchesOnlyPointersIntoTheOldRange)
{
    std::vector<int> oldArray(4), newArray(4), other(1);
    core::PointerUpdater<int *> pu;
    pu.oldBase = oldArray.data();
    // One past the last element: the old range is half-open.
    pu.oldEnd = oldArray.data() + 4;
    pu.newBase = newArray.data();
    int *inside = &oldArray[2], *outside = &other[0], *null = nullptr;
    // Element 2 of the old array becomes element 2 of the new one. Without a remap table the
    // offset is kept.
    pu.Update(inside);
    pu.Update(outside);
    pu.Update(null);
    EXPECT_EQ(inside, &newArray[2]);
    EXPECT_EQ(outside, &other[0]);
    EXPECT_EQ(null, nullptr);
    // The table gives each old index its new one, as after a compaction that removed element 1.
    // Old element 3 becomes index 2, and a pointer to the removed element becomes null.
    pu.remap = {0, core::kNoIndex, 1, 2};
    int *dropped = &oldArray[1], *kept = &oldArray[3];
    pu.Update(dropped);
    pu.Update(kept);
    EXPECT_EQ(dropped, nullptr);
    EXPECT_EQ(kept, &newArray[2]);
}

// ---- named attributes ----

TEST(MeshAttributes, CreatingTwiceGivesTheSameData)
{
    auto m = triangle();
    Mesh::UCharVertexHandle h1, h2;
    EXPECT_TRUE(m->createVertexAttribute("tooth", h1));
    h1[1] = 42;
    // False means that nothing new was made, not that the call failed: the handle is filled and
    // reads the 42 written through the first one.
    EXPECT_FALSE(m->createVertexAttribute("tooth", h2));
    EXPECT_EQ(h2[1], 42);
    EXPECT_TRUE(h1 == h2);
    EXPECT_EQ(m->getVertexAttribList().at("tooth"), Mesh::AttributeUChar);
    EXPECT_EQ(h1[0], 0);
    EXPECT_EQ(h1[2], 0);
}

TEST(MeshAttributes, AnotherTypeUnderAnExistingNameGetsNoHandle)
{
    auto m = triangle();
    Mesh::UCharVertexHandle small;
    Mesh::IntVertexHandle wide;
    m->createVertexAttribute("tooth", small);
    EXPECT_FALSE(m->createVertexAttribute("tooth", wide));
    // A valid int handle here would read four bytes per vertex from an array that has one. The
    // caller has to check the handle, since false alone also covers the harmless case of an
    // existing name with the same type.
    EXPECT_FALSE(wide.isValid());
    EXPECT_FALSE(m->getVertexAttribute("tooth", wide));
    EXPECT_EQ(m->getVertexAttribList().at("tooth"), Mesh::AttributeUChar);
}

TEST(MeshAttributes, LookupOfAMissingNameLeavesTheHandle)
{
    auto m = triangle();
    Mesh::IntFaceHandle h;
    m->createFaceAttribute("a", h);
    // Starts out valid, so a failed lookup that reset the handle would be noticed. The return
    // value has to be checked, because the handle still refers to the other attribute.
    Mesh::IntFaceHandle keep = h;
    EXPECT_FALSE(m->getFaceAttribute("b", keep));
    EXPECT_TRUE(keep == h);
    EXPECT_FALSE(m->isDefineFaceAttribute("b"));
    // Deleting an unknown name has no effect on the attributes that exist.
    m->deleteFaceAttribute("b");
    EXPECT_TRUE(m->isDefineFaceAttribute("a"));
}

TEST(MeshAttributes, NewValueReplacesOnlyTheMarker)
{
    auto m = triangle();
    Mesh::UCharVertexHandle u;
    m->createVertexAttribute("u", u);
    u[0] = 250;
    u[1] = 3;
    u[2] = 250;
    // For unsigned char the value 250 marks an entry to be replaced, and for int it is -9. Real
    // data equal to the marker would be overwritten as well.
    m->setVertexAttributeNewValue(u, 7);
    EXPECT_EQ(std::vector<int>({u[0], u[1], u[2]}), std::vector<int>({7, 3, 7}));
    Mesh::IntFaceHandle i;
    auto two = build({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {0, 1, 2, 1, 3, 2});
    two->createFaceAttribute("i", i);
    i[0] = -9;
    i[1] = 0;
    two->setFaceAttributeNewValue(i, 7);
    EXPECT_EQ(i[0], 7);
    EXPECT_EQ(i[1], 0);
    // Unlike the call above, this one overwrites all entries, whatever they hold.
    two->setFaceAttributeValue(i, 5);
    EXPECT_EQ(i[0], 5);
    EXPECT_EQ(i[1], 5);
}

TEST(MeshAttributes, CopyStopsAtTheShorterContainer)
{
    auto source = build({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {});
    Mesh::IntVertexHandle s;
    source->createVertexAttribute("id", s);
    for (int k = 0; k < 4; ++k)
        s[size_t(k)] = 10 + k;
    auto dest = triangle();
    // The destination has no "id" of its own, so the attribute is created there with its type, and
    // then three of the four values fit.
    dest->copyAttribute(*source);
    Mesh::IntVertexHandle d;
    ASSERT_TRUE(dest->getVertexAttribute("id", d));
    EXPECT_EQ(std::vector<int>({d[0], d[1], d[2]}), std::vector<int>({10, 11, 12}));
    EXPECT_EQ(dest->getVertexAttribList().at("id"), Mesh::AttributeInt);
}

TEST(MeshAttributes, AnAttributeMadeBehindTheRegistryIsDeletedWithoutTouchingIt)
{
    auto m = triangle();
    // Goes round the mesh's own create call, so the attribute exists in the store while the list
    // of names and types does not know it. Deleting has to cope with a name that is only in one of
    // the two.
    core::MeshAllocator::AddPerVertexAttribute<float>(*m, "raw");
    EXPECT_TRUE(m->isDefineVertexAttribute("raw"));
    EXPECT_TRUE(m->getVertexAttribList().empty());
    m->deleteVertexAttribute("raw");
    EXPECT_FALSE(m->isDefineVertexAttribute("raw"));
    EXPECT_TRUE(m->getVertexAttribList().empty());
}

TEST(MeshAttributes, NewElementsStartAtZeroAndCompactionCarriesValues)
{
    auto m = build({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {0, 1, 2, 1, 3, 2});
    Mesh::IntVertexHandle v;
    Mesh::UCharFaceHandle f;
    m->createVertexAttribute("v", v);
    m->createFaceAttribute("f", f);
    for (int k = 0; k < 4; ++k)
        v[size_t(k)] = 100 + k;
    f[0] = 1;
    f[1] = 2;
    m->addVertex(Point3f(2, 2, 2));
    EXPECT_EQ(v[4], 0);
    m->dirtyMesh(0x4);
    // Vertex 0 is used only by face 0, so vertices 1 to 4 and face 1 remain.
    m->deleteVertex(&m->vert[0]);  // takes face 0 with it
    m->compact();
    ASSERT_EQ(m->vert.size(), 4u);
    // Values move together with their elements: 100 goes, the others slide down one place, and the
    // added vertex keeps its 0. The handles made before the compaction still work.
    EXPECT_EQ(std::vector<int>({v[0], v[1], v[2], v[3]}), std::vector<int>({101, 102, 103, 0}));
    ASSERT_EQ(m->face.size(), 1u);
    EXPECT_EQ(f[0], 2);
    EXPECT_EQ(m->vertexAttributes().size(), 1u);
    EXPECT_EQ(m->vertexAttributes()[0].elementSize, 4u);
}

// ---- colour, opacity and material ----

TEST(MeshColour, SetColorStoresBytesAndOpacity)
{
    auto m = triangle();
    m->setColor(Color4f(0.5f, 0.5f, 0.5f, 1.0f));
    // 0.5 * 255 = 127.5 is cut off, not rounded up.
    EXPECT_EQ(m->C(), Color4b(127, 127, 127, 255));
    EXPECT_FLOAT_EQ(m->getOpacity(), 1.0f);
    // The float colour is kept beside the bytes. Read back from the byte it would be 127 / 255,
    // about 0.498.
    EXPECT_FLOAT_EQ(m->getColor()[0], 0.5f);
}

TEST(MeshColour, OpacityWithVertexBuffersReachesEveryVertex)
{
    auto m = triangle();
    m->getMeshFilter()->enableVertexColor(true);
    m->render()->setRenderMethod(core::RM_VBO);
    // Taken after the set-up calls, which may count as well; the opacity change must add exactly
    // one, not one for each vertex.
    const int before = meshRender(*m)->dirtyCount();
    m->setOpacity(0.3f);
    // 0.3 * 255 = 76.5 is cut to 76.
    for (TVertex &v : m->vert)
        EXPECT_EQ(v.C()[3], 76);
    EXPECT_EQ(m->C()[3], 76);
    // The value goes through a float, and 0.3f widened to double is not the same number as 0.3.
    EXPECT_DOUBLE_EQ(m->render()->material().getOpacity(), double(0.3f));
    EXPECT_EQ(meshRender(*m)->dirtyCount(), before + 1);
}

TEST(MeshColour, OpacityWithGenericMethodAndPerFaceColoursLeavesTheMeshColour)
{
    auto m = triangle();
    m->render()->setRenderMethod(core::RM_GENERIC);
    m->render()->setColorMode(core::CMPerFace);
    m->setOpacity(0.3f);
    // Alpha stays at 255 here, while with vertex buffers the same call brought it down to 76.
    EXPECT_EQ(m->C(), Color4b(173, 173, 173, 255));
}

TEST(MeshColour, VertexListColourFirstColoursAllWithTheCurrentColour)
{
    auto m = triangle();
    m->setColor(Color4f(0.2f, 0.4f, 0.6f, 1.0f));
    // Colouring one vertex switches the mesh to per-vertex colours. The others first get the mesh
    // colour, 0.2, 0.4 and 0.6 of 255 being 51, 102 and 153, so they do not change on screen.
    m->setColor(std::vector<TVertex *>{&m->vert[1]}, Color4f(1, 0, 0, 1));
    EXPECT_TRUE(m->getMeshFilter()->isVertexColorEnabled());
    const Color4b current(51, 102, 153, 255);
    EXPECT_EQ(m->vert[0].C(), current);
    EXPECT_EQ(m->vert[1].C(), Color4b(255, 0, 0, 255));
    EXPECT_EQ(m->vert[2].C(), current);
    EXPECT_EQ(m->render()->mode().colorMode, core::CMPerVert);
}

TEST(MeshColour, DeletedVerticesGetTheDeletedColour)
{
    auto m = triangle();
    m->getMeshFilter()->enableVertexColor(true);
    m->setVertexDeleteRender(true);
    // Only flagged, so it still has an entry in the container that the colour setter goes over.
    m->vert[2].SetD();
    m->setColor(Color4f(0, 0, 1, 1));
    EXPECT_EQ(m->vert[2].C(), Color4b(255, 255, 0, 255));
    EXPECT_EQ(m->vert[0].C(), Color4b(0, 0, 255, 255));
}

TEST(MeshColour, VertexColourByIndexStaysInsideTheLiveCount)
{
    auto m = triangle();
    m->getMeshFilter()->enableVertexColor(true);
    m->setVertexColor(0, Color4f(1, 0, 0, 1));
    EXPECT_EQ(m->vert[0].C(), Color4b(255, 0, 0, 255));
    const Color4b before = m->vert[2].C();
    // With three vertices, 3 is the first index past the end and -1 lies before the start. Both
    // calls have to be ignored without writing anywhere.
    m->setVertexColor(3, Color4f(0, 1, 0, 1));
    m->setVertexColor(-1, Color4f(0, 1, 0, 1));
    EXPECT_EQ(m->vert[2].C(), before);
}

TEST(MeshColour, MaterialColourReachesTheMeshButNotTheOpacity)
{
    auto m = triangle();
    core::MaterialData material;
    material.setColor(1.0, 0.0, 0.0);
    material.setOpacity(0.5);
    m->setMaterial(material);
    EXPECT_EQ(m->C()[0], 255);
    // The two opacities are separate: the material's 0.5 stays in the render object and the mesh
    // keeps its own 1.0.
    EXPECT_FLOAT_EQ(m->getOpacity(), 1.0f);
    EXPECT_DOUBLE_EQ(m->render()->material().getOpacity(), 0.5);
}

// Mended: with no render object the colour and opacity setters wrote through null.
TEST(MeshColour, WithoutARenderObjectNothingIsWrittenThroughNull)
{
    auto m = triangle();
    m->setRender(nullptr);
    // Also switches on the vertex colours, so the later colour call has somewhere to write: 0.5
    // becomes 127 in all four bytes, alpha included.
    m->setColor(std::vector<TVertex *>{&m->vert[0]}, Color4f(1, 0, 0, 1));
    EXPECT_EQ(m->vert[0].C(), Color4b(255, 0, 0, 255));
    m->setMaterial(core::MaterialData());
    m->setColor(Color4f(0.5f, 0.5f, 0.5f, 0.5f));
    EXPECT_EQ(m->vert[0].C(), Color4b(127, 127, 127, 127));
    m->setOpacity(0.25f);
    EXPECT_FLOAT_EQ(m->getOpacity(), 0.25f);
}

TEST(MeshColour, FeatureAngleIsBroughtIntoOneTurn)
{
    auto m = triangle();
    m->setFeatureAngle(-30.0f);
    // -30 + 360 = 330, and 400 - 360 = 40 below, so the angle ends up within one turn from either
    // side.
    EXPECT_NEAR(m->getNormalSplit()->getFeatureAngle(), 330.0f, 1e-3);
    EXPECT_NEAR(m->getNormalSplit()->featureAngleRadians(), 330.0 / 180.0 * M_PI, 1e-6);
    m->setFeatureAngle(400.0f);
    EXPECT_NEAR(m->getNormalSplit()->getFeatureAngle(), 40.0f, 1e-3);
}

TEST(MeshRenderObject, SameColourModeDoesNothing)
{
    core::MeshRender r;
    // CMPerMesh is the mode a new render object starts in, so nothing changes and nothing is
    // marked as dirty.
    r.setColorMode(core::CMPerMesh);
    EXPECT_EQ(r.dirtyCount(), 0);
    r.setColorMode(core::CMPerVert);
    EXPECT_EQ(r.dirtyCount(), 1);
    EXPECT_EQ(r.mode().colorMode, core::CMPerVert);
}

// ---- viewer settings ----

TEST(ViewerSettingDefaults, EveryFieldOfTheTable)
{
    // Const and default-constructed, so the values checked are the initial ones and nothing else.
    const core::ViewerSetting s;
    const float a[4] = {0.12f, 0.12f, 0.12f, 1.0f}, b[4] = {0.8f, 0.8f, 0.8f, 1.0f};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(s.colorA[i], a[i]);
        EXPECT_FLOAT_EQ(s.colorB[i], b[i]);
        EXPECT_FLOAT_EQ(s.colorC[i], 1.0f);
    }
    EXPECT_EQ(s.bottomColor, Color4b(0, 0, 0, 255));
    EXPECT_EQ(s.topColor, Color4b(0, 0, 0, 255));
    EXPECT_EQ(s.panelColor, Color4b(16, 16, 16, 128));
    EXPECT_EQ(s.hintColor, Color4b(255, 255, 0, 200));
    EXPECT_EQ(s.hintColor2, Color4b(255, 255, 0, 200));
    EXPECT_EQ(s.sysColor, Color4b(255, 255, 255, 200));
    EXPECT_EQ(s.textureMagLinear, 1);
    EXPECT_EQ(s.textureMinMipmap, 1);
    EXPECT_TRUE(s.pointAttenuation);
    EXPECT_FALSE(s.pointSmooth);
    EXPECT_FLOAT_EQ(s.pointSize, 1.0f);
    EXPECT_EQ(s.actionMask, 15);
    EXPECT_FLOAT_EQ(s.fov, 1.0f);
    EXPECT_FLOAT_EQ(s.farClipMargin, 5000.0f);
    EXPECT_FLOAT_EQ(s.nearClipMargin, 50.0f);
    EXPECT_FLOAT_EQ(s.nearPlane, 0.2f);
    EXPECT_FLOAT_EQ(s.farPlane, 5.0f);
    EXPECT_FLOAT_EQ(s.orthoFov, 1.0f);
    EXPECT_FLOAT_EQ(s.perspectiveFov, 60.0f);
    EXPECT_FLOAT_EQ(s.pickZoomFactor, 1.25f);
    EXPECT_FALSE(s.lightModel);
    EXPECT_EQ(s.lightModelColor, Color4b(205, 205, 102, 255));
    // The order has to match the array of expected values below. A failure prints the index, and
    // only lighting and doubleSidedLighting, at 1 and 2, start as true.
    const bool eight[8] = {s.calcHideNodeBox,     s.lighting,           s.doubleSidedLighting,
                           s.selectFaceRendering, s.selectVertRendering, s.axisVisible,
                           s.panelVisible,        s.systemPanelVisible};
    const bool expected[8] = {false, true, true, false, false, false, false, false};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(eight[i], expected[i]) << i;
}
