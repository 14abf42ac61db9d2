// The firmware layer's hot paths against references measured in the same run: packaging 1 MiB
// against OpenSSL's AES-128-CBC, the frame CRC against Boost's CRC-16/XMODEM, and a 1 MiB download
// over a pty to the simulated boot loader against the bound its ACK delay sets.
//
// Boost's own crc_xmodem_type is the reflected polynomial 0x8408 (check value 0x0C73, not 0x31C3),
// so the reference is spelt out with the XMODEM parameters.
#include "XModemBrn.h"
#include "ZyFirmwareImage.h"
#include "ZyFirmwareTiming.h"
#include "ZyFlushFirmwareThread.h"
#include "ZySim/SimBootLoader.h"

#include <benchmark/benchmark.h>
#include <boost/crc.hpp>
#include <openssl/evp.h>

#include <chrono>
#include <random>
#include <vector>

namespace {

using XmodemCrc = boost::crc_optimal<16, 0x1021, 0, 0, false, false>;

using Clock = std::chrono::steady_clock;

constexpr int kImageSize = 1024 * 1024;
// Sixteen characters plus the terminating zero. AES-128 reads exactly 16 key bytes, which is why
// the QByteArray made from it is given the length 16 and leaves the terminator out.
constexpr char kBenchKey[] = "ZyBench-Key-0001";

QByteArray randomImage()
{
    QByteArray image(kImageSize, Qt::Uninitialized);
    // The fixed seed gives the same bytes on every call, so each benchmark and each run works on
    // identical data.
    std::mt19937 gen(42);
    for (char& c : image)
        c = char(gen());
    return image;
}

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Encrypts the image in place, 1024 bytes at a time. Initialising again for each piece restarts
// the CBC chain from the same IV, so no piece depends on the one before. The size must be a
// multiple of 1024, as each update handles a full piece; 1 MiB gives 1024 of them. Since 1024 is
// also a multiple of the 16-byte cipher block, each update emits all its output and no final call
// is needed.
void opensslPackage(QByteArray& image)
{
    const unsigned char zero[16] = {};
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    auto* p = reinterpret_cast<unsigned char*>(image.data());
    for (int off = 0; off < image.size(); off += 1024) {
        EVP_EncryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, reinterpret_cast<const unsigned char*>(kBenchKey), zero);
        EVP_CIPHER_CTX_set_padding(ctx, 0);
        int n = 0;
        EVP_EncryptUpdate(ctx, p + off, &n, p + off, 1024);
    }
    EVP_CIPHER_CTX_free(ctx);
}

void BM_Package1MiB(benchmark::State& state)
{
    const QByteArray source = randomImage();
    const QByteArray key(kBenchKey, 16);
    double ours = 0, reference = 0;
    for (auto _ : state) {
        QByteArray a = source, b = source;
        // QByteArray shares its data until it is written to. Detaching here makes both deep copies
        // before the clock starts; otherwise the first write to each would copy 1 MiB inside the
        // timed span.
        a.detach();
        b.detach();
        auto start = Clock::now();
        ZyCNC::encipherFirmwareImage(a, key);
        const double t = secondsSince(start);
        start = Clock::now();
        opensslPackage(b);
        reference += secondsSince(start);
        ours += t;
        // With manual timing the library sees just our span, so the OpenSSL pass and the
        // comparison below stay out of the reported time.
        state.SetIterationTime(t);
        if (a != b)
            state.SkipWithError("packaging differs from OpenSSL");
    }
    state.SetBytesProcessed(state.iterations() * kImageSize);
    // The total is in seconds, so the factor 1000 makes it milliseconds, and kAvgIterations
    // divides it by the number of iterations.
    state.counters["openssl_ms"] = benchmark::Counter(reference * 1000, benchmark::Counter::kAvgIterations);
    state.counters["ratio_vs_openssl"] = reference > 0 ? ours / reference : 0;
}
BENCHMARK(BM_Package1MiB)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_Crc1MiB(benchmark::State& state)
{
    const QByteArray source = randomImage();
    const auto* p = reinterpret_cast<const std::uint8_t*>(source.constData());
    double ours = 0, reference = 0;
    for (auto _ : state) {
        // Adding up the 1024 block checksums gives one value to compare and keeps the results in
        // use. The sum cannot overflow 32 bits: 1024 times 65535 is 67,107,840.
        unsigned sumOurs = 0, sumBoost = 0;
        auto start = Clock::now();
        for (int off = 0; off < kImageSize; off += 1024)
            sumOurs += BrnModem::XModemBrn::crc16(p + off, 1024);
        const double t = secondsSince(start);
        start = Clock::now();
        for (int off = 0; off < kImageSize; off += 1024) {
            // A new object for each block restarts the remainder at 0, so the checksums are
            // independent, one per 1024 bytes.
            XmodemCrc crc;
            crc.process_bytes(p + off, 1024);
            sumBoost += crc.checksum();
        }
        reference += secondsSince(start);
        ours += t;
        benchmark::DoNotOptimize(sumOurs);
        state.SetIterationTime(t);
        if (sumOurs != sumBoost)
            state.SkipWithError("CRC differs from Boost");
    }
    state.SetBytesProcessed(state.iterations() * kImageSize);
    state.counters["boost_ms"] = benchmark::Counter(reference * 1000, benchmark::Counter::kAvgIterations);
    state.counters["ratio_vs_boost"] = reference > 0 ? ours / reference : 0;
}
BENCHMARK(BM_Crc1MiB)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

// 1024 blocks, each answered after the ACK delay: the download cannot be faster than that sum.
void BM_PtyDownload1MiB(benchmark::State& state)
{
    const auto ackDelay = std::chrono::milliseconds(state.range(0));
    const QByteArray image = randomImage();
    ZySim::installSimulatedPorts();
    double total = 0;
    // The least time the delays allow, in seconds: 1024 blocks at 1 ms give 1.024 s, and at 5 ms
    // 5.12 s.
    const double bound = double(kImageSize / 1024) * std::chrono::duration<double>(ackDelay).count();
    for (auto _ : state) {
        ZySim::BootLoaderKnobs knobs;
        knobs.ackDelay = ackDelay;
        knobs.startInterval = std::chrono::milliseconds(5);
        ZySim::BootLoader loader(kBenchKey, knobs);
        if (!loader.start()) {
            state.SkipWithError("no pty");
            // Leaves by break and not by return, so that the simulated ports are still uninstalled
            // after the loop.
            break;
        }
        auto modem = std::make_shared<BrnModem::XModemBrn>();
        // The image is declared outside the loop and so outlives the modem and the thread that use
        // this pointer.
        modem->setData(reinterpret_cast<const std::uint8_t*>(image.constData()), kImageSize);
        ZyCNC::ZyFlushFirmwareThread thread(0, modem);
        thread.setPortName(QString::fromStdString(loader.devicePath()));
        // Starts at a value other than Done, so a thread that ends without reporting any status
        // counts as a failed download.
        FlushStatus last = Waiting;
        // A direct connection runs the lambda in the emitting thread. A queued one would need an
        // event loop here, but this thread blocks in wait(). The variable is read after wait() has
        // returned, when the thread has finished.
        QObject::connect(&thread, &ZyCNC::ZyFlushFirmwareThread::signalFlushStatus, &thread,
                         [&](FlushStatus s, int) { last = s; }, Qt::DirectConnection);
        const auto start = Clock::now();
        thread.start();
        thread.wait();
        const double t = secondsSince(start);
        total += t;
        state.SetIterationTime(t);
        if (last != Done)
            state.SkipWithError("download failed");
    }
    ZySim::uninstallSimulatedPorts();
    state.SetBytesProcessed(state.iterations() * kImageSize);
    state.counters["ack_bound_ms"] = bound * 1000;
    // Mean time per download over the bound: 2.2 s for two downloads at 1 ms is 1.1 / 1.024, about
    // 1.07.
    state.counters["ratio_vs_ack_bound"] =
        state.iterations() > 0 && bound > 0 ? total / double(state.iterations()) / bound : 0;
}
BENCHMARK(BM_PtyDownload1MiB)->Arg(1)->Arg(5)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace
