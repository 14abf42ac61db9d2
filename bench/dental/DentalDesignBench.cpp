// Template loading and mesh refinement against references measured in the same run: the 32
// crown templates of a jaw through the template loader (mesh, morph template, projection and
// face marks) against the same 32 .um files through the .um reader alone; refineMesh splitting
// every edge of a 10^5-face mesh once against OpenMesh's uniform Loop subdivider on the same
// mesh. "vs_<ref>" is the time per operation over the reference's.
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
#include <functional>
#include <map>
#include <tuple>

namespace {

using BP = core::Point3<float>;
using BenchClock = std::chrono::steady_clock;

// An octahedron cut n x n per face and pushed onto a sphere: 8 n^2 faces.
std::shared_ptr<core::Mesh> benchSphere(int n)
{
    const BP corners[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    const int faces[8][3] = {{0, 2, 4}, {2, 1, 4}, {1, 3, 4}, {3, 0, 4}, {2, 0, 5}, {1, 2, 5}, {3, 1, 5}, {0, 3, 5}};
    std::vector<BP> points;
    std::vector<int> indices;
    std::map<std::tuple<long, long, long>, int> known;
    auto vertexAt = [&](const BP &p) {
        const auto key = std::make_tuple(std::lround(p[0] * 1e6), std::lround(p[1] * 1e6), std::lround(p[2] * 1e6));
        auto it = known.find(key);
        if (it != known.end())
            return it->second;
        points.push_back(p / p.norm());
        return known[key] = int(points.size()) - 1;
    };
    for (const auto &f : faces) {
        const BP a = corners[f[0]], b = corners[f[1]], c = corners[f[2]];
        auto at = [&](int i, int j) { return vertexAt(a + (b - a) * (float(i) / n) + (c - a) * (float(j) / n)); };
        for (int i = 0; i < n; ++i)
            for (int j = 0; i + j < n; ++j) {
                for (int k : {at(i, j), at(i + 1, j), at(i, j + 1)})
                    indices.push_back(k);
                if (i + j + 1 < n)
                    for (int k : {at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)})
                        indices.push_back(k);
            }
    }
    auto mesh = std::make_shared<core::Mesh>();
    mesh->addVertex(points);
    mesh->addFace(indices);
    mesh->dirtyMesh(0x37);
    return mesh;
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

void RefineMesh100k(benchmark::State &state)
{
    // 8 * 112^2 = 100,352 faces; a threshold below every edge splits each face in four.
    // Meshes are made and dropped inside the run, not kept past the application object.
    const auto source = benchSphere(112);
    double mine = 0;
    for (auto _ : state) {
        mine = 1e30;
        for (int r = 0; r < 3; ++r) {
            auto copy = core::Mesh::copyMesh(*source);
            const auto t0 = BenchClock::now();
            refineMesh(copy.get(), 3, 0, 1e-6f, false, 1, 0, 55, true);
            mine = std::min(mine, std::chrono::duration<double>(BenchClock::now() - t0).count());
        }
    }
    double ref = 1e30;
    for (int r = 0; r < 3; ++r) {
        auto tri = source->toMesh();
        OpenMesh::Subdivider::Uniform::LoopT<TriMeshF> loop;
        loop.attach(*tri);
        const auto t0 = BenchClock::now();
        loop(1);
        ref = std::min(ref, std::chrono::duration<double>(BenchClock::now() - t0).count());
        loop.detach();
    }
    state.counters["seconds"] = mine;
    state.counters["vs_openmesh_loop"] = mine / ref;
}

} // namespace

BENCHMARK(LoadJawTemplates)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(RefineMesh100k)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
