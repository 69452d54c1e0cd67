// The content registries: tables from name to content that exist before the
// engine starts and never change. TEXTURES maps a texture name to a PNG data
// URI, MODELS a model name to a glTF document, MAPS a map id to a legacy map.
// A missing or unreadable registry behaves as an empty one.
//
// The engine does not read files: the program hands it the registry texts it
// got from its asset table (see loadRegistries).
#pragma once

#include "engine/json.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Engine {

struct Registries {
    Json TEXTURES = Json::object();
    Json MODELS = Json::object();
    Json MAPS = Json::object();
};

// Reads a registry text: a JSON object from name to content. The generator's
// "//" note is not an entry. Anything else gives an empty registry.
Json parseRegistry(std::string_view text);

// Where registry texts come from: the asset key ("/textures/textures.json")
// to its text, or nothing when it is missing.
using AssetReader = std::function<std::optional<std::string>(std::string_view key)>;

Registries loadRegistries(const AssetReader& read);

// The texture registry's names in registry order.
std::vector<std::string> textureNames(const Registries& registries);

}  // namespace Engine
