// NC program preparation: the operator's file cleaned, renumbered, rotated and shifted for the
// fixture and the start context found.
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
    return 0;
}
