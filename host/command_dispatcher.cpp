/*
 * Matches an invoked command name against the known list and checks its required arguments, so
 * that a command's function may use them without looking again.
 */
#include "host/command_dispatcher.h"

namespace Host {

namespace {

const char* kindName(const Engine::Json& v) {
    switch (v.type()) {
    case Engine::Json::Type::Null: return "null";
    case Engine::Json::Type::Bool: return "boolean";
    case Engine::Json::Type::Number: return "number";
    case Engine::Json::Type::String: return "string";
    case Engine::Json::Type::Array: return "sequence";
    case Engine::Json::Type::Object: return "map";
    }
    return "value";
}

}  // namespace

std::variant<const CommandSpec*, std::string> CommandDispatcher::resolve(std::string_view name,
                                                                         const Engine::Json& args) const {
    for (const CommandSpec& command : commands_) {
        if (command.name != name) continue;
        // Checking stops at the first argument that fails, in the order listed. Arguments not
        // listed pass unchecked, and the command must test those itself.
        for (const std::string& arg : command.textArgs) {
            std::string prefix = "invalid args `" + arg + "` for command `" + command.name + "`: ";
            const Engine::Json* value = args.find(arg);
            if (!value) return prefix + "command " + command.name + " missing required key " + arg;
            if (!value->isString())
                return prefix + "invalid type: " + kindName(*value) + ", expected a string";
        }
        // Points into commands_, so it holds only as long as the dispatcher lives.
        return &command;
    }
    return "Command " + std::string(name) + " not found";
}

}  // namespace Host
