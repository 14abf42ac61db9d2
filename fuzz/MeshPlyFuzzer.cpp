// PLY files in all three encodings, as a damaged disk or a hostile sender leaves them.
#include "MeshFileFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    zyfuzz::readMeshFile(QStringLiteral("input.ply"), data, size);
    return 0;
}
