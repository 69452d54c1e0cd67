// Shapes: vertex positions, normals and texture coordinates with triangle (or
// line) indices, cut into groups that meshes draw with materials of their own.
// Shapes are built once and shared.
#pragma once

#include <glm/glm.hpp>

#include <cstdint>
#include <memory>
#include <vector>

namespace Engine::Render {

struct GeometryGroup {
    uint32_t start = 0;          // first index
    uint32_t count = 0;          // number of indices
    uint32_t materialIndex = 0;
};

struct Geometry {
    enum class Mode { Triangles, Lines };
    Mode mode = Mode::Triangles;
    std::vector<glm::vec3> positions;
    std::vector<glm::vec3> normals;
    std::vector<glm::vec2> uvs;
    std::vector<uint32_t> indices;
    std::vector<GeometryGroup> groups;   // empty: one group of everything
    glm::vec3 boundsMin{0.0f}, boundsMax{0.0f};
    bool solid = false;  // its closed surface fills its bounds (a box): it hides whatever is behind its outline

    void computeBounds();
};

// A box centred on the origin; six groups in the order +x, -x, +y, -y, +z, -z
// (material indices 0 to 5), each face's texture coordinates 0..1.
std::shared_ptr<Geometry> boxGeometry(float width, float height, float depth);
// A cylinder along y centred on the origin; a top radius of 0 makes a cone.
std::shared_ptr<Geometry> cylinderGeometry(float radiusTop, float radiusBottom, float height, int segments);
std::shared_ptr<Geometry> coneGeometry(float radius, float height, int segments);
std::shared_ptr<Geometry> sphereGeometry(float radius, int widthSegments, int heightSegments);
// A torus in the xy plane around z; `arc` below 2 pi gives a partial ring.
std::shared_ptr<Geometry> torusGeometry(float radius, float tube, int radialSegments, int tubularSegments, float arc);
// The 12 edges of the unit cube (-0.5..0.5) as line segments.
std::shared_ptr<Geometry> boxEdgesGeometry();
// A unit square in the xy plane facing +z (sprites).
std::shared_ptr<Geometry> planeGeometry(float width, float height);

}  // namespace Engine::Render
