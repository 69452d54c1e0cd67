// The long fuzz run: feeds COUNT mutated inputs to one reader and reports
// inputs per second. A failed check, a crash or a sanitizer report saves the
// input that caused it to OUTDIR/<reader>-failure.txt.
//
//   fuzz_readers map|gltf [COUNT] [--out DIR] [--seed N]
#include "tests/fuzz/fuzz_inputs.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

// Present only in a sanitizer build, where a report calls it before exiting.
extern "C" __attribute__((weak)) void __sanitizer_set_death_callback(void (*callback)(void));

namespace {

std::string current;      // the input being read
std::string failurePath;  // where it goes when reading it fails

void saveCurrent() {
    std::ofstream out(failurePath, std::ios::binary);
    out << current;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || (std::strcmp(argv[1], "map") != 0 && std::strcmp(argv[1], "gltf") != 0)) {
        std::fprintf(stderr, "usage: fuzz_readers map|gltf [COUNT] [--out DIR] [--seed N]\n");
        return 2;
    }
    const bool map = std::strcmp(argv[1], "map") == 0;
    long long count = 1000000;
    std::string outDir = ".";
    unsigned seed = 1;
    for (int i = 2; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--out") && i + 1 < argc) outDir = argv[++i];
        else if (!std::strcmp(argv[i], "--seed") && i + 1 < argc) seed = unsigned(std::strtoul(argv[++i], nullptr, 10));
        else count = std::atoll(argv[i]);
    }
    failurePath = outDir + "/" + argv[1] + "-failure.txt";
    if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(saveCurrent);
    else std::fprintf(stderr, "fuzz_readers: not a sanitizer build; a crash will not save its input\n");

    std::mt19937 rng(seed);
    long long kept = 0;
    auto start = std::chrono::steady_clock::now();
    for (long long n = 0; n < count; ++n) {
        bool whole = false;
        std::string fault;
        if (map) {
            const char* const seeds[] = {Fuzz::SEED_MAP, Fuzz::SEED_WRITTEN, Fuzz::SEED_LEGACY};
            current = Fuzz::mutateText(rng, seeds[n % 3]);
            fault = Fuzz::checkMap(current, &whole);
        } else {
            current = Fuzz::mutateGltf(rng, Fuzz::SEED_GLTF);
            fault = Fuzz::checkGltf(current, &whole);
        }
        kept += whole;
        if (!fault.empty()) {
            saveCurrent();
            std::fprintf(stderr, "%s reader: input %lld: %s (saved to %s)\n", argv[1], n, fault.c_str(), failurePath.c_str());
            return 1;
        }
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%s reader: %lld inputs in %.1f s, %.0f inputs/s, %lld read whole, %lld refused, failures: none\n", argv[1],
                count, seconds, double(count) / seconds, kept, count - kept);
    return 0;
}
