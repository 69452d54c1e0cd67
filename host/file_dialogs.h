// Where the file commands ask the user for a file. The product shows Qt's
// file dialogs; tests give paths of their own. Both calls are made on a
// worker thread and block it until the user answers; nothing means the user
// cancelled.
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace Host {

class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    // "Save game", offering `defaultName`, one type ("Tamberly game",
    // *.tamberly) and the default extension "tamberly".
    virtual std::optional<std::string> chooseSavePath(const std::string& defaultName) = 0;
    // "Open game" for one existing game file.
    virtual std::optional<std::string> chooseOpenPath() = 0;
};

// Qt's file dialogs, shown on the UI thread without an owner window and
// without blocking it: the window stays usable while a dialog is up.
std::shared_ptr<FileDialogs> qtFileDialogs();

}  // namespace Host
