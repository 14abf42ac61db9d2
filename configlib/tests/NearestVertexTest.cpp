/*
 * Checks the nearest-vertex searches of SmartAnn and AnnSearch against a brute-force sort, against
 * a plain nanoflann tree and against small hand-made clouds and meshes. An index is built from
 * points or mesh vertices first and then queried, with the results going into lists that the
 * caller owns and often reuses. Radii are passed as plain lengths, while the distances that come
 * back are squared. The last test covers what happens when the ANN library reports an error: a log
 * line each time, and a single message box that belongs on the GUI thread.
 */
#include "dental/AnnSearch.h"
#include "dental/SmartAnn.h"
#include "mesh/CTriMesh.h"
#include "mesh/Mesh.h"
#include "zytest/MessageCapture.h"
#include "zytest/ModalCatcher.h"
#include <ANN/ANN.h>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <future>
#include <thread>
#include <gtest/gtest.h>
#include <nanoflann.hpp>

using core::AnnSearch;
using core::Point3;
using P = Point3<float>;

namespace {

// The fixed seed makes a failure repeatable. Duplicates are copies of the first points, appended
// at the end and wrapping round: n = 1 with 20 duplicates gives 21 equal points.
std::vector<P> randomCloud(int n, unsigned seed, int duplicates = 0)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-10.0f, 10.0f);
    std::vector<P> points;
    for (int i = 0; i < n; ++i)
        points.emplace_back(u(rng), u(rng), u(rng));
    // The check for an empty list keeps the modulo below from dividing by zero.
    for (int i = 0; i < duplicates && !points.empty(); ++i)
        points.push_back(points[size_t(i) % points.size()]);
    return points;
}

// Subtracts in double, so the reference carries less rounding than the float distances it judges.
// No root is taken, because the searches report squared distances.
double squared(const P &a, const P &b)
{
    double s = 0;
    for (int c = 0; c < 3; ++c)
        s += (double(a[c]) - b[c]) * (double(a[c]) - b[c]);
    return s;
}

// A result is right when its distances are the brute-force k smallest, in order, and every index
// is a distinct point at its reported distance (ties make the indices of equal points either way).
void expectNearest(const std::vector<P> &cloud, const P &q, int k, const std::vector<int> &indices,
                   const std::vector<float> &distances)
{
    std::vector<double> all;
    for (const P &p : cloud)
        all.push_back(squared(p, q));
    std::sort(all.begin(), all.end());
    // A cloud smaller than k limits the result: 5 points asked for 8 neighbours must give 5.
    const size_t expected = std::min(size_t(k), cloud.size());
    ASSERT_EQ(indices.size(), expected);
    ASSERT_EQ(distances.size(), expected);
    // With duplicate points, a search that returned the same index twice could pass all the
    // distance checks below; only the size of this set would show it.
    std::set<int> distinct(indices.begin(), indices.end());
    EXPECT_EQ(distinct.size(), expected);
    for (size_t i = 0; i < expected; ++i) {
        // Relative above 1 and absolute below it: a squared distance of 400 may be off by 0.04,
        // one of 0.01 by 0.0001.
        const double tolerance = 1e-4 * std::max(1.0, all[i]);
        EXPECT_NEAR(distances[i], all[i], tolerance) << i;
        // These two must stop the test, since the index is used to subscript the cloud right after
        // them.
        ASSERT_GE(indices[i], 0);
        ASSERT_LT(size_t(indices[i]), cloud.size());
        EXPECT_NEAR(squared(cloud[size_t(indices[i])], q), distances[i], tolerance) << i;
    }
}

struct CloudCase
{
    const char *name;
    int points;
    // Added on top of points, so the cloud holds the sum of both.
    int duplicates;
    // The number asked for, which may exceed the size of the cloud.
    int k;
};

class NearestVertexTest : public ::testing::TestWithParam<CloudCase>
{
};

TEST_P(NearestVertexTest, BothIndexesAgreeWithBruteForce)
{
    const CloudCase &c = GetParam();
    const std::vector<P> cloud = randomCloud(c.points, 1234u + unsigned(c.points), c.duplicates);
    SmartAnn smart;
    smart.build(cloud);
    AnnSearch ann;
    ann.build(cloud);
    // Drawn with another seed than the clouds, so the queries are not simply points of the cloud.
    const std::vector<P> queries = randomCloud(40, 99u);
    zytest::MessageCapture capture;
    zytest::ModalCatcher catcher;
    for (size_t i = 0; i < queries.size(); ++i) {
        SCOPED_TRACE(i);
        // The three searches below share these lists, so each has to replace what the one before
        // it left; appended results would fail the size check.
        std::vector<int> indices;
        std::vector<float> distances;
        const int found = smart.search(queries[i], unsigned(c.k), indices, distances);
        EXPECT_EQ(found, std::min(c.k, int(cloud.size())));
        expectNearest(cloud, queries[i], c.k, indices, distances);
        ann.search(queries[i], c.k, indices, distances);
        expectNearest(cloud, queries[i], c.k, indices, distances);
        ann.searchPriority(queries[i], c.k, indices, distances);
        expectNearest(cloud, queries[i], c.k, indices, distances);
    }
    // More neighbours than points are asked for without an ANN error.
    EXPECT_FALSE(capture.contains("ANN:")) << capture.lines().join("\n").toStdString();
    EXPECT_EQ(catcher.count(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Clouds, NearestVertexTest,
    ::testing::Values(CloudCase{"Eight", 500, 0, 8}, CloudCase{"One", 300, 0, 1},
                      CloudCase{"Duplicates", 200, 60, 8}, CloudCase{"AllPoints", 30, 0, 30},
                      CloudCase{"MoreThanPoints", 5, 0, 8}, CloudCase{"SinglePoint", 1, 0, 8},
                      CloudCase{"SameEverywhere", 1, 20, 8}),
    [](const ::testing::TestParamInfo<CloudCase> &info) { return std::string(info.param.name); });

TEST(NearestVertexEdgeTest, BeforeAnyBuildAndEmptyBuilds)
{
    // The 7 is a marker: if it is still there, the search did not touch the list.
    std::vector<int> indices = {7};
    std::vector<float> distances = {7};
    SmartAnn smart;
    EXPECT_EQ(smart.search(P(0, 0, 0), 8, indices, distances), 0);
    EXPECT_EQ(indices, std::vector<int>({7})); // untouched
    smart.build(randomCloud(20, 5u));
    EXPECT_EQ(smart.search(P(0, 0, 0), 0, indices, distances), 0); // k = 0 touches nothing
    EXPECT_EQ(indices, std::vector<int>({7}));
    // Building from no points differs from never building: the search still returns 0, but now it
    // clears the list.
    smart.build(std::vector<P>());
    EXPECT_EQ(smart.search(P(0, 0, 0), 8, indices, distances), 0);
    EXPECT_TRUE(indices.empty());

    AnnSearch ann;
    ann.search(P(0, 0, 0), 8, indices, distances);
    EXPECT_TRUE(indices.empty());
    EXPECT_TRUE(distances.empty());
    EXPECT_EQ(ann.searchRadius(P(0, 0, 0), 5, indices, distances), 0);
    AnnSearch empty;
    empty.build(std::vector<P>());
    empty.search(P(0, 0, 0), 8, indices, distances);
    EXPECT_TRUE(indices.empty());
    core::Mesh mesh;
    AnnSearch fromEmptyMesh;
    fromEmptyMesh.build(&mesh);
    EXPECT_EQ(fromEmptyMesh.size(), 0);
    fromEmptyMesh.search(P(0, 0, 0), 8, indices, distances);
    EXPECT_TRUE(indices.empty());
}

// nanoflann's tree built by nanoflann over the same points, asked the plain way: fresh lists per call, the radius
// search's pairs of size_t copied out.
struct PlainCloud
{
    // Not owned; the points must outlive the tree that reads through this pointer.
    const std::vector<P> *points;
    size_t kdtree_get_point_count() const { return points->size(); }
    float kdtree_get_pt(size_t i, size_t dim) const { return (*points)[i][int(dim)]; }
    // Returning false tells nanoflann to compute the bounding box from the points itself.
    template <class Box> bool kdtree_get_bbox(Box &) const { return false; }
};
using PlainTree = nanoflann::KDTreeSingleIndexAdaptor<nanoflann::L2_Simple_Adaptor<float, PlainCloud>, PlainCloud, 3,
                                                      size_t>;

// A grid of 256 points gives many equal distances, which makes the order of ties visible.
std::vector<P> latticeCloud()
{
    std::vector<P> points;
    for (int x = 0; x < 8; ++x)
        for (int y = 0; y < 8; ++y)
            for (int z = 0; z < 4; ++z)
                points.emplace_back(float(x), float(y), float(z));
    // Point 9 is (0, 2, 1); with these two copies it occurs three times, at indices 9, 256 and
    // 257.
    points.push_back(points[9]);
    points.push_back(points[9]);
    return points;
}

// Points on one line, all at one place, and with infinite coordinates (first, later, both signs):
// the bounds taken while copying and the splits of SmartAnn's own build are nanoflann's.
std::vector<std::vector<P>> degenerateClouds()
{
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<P> line, same(40, P(1.5f, -2, 3)), infinite = randomCloud(200, 75u);
    // The 90 points take only 30 places, so each place on the line holds three of them.
    for (int i = 0; i < 90; ++i)
        line.emplace_back(0.25f * float(i % 30), 1, 2);
    infinite[0] = P(inf, 0, 1);
    infinite[77] = P(-inf, 2, inf);
    infinite[150] = P(3, -inf, -inf);
    return {line, same, infinite};
}

// Every answer, order of equal distances included, is the one of the plain calls, with the
// caller's lists reused from call to call in every state they were left in; built from a list of
// points and from an array of coordinates.
TEST(NearestVertexEdgeTest, SmartAnnGivesThePlainTreeAnswers)
{
    std::vector<std::vector<P>> clouds = {randomCloud(2000, 71u), randomCloud(20000, 76u), randomCloud(300, 72u, 150),
                                          latticeCloud(), randomCloud(1, 73u, 12)};
    for (auto &cloud : degenerateClouds())
        clouds.push_back(cloud);
    std::vector<P> queries = randomCloud(60, 74u);
    // For x below 7 these are a grid point, a cell centre with eight corners at squared distance
    // 0.75, and the middle of an edge with two ends at 0.25, so ties are certain in the lattice
    // cloud.
    for (int x = 0; x < 8; ++x)
        queries.insert(queries.end(), {P(float(x), 1, 1), P(x + 0.5f, 2.5f, 1.5f), P(x + 0.5f, 3, 2)});
    // The three lists start with sizes that fit neither each other nor the first answer, so a
    // search that relied on their incoming size would be caught.
    std::vector<int> indices = {5, 5, 5};
    std::vector<float> distances(40, 1.0f);
    std::vector<std::pair<int, float>> found = {{3, 3.0f}};
    // The array build is handed the address of the first coordinate and reads on from there; any
    // padding between points would shift the values.
    static_assert(sizeof(P) == 3 * sizeof(float), "points as packed coordinates");
    // Each cloud is run twice, even runs building from the list and odd ones from the array: run 5
    // is cloud 2 built from its coordinates.
    for (size_t run = 0; run < 2 * clouds.size(); ++run) {
        const size_t c = run / 2;
        SCOPED_TRACE(run);
        SmartAnn smart;
        if (run % 2 == 0)
            smart.build(clouds[c]);
        else
            smart.build(&clouds[c][0][0], int(clouds[c].size()));
        PlainCloud plain{&clouds[c]};
        // The leaf size of 10 decides where splitting stops, and so in which order points at equal
        // distance are met. Another value could change the expected order of ties.
        PlainTree tree(3, plain, nanoflann::KDTreeSingleIndexAdaptorParams(10));
        tree.buildIndex();
        for (size_t q = 0; q < queries.size(); ++q) {
            SCOPED_TRACE(q);
            // 400 is more than several of the clouds hold, which covers the case of k being cut to
            // the cloud size.
            for (unsigned k : {1u, 8u, 30u, 400u}) {
                const size_t wanted = std::min<size_t>(k, clouds[c].size());
                std::vector<size_t> plainIndices(wanted);
                std::vector<float> plainDistances(wanted);
                nanoflann::KNNResultSet<float, size_t, size_t> result(wanted);
                result.init(plainIndices.data(), plainDistances.data());
                tree.findNeighbors(result, &queries[q][0], nanoflann::SearchParams());
                // The tree may find fewer than wanted when points have infinite coordinates, so
                // the unused tail is cut off before the lists are compared.
                plainIndices.resize(result.size());
                plainDistances.resize(result.size());
                ASSERT_EQ(smart.search(queries[q], k, indices, distances), int(result.size()));
                EXPECT_EQ(std::vector<size_t>(indices.begin(), indices.end()), plainIndices);
                // Compared without a tolerance: the distances have to be the same floats, not just
                // close ones.
                EXPECT_EQ(distances, plainDistances);
            }
            for (float radius : {0.0f, 0.5f, 1.0f, 1.5f, 4.0f}) {
                std::vector<std::pair<size_t, float>> matches;
                // nanoflann expects the squared radius for this metric, while SmartAnn takes the
                // length itself: 1.5 here becomes 2.25.
                tree.radiusSearch(&queries[q][0], radius * radius, matches, nanoflann::SearchParams());
                ASSERT_EQ(smart.searchRadius(queries[q], radius, found), int(matches.size()));
                ASSERT_EQ(found.size(), matches.size());
                for (size_t i = 0; i < found.size(); ++i) {
                    EXPECT_EQ(size_t(found[i].first), matches[i].first) << i;
                    EXPECT_EQ(found[i].second, matches[i].second) << i;
                }
            }
        }
    }
}

TEST(NearestVertexEdgeTest, RadiusSearches)
{
    const std::vector<P> cloud = {{0, 0, 0}, {1, 0, 0}, {0, 2, 0}, {0, 0, 3}};
    AnnSearch ann;
    ann.build(cloud);
    std::vector<int> indices;
    std::vector<float> distances;
    EXPECT_EQ(ann.searchRadius(P(10, 10, 10), 1, indices, distances), 0);
    EXPECT_TRUE(indices.empty());
    // Point 2 is 0.1 away and the next nearest, the origin, is 1.9 away.
    EXPECT_EQ(ann.searchRadius(P(0, 1.9f, 0), 0.5f, indices, distances), 1);
    EXPECT_EQ(indices, std::vector<int>({2}));
    // The point at distance 3 falls outside 2.5, and the others come nearest first. Were the
    // radius taken as already squared, the point at distance 2 would be lost as well.
    EXPECT_EQ(ann.searchRadius(P(0, 0, 0), 2.5f, indices, distances), 3);
    EXPECT_EQ(indices, std::vector<int>({0, 1, 2}));
    // The return value counts the points within the radius, here three, but the list receives just
    // the nearest one.
    EXPECT_EQ(ann.nearestInRadius(P(0.9f, 0, 0), 2.5f, indices), 3);
    EXPECT_EQ(indices, std::vector<int>({1}));

    SmartAnn smart;
    smart.build(cloud);
    std::vector<std::pair<int, float>> found;
    EXPECT_EQ(smart.searchRadius(P(0, 0, 0), 2.5f, found), 3);
    // Sorting the pairs orders them by index, so the check does not depend on the order in which
    // the search returns them.
    std::sort(found.begin(), found.end());
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[2].first, 2);
    // Point 2 is 2 away, so its squared distance is 4.
    EXPECT_FLOAT_EQ(found[2].second, 4.0f);
}

TEST(NearestVertexEdgeTest, MeshSourcesGiveMeshVertexIndices)
{
    core::Mesh mesh;
    mesh.addVertex(std::vector<P>{{0, 0, 0}, {5, 0, 0}, {0, 5, 0}, {9, 9, 9}});
    // Handed over in reverse mesh order. The search must answer with the vertex numbers 3 and 1;
    // positions in this list would come out as 0 and 1.
    std::vector<core::TVertex *> some = {&mesh.getVertexList()[3], &mesh.getVertexList()[1]};
    AnnSearch byPointer;
    byPointer.build(some);
    std::vector<int> indices;
    std::vector<float> distances;
    byPointer.search(P(8, 8, 8), 2, indices, distances);
    EXPECT_EQ(indices, std::vector<int>({3, 1}));

    AnnSearch fromMesh;
    fromMesh.build(&mesh);
    fromMesh.search(P(0, 4, 0), 1, indices, distances);
    EXPECT_EQ(indices, std::vector<int>({2}));
    // The centre vertex counts itself: vertex 0 at distance 0 and vertices 1 and 2 at 5 make
    // three.
    EXPECT_EQ(AnnSearch::verticesInRadius(&mesh, 0, 5.5f, indices, distances), 3);

    core::CTriMesh tri;
    for (const P &p : std::vector<P>{{0, 0, 0}, {5, 0, 0}, {0, 5, 0}})
        tri.add_vertex(TriMeshF::Point(p[0], p[1], p[2]));
    AnnSearch fromTri;
    fromTri.build(&tri);
    fromTri.search(P(4, 0, 0), 1, indices, distances);
    EXPECT_EQ(indices, std::vector<int>({1}));
    SmartAnn smartTri;
    smartTri.build(*tri.getTriMesh());
    EXPECT_EQ(smartTri.search(P(0, 4, 0), 1, indices, distances), 1);
    EXPECT_EQ(indices, std::vector<int>({2}));

    // A vertex with a NaN coordinate keeps a zero slot and disturbs no other point.
    mesh.getVertexList()[1].P() = P(NAN, 0, 0);
    std::vector<core::TVertex *> all;
    for (auto &v : mesh.getVertexList())
        all.push_back(&v);
    SmartAnn smart;
    smart.build(all);
    EXPECT_EQ(smart.search(P(0, 4.5f, 0), 2, indices, distances), 2);
    EXPECT_EQ(indices, std::vector<int>({2, 0}));
    EXPECT_EQ(smart.search(P(0.1f, 0, 0), 1, indices, distances), 1);
    ASSERT_EQ(indices.size(), 1u);
    // Vertex 0 lies at the origin, the same place as the zero slot of vertex 1, so either index is
    // a correct answer.
    EXPECT_TRUE(indices[0] == 0 || indices[0] == 1);
}

// Asks ANN itself for more neighbours than it holds: an abort-level error.
void triggerAnnError()
{
    ANNpointArray points = annAllocPts(2, 3);
    for (int i = 0; i < 2; ++i)
        for (int c = 0; c < 3; ++c)
            points[i][c] = i + c;
    ANNkd_tree tree(points, 2, 3, 1);
    ANNpoint q = annAllocPt(3, 0.0);
    // Room for all four requested neighbours, although the tree holds two points.
    ANNidx idx[4];
    ANNdist dist[4];
    tree.annkSearch(q, 4, idx, dist, 0.0);
    annDeallocPt(q);
    annDeallocPts(points);
}

// The order of the steps matters. Only the first error brings up a box, so the worker thread has
// to raise it before the GUI thread triggers one of its own.
TEST(AnnErrorRoutineTest, LogsEveryErrorAndShowsOneBoxOnTheGuiThread)
{
    zytest::MessageCapture capture;
    zytest::ModalCatcher catcher;
    bool onGuiThread = true;
    QString text;
    int buttons = 0;
    catcher.setHandler([&](QWidget *w) {
        // Once false it stays false, so a single box on the wrong thread is enough to fail the
        // check at the end.
        onGuiThread = onGuiThread && w->thread() == qApp->thread();
        if (auto *box = qobject_cast<QMessageBox *>(w)) {
            text = box->text();
            buttons = box->buttons().size();
        }
        // Closing the box ends its modal loop; left open, it would hold up the test.
        w->close();
    });
    const QString line = "ANN: Error-Exit: Requesting more near neighbors than data points";

    // As from an OpenMP loop. Detached, so that a box shown on the worker (which would block it)
    // fails the test instead of hanging it.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    std::thread([done] {
        triggerAnnError();
        done->set_value();
    }).detach();
    // No events are processed during this wait, so the error must already be logged by the worker
    // while the box is still pending.
    ASSERT_EQ(finished.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(capture.count(line), 1) << capture.lines().join("\n").toStdString();
    EXPECT_EQ(catcher.count(), 0);

    // The worker's box comes on the GUI thread.
    QDeadlineTimer deadline(30000);
    // Processing events lets the GUI thread pick up the pending box; the deadline turns a box that
    // never comes into a failure instead of an endless loop.
    while (catcher.count() == 0 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_EQ(catcher.count(), 1);
    EXPECT_EQ(catcher.last().title, QString("Zy3D"));
    EXPECT_EQ(text, line);
    EXPECT_EQ(buttons, 1);
    EXPECT_TRUE(onGuiThread);

    // Later errors, here or on the GUI thread, are logged without a second box.
    triggerAnnError();
    // The join blocks the GUI thread, so the error routine must not wait for that thread, or both
    // would hang.
    std::thread(triggerAnnError).join();
    // Gives a second box, had one been queued, the chance to appear before the count is checked.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(capture.count(line), 3);
    EXPECT_EQ(catcher.count(), 1);
}

} // namespace
