#include "host/cli_input.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#if defined(__unix__)
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace Host {

namespace {

bool readAll(std::FILE* file, std::string& out) {
    char buffer[1 << 16];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) out.append(buffer, n);
    return !std::ferror(file);
}

}  // namespace

CliInput::CliInput(const char* path) {
    bool useStdin = !path || std::strcmp(path, "-") == 0;
    if (useStdin) {
        if (!readAll(stdin, copy_)) error_ = "cannot read standard input";
        text_ = copy_;
        return;
    }
#if defined(__unix__)
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error_ = std::string("cannot open ") + path + ": " + std::strerror(errno);
        return;
    }
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
        void* map = ::mmap(nullptr, size_t(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
        if (map != MAP_FAILED) {
            ::close(fd);
            mapping_ = map;
            mappedSize_ = size_t(info.st_size);
            text_ = std::string_view(static_cast<const char*>(map), mappedSize_);
            return;
        }
    }
    ::close(fd);
#endif
    std::FILE* file = std::fopen(path, "rb");
    if (!file) {
        error_ = std::string("cannot open ") + path + ": " + std::strerror(errno);
        return;
    }
    if (!readAll(file, copy_)) error_ = std::string("cannot read ") + path;
    std::fclose(file);
    text_ = copy_;
}

namespace {

// Reads the input and parses it, or says why not.
template <typename T, typename Parse>
std::optional<T> readInput(const char* command, const char* path, Parse parse) {
    CliInput input(path);
    if (!input.ok()) {
        std::fprintf(stderr, "tamberly %s: %s\n", command, input.error().c_str());
        return std::nullopt;
    }
    auto parsed = parse(input.text());
    if (auto* bad = std::get_if<Engine::JsonError>(&parsed)) {
        std::fprintf(stderr, "tamberly %s: %s is not JSON: %s\n", command, path ? path : "standard input",
                     bad->message.c_str());
        return std::nullopt;
    }
    return std::move(std::get<T>(parsed));
}

}  // namespace

std::optional<Engine::Map> readMapInput(const char* command, const char* path) {
    return readInput<Engine::Map>(command, path, [](std::string_view text) { return Engine::readMap(text); });
}

std::optional<Engine::Json> readJsonInput(const char* command, const char* path) {
    return readInput<Engine::Json>(command, path, [](std::string_view text) { return Engine::parseJson(text); });
}

CliInput::~CliInput() {
#if defined(__unix__)
    if (mapping_) ::munmap(mapping_, mappedSize_);
#endif
}

}  // namespace Host
