// The game file: one JSON object on one line, fields in the order format
// ("tamberly-game"), version (2), name and map. Reading needs only `map`,
// brought to the current form like any map; `name` is optional.
//
// The studio's Open file reads every file it is given as a game file. The
// command line takes maps and game files alike: a top-level object with a
// `map` field, or with `format` "tamberly-game", is a game file and is read
// as the studio reads it; anything else is a map, read by readMap.
#pragma once

#include "engine/map.h"

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace Engine {

// The studio's words for a file it will not open.
inline constexpr std::string_view NOT_A_GAME_FILE = "This is not a game file";

std::string fileText(const std::string& name, const Map& map);

// The name offered for a file: without \ / : * ? " < > |.
std::string cleanFileName(std::string_view name);

struct GameFile {
    std::string name;  // "My game" when the file has none; at most 40 UTF-16 units
    Map map;
};
// Nothing when the text is not JSON, is a value that counts as empty (null,
// false, 0, "") or has no map (or an empty one of those).
std::optional<GameFile> readGameFile(std::string_view text);

// A map or a game file, as the command line takes them.
struct GameFileRefused {};  // a game file the studio would not open
struct MapInput {
    Map map;
    bool gameFile = false;  // it came out of a game file
};
// readMap's answer, errors included, for anything that is not a game file;
// a game file's map, or GameFileRefused, for one.
std::variant<MapInput, JsonError, GameFileRefused> readMapOrGameFile(std::string_view text);

}  // namespace Engine
