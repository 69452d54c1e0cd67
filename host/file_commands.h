// The three file commands the studio saves and opens game files with:
// save_file_as, save_file and open_file. They run on the host's task pool
// and never show a dialog of their own for errors; a failure is answered
// with the system's error text.
#pragma once

#include "host/command_dispatcher.h"

namespace Host {

std::vector<CommandSpec> fileCommands();

// Writes text to a file whose name ends in ".tamberly" (Unicode lower-cased
// for the test). The file is replaced whole: a failed write leaves the old
// file as it was.
CommandAnswer saveFile(const std::string& path, const std::string& contents);

}  // namespace Host
