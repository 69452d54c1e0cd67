// Where the file commands ask the user for a file. The product shows Qt's
// file dialogs; tests give paths of their own. Both calls are made on a
// worker thread and block it until the user answers; nothing means the user
// cancelled. Paths are the system's bytes.
#pragma once

#include <QString>

#include <memory>
#include <optional>
#include <string>

namespace Host {

class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    // "Save game", offering `defaultName`, one type ("Tamberly game",
    // *.tamberly) and the default extension "tamberly". Both dialogs start in
    // `folder` (the game's own file's, when it has one; system bytes), else
    // in the folder used last, else in the user's documents folder.
    virtual std::optional<std::string> chooseSavePath(const std::string& defaultName, const std::string& folder) = 0;
    // "Open game" for one existing game file.
    virtual std::optional<std::string> chooseOpenPath(const std::string& folder) = 0;
};

// Qt's file dialogs, shown on the UI thread without an owner window and
// without blocking it: the window stays usable while a dialog is up. They
// start in `folder()`'s answer when it gives one.
std::shared_ptr<FileDialogs> qtFileDialogs();

// The bytes of a file the user picked by its shown name: Qt shows a name that
// is not UTF-8 with U+FFFD in place of its stray bytes, which name no file;
// the one entry of its folder that shows the same way is meant.
std::string chosenFileBytes(const QString& chosen);

}  // namespace Host
