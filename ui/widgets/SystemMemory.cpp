/*
 * Collects memory figures of the process, the machine and the graphics card. For the first two,
 * procFile() fetches a text, procFieldBytes() picks one line from it, and sysinfo() supplies the
 * total and a fallback. Results start at 0 and are overwritten only by a successful query. System
 * figures are in bytes, graphics figures in KiB.
 */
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

// The files are a few kB; a bounded amount is read.
QByteArray procFile(const char *path)
{
    QFile file(QString::fromLatin1(path));
    // An unreadable file gives an empty array, in which procFieldBytes() finds no line and returns
    // false.
    return file.open(QIODevice::ReadOnly) ? file.read(64 * 1024) : QByteArray();
}
} // namespace

bool procFieldBytes(const QByteArray &text, const char *key, std::uint64_t &bytes)
{
    // The colon belongs to the prefix, so a key does not match a longer key that starts with it.
    const QByteArray prefix = QByteArray(key) + ':';
    for (const QByteArray &line : text.split('\n')) {
        if (!line.startsWith(prefix))
            continue;
        // Tabs and runs of spaces shrink to one space: "VmRSS:   1234 kB" gives "1234" and "kB",
        // hence 1234 * 1024 = 1263616 bytes.
        const QList<QByteArray> parts = line.mid(prefix.size()).simplified().split(' ');
        bool ok = false;
        const qulonglong kb = parts.value(0).toULongLong(&ok);
        // value() yields an empty array for a missing part, so a short line fails here. The shift
        // bounds kb so that multiplying by 1024 cannot overflow. On failure bytes keeps its old
        // value.
        if (!ok || parts.value(1) != "kB" || kb > (UINT64_MAX >> 10))
            return false;
        bytes = std::uint64_t(kb) * 1024u;
        return true;
    }
    return false;
}

SystemMemory querySystemMemory()
{
    SystemMemory m;
    procFieldBytes(procFile("/proc/self/status"), "VmRSS", m.processResidentBytes);
    struct sysinfo info {};
    const bool haveInfo = sysinfo(&info) == 0;
    // sysinfo() counts memory in blocks of mem_unit bytes; a unit of 0 is taken as 1.
    const std::uint64_t unit = haveInfo && info.mem_unit ? info.mem_unit : 1;
    if (haveInfo)
        m.totalBytes = std::uint64_t(info.totalram) * unit;
    // Kernels without MemAvailable: what sysinfo knows is free.
    if (!procFieldBytes(procFile("/proc/meminfo"), "MemAvailable", m.availableBytes) && haveInfo)
        m.availableBytes = (std::uint64_t(info.freeram) + std::uint64_t(info.bufferram)) * unit;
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
    // Set beforehand because a rejected glGetIntegerv() leaves its argument untouched.
    GLint total = 0;
    GLint available = 0;
    gl->glGetIntegerv(kGpuMemoryTotalNvx, &total);
    gl->glGetIntegerv(kGpuMemoryAvailableNvx, &available);
    totalKb = total;
    availableKb = available;
}

} // namespace ZyUI
