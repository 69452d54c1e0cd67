// Reads a glTF 2.0 document (JSON text with embedded buffers and PNG
// pictures) into a scene-graph group: one child group per top-level node,
// in node order, with its transform, name, meshes and nested nodes.
#pragma once

#include "engine/render/object3d.h"

#include <memory>
#include <string>
#include <string_view>
#include <variant>

namespace Engine {

std::variant<std::unique_ptr<Render::Group>, std::string> readGltf(std::string_view text);

}  // namespace Engine
