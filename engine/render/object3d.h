// The scene graph: groups, meshes, lines and sprites with a position, a
// rotation (XYZ Euler angles or a quaternion), a scale, visibility, a parent
// and children, and a free tag. Parents own their children. World matrices
// are brought up to date on request (updateMatrixWorld), not on every change.
//
// Shapes (Geometry) and materials are shared between objects through
// shared_ptr: one unit cube and a cache of materials serve thousands of parts.
#pragma once

#include "engine/render/geometry.h"
#include "engine/render/material.h"

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include <any>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

namespace Engine::Render {

class Object3D {
public:
    enum class Kind { Group, Mesh, Lines, Sprite, Camera, Light, Scene };

    explicit Object3D(Kind kind = Kind::Group) : kind(kind) {}
    virtual ~Object3D() = default;
    Object3D(const Object3D&) = delete;
    Object3D& operator=(const Object3D&) = delete;

    const Kind kind;
    std::string name;
    glm::vec3 position{0.0f};
    glm::quat quaternion{1.0f, 0.0f, 0.0f, 0.0f};
    glm::vec3 scale{1.0f};
    bool visible = true;
    std::any tag;  // free for the owner: the world keeps its part tags here
    bool directional = false;  // for lights: a directional light, else a hemisphere light

    // Rotation from Euler angles in radians, applied in the order named:
    // "XYZ" gives R = Rx Ry Rz; "YXZ" gives R = Ry Rx Rz (cameras).
    void setRotationXYZ(const glm::vec3& angles);
    void setRotationYXZ(const glm::vec3& angles);

    // Children: the parent takes ownership; remove gives it back.
    Object3D* add(std::unique_ptr<Object3D> child);
    std::unique_ptr<Object3D> remove(Object3D* child);
    // Removes (and destroys) every child in `doomed`, in one pass.
    void removeChildren(const std::unordered_set<const Object3D*>& doomed);
    void clearChildren() { children_.clear(); }
    // Gives up every child at once (for the caller to destroy when it likes).
    std::vector<std::unique_ptr<Object3D>> takeChildren();
    Object3D* parent() const { return parent_; }
    const std::vector<std::unique_ptr<Object3D>>& children() const { return children_; }

    // Local and world matrices. updateMatrixWorld recomputes this object's
    // and its descendants' world matrices from the current fields.
    glm::mat4 localMatrix() const;
    void updateMatrixWorld();
    const glm::mat4& matrixWorld() const { return matrixWorld_; }
    // Computed when first asked for after an update (ray casts need it).
    const glm::mat4& matrixWorldInverse() const;

    glm::vec3 worldPosition() const { return glm::vec3(matrixWorld_[3]); }

protected:
    void updateMatrixWorld(const glm::mat4& parentWorld);

private:
    Object3D* parent_ = nullptr;
    std::vector<std::unique_ptr<Object3D>> children_;
    glm::mat4 matrixWorld_{1.0f};
    mutable glm::mat4 matrixWorldInverse_{1.0f};
    mutable bool inverseValid_ = true;
};

using Group = Object3D;

// A mesh draws its geometry's groups with the material of each group's index
// (one material for all groups when it has only one).
class Mesh : public Object3D {
public:
    Mesh(std::shared_ptr<Geometry> geometry, std::vector<std::shared_ptr<Material>> materials)
        : Object3D(Kind::Mesh), geometry(std::move(geometry)), materials(std::move(materials)) {}

    std::shared_ptr<Geometry> geometry;
    std::vector<std::shared_ptr<Material>> materials;
    bool castShadow = false;
    bool receiveShadow = false;
    int renderOrder = 0;

    const Material* materialFor(size_t groupIndex) const {
        if (materials.empty()) return nullptr;
        return materials[groupIndex < materials.size() ? groupIndex : 0].get();
    }
};

// Line segments: every two positions of the geometry make one line.
class Lines : public Object3D {
public:
    Lines(std::shared_ptr<Geometry> geometry, std::shared_ptr<Material> material)
        : Object3D(Kind::Lines), geometry(std::move(geometry)), material(std::move(material)) {}
    std::shared_ptr<Geometry> geometry;
    std::shared_ptr<Material> material;
    int renderOrder = 0;
};

// A picture facing the camera, `scale` studs wide and high.
class Sprite : public Object3D {
public:
    explicit Sprite(std::shared_ptr<Material> material) : Object3D(Kind::Sprite), material(std::move(material)) {}
    std::shared_ptr<Material> material;
    int renderOrder = 0;
};

struct Fog {
    bool enabled = false;
    glm::vec3 color{1.0f};
    float near = 1.0f, far = 1000.0f;
    bool operator==(const Fog&) const = default;
};

class Scene : public Object3D {
public:
    Scene() : Object3D(Kind::Scene) {}
    glm::vec3 background{0.0f};  // sRGB 0..1
    bool hasBackground = false;
    Fog fog;
};

// A colour as 0xRRGGBB to sRGB components 0..1.
glm::vec3 colorFromHex(uint32_t rgb);

}  // namespace Engine::Render
