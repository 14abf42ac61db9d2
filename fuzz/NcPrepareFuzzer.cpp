// NC program preparation: the operator's file cleaned, renumbered, rotated and shifted for the
// fixture and the start context found; each line with its source line and the planner's check.
// Input: one byte of options (axes, rotation, shift), one byte of start line, then the program.
#include "FuzzSupport.h"
#include "NcProgram.h"

#include <string>

using namespace ZyCNCLib;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    NcOptions options;
    options.axis = (data[0] & 1) ? 5 : 4;
    options.angleComp = data[0] & 2;
    options.angleDegrees = (data[0] >> 2) * 7.5;
    options.yComp = data[0] & 4;
    options.yOffset = -1.25 * (data[0] >> 4);
    const int startLine = data[1];
    NcProgram program(zyfuzz::scratchFolder().toStdString() + "/unused.NC", options);
    const std::string source(reinterpret_cast<const char*>(data + 2), size - 2);
    const std::string prepared = program.prepare(source, startLine);
    zyfuzz::require(prepared.empty() || prepared.back() == '\n', "prepared lines end with a line feed");
    // Each prepared line knows its source line, and the planner's check reads it and its pieces.
    int number = 0;
    for (std::size_t at = 0; at < prepared.size();) {
        const std::size_t end = prepared.find('\n', at) + 1;
        const std::string line = prepared.substr(at, end - at);
        at = end;
        int fileLine = 0;
        std::string text;
        zyfuzz::require(program.sourceLine(++number, fileLine, text), "a prepared line has its source line");
        zyfuzz::require(fileLine >= number, "no source line holds two prepared lines");
        for (const std::string& piece : plannerPieces(line))
            zyfuzz::require(plannerRefusalAt(piece.c_str(), piece.size()) < static_cast<int>(piece.size()),
                            "a refusal lies inside its line");
    }
    return 0;
}
