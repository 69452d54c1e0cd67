// The engine's registries as shipped in the program's asset table.
#pragma once

#include "engine/registries.h"

namespace Assets {

Engine::Registries shippedRegistries();

}  // namespace Assets
