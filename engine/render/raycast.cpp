/*
 * Finds where a world-space ray meets meshes and planes. The two object queries walk the given
 * objects with collect, which hands each mesh to intersectMesh; hits from all meshes gather in one
 * list, sorted by world distance at the end. Each mesh is tested in its own space, after a
 * bounding box test that spares most missed meshes the triangle loop.
 */
#include "engine/render/raycast.h"

#include "engine/render/object3d.h"

#include <algorithm>
#include <limits>

namespace Engine::Render {

namespace {

// Slab test of a local-space ray against a box; the entry distance or nothing.
bool hitsBox(const glm::vec3& o, const glm::vec3& d, const glm::vec3& lo, const glm::vec3& hi) {
    // Starting at 0 rejects boxes behind the origin and accepts an origin inside. For a slab from
    // 0 to 1, an origin at -2 and direction 1, the ray is inside from t = 2 to 3; the box is hit
    // while all three such intervals overlap.
    float tmin = 0, tmax = std::numeric_limits<float>::infinity();
    for (int k = 0; k < 3; ++k) {
        // A ray parallel to the slab never crosses its faces, so only the origin's position
        // decides, and the division is avoided.
        if (std::abs(d[k]) < 1e-20f) {
            if (o[k] < lo[k] || o[k] > hi[k]) return false;
            continue;
        }
        float inv = 1.0f / d[k];
        float t0 = (lo[k] - o[k]) * inv, t1 = (hi[k] - o[k]) * inv;
        if (t0 > t1) std::swap(t0, t1);
        tmin = std::max(tmin, t0);
        tmax = std::min(tmax, t1);
        if (tmin > tmax) return false;
    }
    return true;
}

void intersectMesh(const Ray& ray, Mesh& mesh, std::vector<Hit>& hits) {
    const Geometry* g = mesh.geometry.get();
    if (!g || g->mode != Geometry::Mode::Triangles) return;
    const glm::mat4& world = mesh.matrixWorld();
    const glm::mat4& inverse = mesh.matrixWorldInverse();
    glm::vec3 o = glm::vec3(inverse * glm::vec4(ray.origin, 1.0f));
    // The zero w keeps translation out. The direction is deliberately not normalised again, so t
    // means the same in both spaces: under a scale of 2 it is half as long locally.
    glm::vec3 d = glm::vec3(inverse * glm::vec4(ray.direction, 0.0f));
    // A small margin keeps hits on the box's own faces.
    glm::vec3 margin(1e-4f);
    if (!hitsBox(o, d, g->boundsMin - margin, g->boundsMax + margin)) return;

    // Each triangle by Moller-Trumbore; only front faces unless the
    // triangle's material is double-sided.
    auto doubleSided = [&](size_t index) {
        // index counts entries of the index list, not triangles. Where groups overlap the last one
        // wins, and an index in no group uses material 0.
        size_t group = 0;
        for (size_t k = 0; k < g->groups.size(); ++k)
            if (index >= g->groups[k].start && index < g->groups[k].start + g->groups[k].count)
                group = g->groups[k].materialIndex;
        const Material* m = mesh.materialFor(group);
        return m && m->doubleSided;
    };
    for (size_t i = 0; i + 2 < g->indices.size(); i += 3) {
        const glm::vec3& a = g->positions[g->indices[i]];
        const glm::vec3& b = g->positions[g->indices[i + 1]];
        const glm::vec3& c = g->positions[g->indices[i + 2]];
        glm::vec3 e1 = b - a, e2 = c - a;
        glm::vec3 p = glm::cross(d, e2);
        float det = glm::dot(e1, p);
        // Near zero, the ray runs along the triangle's plane or the triangle has no area; dividing
        // would blow up.
        if (std::abs(det) < 1e-12f) continue;
        if (det < 0 && !doubleSided(i)) continue;  // a back face
        float invDet = 1.0f / det;
        glm::vec3 s = o - a;
        // u and v are the weights of b and c, and a has the rest, so the point is inside when
        // neither is negative and their sum is at most 1.
        float u = glm::dot(s, p) * invDet;
        if (u < 0 || u > 1) continue;
        glm::vec3 q = glm::cross(s, e1);
        float v = glm::dot(d, q) * invDet;
        if (v < 0 || u + v > 1) continue;
        float t = glm::dot(e2, q) * invDet;
        if (t < 0) continue;
        glm::vec3 localPoint = o + d * t;
        glm::vec3 point = glm::vec3(world * glm::vec4(localPoint, 1.0f));
        // Follows the winding a, b, c, and is not turned towards the ray for a hit on a back face.
        glm::vec3 localNormal = glm::normalize(glm::cross(e1, e2));
        // Normals turn with the inverse transpose, so scaled boxes keep
        // their faces' directions.
        glm::vec3 normal = glm::normalize(glm::transpose(glm::mat3(inverse)) * localNormal);
        hits.push_back({glm::distance(ray.origin, point), point, normal, &mesh, uint32_t(i / 3)});
    }
}

// Children are visited even when their parent is no mesh or was missed, since a parent's bounds
// need not enclose them.
void collect(const Ray& ray, Object3D& object, bool recursive, std::vector<Hit>& hits) {
    if (object.kind == Object3D::Kind::Mesh) intersectMesh(ray, static_cast<Mesh&>(object), hits);
    if (recursive)
        for (const auto& child : object.children()) collect(ray, *child, true, hits);
}

void sortHits(std::vector<Hit>& hits) {
    // Being stable, the sort leaves hits at equal distance in the order they were found.
    std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) { return a.distance < b.distance; });
}

}  // namespace

std::vector<Hit> intersectObjects(const Ray& ray, const std::vector<Object3D*>& objects, bool recursive) {
    std::vector<Hit> hits;
    for (Object3D* object : objects) collect(ray, *object, recursive, hits);
    sortHits(hits);
    return hits;
}

std::vector<Hit> intersectObject(const Ray& ray, Object3D& object, bool recursive) {
    std::vector<Hit> hits;
    collect(ray, object, recursive, hits);
    sortHits(hits);
    return hits;
}

std::optional<glm::vec3> intersectPlane(const Ray& ray, const glm::vec3& normal, float constant) {
    float denominator = glm::dot(normal, ray.direction);
    if (std::abs(denominator) < 1e-12f) {
        // Parallel: the origin itself when it lies in the plane.
        if (std::abs(glm::dot(normal, ray.origin) + constant) < 1e-9f) return ray.origin;
        return std::nullopt;
    }
    // With normal (0, 1, 0) and constant -2 the plane is y = 2; from y = 5 straight down, t = -(5
    // - 2) / -1 = 3. Either side of the plane can be hit.
    float t = -(glm::dot(ray.origin, normal) + constant) / denominator;
    if (t < 0) return std::nullopt;
    return ray.origin + ray.direction * t;
}

}  // namespace Engine::Render
