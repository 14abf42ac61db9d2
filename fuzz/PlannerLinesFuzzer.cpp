// The planner's line intake: every line of the input offered to addLine the way the driver does
// (again after taking blocks when the queue is full, to convertMCode when refused), then the
// program flushed and every block taken. Runs without the interpolation thread, pass by pass.
// Input: G-code text, one line per line feed.
#include "BkG97Maker.h"
#include "FuzzSupport.h"

#include <string>
#include <vector>

using namespace bk;

namespace {

void takeBlocks(BkG97Maker& planner, std::vector<char>& buffer)
{
    for (int guard = 0; guard < 100000; ++guard) {
        const int n = planner.getBlocks(buffer.data(), 20000);
        zyfuzz::require(n <= 20000, "getBlocks stays inside its buffer");
        if (n <= 0)
            return;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    BkG97Maker::Options options;
    options.startThread = false;
    options.ticker = Ticker::immediate();
    BkG97Maker planner(options);
    for (int axis = 0; axis < kPlannedAxes; ++axis) {
        BkAxisLimit limit{6000, 6000, 0, 1500, 205000, 0};
        planner.setAxisLimit(&limit, axis);
    }
    std::vector<char> buffer(21000);
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::size_t pos = 0;
    int lines = 0;
    while (pos < text.size() && lines < 2000) {
        std::size_t end = text.find('\n', pos);
        end = end == std::string::npos ? text.size() : end + 1;
        const std::string line = text.substr(pos, end - pos);
        pos = end;
        ++lines;
        const bool last = pos >= text.size();
        int rc = 1;
        for (int attempt = 0; attempt < 50 && rc == 1; ++attempt) {
            rc = planner.addLine(line.c_str(), last, 1.0);
            if (rc == 1) {
                planner.runPass();
                takeBlocks(planner, buffer);
            }
        }
        if (rc == -1) {
            char out[4096];
            int code = 0;
            const int n = planner.convertMCode(out, line.c_str(), &code);
            zyfuzz::require(n >= 0 && n < int(sizeof out), "convertMCode stays inside its buffer");
        }
        planner.runPass();
        takeBlocks(planner, buffer);
    }
    planner.flushInline();
    takeBlocks(planner, buffer);
    return 0;
}
