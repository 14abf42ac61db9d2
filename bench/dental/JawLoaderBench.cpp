// The jaw scene against a reference measured in the same run: loading a 32-tooth jaw (the first
// load reads the notation teeth; later loads copy the cached ones) against reading the same 32
// .um files through the .um reader alone. "vs_<ref>" is the time over the reference's.
#include "dental/JawLoader.h"
#include "dental/TemplateLoader.h"
#include "mesh/MeshIO.h"
#include "mesh/UMFile.h"
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <functional>

namespace {

using JawBenchClock = std::chrono::steady_clock;
using JP = core::Point3<float>;

// An open dome of about 2,000 faces: apex, 20 rings of 48, the last ring the boundary.
std::shared_ptr<core::Mesh> jawBenchDome(float x)
{
    // Gives 1 + 20 * 48 = 961 points and 48 + 19 * 96 = 1,872 faces.
    const int rings = 20, segments = 48;
    std::vector<JP> points{JP(x, 0, 1)};
    for (int r = 1; r <= rings; ++r) {
        const float phi = float(M_PI) / 2 * float(r) / rings;
        for (int s = 0; s < segments; ++s) {
            const float a = 2 * float(M_PI) * float(s) / segments;
            points.push_back(JP(x + std::sin(phi) * std::cos(a), std::sin(phi) * std::sin(a), std::cos(phi)));
        }
    }
    // Index 0 is the apex, so ring 1 starts at 1 and ring 2 at 49. The modulo closes each ring:
    // at(1, 48) is at(1, 0) again.
    auto at = [&](int r, int s) { return 1 + (r - 1) * segments + (s % segments); };
    std::vector<int> indices;
    for (int s = 0; s < segments; ++s)
        for (int v : {0, at(1, s), at(1, s + 1)})
            indices.push_back(v);
    // Stops one ring short because each band reaches to ring r + 1; nothing joins the last ring,
    // so it stays open.
    for (int r = 1; r < rings; ++r)
        for (int s = 0; s < segments; ++s)
            for (int v : {at(r, s), at(r + 1, s), at(r + 1, s + 1), at(r, s), at(r + 1, s + 1), at(r, s + 1)})
                indices.push_back(v);
    auto mesh = std::make_shared<core::Mesh>();
    mesh->addVertex(points);
    mesh->addFace(indices);
    mesh->dirtyMesh(0x37);
    return mesh;
}

void LoadJaw32(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath("Resource/template/");
    QDir().mkpath(folder + "Notation/Bench");
    QFile config(folder + "config.xml");
    config.open(QIODevice::WriteOnly);
    // The type's name and prefix have to agree with the folder Notation/Bench and the files N1.um
    // to N32.um written below.
    config.write("<Library><Notation><type name=\"Bench\" prefix=\"N\"/></Notation></Library>");
    config.close();
    std::vector<QString> files;
    for (int id = 1; id <= 32; ++id) {
        files.push_back(folder + QString("Notation/Bench/N%1.um").arg(id));
        // Domes of radius 1 stand 3 apart, from x = 0 to x = 45; ids 17 to 32 repeat the places of
        // 1 to 16. The temporary mesh and path live until the call returns.
        core::SaveUM(files.back().toLocal8Bit().constData(), jawBenchDome(3.0f * float((id - 1) % 16)).get(), nullptr);
    }
    // Set once the config and all the teeth are on disk, and before the first loadJaw.
    design::TemplateLoader::getInstance()->setResourcePath(dir.filePath("Resource/"));

    auto seconds = [](const std::function<void()> &f) {
        const auto t0 = JawBenchClock::now();
        f();
        return std::chrono::duration<double>(JawBenchClock::now() - t0).count();
    };
    double first = 0, cached = 1e30;
    for (auto _ : state) {
        // Can be timed only once per process, since this load fills the cache the later ones copy
        // from. It must therefore stay ahead of the cached rounds.
        first = seconds([] {
            design::JawLoader jaw;
            benchmark::DoNotOptimize(jaw.loadJaw(core::RM_GENERIC));
        });
        // Each round makes a new JawLoader, so what is reused has to outlive the loader object.
        for (int r = 0; r < 3; ++r)
            cached = std::min(cached, seconds([] {
                design::JawLoader jaw;
                benchmark::DoNotOptimize(jaw.loadJaw(core::RM_GENERIC));
            }));
    }
    double ref = 1e30;
    // Runs after the jaw loads, and takes the best of three, whereas first is a single
    // measurement.
    for (int r = 0; r < 3; ++r)
        ref = std::min(ref, seconds([&] {
            for (const QString &file : files)
                benchmark::DoNotOptimize(core::MeshIO::readMesh(file, 39, nullptr, true));
        }));
    state.counters["first_seconds"] = first;
    state.counters["cached_seconds"] = cached;
    state.counters["vs_um_reader"] = first / ref;
    state.counters["cached_vs_um_reader"] = cached / ref;
}

} // namespace

// A second iteration would find the teeth cached and overwrite first with a cached time.
BENCHMARK(LoadJaw32)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char **argv)
{
    // Made before any benchmark runs and destroyed after the last. Qt takes its own options out of
    // argv first, and the benchmark library then reads what is left.
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
