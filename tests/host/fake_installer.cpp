// A stand-in installer for the update test: writes the arguments it was
// started with, one a line, to the file named by TAMBERLY_INSTALLER_MARKER.
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    const char* marker = std::getenv("TAMBERLY_INSTALLER_MARKER");
    if (!marker) return 1;
    std::FILE* out = std::fopen(marker, "w");
    if (!out) return 1;
    for (int i = 1; i < argc; ++i) std::fprintf(out, "%s\n", argv[i]);
    return std::fclose(out) == 0 ? 0 : 1;
}
