/*
 * Exercises a filter that fits a B-spline curve to points and then answers questions about it:
 * position, direction, length, radius of curvature, and the parameter reached by stepping a given
 * distance. An accessor class opens single internal steps, so they can be checked without a full
 * fit. Curves travel as raw pointers that the filter borrows, while the tests hold them in
 * unique_ptr. The export tests write sampled points under the temporary directory and compare the
 * text, also with several threads writing to one path.
 */
#include "NqBSplineCurve.h"
#include "NqCurveFitFilter.h"

#include "TestKnots.h"

#include <gtest/gtest.h>
#include <vector>
#include <algorithm>
#include <thread>
#include <dirent.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>

// Sits outside the unnamed namespace, so that a friend declaration in another file can name it.
class NqCurveFitFilterTestAccess
{
public:
    static const std::vector<NqPoint>& points(const NqCurveFitFilter& f) { return f.m_fitPoints; }
    static void preprocess(NqCurveFitFilter& f) { f.preprocessFitPoints(); }
    static bool findParam(NqBSplineCurve* c, double u0, double ds, double& u, double tol)
    {
        return NqCurveFitFilter::findInterpolateParam(c, u0, ds, u, tol);
    }
    using List = std::vector<std::pair<double, double>>;
    // Each pair holds the parameter first and the curvature second, while the outputs come the
    // other way round: {0.4, 5.0} gives k = 5 and u = 0.4.
    static bool maxOf(NqCurveFitFilter& f, const List& l, double& k, double& u)
    {
        return f.findMaxCurvatureFromExtremes(l, k, u);
    }
    static bool minOf(NqCurveFitFilter& f, const List& l, double& k, double& u)
    {
        return f.findMinCurvatureFromExtremes(l, k, u);
    }
};

namespace {

using Curve = std::unique_ptr<NqBSplineCurve>;

// Spreads n points evenly over the angles 0 to sweep, both ends included. n must be at least 2,
// since n = 1 would divide 0 by 0.
std::vector<NqPoint> arcPoints(double r, double sweep, int n)
{
    std::vector<NqPoint> pts;
    for (int i = 0; i < n; ++i) {
        const double a = sweep * i / (n - 1);
        pts.emplace_back(r * std::cos(a), r * std::sin(a), 0);
    }
    return pts;
}

// Returns a clamped cubic that the caller must delete; 7 control points at degree 3 need 7 + 3 + 1
// = 11 knots.
NqBSplineCurve* wavy()
{
    return new NqBSplineCurve(make({0, 0, 0, 0, 0.2, 0.5, 0.8, 1, 1, 1, 1}),
                              {NqPoint(0, 0, 0), NqPoint(1, 3, 0), NqPoint(3, 3, 1), NqPoint(5, -1, 0),
                               NqPoint(6, 1, 2), NqPoint(8, 2, 0), NqPoint(9, 0, 0)},
                              3, false);
}

TEST(NqCurveFitFilter, PreprocessingEvensOutGaps)
{
    NqCurveFitFilter f({NqPoint(0, 0, 0), NqPoint(1, 0, 0), NqPoint(2, 0, 0), NqPoint(10, 0, 0)});
    NqCurveFitFilterTestAccess::preprocess(f);
    const std::vector<NqPoint>& pts = NqCurveFitFilterTestAccess::points(f);
    // The gap of 8 is cut into three parts of 8/3, which adds points at about 4.67 and 7.33; the
    // two gaps of 1 stay whole.
    const double xs[] = {0, 1, 2, 2 + 8.0 / 3, 2 + 16.0 / 3, 10};
    ASSERT_EQ(pts.size(), 6u);
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(pts[i].x, xs[i], 1e-12);

    const std::vector<NqPoint> even = {NqPoint(0, 0, 0), NqPoint(1, 0, 0), NqPoint(2, 0, 0), NqPoint(3, 0, 0)};
    NqCurveFitFilter g(even);
    NqCurveFitFilterTestAccess::preprocess(g);
    EXPECT_EQ(NqCurveFitFilterTestAccess::points(g).size(), 4u);
    // A single point does not survive preprocessing: the list ends up empty.
    NqCurveFitFilter one({NqPoint(1, 1, 1)});
    NqCurveFitFilterTestAccess::preprocess(one);
    EXPECT_TRUE(NqCurveFitFilterTestAccess::points(one).empty());
    NqCurveFitFilter counted(even, 2);
    EXPECT_EQ(NqCurveFitFilterTestAccess::points(counted).size(), 2u);
}

TEST(NqCurveFitFilter, FitAndQueries)
{
    // Without a curve the queries answer with fixed values: the zero point, the zero vector,
    // length 0 and radius -1.
    NqCurveFitFilter empty;
    EXPECT_TRUE(empty.getPoint(0.5) == NqPoint(0, 0, 0));
    EXPECT_TRUE(empty.getDirection(0.5).IsZero());
    EXPECT_EQ(empty.getCurveLength(0, 1, 1e-6), 0.0);
    EXPECT_EQ(empty.getRadiusOfCurvature(0.5), -1.0);
    double u;
    EXPECT_FALSE(empty.interpolateByTaylor1Order(0, 1, u));

    NqCurveFitFilter f(arcPoints(5, 1.5, 60));
    ASSERT_TRUE(f.doFit(1e-4));
    // Declared after f, so the curve is deleted before f is destroyed. That works only while the
    // filter's destructor leaves the curve alone.
    Curve owned(f.getCurve());
    EXPECT_NEAR(f.getPoint(0).DistanceToPoint(NqPoint(5, 0, 0)), 0.0, 1e-9);
    const NqVector head = f.getHeadDirection(), tail = f.getTailDirection();
    EXPECT_NEAR(head.Magnitude(), 1.0, 1e-12);
    EXPECT_GT(head % NqVector(0, 1, 0), 0.99);
    EXPECT_GT(tail % NqVector(-std::sin(1.5), std::cos(1.5), 0), 0.99);
    EXPECT_TRUE(f.getDirection(1.5).IsZero());
    EXPECT_NEAR(f.getRadiusOfCurvature(0.5), 5.0, 0.1);
    EXPECT_NEAR(f.getRadiusOfCurvature(f.getPoint(0.5)), 5.0, 0.1);
    // Half the sweep, 0.75 radians, gives the outward direction near u = 0.5. A point 0.002 off
    // the curve is already too far for the overload that takes a point, and it answers -1.
    const NqPoint off = f.getPoint(0.5) + 0.002 * NqVector(std::cos(0.75), std::sin(0.75), 0);
    EXPECT_EQ(f.getRadiusOfCurvature(off), -1.0);

    // A reversed interval, a zero tolerance and an end beyond 1 each give length 0 rather than an
    // error.
    EXPECT_EQ(f.getCurveLength(0.6, 0.2, 1e-6), 0.0);
    EXPECT_EQ(f.getCurveLength(0.2, 0.6, 0.0), 0.0);
    EXPECT_EQ(f.getCurveLength(0.2, 1.5, 1e-6), 0.0);
    EXPECT_NEAR(f.getCurveLength(0.0, 1.0, 1e-8), 7.5, 5e-3); // deviations up to 0.01 allowed
    EXPECT_EQ(f.getCurveLength(0.2, 0.6, 1e-8), owned->Length(0.2, 0.6, 1e-8));

    // Copies share the curve; the filter does not delete it.
    NqCurveFitFilter copy(f);
    EXPECT_EQ(copy.getCurve(), f.getCurve());
}

TEST(NqCurveFitFilter, SteppingAlongTheCurve)
{
    NqCurveFitFilter f;
    Curve c(wavy());
    f.setCurve(c.get());
    double u = -1;
    NqPoint p;
    ASSERT_TRUE(f.interpolateByNewtonIter(0.3, 0.0, u, 1e-9));
    EXPECT_EQ(u, 0.3);
    EXPECT_FALSE(f.interpolateByNewtonIter(1.2, 0.5, u, 1e-9));
    // Here ds is the straight-line distance from the start point, not the length along the curve.
    // The internal search must find the same parameter as the public call.
    for (double ds : {0.1, 0.5, 1.5}) {
        ASSERT_TRUE(f.interpolateByNewtonIterW(0.3, ds, u, p, 1e-9)) << ds;
        EXPECT_GT(u, 0.3);
        EXPECT_NEAR(p.DistanceToPoint(c->Evaluate(0.3)), ds, 1e-9);
        EXPECT_TRUE(p == c->Evaluate(u));
        double v = -1;
        ASSERT_TRUE(NqCurveFitFilterTestAccess::findParam(c.get(), 0.3, ds, v, 1e-9));
        EXPECT_NEAR(v, u, 1e-9);
    }
    // A first-order step is an estimate, so the test checks only that it moves forward, not how
    // far it lands.
    ASSERT_TRUE(f.interpolateByTaylor1Order(0.3, 0.5, u));
    EXPECT_GT(u, 0.3);
    EXPECT_FALSE(f.interpolateByTaylor1Order(0.3, -0.5, u));

    EXPECT_FALSE(f.interpolate(c->Evaluate(0.3), -1.0, true, u, p, 1e-8));
    EXPECT_FALSE(f.interpolate(c->Evaluate(0.3), 1.0, true, u, p, 0.0));
    ASSERT_TRUE(f.interpolate(c->Evaluate(0.3), 1.0, true, u, p, 1e-8));
    // Unlike the Newton steps above, this distance is measured along the curve, hence the check
    // against Length.
    EXPECT_NEAR(c->Length(0.3, u, 1e-10), 1.0, 1e-6);
}

TEST(NqCurveFitFilter, ExtremesOfAList)
{
    NqCurveFitFilter f;
    double k = -1, u = -1;
    EXPECT_FALSE(NqCurveFitFilterTestAccess::maxOf(f, {}, k, u));
    EXPECT_FALSE(NqCurveFitFilterTestAccess::minOf(f, {}, k, u));
    const NqCurveFitFilterTestAccess::List list = {{0.1, 2.0}, {0.4, 5.0}, {0.6, 5.0}, {0.9, 0.5}};
    // Two entries share the maximum 5.0; the earlier one, at 0.4, must win over 0.6.
    ASSERT_TRUE(NqCurveFitFilterTestAccess::maxOf(f, list, k, u));
    EXPECT_EQ(k, 5.0);
    EXPECT_EQ(u, 0.4);
    ASSERT_TRUE(NqCurveFitFilterTestAccess::minOf(f, list, k, u));
    EXPECT_EQ(k, 0.5);
    EXPECT_EQ(u, 0.9);
}

// The process id keeps test processes that run side by side apart; within one process the same
// name gives the same path.
std::string tempPath(const char* name)
{
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir ? dir : "/tmp") + "/" + name + std::to_string(::getpid()) + ".txt";
}

TEST(NqCurveFitFilter, ExportCurveWritesSampledLines)
{
    // The large z makes the first parameter visible: 0.01 / 1000000 = 1e-8, so sampling starts
    // just after 0. The other lines lie at 1/4, 2/4 and 3/4, and the end at 1 is not written.
    const NqBSplineCurve seg(make({0, 0, 1, 1}), {NqPoint(0, 0, 0), NqPoint(4, -2, 1000000)}, 1, false);
    const std::string path = tempPath("nq_export_");
    NqCurveFitFilter::exportCurve(const_cast<NqBSplineCurve*>(&seg), path, 4);
    std::ifstream in(path);
    std::stringstream all;
    all << in.rdbuf();
    EXPECT_EQ(all.str(), "4e-08 -2e-08 0.01\n"
                         "1 -0.5 250000\n"
                         "2 -1 500000\n"
                         "3 -1.5 750000\n");
    // The file has to go before the next two calls, because the last check takes its absence as
    // proof that they wrote nothing.
    std::remove(path.c_str());
    // Nothing is written for a bad count or a missing curve.
    NqCurveFitFilter::exportCurve(const_cast<NqBSplineCurve*>(&seg), path, 0);
    NqCurveFitFilter::exportCurve(nullptr, path, 4);
    EXPECT_FALSE(std::ifstream(path).good());
}

std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

// Sorted because readdir promises no order; a directory that cannot be opened gives an empty list.
std::vector<std::string> entriesOf(const std::string& dir)
{
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (const dirent* e = ::readdir(d)) {
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.push_back(e->d_name);
        }
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The temporary name is the export's own: a file of the old fixed name stays, and exports to one
// path from several threads leave one whole result and nothing else.
TEST(NqCurveFitFilter, ExportCurveUsesATemporaryOfItsOwn)
{
    // mkdtemp replaces the six X characters inside the string itself, so path can be built only
    // after this call.
    std::string dir = tempPath("nq_export_dir_") + "XXXXXX";
    ASSERT_NE(::mkdtemp(&dir[0]), nullptr);
    const std::string path = dir + "/curve.txt";
    { std::ofstream(path + ".tmp") << "keep"; }

    const NqBSplineCurve seg(make({0, 0, 1, 1}), {NqPoint(0, 0, 0), NqPoint(4, -2, 1000000)}, 1, false);
    // Holds the complete output for each count from 1 to 4, to compare with what the threads leave
    // behind.
    std::vector<std::string> whole;
    for (int n = 1; n <= 4; ++n) {
        NqCurveFitFilter::exportCurve(const_cast<NqBSplineCurve*>(&seg), path, n);
        whole.push_back(readAll(path));
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // t is captured by value because the loop changes it while threads run; seg and path
        // outlive the joins below and can be shared by reference.
        threads.emplace_back([&seg, &path, t] {
            for (int i = 0; i < 25; ++i)
                NqCurveFitFilter::exportCurve(const_cast<NqBSplineCurve*>(&seg), path, 1 + (t + i) % 4);
        });
    }
    for (std::thread& t : threads)
        t.join();
    // Which export finishes last is open, so a match with one of the four results is enough.
    EXPECT_NE(std::find(whole.begin(), whole.end(), readAll(path)), whole.end());
    EXPECT_EQ(readAll(path + ".tmp"), "keep");
    EXPECT_EQ(entriesOf(dir), (std::vector<std::string>{"curve.txt", "curve.txt.tmp"}));
    // rmdir removes only empty directories, so the entries have to go first.
    for (const std::string& name : entriesOf(dir))
        std::remove((dir + "/" + name).c_str());
    ::rmdir(dir.c_str());
}

} // namespace
