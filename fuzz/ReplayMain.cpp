// Runs a fuzz target's entry point once on each file named on the command line, as libFuzzer does
// when given files, so that the corpora replay in a build without libFuzzer (the sanitizer build).
// libFuzzer's flags (-name=value) are accepted and ignored; one input may take at most 30 s.

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

constexpr unsigned kInputSeconds = 30;
const char* currentInput = "";

void onAlarm(int)
{
    const char text[] = "replay: an input ran past its time: ";
    (void)!write(STDERR_FILENO, text, sizeof text - 1);
    (void)!write(STDERR_FILENO, currentInput, std::strlen(currentInput));
    (void)!write(STDERR_FILENO, "\n", 1);
    _exit(70);
}

}  // namespace

int main(int argc, char** argv)
{
    std::signal(SIGALRM, onAlarm);
    int inputs = 0;
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] == '-')
            continue;
        std::ifstream in(argv[i], std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "replay: cannot read %s\n", argv[i]);
            return 1;
        }
        const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        currentInput = argv[i];
        alarm(kInputSeconds);
        // A null pointer for an empty input, as libFuzzer passes none either.
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.empty() ? nullptr : bytes.data()),
                               bytes.size());
        alarm(0);
        ++inputs;
    }
    std::fprintf(stderr, "replay: %d inputs\n", inputs);
    return 0;
}
