/*
 * Turns a glTF JSON document into a tree of render groups and meshes. readGltf parses the text,
 * then a Builder walks the chosen scene's nodes, converting transforms, triangle data and base
 * colour materials. Vertex and index data pass through elementRun, which checks ranges before a
 * byte is copied. A document that fails to parse yields an error text, while bad references inside
 * a parsed one merely leave out or default the part concerned.
 */
#include "engine/gltf_scene.h"

#include <tiny_gltf.h>

#include <glm/gtc/type_ptr.hpp>

#include <algorithm>
#include <cstring>
#include <optional>

namespace Engine {

namespace {

// Where an accessor's elements lie: the first element's bytes and the step
// between elements, or nothing when any index is out of range or any element
// would reach past its buffer view or buffer. All sums are checked, so no
// count or offset in the document can wrap around.
struct ElementRun {
    const unsigned char* first = nullptr;
    size_t stride = 0;
    size_t count = 0;
};

// True when the result fits in size_t; out is meaningful only then.
bool addChecked(size_t a, size_t b, size_t& out) { return !__builtin_add_overflow(a, b, &out); }
bool mulChecked(size_t a, size_t b, size_t& out) { return !__builtin_mul_overflow(a, b, &out); }

// Follows accessor to buffer view to buffer, checking each index before using it. elementSize is
// what the caller will copy per element, so it must match the size of that copy.
std::optional<ElementRun> elementRun(const tinygltf::Model& model, int index, size_t elementSize) {
    if (index < 0 || size_t(index) >= model.accessors.size()) return std::nullopt;
    const tinygltf::Accessor& a = model.accessors[size_t(index)];
    if (a.bufferView < 0 || size_t(a.bufferView) >= model.bufferViews.size()) return std::nullopt;
    const tinygltf::BufferView& view = model.bufferViews[size_t(a.bufferView)];
    if (view.buffer < 0 || size_t(view.buffer) >= model.buffers.size()) return std::nullopt;
    const tinygltf::Buffer& buffer = model.buffers[size_t(view.buffer)];
    size_t viewEnd;
    if (!addChecked(view.byteOffset, view.byteLength, viewEnd) || viewEnd > buffer.data.size()) return std::nullopt;
    ElementRun run;
    // A stride of 0 in glTF means the elements are tightly packed.
    run.stride = view.byteStride ? view.byteStride : elementSize;
    run.count = a.count;
    // No elements means no bytes to check; first stays null and the callers' loops do not run.
    if (run.count == 0) return run;
    size_t span, last, end;
    // The last element needs only its own size, not a full stride. Three elements of 12 bytes with
    // stride 16 at offset 8 start last at 8 + 32 = 40 and end at 52, so the view must hold at
    // least 52 bytes.
    if (!mulChecked(run.count - 1, run.stride, span) || !addChecked(a.byteOffset, span, last) ||
        !addChecked(last, elementSize, end) || end > view.byteLength)
        return std::nullopt;
    // These sums need no check of their own: the tests above already keep them inside the buffer.
    run.first = buffer.data.data() + view.byteOffset + a.byteOffset;
    return run;
}

// The elements of an accessor as floats, `components` per element.
std::vector<float> readFloats(const tinygltf::Model& model, int index, int components) {
    std::vector<float> out;
    // Anything but 32-bit floats gives an empty result, which callers treat as a missing
    // attribute. A bad index falls through to elementRun, which refuses it.
    if (index >= 0 && size_t(index) < model.accessors.size() &&
        model.accessors[size_t(index)].componentType != TINYGLTF_COMPONENT_TYPE_FLOAT)
        return out;
    const size_t size = size_t(components) * sizeof(float);
    auto run = elementRun(model, index, size);
    if (!run) return out;
    out.resize(run->count * size_t(components));
    for (size_t i = 0; i < run->count; ++i) std::memcpy(&out[i * size_t(components)], run->first + i * run->stride, size);
    return out;
}

std::vector<uint32_t> readIndices(const tinygltf::Model& model, int index) {
    std::vector<uint32_t> out;
    if (index < 0 || size_t(index) >= model.accessors.size()) return out;
    const int type = model.accessors[size_t(index)].componentType;
    // Types other than the two named are read as single bytes.
    size_t size = type == TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT     ? 4
                  : type == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT ? 2
                                                                   : 1;
    auto run = elementRun(model, index, size);
    if (!run) return out;
    out.resize(run->count);
    for (size_t i = 0; i < run->count; ++i) {
        // Starts at zero because one or two bytes may be copied, leaving the upper ones untouched:
        // the bytes 34 12 give 0x1234.
        uint32_t v = 0;
        std::memcpy(&v, run->first + i * run->stride, size);  // little-endian
        out[i] = v;
    }
    return out;
}

// Keeps a reference to the model, which must outlive it. One Builder serves all roots of a scene,
// so built_ also catches a node reached from two roots.
class Builder {
public:
    explicit Builder(const tinygltf::Model& model) : model_(model), built_(model.nodes.size(), false) {}

    // Each node is built once at most: a document whose nodes name each
    // other in a cycle, or the same child twice, would otherwise grow a tree
    // exponentially (glTF nodes form disjoint trees).
    std::unique_ptr<Render::Object3D> node(int index, int depth) {
        auto group = std::make_unique<Render::Group>();
        // Refused nodes come back as an empty group, not null, so the caller can add the result
        // unconditionally. The depth limit bounds the recursion on long chains.
        if (index < 0 || size_t(index) >= model_.nodes.size() || depth > 64 || built_[size_t(index)]) return group;
        // Marked before the children are visited; otherwise a node listing itself as a descendant
        // would be entered again.
        built_[size_t(index)] = true;
        const tinygltf::Node& n = model_.nodes[size_t(index)];
        group->name = n.name;
        if (n.matrix.size() == 16) {
            // Splits the column-major matrix: the fourth column is the translation, the length of
            // each of the first three is a scale, and those columns divided by their lengths form
            // the rotation. A first column of (2, 0, 0) gives scale 2 and axis (1, 0, 0).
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
            // A mode of -1 means none was given, which glTF defines as triangles. Strips, fans,
            // lines and points are skipped.
            if (primitive.mode != -1 && primitive.mode != TINYGLTF_MODE_TRIANGLES) continue;
            auto at = [&](const char* name) {
                auto it = primitive.attributes.find(name);
                return it == primitive.attributes.end() ? -1 : it->second;
            };
            std::vector<float> positions = readFloats(model_, at("POSITION"), 3);
            // Positions set the vertex count, so a primitive without readable ones is dropped;
            // normals and texture coordinates have fallbacks.
            if (positions.empty()) continue;
            std::vector<float> normals = readFloats(model_, at("NORMAL"), 3);
            std::vector<float> uvs = readFloats(model_, at("TEXCOORD_0"), 2);
            auto g = std::make_shared<Render::Geometry>();
            size_t count = positions.size() / 3;
            for (size_t i = 0; i < count; ++i) {
                g->positions.emplace_back(positions[3 * i], positions[3 * i + 1], positions[3 * i + 2]);
                // Normals are used only if there is one for each vertex; otherwise all point up,
                // which keeps the arrays equally long.
                g->normals.push_back(normals.size() >= 3 * count ? glm::vec3(normals[3 * i], normals[3 * i + 1], normals[3 * i + 2])
                                                                 : glm::vec3(0, 1, 0));
                // Turns v over, as glTF counts it from the top of the picture: 0.25 becomes 0.75.
                g->uvs.push_back(uvs.size() >= 2 * count ? glm::vec2(uvs[2 * i], 1 - uvs[2 * i + 1]) : glm::vec2(0));
            }
            if (primitive.indices >= 0) {
                g->indices = readIndices(model_, primitive.indices);
            } else {
                // Without indices the vertices are taken in order, three to a triangle.
                for (uint32_t i = 0; i < count; ++i) g->indices.push_back(i);
            }
            // An index of count or more would reach past the vertex arrays.
            std::erase_if(g->indices, [&](uint32_t i) { return i >= count; });
            // Cuts the list to whole triangles: 7 indices become 6.
            g->indices.resize(g->indices.size() / 3 * 3);
            g->computeBounds();
            auto part = std::make_unique<Render::Mesh>(g, std::vector<std::shared_ptr<Render::Material>>{material(primitive.material)});
            part->name = mesh.name;
            parent.add(std::move(part));
        }
    }

    // Makes a new material on each call, so primitives naming the same index do not share one. A
    // missing or invalid index gives the default material, and an unusable picture leaves the
    // colour without a map.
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
                // Negative sizes count as 0, so such a picture fails the test below instead of
                // wrapping to a huge number.
                const size_t pixels = size_t(std::max(image.width, 0)) * size_t(std::max(image.height, 0));
                if (pixels > 0 && image.component >= 3 && image.component <= 4 && image.bits == 8 &&
                    image.image.size() >= pixels * size_t(image.component)) {
                    auto picture = std::make_shared<Render::Image>();
                    picture->width = image.width;
                    picture->height = image.height;
                    // Filling with 255 first makes three-component pictures opaque, since the loop
                    // below then writes only red, green and blue.
                    picture->rgba.resize(pixels * 4, 255);
                    for (size_t i = 0; i < pixels; ++i)
                        for (int c = 0; c < image.component; ++c)
                            picture->rgba[i * 4 + size_t(c)] = image.image[i * size_t(image.component) + size_t(c)];
                    m->map = std::make_shared<Render::Texture>();
                    m->map->image = picture;
                }
            }
        }
        return m;
    }

    const tinygltf::Model& model_;
    std::vector<bool> built_;
};

}  // namespace

std::variant<std::unique_ptr<Render::Group>, std::string> readGltf(std::string_view text) {
    tinygltf::TinyGLTF loader;
    // Models are single documents with embedded buffers and pictures: a URI
    // naming a file is never followed onto the disk.
    loader.SetFsCallbacks({
        .FileExists = [](const std::string&, void*) { return false; },
        .ExpandFilePath = [](const std::string& path, void*) { return path; },
        .ReadWholeFile = [](std::vector<unsigned char>*, std::string* err, const std::string& path, void*) {
            if (err) *err += "external file not allowed: " + path + "\n";
            return false;
        },
        .WriteWholeFile = [](std::string*, const std::string&, const std::vector<unsigned char>&, void*) { return false; },
        .user_data = nullptr,
    });
    tinygltf::Model model;
    std::string error, warning;
    // Accepts the JSON form only, not binary glTF. Warnings are collected but not passed on.
    if (!loader.LoadASCIIFromString(&model, &error, &warning, text.data(), unsigned(text.size()), "")) {
        return error.empty() ? std::string("the glTF document could not be read") : error;
    }
    auto scene = std::make_unique<Render::Group>();
    // Falls back to the first scene when no default is named. A document without scenes yields an
    // empty group, not an error.
    int sceneIndex = model.defaultScene >= 0 ? model.defaultScene : 0;
    if (size_t(sceneIndex) < model.scenes.size()) {
        Builder builder(model);
        for (int node : model.scenes[size_t(sceneIndex)].nodes) scene->add(builder.node(node, 0));
    }
    return scene;
}

}  // namespace Engine
