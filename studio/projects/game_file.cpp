/*
 * Writes a named map as one JSON object and reads such text back into a name and a map. Reading is
 * lenient about the name and strict about the map, and it does not look at format or version.
 */
#include "studio/projects/game_file.h"

#include "engine/json.h"
#include "engine/value_rules.h"

namespace Studio {

namespace {

// JavaScript's falsy values among JSON values.
bool falsy(const Engine::Json& v) {
    // Objects and arrays are not falsy, even when empty.
    return v.isNull() || (v.isBool() && !v.asBool()) || (v.isNumber() && v.asNumber() == 0) ||
           (v.isString() && v.asString().empty());
}

}  // namespace

std::string fileText(const std::string& name, const Engine::Map& map) {
    std::string out = "{\"format\":\"tamberly-game\",\"version\":2,\"name\":";
    out += Engine::writeJson(Engine::Json(name));
    // writeMap appends to the same string, so the map's text needs no second buffer.
    out += ",\"map\":";
    Engine::writeMap(map, out);
    out += '}';
    return out;
}

// Works byte by byte without harming UTF-8, since the dropped characters are all ASCII. "a/b: c"
// becomes "ab c"; a name made only of such characters becomes empty.
std::string cleanFileName(std::string_view name) {
    std::string out;
    for (char c : name)
        if (std::string_view("\\/:*?\"<>|").find(c) == std::string_view::npos) out += c;
    return out;
}

std::optional<GameFile> readGameFile(std::string_view text) {
    auto parsed = Engine::parseJson(text);
    auto* value = std::get_if<Engine::Json>(&parsed);
    if (!value || falsy(*value)) return std::nullopt;
    const Engine::Json* map = value->isObject() ? value->find("map") : nullptr;
    if (!map || falsy(*map)) return std::nullopt;
    GameFile file;
    const Engine::Json* name = value->find("name");
    std::string named;
    // A numeric name such as 7 is kept as its text; 0, an empty string or another type leads to
    // the default.
    if (name && name->isString()) named = name->asString();
    else if (name && name->isNumber() && name->asNumber() != 0) named = Engine::numberToText(name->asNumber());
    if (named.empty()) named = "My game";
    file.name = std::string(Engine::cutUtf16(named, Engine::NAME_LIMIT));
    file.map = Engine::normalizeMap(*map);
    return file;
}

}  // namespace Studio
