#include "host/cli_input.h"

#include "engine/game_file.h"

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

enum class Read { Ok, Failed, TooLarge };

// Reads to the end, or stops past the limit (a device such as /dev/zero has
// no end).
Read readAll(std::FILE* file, std::string& out) {
    char buffer[1 << 16];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        // Tested before appending, so out never grows past the limit; input of exactly
        // MAX_INPUT_BYTES is accepted.
        if (out.size() + n > MAX_INPUT_BYTES) return Read::TooLarge;
        out.append(buffer, n);
    }
    // fread returns 0 both at the end and on an error; ferror tells them apart.
    return std::ferror(file) ? Read::Failed : Read::Ok;
}

std::string tooLarge(const char* what) { return std::string(what) + " is larger than 256 MiB"; }

}  // namespace

CliInput::CliInput(const char* path) {
    bool useStdin = !path || std::strcmp(path, "-") == 0;
    if (useStdin) {
        Read read = readAll(stdin, copy_);
        if (read == Read::Failed) error_ = "cannot read standard input";
        if (read == Read::TooLarge) error_ = tooLarge("standard input");
        // Set only once reading is over, since growing copy_ can move its bytes and leave an
        // earlier view dangling.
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
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && uint64_t(info.st_size) > MAX_INPUT_BYTES) {
        ::close(fd);
        error_ = tooLarge(path);
        return;
    }
    // An empty file cannot be mapped, and pipes and devices have no usable size; these, and a
    // failed mmap, fall through to the buffered read below.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
        void* map = ::mmap(nullptr, size_t(info.st_size), PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
        if (map != MAP_FAILED) {
            ::close(fd);
            // The mapping stays valid after the descriptor is closed; the destructor needs this
            // address and size to release it.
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
    Read read = readAll(file, copy_);
    if (read == Read::Failed) error_ = std::string("cannot read ") + path;
    if (read == Read::TooLarge) error_ = tooLarge(path);
    std::fclose(file);
    text_ = copy_;
}

namespace {

// Reads the input and parses it, or says why not.
template <typename T, typename Parse>
std::optional<T> readInput(const char* command, const char* path, Parse parse) {
    // The text lives only as long as this object, so the parsed value must not keep views into it.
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
    CliInput input(path);
    if (!input.ok()) {
        std::fprintf(stderr, "tamberly %s: %s\n", command, input.error().c_str());
        return std::nullopt;
    }
    const char* named = path ? path : "standard input";
    auto read = Engine::readMapOrGameFile(input.text());
    if (auto* bad = std::get_if<Engine::JsonError>(&read)) {
        std::fprintf(stderr, "tamberly %s: %s is not JSON: %s\n", command, named, bad->message.c_str());
        return std::nullopt;
    }
    if (std::holds_alternative<Engine::GameFileRefused>(read)) {
        std::fprintf(stderr, "tamberly %s: %s: %.*s\n", command, named, int(Engine::NOT_A_GAME_FILE.size()),
                     Engine::NOT_A_GAME_FILE.data());
        return std::nullopt;
    }
    return std::move(std::get<Engine::MapInput>(read).map);
}

std::optional<Engine::Json> readJsonInput(const char* command, const char* path) {
    return readInput<Engine::Json>(command, path, [](std::string_view text) { return Engine::parseJson(text); });
}

CliInput::~CliInput() {
#if defined(__unix__)
    // mapping_ is set only after a successful mmap, so inputs held in copy_ skip this.
    if (mapping_) ::munmap(mapping_, mappedSize_);
#endif
}

}  // namespace Host
