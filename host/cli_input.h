// Reading the input of a command-line subcommand: a named file, or standard
// input when the name is missing or "-". A regular file is mapped into memory
// rather than copied where the system allows it.
#pragma once

#include "engine/map.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace Host {

// Larger inputs are refused with "... is larger than 256 MiB".
inline constexpr size_t MAX_INPUT_BYTES = size_t(256) << 20;

class CliInput {
public:
    // Opens and reads the input; ok() tells whether it worked, error() why not.
    explicit CliInput(const char* path);
    ~CliInput();
    CliInput(const CliInput&) = delete;
    CliInput& operator=(const CliInput&) = delete;

    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    std::string_view text() const { return text_; }

private:
    std::string error_;
    std::string copy_;              // the bytes, when they were read
    void* mapping_ = nullptr;       // the file, when it was mapped
    size_t mappedSize_ = 0;
    std::string_view text_;
};

// The map in a subcommand's input file (or standard input), normalized: a
// map, or a game file's map (engine/game_file.h); on
// failure a message "tamberly COMMAND: ..." goes to the error output and the
// answer is nothing.
std::optional<Engine::Map> readMapInput(const char* command, const char* path);
// Likewise any JSON value.
std::optional<Engine::Json> readJsonInput(const char* command, const char* path);

}  // namespace Host
