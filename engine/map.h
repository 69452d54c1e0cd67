// The map record: a game is one map, a name, a spawn point, a flat list of box
// parts and a flat list of folders that group the parts into a tree.
//
// normalizeMap is the one way in for any map value, whatever its source or
// age (local store, game file, server, legacy brick maps). It never fails and
// returns a map whose invariants the rest of the program relies on:
// - every id is a whole number from 1 to 2^53, unique across parts and folders;
// - a folder's parent is 0 (the Workspace) or a folder, and the folders form
//   a tree under the Workspace; a part's folder is 0 or a folder;
// - sizes are at least 0.001 (except parts just made from legacy bricks);
// - names are at most 40 UTF-16 code units, texture names at most 30;
// - a part's kind is "kill", "checkpoint", "finish" or none. A map without
//   kinds reads and writes exactly as it did before kinds existed.
// - a part's motion (`m`, after `k`, written only when set) is one of two
//   forms, with finite numbers in range, else dropped whole:
//   {"move":[dx,dy,dz],"period":P} eases the centre out to p + d and back
//   once every P seconds (each of d within ±160 studs and not all zero, P
//   from 0.5 to 60); {"spin":D} turns the part about the world's vertical
//   axis through its centre by D degrees a second after its own turn r (D
//   non-zero, within ±720). Any other form, an extra key, a string or a
//   number out of range drops it. A map without motions reads and writes
//   exactly as it did before motions existed.
//
// Units: studs; y is up and the baseplate's top is y = 0. Orientations are
// degrees [x, y, z] meaning R = Rx(x) Ry(y) Rz(z).
#pragma once

#include "engine/json.h"

#include <array>
#include <cstdint>
#include <optional>
#include <functional>
#include <numbers>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace Engine {

inline constexpr double LAYER = 1.2;       // height of one brick in studs
inline constexpr double BASE_SIZE = 160;   // side of the square baseplate in studs
inline constexpr double DEG = std::numbers::pi / 180;

// The colour words a map may use in place of a colour number, in this order.
inline constexpr std::array<std::pair<std::string_view, uint32_t>, 10> COLORS{{
    {"red", 0xd01012},
    {"orange", 0xfe8a18},
    {"yellow", 0xffcd03},
    {"lime", 0x9bd21f},
    {"green", 0x00852b},
    {"teal", 0x069d9f},
    {"blue", 0x0057a8},
    {"purple", 0x8a4fb8},
    {"white", 0xf4f4f4},
    {"black", 0x2a2a2a},
}};

inline constexpr uint32_t DEFAULT_COLOR = 0xa3a2a5;
inline constexpr size_t NAME_LIMIT = 40;     // UTF-16 code units
inline constexpr size_t TEXTURE_LIMIT = 30;
inline constexpr size_t FOLDER_LIMIT = 1000;
inline constexpr double MIN_SIZE = 0.001;

using Vec3 = std::array<double, 3>;

// A part's motion: where the part is at a world clock is engine/motion.h's.
struct Motion {
    enum class Kind { Move, Spin };
    Kind kind = Kind::Move;
    Vec3 move{0, 0, 0};  // Move: studs from the centre at the far end
    double period = 1;   // Move: seconds out and back
    double spin = 0;     // Spin: degrees a second

    bool operator==(const Motion&) const = default;
};

inline constexpr double MOTION_REACH = 160;  // studs a move may go on each axis
inline constexpr double MOTION_PERIOD_MIN = 0.5, MOTION_PERIOD_MAX = 60;
inline constexpr double MOTION_SPIN_MAX = 720;  // degrees a second
// The motion as kept: one of the two forms with values in range, else none.
std::optional<Motion> motionRule(const Json* value);
// Whether the rule keeps the motion as it is (a value out of range drops it).
bool motionKept(const Motion& motion);

struct Part {
    int64_t id = 0;
    std::string n = "Part";   // name shown in the explorer
    Vec3 p{0, 0, 0};          // centre
    Vec3 s{1, 1, 1};          // full size before turning
    Vec3 r{0, 0, 0};          // orientation in degrees, each in (-360, 360)
    uint32_t c = DEFAULT_COLOR;
    std::string t;            // texture name, "" for none
    int64_t f = 0;            // folder, 0 for the Workspace
    std::string k;            // kind: "kill", "checkpoint", "finish", or "" (written only when set)
    std::optional<Motion> m;  // motion (written only when set)

    bool operator==(const Part&) const = default;
};

// The kinds a part may carry (its `k`): touching a kill part sends the
// character back, a checkpoint keeps the progress, a finish ends the run.
inline constexpr std::array<std::string_view, 3> PART_KINDS{"kill", "checkpoint", "finish"};
// The kind as kept: one of PART_KINDS, else "" (any other value is dropped).
std::string kindRule(const Json* value);
std::string kindRule(std::string_view text);

struct Folder {
    int64_t id = 0;
    std::string n = "Folder";
    int64_t f = 0;            // parent folder, 0 for the Workspace

    bool operator==(const Folder&) const = default;
};

struct Map {
    int v = 2;
    std::string name = "My game";
    Vec3 spawn{0, 0, 0};      // the point under the character's feet
    std::vector<Part> parts;
    std::vector<Folder> folders;

    bool operator==(const Map&) const = default;
};

// Any JSON value (a map, a legacy map, null, a number, text, a list) to a
// fresh normalized map.
Map normalizeMap(const Json& value);

// The map in a JSON text: what normalizeMap(parseJson(text)) gives, read
// without building a JSON tree of the parts; the same error when the text is
// not JSON.
std::variant<Map, JsonError> readMap(std::string_view text);
// The same, also telling whether the text is an object with a `map` field or
// with `format` "tamberly-game": a game file rather than a map
// (engine/game_file.h).
std::variant<Map, JsonError> readMap(std::string_view text, bool* gameFile);

// True when any component of the part's orientation is non-zero (-0 is zero).
bool isTurned(const Part& part);

// The map as JSON text, fields in record order, exactly as JSON.stringify
// writes the same record.
std::string writeMap(const Map& map);
void writeMap(const Map& map, std::string& out);
// Writes in pieces: `spill` is called with `out` whenever it has grown past
// about a megabyte, and is expected to take the text and empty it.
void writeMap(const Map& map, std::string& out, const std::function<void(std::string&)>& spill);

// The map as a JSON value (for messages and files that embed it).
Json mapToJson(const Map& map);

}  // namespace Engine
