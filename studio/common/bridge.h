// What the studio may ask of the program around it: host commands by name
// (answered later on the UI thread, never during the call) and the window's
// full-screen state. The studio owns this interface; the host implements it,
// so the studio never depends on the host.
#pragma once

#include "engine/json.h"

#include <functional>
#include <optional>
#include <string>

namespace Studio {

struct CommandAnswer {
    std::optional<std::string> error;  // set when the command failed
    Engine::Json value;                // the result otherwise

    static CommandAnswer ok(Engine::Json v) { return {std::nullopt, std::move(v)}; }
    static CommandAnswer fail(std::string text) { return {std::move(text), {}}; }
};

class Bridge {
public:
    using Answer = std::function<void(const CommandAnswer&)>;

    virtual ~Bridge() = default;
    virtual void invoke(const std::string& name, Engine::Json args, Answer answer) = 0;
    virtual bool isFullscreen() const = 0;
    virtual void setFullscreen(bool on) = 0;
};

}  // namespace Studio
