#include "engine/gltf_scene.h"

#include <tiny_gltf.h>

#include <glm/gtc/type_ptr.hpp>

namespace Engine {

namespace {

// The elements of an accessor as floats, `components` per element.
std::vector<float> readFloats(const tinygltf::Model& model, int index, int components) {
    std::vector<float> out;
    if (index < 0 || size_t(index) >= model.accessors.size()) return out;
    const tinygltf::Accessor& a = model.accessors[size_t(index)];
    if (a.bufferView < 0 || a.componentType != TINYGLTF_COMPONENT_TYPE_FLOAT) return out;
    const tinygltf::BufferView& view = model.bufferViews[size_t(a.bufferView)];
    const tinygltf::Buffer& buffer = model.buffers[size_t(view.buffer)];
    size_t stride = view.byteStride ? view.byteStride : size_t(components) * sizeof(float);
    size_t base = view.byteOffset + a.byteOffset;
    if (base + (a.count ? (a.count - 1) * stride + size_t(components) * sizeof(float) : 0) > buffer.data.size())
        return out;
    out.resize(a.count * size_t(components));
    for (size_t i = 0; i < a.count; ++i)
        std::memcpy(&out[i * size_t(components)], buffer.data.data() + base + i * stride, size_t(components) * sizeof(float));
    return out;
}

std::vector<uint32_t> readIndices(const tinygltf::Model& model, int index) {
    std::vector<uint32_t> out;
    if (index < 0 || size_t(index) >= model.accessors.size()) return out;
    const tinygltf::Accessor& a = model.accessors[size_t(index)];
    if (a.bufferView < 0) return out;
    const tinygltf::BufferView& view = model.bufferViews[size_t(a.bufferView)];
    const tinygltf::Buffer& buffer = model.buffers[size_t(view.buffer)];
    size_t size = a.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT     ? 4
                  : a.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT ? 2
                                                                              : 1;
    size_t stride = view.byteStride ? view.byteStride : size;
    size_t base = view.byteOffset + a.byteOffset;
    if (a.count && base + (a.count - 1) * stride + size > buffer.data.size()) return out;
    out.resize(a.count);
    for (size_t i = 0; i < a.count; ++i) {
        const unsigned char* p = buffer.data.data() + base + i * stride;
        uint32_t v = 0;
        std::memcpy(&v, p, size);  // little-endian
        out[i] = v;
    }
    return out;
}

class Builder {
public:
    explicit Builder(const tinygltf::Model& model) : model_(model) {}

    std::unique_ptr<Render::Object3D> node(int index, int depth) {
        auto group = std::make_unique<Render::Group>();
        if (index < 0 || size_t(index) >= model_.nodes.size() || depth > 64) return group;
        const tinygltf::Node& n = model_.nodes[size_t(index)];
        group->name = n.name;
        if (n.matrix.size() == 16) {
            glm::dmat4 matrix = glm::make_mat4(n.matrix.data());
            glm::vec3 t(matrix[3]);
            glm::vec3 s(glm::length(glm::dvec3(matrix[0])), glm::length(glm::dvec3(matrix[1])), glm::length(glm::dvec3(matrix[2])));
            glm::mat3 r{glm::vec3(matrix[0]) / s.x, glm::vec3(matrix[1]) / s.y, glm::vec3(matrix[2]) / s.z};
            group->position = t;
            group->scale = s;
            group->quaternion = glm::quat_cast(r);
        } else {
            if (n.translation.size() == 3) group->position = {n.translation[0], n.translation[1], n.translation[2]};
            if (n.rotation.size() == 4)  // glTF order x, y, z, w
                group->quaternion = glm::quat(float(n.rotation[3]), float(n.rotation[0]), float(n.rotation[1]), float(n.rotation[2]));
            if (n.scale.size() == 3) group->scale = {n.scale[0], n.scale[1], n.scale[2]};
        }
        if (n.mesh >= 0 && size_t(n.mesh) < model_.meshes.size()) addMesh(*group, model_.meshes[size_t(n.mesh)]);
        for (int child : n.children) group->add(node(child, depth + 1));
        return group;
    }

private:
    void addMesh(Render::Object3D& parent, const tinygltf::Mesh& mesh) {
        for (const tinygltf::Primitive& primitive : mesh.primitives) {
            if (primitive.mode != -1 && primitive.mode != TINYGLTF_MODE_TRIANGLES) continue;
            auto at = [&](const char* name) {
                auto it = primitive.attributes.find(name);
                return it == primitive.attributes.end() ? -1 : it->second;
            };
            std::vector<float> positions = readFloats(model_, at("POSITION"), 3);
            if (positions.empty()) continue;
            std::vector<float> normals = readFloats(model_, at("NORMAL"), 3);
            std::vector<float> uvs = readFloats(model_, at("TEXCOORD_0"), 2);
            auto g = std::make_shared<Render::Geometry>();
            size_t count = positions.size() / 3;
            for (size_t i = 0; i < count; ++i) {
                g->positions.emplace_back(positions[3 * i], positions[3 * i + 1], positions[3 * i + 2]);
                g->normals.push_back(normals.size() >= 3 * count ? glm::vec3(normals[3 * i], normals[3 * i + 1], normals[3 * i + 2])
                                                                 : glm::vec3(0, 1, 0));
                g->uvs.push_back(uvs.size() >= 2 * count ? glm::vec2(uvs[2 * i], 1 - uvs[2 * i + 1]) : glm::vec2(0));
            }
            if (primitive.indices >= 0) {
                g->indices = readIndices(model_, primitive.indices);
            } else {
                for (uint32_t i = 0; i < count; ++i) g->indices.push_back(i);
            }
            std::erase_if(g->indices, [&](uint32_t i) { return i >= count; });
            g->indices.resize(g->indices.size() / 3 * 3);
            g->computeBounds();
            auto part = std::make_unique<Render::Mesh>(g, std::vector<std::shared_ptr<Render::Material>>{material(primitive.material)});
            part->name = mesh.name;
            parent.add(std::move(part));
        }
    }

    std::shared_ptr<Render::Material> material(int index) {
        auto m = std::make_shared<Render::Material>();
        if (index < 0 || size_t(index) >= model_.materials.size()) return m;
        const tinygltf::Material& source = model_.materials[size_t(index)];
        const auto& factor = source.pbrMetallicRoughness.baseColorFactor;
        if (factor.size() >= 3) m->color = {factor[0], factor[1], factor[2]};
        m->doubleSided = source.doubleSided;
        int texture = source.pbrMetallicRoughness.baseColorTexture.index;
        if (texture >= 0 && size_t(texture) < model_.textures.size()) {
            int source = model_.textures[size_t(texture)].source;
            if (source >= 0 && size_t(source) < model_.images.size()) {
                const tinygltf::Image& image = model_.images[size_t(source)];
                if (image.width > 0 && image.component >= 3 && image.bits == 8) {
                    auto picture = std::make_shared<Render::Image>();
                    picture->width = image.width;
                    picture->height = image.height;
                    picture->rgba.resize(size_t(image.width) * size_t(image.height) * 4, 255);
                    for (size_t i = 0; i < size_t(image.width) * size_t(image.height); ++i)
                        for (int c = 0; c < image.component && c < 4; ++c)
                            picture->rgba[i * 4 + size_t(c)] = image.image[i * size_t(image.component) + size_t(c)];
                    m->map = std::make_shared<Render::Texture>();
                    m->map->image = picture;
                }
            }
        }
        return m;
    }

    const tinygltf::Model& model_;
};

}  // namespace

std::variant<std::unique_ptr<Render::Group>, std::string> readGltf(std::string_view text) {
    tinygltf::TinyGLTF loader;
    tinygltf::Model model;
    std::string error, warning;
    if (!loader.LoadASCIIFromString(&model, &error, &warning, text.data(), unsigned(text.size()), "")) {
        return error.empty() ? std::string("the glTF document could not be read") : error;
    }
    auto scene = std::make_unique<Render::Group>();
    int sceneIndex = model.defaultScene >= 0 ? model.defaultScene : 0;
    if (size_t(sceneIndex) < model.scenes.size()) {
        Builder builder(model);
        for (int node : model.scenes[size_t(sceneIndex)].nodes) scene->add(builder.node(node, 0));
    }
    return scene;
}

}  // namespace Engine
