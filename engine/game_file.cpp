#include "engine/game_file.h"

#include "engine/json.h"
#include "engine/value_rules.h"

namespace Engine {

namespace {

// JavaScript's falsy values among JSON values.
bool falsy(const Json& v) {
    return v.isNull() || (v.isBool() && !v.asBool()) || (v.isNumber() && v.asNumber() == 0) ||
           (v.isString() && v.asString().empty());
}

}  // namespace

std::string fileText(const std::string& name, const Map& map) {
    std::string out = "{\"format\":\"tamberly-game\",\"version\":2,\"name\":";
    out += writeJson(Json(name));
    out += ",\"map\":";
    writeMap(map, out);
    out += '}';
    return out;
}

std::string cleanFileName(std::string_view name) {
    std::string out;
    for (char c : name)
        if (std::string_view("\\/:*?\"<>|").find(c) == std::string_view::npos) out += c;
    return out;
}

std::optional<GameFile> readGameFile(std::string_view text) {
    auto parsed = parseJson(text);
    auto* value = std::get_if<Json>(&parsed);
    if (!value || falsy(*value)) return std::nullopt;
    const Json* map = value->isObject() ? value->find("map") : nullptr;
    if (!map || falsy(*map)) return std::nullopt;
    GameFile file;
    const Json* name = value->find("name");
    std::string named;
    if (name && name->isString()) named = name->asString();
    else if (name && name->isNumber() && name->asNumber() != 0) named = numberToText(name->asNumber());
    if (named.empty()) named = "My game";
    file.name = std::string(cutUtf16(named, NAME_LIMIT));
    file.map = normalizeMap(*map);
    return file;
}

std::variant<MapInput, JsonError, GameFileRefused> readMapOrGameFile(std::string_view text) {
    bool gameFile = false;
    auto read = readMap(text, &gameFile);
    if (auto* error = std::get_if<JsonError>(&read)) return std::move(*error);
    if (!gameFile) return MapInput{std::move(std::get<Map>(read)), false};
    std::optional<GameFile> file = readGameFile(text);
    if (!file) return GameFileRefused{};
    return MapInput{std::move(file->map), true};
}

}  // namespace Engine
