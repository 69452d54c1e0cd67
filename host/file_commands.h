// The three file commands the studio saves and opens game files with:
// save_file_as, save_file and open_file. They run on the host's task pool
// and never show a dialog of their own for errors; a failure is answered
// with the system's error text and code ("Permission denied (os error 13)").
#pragma once

#include "host/command_dispatcher.h"
#include "host/file_dialogs.h"

namespace Host {

std::vector<CommandSpec> fileCommands(std::shared_ptr<FileDialogs> dialogs = qtFileDialogs());

// Writes text to a file whose name ends in ".tamberly" (Unicode lower-cased
// for the test). The text goes to a new file beside it that then replaces
// it, so a failed write leaves the game saved before as it was; a file the
// user may not write is refused, not replaced.
CommandAnswer saveFile(const std::string& path, const std::string& contents);
// The file's whole text; an error when it cannot be read or is not UTF-8.
CommandAnswer readGameText(const std::string& path);

}  // namespace Host
