// The three file commands the studio saves and opens game files with:
// save_file_as, save_file and open_file. They run on the host's task pool
// and never show a dialog of their own for errors; a failure is answered
// with the system's error text and code ("Permission denied (os error 13)").
#pragma once

#include "host/command_dispatcher.h"
#include "host/file_dialogs.h"

#include <string_view>

namespace Host {

std::vector<CommandSpec> fileCommands(std::shared_ptr<FileDialogs> dialogs = qtFileDialogs());

// Paths cross the bridge as text, but the system names files by bytes. A
// name that is not UTF-8 travels in the surrogate-escape form: each byte that
// is not part of a UTF-8 character becomes the lone surrogate U+DC80 + byte,
// which JSON keeps as a "\udcXX" escape, so the bytes come back exactly.
std::string pathText(std::string_view systemPath);
std::string systemPath(std::string_view text);

// Game files larger than this are not read.
inline constexpr size_t GAME_FILE_LIMIT = size_t(256) << 20;

// Writes text to a file (a system path) whose name ends in ".tamberly"
// (Unicode lower-cased for the test). Through a symbolic link the link's
// target is written. The text goes to a new file beside it (left over from a
// save that was killed: removed first) that then replaces it, so a failed
// write leaves the game saved before as it was; an existing file keeps its
// mode and, where the system allows, its owner; a new one gets the user's
// umask. A file the user may not write is refused, not replaced; one in a
// folder that takes no new files is written in place.
CommandAnswer saveFile(const std::string& path, const std::string& contents);
// The file's whole text (a system path); an error when it is not a regular
// file, is larger than GAME_FILE_LIMIT, cannot be read or is not UTF-8.
CommandAnswer readGameText(const std::string& path);

}  // namespace Host
