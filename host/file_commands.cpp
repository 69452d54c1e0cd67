#include "host/file_commands.h"

#include <QSaveFile>
#include <QString>

namespace Host {

CommandAnswer saveFile(const std::string& path, const std::string& contents) {
    QString qpath = QString::fromStdString(path);
    if (!qpath.toLower().endsWith(QStringLiteral(".tamberly"))) return CommandAnswer::fail("Can only save game files");
    // A save file is written beside the target and renamed over it, so a
    // write that fails half way cannot destroy the game saved before.
    QSaveFile file(qpath);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(contents.data(), qint64(contents.size())) != qint64(contents.size()) || !file.commit())
        return CommandAnswer::fail(file.errorString().toStdString());
    return CommandAnswer::ok(nullptr);
}

std::vector<CommandSpec> fileCommands() {
    auto needsDialogs = [](const Engine::Json&) {
        return CommandAnswer::fail("Saving and opening through a dialog is not available in this version");
    };
    return {
        {"save_file_as", {"name", "contents"}, needsDialogs},
        {"save_file", {"path", "contents"},
         [](const Engine::Json& args) {
             return saveFile(args.find("path")->asString(), args.find("contents")->asString());
         }},
        {"open_file", {}, needsDialogs},
    };
}

}  // namespace Host
