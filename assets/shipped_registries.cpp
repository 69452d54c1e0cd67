#include "assets/shipped_registries.h"

#include "assets/asset_lookup.h"

namespace Assets {

Engine::Registries shippedRegistries() {
    return Engine::loadRegistries([](std::string_view key) -> std::optional<std::string> {
        AssetResponse response = fetchAsset(key);
        if (response.status != 200) return std::nullopt;
        return std::move(response.body);
    });
}

}  // namespace Assets
