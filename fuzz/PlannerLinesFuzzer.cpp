// The planner's line intake: every line of the input offered to addLine the way the driver does,
// refused lines to convertMCode, until the segment queue answers that it is full. Runs without
// the interpolation thread and without interpolating: one long move makes a pass (and a flush)
// interpolate for as long as the move lasts, which is not the intake's concern.
// Input: G-code text, one line per line feed.
#include "BkG97Maker.h"
#include "FuzzSupport.h"

#include <string>

using namespace bk;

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
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        end = end == std::string::npos ? text.size() : end + 1;
        const std::string line = text.substr(pos, end - pos);
        pos = end;
        const int rc = planner.addLine(line.c_str(), pos >= text.size(), 1.0);
        zyfuzz::require(rc >= -1 && rc <= 1, "addLine answers 0, 1 or -1");
        if (rc == 1)
            break;  // the queue is full: the driver would take blocks now
        if (rc == -1) {
            char out[4096];
            int code = 0;
            const int n = planner.convertMCode(out, line.c_str(), &code);
            zyfuzz::require(n >= 0 && n < int(sizeof out), "convertMCode stays inside its buffer");
        }
    }
    return 0;
}
