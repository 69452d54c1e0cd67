#include "host/cli_input.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace Host {

std::optional<std::string> readCliInput(const char* path, std::string& error) {
    bool useStdin = !path || std::strcmp(path, "-") == 0;
    std::FILE* file = useStdin ? stdin : std::fopen(path, "rb");
    if (!file) {
        error = std::string("cannot open ") + path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    std::string text;
    char buffer[1 << 16];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
    bool failed = std::ferror(file);
    if (!useStdin) std::fclose(file);
    if (failed) {
        error = std::string("cannot read ") + (useStdin ? "standard input" : path);
        return std::nullopt;
    }
    return text;
}

}  // namespace Host
