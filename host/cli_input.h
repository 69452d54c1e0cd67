// Reading the input of a command-line subcommand: a named file, or standard
// input when the name is missing or "-".
#pragma once

#include <optional>
#include <string>

namespace Host {

// The whole content, or nothing with `error` set to a message naming the file.
std::optional<std::string> readCliInput(const char* path, std::string& error);

}  // namespace Host
