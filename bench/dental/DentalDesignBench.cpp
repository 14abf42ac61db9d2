// Template loading and mesh refinement against references measured in the same run: the 32
// crown templates of a jaw through the template loader (mesh, morph template, projection and
// face marks) against the same 32 .um files through the .um reader alone; refineMesh splitting
// every edge of a 10^5-face sphere, and of a disc of 2 x 10^4 faces around one vertex, once against
// OpenMesh's uniform Loop subdivider on the same mesh. "vs_<ref>" is the time per operation over
// the reference's.
#include "DentalMeshes.h"
#include "dental/MeshRefine.h"
#include "dental/TemplateData.h"
#include "dental/TemplateLoader.h"
#include "dental/TemplateParser.h"
#include "mesh/CTriMesh.h"
#include "mesh/MeshIO.h"
#include "mesh/UMFile.h"
#include <OpenMesh/Tools/Subdivider/Uniform/LoopT.hh>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <functional>
#include <malloc.h>

namespace {

using BP = core::Point3<float>;
using BenchClock = std::chrono::steady_clock;

// A sphere of 8 n^2 faces.
std::shared_ptr<core::Mesh> benchSphere(int n)
{
    return dentaltest::ellipsoidTooth(n, {1.0f, 1.0f, 1.0f});
}

// Seconds of one run of f, the best of three.
double benchBestOf3(const std::function<void()> &f)
{
    double best = 1e30;
    for (int r = 0; r < 3; ++r) {
        const auto t0 = BenchClock::now();
        f();
        best = std::min(best, std::chrono::duration<double>(BenchClock::now() - t0).count());
    }
    return best;
}

const char kBenchConfig[] = "<Library><Crown><type id=\"1\" name=\"Bench\" prefix=\"B_\" title=\"Bench\"/></Crown>"
                            "<Notation><type name=\"Bench\" prefix=\"N\"/></Notation></Library>";

// A template folder with 32 crown templates of about 2,000 faces and their morph templates.
struct BenchLibrary
{
    QTemporaryDir dir;
    std::vector<QString> meshFiles;

    BenchLibrary()
    {
        const QString folder = dir.filePath("Resource/template/");
        QDir().mkpath(folder + "Crown/Bench");
        QFile config(folder + "config.xml");
        config.open(QIODevice::WriteOnly);
        config.write(kBenchConfig);
        config.close();
        auto tooth = benchSphere(16);
        for (int n = 1; n <= 32; ++n) {
            const QString base = folder + QString("Crown/Bench/B_%1").arg(n);
            core::SaveUM((base + ".um").toLocal8Bit().constData(), tooth.get(), nullptr);
            design::TemplateData data;
            data.getSplineData(design::MARGIN)->getProjCoordList() = {{1.05f, 0, 0}, {0, 1.05f, 0}, {0, 0, 1.05f}};
            data.getSplineData(design::BUCCAL_CUSP)->getProjCoordList() = {{-1.05f, 0, 0}};
            design::TemplateParser::Instance()->save(base + ".xml", data);
            meshFiles.push_back(base + ".um");
        }
        design::TemplateLoader::getInstance()->setResourcePath(dir.filePath("Resource/"));
        design::TemplateLoader::getInstance()->setTemplateMeshType(false);
    }
};

void LoadJawTemplates(benchmark::State &state)
{
    BenchLibrary library;
    auto loader = design::TemplateLoader::getInstance();
    auto loadAll = [&] {
        for (int n = 1; n <= 32; ++n) {
            design::TemplateData data;
            benchmark::DoNotOptimize(loader->loadTemplate(1, n, data));
        }
    };
    double mine = 0;
    for (auto _ : state)
        mine = benchBestOf3(loadAll);
    const double ref = benchBestOf3([&] {
        for (const QString &file : library.meshFiles)
            benchmark::DoNotOptimize(core::MeshIO::readMesh(file, 39, nullptr, true));
    });
    state.counters["seconds"] = mine;
    state.counters["vs_um_reader"] = mine / ref;
}

// refineMesh against OpenMesh's Loop on the same mesh, one pass splitting every edge. Meshes are
// made and dropped inside the run, not kept past the application object. The two run in
// alternating rounds, so that a busy moment of the machine falls on both. Each starts with the
// free heap given back: otherwise one reuses what the other left resident and the other pays its
// page faults (the reference's time doubled with the heap refineMesh left).
void benchRefine(benchmark::State &state, core::Mesh &source)
{
    double mine = 1e30, ref = 1e30;
    for (auto _ : state) {
        for (int r = 0; r < 5; ++r) {
            auto copy = core::Mesh::copyMesh(source);
            malloc_trim(0);
            auto t0 = BenchClock::now();
            refineMesh(copy.get(), 3, 0, 1e-6f, false, 1, 0, 55, true);
            mine = std::min(mine, std::chrono::duration<double>(BenchClock::now() - t0).count());

            auto tri = source.toMesh();
            OpenMesh::Subdivider::Uniform::LoopT<TriMeshF> loop;
            loop.attach(*tri);
            malloc_trim(0);
            t0 = BenchClock::now();
            loop(1);
            ref = std::min(ref, std::chrono::duration<double>(BenchClock::now() - t0).count());
            loop.detach();
        }
    }
    state.counters["seconds"] = mine;
    state.counters["openmesh_seconds"] = ref;
    state.counters["vs_openmesh_loop"] = mine / ref;
}

void RefineMesh100k(benchmark::State &state)
{
    // 8 * 112^2 = 100,352 faces; a threshold below every edge splits each face in four.
    benchRefine(state, *benchSphere(112));
}

// A disc of 20,000 triangles around one hub vertex, which is on every other edge (OpenMesh's Loop
// takes some 36 s at 100,000).
void RefineHubFan20k(benchmark::State &state)
{
    constexpr int n = 20000;
    std::vector<core::Point3f> points{core::Point3f(0.0f, 0.0f, 0.3f)};
    std::vector<int> corners;
    for (int i = 0; i < n; ++i) {
        const float t = 6.2831853f * float(i) / float(n);
        points.emplace_back(std::cos(t), std::sin(t), 0.0f);
        corners.insert(corners.end(), {0, 1 + i, 1 + (i + 1) % n});
    }
    core::Mesh fan;
    fan.addVertex(points);
    fan.addFace(corners);
    fan.dirtyMesh(55);
    benchRefine(state, fan);
}

} // namespace

BENCHMARK(LoadJawTemplates)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(RefineMesh100k)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(RefineHubFan20k)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
