// The game file: one JSON object on one line, fields in the order format
// ("tamberly-game"), version (2), name and map. Reading needs only `map`,
// brought to the current form like any map; `name` is optional.
#pragma once

#include "engine/map.h"

#include <optional>
#include <string>
#include <string_view>

namespace Studio {

std::string fileText(const std::string& name, const Engine::Map& map);

// The name offered for a file: without \ / : * ? " < > |.
std::string cleanFileName(std::string_view name);

struct GameFile {
    std::string name;  // "My game" when the file has none; at most 40 UTF-16 units
    Engine::Map map;
};
// Nothing when the text is not JSON, is a value that counts as empty (null,
// false, 0, "") or has no map (or an empty one of those).
std::optional<GameFile> readGameFile(std::string_view text);

}  // namespace Studio
