#include "SystemMemory.h"
#include <QByteArray>
#include <QFile>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <sys/sysinfo.h>

namespace ZyUI {

namespace {
const unsigned int kGpuMemoryTotalNvx = 0x9048;
const unsigned int kGpuMemoryAvailableNvx = 0x9049;

std::uint64_t residentBytesOfSelf()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    // The file is a few kB; read a bounded amount.
    const QByteArray text = status.read(64 * 1024);
    for (const QByteArray &line : text.split('\n')) {
        if (!line.startsWith("VmRSS:"))
            continue;
        const QList<QByteArray> parts = line.mid(6).simplified().split(' ');
        bool ok = false;
        const qulonglong kb = parts.value(0).toULongLong(&ok);
        if (ok && parts.value(1) == "kB")
            return std::uint64_t(kb) * 1024u;
        return 0;
    }
    return 0;
}
} // namespace

SystemMemory querySystemMemory()
{
    SystemMemory m;
    m.processResidentBytes = residentBytesOfSelf();
    struct sysinfo info {};
    if (sysinfo(&info) == 0) {
        const std::uint64_t unit = info.mem_unit ? info.mem_unit : 1;
        m.totalBytes = std::uint64_t(info.totalram) * unit;
        m.availableBytes = (std::uint64_t(info.freeram) + std::uint64_t(info.bufferram)) * unit;
    }
    return m;
}

void queryGraphicsMemory(int &totalKb, int &availableKb)
{
    totalKb = 0;
    availableKb = 0;
    QOpenGLContext *context = QOpenGLContext::currentContext();
    // Asking a driver without the extension would only raise GL_INVALID_ENUM.
    if (!context || !context->hasExtension(QByteArrayLiteral("GL_NVX_gpu_memory_info")))
        return;
    QOpenGLFunctions *gl = context->functions();
    GLint total = 0;
    GLint available = 0;
    gl->glGetIntegerv(kGpuMemoryTotalNvx, &total);
    gl->glGetIntegerv(kGpuMemoryAvailableNvx, &available);
    totalKb = total;
    availableKb = available;
}

} // namespace ZyUI
