// The text mesh formats: one byte picks OFF, OBJ or ASC, the rest is the file.
#include "MeshFileFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    static const char *const kNames[] = {"input.off", "input.obj", "input.asc"};
    zyfuzz::readMeshFile(QString::fromLatin1(kNames[data[0] % 3]), data + 1, size - 1);
    return 0;
}
