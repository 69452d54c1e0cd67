/*
 * Turns asset texts into name-to-content tables with one rule for failure: a missing text, a parse
 * error and a value that is no object each become an empty object, so callers need no error path.
 */
#include "engine/registries.h"

namespace Engine {

Json parseRegistry(std::string_view text) {
    auto parsed = parseJson(text);
    Json* value = std::get_if<Json>(&parsed);
    if (!value || !value->isObject()) return Json::object();
    auto& members = value->asObject();
    std::erase_if(members, [](const Json::Member& m) { return m.first == "//"; });
    return std::move(*value);
}

Registries loadRegistries(const AssetReader& read) {
    Registries r;
    auto load = [&](std::string_view key) {
        std::optional<std::string> text = read(key);
        return text ? parseRegistry(*text) : Json::object();
    };
    r.TEXTURES = load("/textures/textures.json");
    r.MODELS = load("/models/models.json");
    r.MAPS = load("/maps/maps.json");
    return r;
}

std::vector<std::string> textureNames(const Registries& registries) {
    std::vector<std::string> names;
    // The tables are public fields and may have been filled without parseRegistry, so the type is
    // checked again.
    if (registries.TEXTURES.isObject())
        for (const auto& [name, picture] : registries.TEXTURES.asObject()) names.push_back(name);
    return names;
}

}  // namespace Engine
