// The host's commands as the studio invokes them: a name, a record of named
// arguments, and later one answer, a JSON result or an error text. The
// dispatcher knows exactly the commands it was given; it rejects any other
// name, and arguments that are missing or of the wrong kind, before a
// command runs.
#pragma once

#include "engine/json.h"
#include "studio/common/bridge.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace Host {

using CommandAnswer = Studio::CommandAnswer;

struct CommandSpec {
    std::string name;
    std::vector<std::string> textArgs;  // required arguments, each text
    std::function<CommandAnswer(const Engine::Json& args)> run;
    bool asksUser = false;  // shows a dialog, and may wait on it for as long as the user likes
};

class CommandDispatcher {
public:
    explicit CommandDispatcher(std::vector<CommandSpec> commands) : commands_(std::move(commands)) {}

    // The command to run for this call, or the text it is rejected with:
    // "Command NAME not found", or "invalid args `ARG` for command `NAME`: ..."
    std::variant<const CommandSpec*, std::string> resolve(std::string_view name, const Engine::Json& args) const;

private:
    std::vector<CommandSpec> commands_;
};

}  // namespace Host
