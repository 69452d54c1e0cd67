/*
 * Generates vertex and index data for the basic shapes. The builders fill positions, normals and
 * texture coordinates in step, so one index addresses all three. Triangles run counter-clockwise
 * seen from outside, which back-face culling relies on. computeBounds comes after the last
 * position is in, because it is not repeated when the arrays change later.
 */
#include "engine/render/geometry.h"

#include <cmath>
#include <numbers>

namespace Engine::Render {

namespace {
constexpr float PI = std::numbers::pi_v<float>;
}

void Geometry::computeBounds() {
    if (positions.empty()) {
        boundsMin = boundsMax = glm::vec3(0.0f);
        return;
    }
    boundsMin = boundsMax = positions[0];
    for (const glm::vec3& p : positions) {
        boundsMin = glm::min(boundsMin, p);
        boundsMax = glm::max(boundsMax, p);
    }
}

std::shared_ptr<Geometry> boxGeometry(float width, float height, float depth) {
    auto g = std::make_shared<Geometry>();
    glm::vec3 half(width / 2, height / 2, depth / 2);
    // Face normal, then the face's right (u) and up (v) directions: u x v = n.
    const glm::vec3 faces[6][3] = {
        {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}},  {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
        {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}},  {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
        {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},   {{0, 0, -1}, {-1, 0, 0}, {0, 1, 0}},
    };
    for (uint32_t f = 0; f < 6; ++f) {
        const glm::vec3 &n = faces[f][0], &u = faces[f][1], &v = faces[f][2];
        // Faces share no vertices, since a corner needs a different normal and texture coordinate
        // on each of its three faces: 24 vertices in all.
        uint32_t base = uint32_t(g->positions.size());
        const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        for (const auto& c : corners) {
            // The sum is a corner of the cube from -1 to 1, which half then scales. In a 4 x 2 x 6
            // box the first corner of the +x face is (1, -1, 1) * (2, 1, 3) = (2, -1, 3).
            g->positions.push_back((n + c[0] * u + c[1] * v) * half);
            g->normals.push_back(n);
            g->uvs.push_back({(c[0] + 1) / 2, (c[1] + 1) / 2});
        }
        g->groups.push_back({uint32_t(g->indices.size()), 6, f});
        g->indices.insert(g->indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
    }
    g->computeBounds();
    // The renderer lets solid shapes hide what is behind them, so the flag may be set only where
    // the surface really fills its bounds.
    g->solid = true;
    return g;
}

std::shared_ptr<Geometry> cylinderGeometry(float radiusTop, float radiusBottom, float height, int segments) {
    auto g = std::make_shared<Geometry>();
    float half = height / 2;
    // The upward part of a side normal for one unit outward. Radii 1 above and 2 below at height 2
    // give 0.5, so the normals tilt up; equal radii give 0.
    float slope = (radiusBottom - radiusTop) / height;
    // Side: a column of vertices per segment edge, normals leaning with the slope.
    for (int i = 0; i <= segments; ++i) {
        // There is one column more than segments: the last lies on the first but has u = 1 instead
        // of 0, so the texture does not run backwards across the last segment.
        float a = 2 * PI * float(i) / float(segments);
        glm::vec3 dir(std::sin(a), 0, std::cos(a));
        glm::vec3 n = glm::normalize(glm::vec3(dir.x, slope, dir.z));
        g->positions.push_back(dir * radiusTop + glm::vec3(0, half, 0));
        g->normals.push_back(n);
        g->uvs.push_back({float(i) / float(segments), 1});
        g->positions.push_back(dir * radiusBottom - glm::vec3(0, half, 0));
        g->normals.push_back(n);
        g->uvs.push_back({float(i) / float(segments), 0});
    }
    for (uint32_t i = 0; i < uint32_t(segments); ++i) {
        // Columns were pushed as top, bottom, so column i sits at 2i and 2i + 1.
        uint32_t t0 = 2 * i, b0 = t0 + 1, t1 = t0 + 2, b1 = t0 + 3;
        g->indices.insert(g->indices.end(), {t0, b0, b1, t0, b1, t1});
    }
    auto cap = [&](float y, float radius, bool top) {
        // A cone's tip needs no cap; its triangles would have no area.
        if (radius <= 0) return;
        glm::vec3 n(0, top ? 1 : -1, 0);
        // The cap has its own ring because its normals point along y, while those of the side
        // point outward.
        uint32_t centre = uint32_t(g->positions.size());
        g->positions.push_back({0, y, 0});
        g->normals.push_back(n);
        g->uvs.push_back({0.5f, 0.5f});
        for (int i = 0; i <= segments; ++i) {
            float a = 2 * PI * float(i) / float(segments);
            g->positions.push_back({radius * std::sin(a), y, radius * std::cos(a)});
            g->normals.push_back(n);
            g->uvs.push_back({0.5f + std::sin(a) / 2, 0.5f + std::cos(a) / 2});
        }
        for (uint32_t i = 0; i < uint32_t(segments); ++i) {
            uint32_t a = centre + 1 + i, b = a + 1;
            // The bottom cap swaps two corners so that it faces down; with the top's order it
            // would be culled from below.
            if (top) g->indices.insert(g->indices.end(), {centre, a, b});
            else g->indices.insert(g->indices.end(), {centre, b, a});
        }
    };
    cap(half, radiusTop, true);
    cap(-half, radiusBottom, false);
    g->computeBounds();
    return g;
}

std::shared_ptr<Geometry> coneGeometry(float radius, float height, int segments) {
    return cylinderGeometry(0, radius, height, segments);
}

std::shared_ptr<Geometry> sphereGeometry(float radius, int widthSegments, int heightSegments) {
    auto g = std::make_shared<Geometry>();
    for (int y = 0; y <= heightSegments; ++y) {
        float v = float(y) / float(heightSegments);
        // theta runs from the +y pole to the -y pole, while the texture's v is flipped to have its
        // top edge at the upper pole.
        float theta = v * PI;
        for (int x = 0; x <= widthSegments; ++x) {
            float u = float(x) / float(widthSegments);
            float phi = u * 2 * PI;
            glm::vec3 n(-std::cos(phi) * std::sin(theta), std::cos(theta), std::sin(phi) * std::sin(theta));
            g->positions.push_back(n * radius);
            g->normals.push_back(n);
            g->uvs.push_back({u, 1 - v});
        }
    }
    uint32_t row = uint32_t(widthSegments + 1);
    for (uint32_t y = 0; y < uint32_t(heightSegments); ++y)
        for (uint32_t x = 0; x < uint32_t(widthSegments); ++x) {
            uint32_t a = y * row + x + 1, b = y * row + x, c = (y + 1) * row + x, d = (y + 1) * row + x + 1;
            // At the poles a whole row of vertices falls on one point, so the first and last bands
            // keep one triangle a cell instead of two. With 8 by 4 segments that is 48 triangles
            // rather than 64.
            if (y != 0) g->indices.insert(g->indices.end(), {a, b, d});
            if (y != uint32_t(heightSegments) - 1) g->indices.insert(g->indices.end(), {b, c, d});
        }
    g->computeBounds();
    return g;
}

std::shared_ptr<Geometry> torusGeometry(float radius, float tube, int radialSegments, int tubularSegments, float arc) {
    auto g = std::make_shared<Geometry>();
    for (int j = 0; j <= radialSegments; ++j)
        for (int i = 0; i <= tubularSegments; ++i) {
            float u = float(i) / float(tubularSegments) * arc;
            float v = float(j) / float(radialSegments) * 2 * PI;
            glm::vec3 p((radius + tube * std::cos(v)) * std::cos(u), (radius + tube * std::cos(v)) * std::sin(u),
                        tube * std::sin(v));
            // The middle of the tube at this angle. The normal points from there to the surface
            // and has length tube before normalizing, so tube must not be 0.
            glm::vec3 centre(radius * std::cos(u), radius * std::sin(u), 0);
            g->positions.push_back(p);
            g->normals.push_back(glm::normalize(p - centre));
            g->uvs.push_back({float(i) / float(tubularSegments), float(j) / float(radialSegments)});
        }
    uint32_t row = uint32_t(tubularSegments + 1);
    for (uint32_t j = 1; j <= uint32_t(radialSegments); ++j)
        for (uint32_t i = 1; i <= uint32_t(tubularSegments); ++i) {
            // The cell's corners: a and d lie on ring j, b and c on ring j - 1, with a and b one
            // step earlier along the arc.
            uint32_t a = row * j + i - 1, b = row * (j - 1) + i - 1, c = row * (j - 1) + i, d = row * j + i;
            g->indices.insert(g->indices.end(), {a, b, d, b, c, d});
        }
    g->computeBounds();
    return g;
}

std::shared_ptr<Geometry> boxEdgesGeometry() {
    auto g = std::make_shared<Geometry>();
    g->mode = Geometry::Mode::Lines;
    // Bits 0, 1 and 2 of the corner number pick the sign of x, y and z: corner 5 is (0.5, -0.5,
    // 0.5).
    for (int i = 0; i < 8; ++i)
        g->positions.push_back({(i & 1) ? 0.5f : -0.5f, (i & 2) ? 0.5f : -0.5f, (i & 4) ? 0.5f : -0.5f});
    // Corners differing in exactly one coordinate bit are joined.
    for (uint32_t a = 0; a < 8; ++a)
        for (uint32_t bit : {1u, 2u, 4u})
            if (!(a & bit)) g->indices.insert(g->indices.end(), {a, a | bit});
    // Lines have no surface; these fillers only keep the three arrays equally long.
    g->normals.assign(g->positions.size(), glm::vec3(0, 1, 0));
    g->uvs.assign(g->positions.size(), glm::vec2(0));
    g->computeBounds();
    return g;
}

std::shared_ptr<Geometry> planeGeometry(float width, float height) {
    auto g = std::make_shared<Geometry>();
    float w = width / 2, h = height / 2;
    g->positions = {{-w, -h, 0}, {w, -h, 0}, {w, h, 0}, {-w, h, 0}};
    g->normals.assign(4, glm::vec3(0, 0, 1));
    g->uvs = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    g->indices = {0, 1, 2, 0, 2, 3};
    g->computeBounds();
    return g;
}

}  // namespace Engine::Render
