// Parsing of the controller's status reports on the receive thread, against a general JSON
// reader (jsoncpp) on the same line, measured in the same run. Reported as a ratio.

#include "ParamTable.h"

#include <benchmark/benchmark.h>
#include <json/json.h>

#include <chrono>
#include <memory>
#include <string>

namespace {

const std::string kReport =
    "{\"sr\":{\"line\":1234,\"n\":1240,\"vel\":1500.000,\"feed\":1800.000,\"stat\":5,\"mpox\":12.345,"
    "\"mpoy\":-23.456,\"mpoz\":-40.125,\"mpoa\":0.000,\"mpob\":152.500,\"ssi1\":1,\"ssi2\":1,\"ssi3\":0,"
    "\"ssi4\":0,\"ssi5\":1,\"rx\":15320,\"spdrs\":24000.000}}";

// Each iteration hands the same line to both parsers, one straight after the other, so drift in
// machine speed falls on both sums. The counter divides the summed times: 2 ms against 8 ms gives
// 0.25, and a value below 1 means the table was quicker.
void StatusReport(benchmark::State& state)
{
    _CNCRuntimeCoefs runtime;
    char message[CNC_RUNTIME_MSG_SIZE] = {};
    _CNCMachineParams params;
    std::uint32_t id[8] = {};
    std::mutex lock;
    // The five objects passed in are declared before the table, so they are destroyed after it.
    ZyCNCLib::ParamTable table(runtime, message, params, id, lock);

    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    using clock = std::chrono::steady_clock;
    clock::duration ours{0};
    clock::duration reference{0};
    for (auto _ : state) {
        const auto t0 = clock::now();
        table.storeLine(kReport.c_str());
        const auto t1 = clock::now();
        // The tree and the error text are built anew inside the timed span, so the reference pays
        // for their construction. Their destruction comes after t2 and is not counted.
        Json::Value root;
        std::string errors;
        reader->parse(kReport.data(), kReport.data() + kReport.size(), &root, &errors);
        benchmark::DoNotOptimize(root);
        const auto t2 = clock::now();
        ours += t1 - t0;
        reference += t2 - t1;
    }
    benchmark::DoNotOptimize(runtime.line);
    state.counters["tokenizer_vs_jsoncpp"] =
        reference.count() ? double(ours.count()) / double(reference.count()) : 0.0;
}
BENCHMARK(StatusReport);

}  // namespace
