// Steady frame time of a triangle mesh drawn through its render object, per render method
// (buffer objects, display list, immediate mode, client arrays), against a raw loop in the same
// run that draws the same positions and normals from one buffer with one glDrawElements.
// "vs_raw" is our frame time over the raw one; "lp_threads" the LP_NUM_THREADS of the run
// (llvmpipe's rasteriser threads: run once with 1 and once with all cores for the fill cost).
// Under xvfb-run -a; ZY_BENCH_LARGE=1 adds the 3,000,000-triangle mesh.
#include "mesh/Mesh.h"
#include "renderers/MeshRender.h"
#include "renderers/RenderMethod.h"
#include <benchmark/benchmark.h>
#include <GL/gl.h>
#include <GL/glext.h>
#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QSurfaceFormat>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// A grid over the view of about the triangle count asked for, with normals to the eye.
std::shared_ptr<core::Mesh> gridMesh(int triangles)
{
    const int n = int(std::lround(std::sqrt(double(triangles) / 2.0)));
    std::vector<core::Point3f> points;
    points.reserve(size_t(n + 1) * size_t(n + 1));
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i)
            points.emplace_back(2.0f * float(i) / float(n) - 1.0f, 2.0f * float(j) / float(n) - 1.0f, 0.0f);
    std::vector<int> faces;
    faces.reserve(size_t(n) * size_t(n) * 6);
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i) {
            const int a = j * (n + 1) + i, b = a + 1, c = a + n + 1, d = c + 1;
            faces.insert(faces.end(), {a, b, d, a, d, c});
        }
    }
    auto mesh = std::make_shared<core::Mesh>();
    mesh->addVertex(points);
    mesh->addFace(faces);
    for (core::TVertex &v : mesh->vert) {
        v.N() = core::Point3f(0, 0, 1);
        v.C() = core::Color4b(200, 200, 200, 255);
    }
    return mesh;
}

// The same mesh as one interleaved buffer of positions and normals and one index buffer.
struct RawBuffers
{
    using GenFn = void (*)(GLsizei, GLuint *);
    using BindFn = void (*)(GLenum, GLuint);
    using DataFn = void (*)(GLenum, GLsizeiptr, const void *, GLenum);
    using DeleteFn = void (*)(GLsizei, const GLuint *);
    GenFn gen = nullptr;
    BindFn bind = nullptr;
    DataFn data = nullptr;
    DeleteFn del = nullptr;
    GLuint names[2] = {0, 0};
    GLsizei count = 0;

    explicit RawBuffers(core::Mesh &mesh)
    {
        QOpenGLContext *ctx = QOpenGLContext::currentContext();
        gen = reinterpret_cast<GenFn>(ctx->getProcAddress("glGenBuffers"));
        bind = reinterpret_cast<BindFn>(ctx->getProcAddress("glBindBuffer"));
        data = reinterpret_cast<DataFn>(ctx->getProcAddress("glBufferData"));
        del = reinterpret_cast<DeleteFn>(ctx->getProcAddress("glDeleteBuffers"));
        std::vector<float> records;
        records.reserve(mesh.vert.size() * 6);
        for (const core::TVertex &v : mesh.vert)
            records.insert(records.end(), {v.P()[0], v.P()[1], v.P()[2], v.N()[0], v.N()[1], v.N()[2]});
        std::vector<GLuint> index;
        index.reserve(mesh.face.size() * 3);
        for (const core::TFace &f : mesh.face)
            for (int j = 0; j < 3; ++j)
                index.push_back(GLuint(f.V(j)->Index()));
        count = GLsizei(index.size());
        gen(2, names);
        bind(GL_ARRAY_BUFFER, names[0]);
        data(GL_ARRAY_BUFFER, GLsizeiptr(records.size() * sizeof(float)), records.data(), GL_STREAM_DRAW);
        bind(GL_ELEMENT_ARRAY_BUFFER, names[1]);
        data(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(index.size() * sizeof(GLuint)), index.data(), GL_STREAM_DRAW);
        bind(GL_ARRAY_BUFFER, 0);
        bind(GL_ELEMENT_ARRAY_BUFFER, 0);
    }
    ~RawBuffers() { del(2, names); }
    void draw()
    {
        bind(GL_ARRAY_BUFFER, names[0]);
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_NORMAL_ARRAY);
        glVertexPointer(3, GL_FLOAT, 24, nullptr);
        glNormalPointer(GL_FLOAT, 24, reinterpret_cast<const void *>(12));
        bind(GL_ELEMENT_ARRAY_BUFFER, names[1]);
        glDrawElements(GL_TRIANGLES, count, GL_UNSIGNED_INT, nullptr);
        glDisableClientState(GL_VERTEX_ARRAY);
        glDisableClientState(GL_NORMAL_ARRAY);
        bind(GL_ARRAY_BUFFER, 0);
        bind(GL_ELEMENT_ARRAY_BUFFER, 0);
    }
};

struct BenchMesh
{
    std::shared_ptr<core::Mesh> mesh;
    std::unique_ptr<RawBuffers> raw;
};

BenchMesh &benchMesh(int triangles)
{
    static std::map<int, BenchMesh> meshes;
    BenchMesh &m = meshes[triangles];
    if (!m.mesh) {
        meshes.clear();  // one mesh alive at a time keeps the large ones within memory
        BenchMesh &fresh = meshes[triangles];
        fresh.mesh = gridMesh(triangles);
        fresh.raw = std::make_unique<RawBuffers>(*fresh.mesh);
        return fresh;
    }
    return m;
}

template <class F>
double seconds(F &&f)
{
    const auto t0 = Clock::now();
    f();
    glFinish();
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

void BM_meshFrame(benchmark::State &state)
{
    const auto method = core::RenderMethod(state.range(0));
    BenchMesh &m = benchMesh(int(state.range(1)));
    auto *render = dynamic_cast<core::MeshRender *>(m.mesh->render().get());
    render->setRenderMethod(method);
    core::RenderInfo info;
    // The first frames make the back-end and build its GL data; the frames timed are steady.
    for (int i = 0; i < 3; ++i)
        render->draw(&info);
    glFinish();
    double ours = 0, raw = 0;
    for (auto _ : state) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        ours += seconds([&] { render->draw(&info); });
        state.PauseTiming();
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        raw += seconds([&] { m.raw->draw(); });
        state.ResumeTiming();
    }
    state.counters["vs_raw"] = raw > 0 ? ours / raw : 0;
    state.counters["raw_ms"] = benchmark::Counter(raw * 1e3 / double(state.iterations()));
    const char *threads = std::getenv("LP_NUM_THREADS");
    state.counters["lp_threads"] = threads ? std::atof(threads) : -1;
    render->free();
}

void meshArgs(benchmark::internal::Benchmark *b)
{
    std::vector<int> sizes = {100000, 1000000};
    if (std::getenv("ZY_BENCH_LARGE"))
        sizes.push_back(3000000);
    b->ArgNames({"method", "triangles"});
    for (int size : sizes)
        for (int method : {core::RM_VBO, core::RM_DISPLAYLIST, core::RM_GENERIC, core::RM_ARRAY})
            b->Args({method, size});
}

BENCHMARK(BM_meshFrame)->Apply(meshArgs)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QSurfaceFormat format;
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    format.setDepthBufferSize(24);
    QOpenGLContext context;
    context.setFormat(format);
    QOffscreenSurface surface;
    if (!context.create())
        return 1;
    surface.setFormat(context.format());
    surface.create();
    if (!context.makeCurrent(&surface))
        return 1;
    {
        QOpenGLFramebufferObject fbo(512, 512, QOpenGLFramebufferObject::CombinedDepthStencil);
        fbo.bind();
        glViewport(0, 0, 512, 512);
        glEnable(GL_DEPTH_TEST);
        glEnable(GL_LIGHTING);
        glEnable(GL_LIGHT0);
        benchmark::AddCustomContext("gl_renderer", reinterpret_cast<const char *>(glGetString(GL_RENDERER)));
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }
    context.doneCurrent();
    return 0;
}
