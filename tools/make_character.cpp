// Builds models/Character.gltf, the shipped custom character: ten white
// pieces (legs, arms, torso, a head of two flat cones and a cylinder, and two
// flat hands), one mesh, material, texture, sampler and picture each, and one
// embedded buffer. Usage: make_character OUT.gltf
#include "engine/json.h"
#include "tools/base64.h"
#include "tools/png_write.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

namespace {

using Engine::Json;
using V3 = std::array<float, 3>;

// The three vertex lists run in parallel: entry i of each describes vertex i, and indices holds
// three such numbers per triangle. Add vertices through vertex() so that the lists stay equally
// long.
struct Mesh {
    std::vector<V3> positions, normals;
    std::vector<std::array<float, 2>> uvs;
    std::vector<uint16_t> indices;

    // The returned number is 16 bits wide, as the index accessors are, so a mesh can address 65536
    // vertices. The cylinder, the largest here, has 24 * 4 on its side and 2 * 49 in its caps:
    // 194.
    uint16_t vertex(V3 p, V3 n, float u, float v) {
        positions.push_back(p);
        normals.push_back(n);
        uvs.push_back({u, v});
        return uint16_t(positions.size() - 1);
    }
    // Callers pass the corners counter-clockwise as seen from outside, which is the front face in
    // glTF.
    void triangle(uint16_t a, uint16_t b, uint16_t c) { indices.insert(indices.end(), {a, b, c}); }
};

// A box of the given size whose local y runs from y0 to y0 + size y.
Mesh box(float w, float h, float d, float y0) {
    Mesh m;
    V3 c{0, y0 + h / 2, 0};
    V3 half{w / 2, h / 2, d / 2};
    // Face normal and two in-face axes with u x v = n.
    const std::array<std::array<V3, 3>, 6> faces{{
        {{{1, 0, 0}, {0, 0, -1}, {0, 1, 0}}},
        {{{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}}},
        {{{0, 1, 0}, {1, 0, 0}, {0, 0, -1}}},
        {{{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}},
        {{{0, 0, 1}, {1, 0, 0}, {0, 1, 0}}},
        {{{0, 0, -1}, {-1, 0, 0}, {0, 1, 0}}},
    }};
    for (const auto& [n, u, v] : faces) {
        // n + su * u + sv * v has 1 or -1 in each component, so scaling by half lands on a corner.
        // For the +x face, su = sv = -1 gives (1, -1, 1) * half.
        auto corner = [&](float su, float sv) {
            V3 p;
            for (int k = 0; k < 3; ++k) p[k] = c[k] + (n[k] + su * u[k] + sv * v[k]) * half[k];
            return p;
        };
        // Each face gets four vertices of its own, since the normals at a shared corner differ.
        // The texture's v is 1 at sv = -1 because glTF counts it downward from the top of the
        // picture.
        uint16_t a = m.vertex(corner(-1, -1), n, 0, 1), b = m.vertex(corner(1, -1), n, 1, 1);
        uint16_t e = m.vertex(corner(1, 1), n, 1, 0), f = m.vertex(corner(-1, 1), n, 0, 0);
        m.triangle(a, b, e);
        m.triangle(a, e, f);
    }
    return m;
}

// Sides and caps use the same step count, so their rims meet without gaps; one step is 15 degrees.
constexpr int SEGMENTS = 24;

// Turns from +x toward +z: i = 0 is (r, y, 0) and i = 6 is (0, y, r). Seen from above that is
// clockwise, so the triangles facing up or outward take i + 1 before i.
V3 ring(float r, float y, int i) {
    double a = 2 * std::numbers::pi * i / SEGMENTS;
    return {float(r * std::cos(a)), y, float(r * std::sin(a))};
}

// Lays a flat disc with vertices separate from the side's, because its normal points straight up
// or down. The texture's inscribed circle covers it: the centre is at 0.5, 0.5 and the rim point
// at +x has u = 1.
void cap(Mesh& m, float r, float y, bool up) {
    V3 n{0, up ? 1.f : -1.f, 0};
    uint16_t centre = m.vertex({0, y, 0}, n, 0.5f, 0.5f);
    for (int i = 0; i < SEGMENTS; ++i) {
        V3 p0 = ring(r, y, i), p1 = ring(r, y, i + 1);
        uint16_t a = m.vertex(p0, n, 0.5f + p0[0] / (2 * r), 0.5f + p0[2] / (2 * r));
        uint16_t b = m.vertex(p1, n, 0.5f + p1[0] / (2 * r), 0.5f + p1[2] / (2 * r));
        if (up) m.triangle(centre, b, a);
        else m.triangle(centre, a, b);
    }
}

// A flat cone: its base of radius r at local y 0, its tip at y h.
Mesh cone(float r, float h) {
    Mesh m;
    for (int i = 0; i < SEGMENTS; ++i) {
        V3 p0 = ring(r, 0, i), p1 = ring(r, 0, i + 1);
        // The side drops h over a run of r, so its normal leans out by h and up by r. With r =
        // 0.625 and h = 0.0625 that is ten parts up to one part out, before scaling to length 1.
        auto slope = [&](double a) {
            V3 n{float(h * std::cos(a)), r, float(h * std::sin(a))};
            float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            return V3{n[0] / len, n[1] / len, n[2] / len};
        };
        double a0 = 2 * std::numbers::pi * i / SEGMENTS, a1 = 2 * std::numbers::pi * (i + 1) / SEGMENTS;
        // The tip is repeated for every segment, as no single normal fits it; each copy takes the
        // direction and the u halfway between its two base points.
        uint16_t tip = m.vertex({0, h, 0}, slope((a0 + a1) / 2), float(i + 0.5f) / SEGMENTS, 0);
        uint16_t b0 = m.vertex(p0, slope(a0), float(i) / SEGMENTS, 1);
        uint16_t b1 = m.vertex(p1, slope(a1), float(i + 1) / SEGMENTS, 1);
        m.triangle(tip, b1, b0);
    }
    cap(m, r, 0, false);
    return m;
}

// A cylinder of radius r from local y 0 to h.
Mesh cylinder(float r, float h) {
    Mesh m;
    for (int i = 0; i < SEGMENTS; ++i) {
        V3 b0 = ring(r, 0, i), b1 = ring(r, 0, i + 1), t0 = ring(r, h, i), t1 = ring(r, h, i + 1);
        // Dividing by r makes the normals length 1. They stay level, and neighbouring segments
        // agree on them at the shared edge, so the side is shaded round.
        V3 n0{b0[0] / r, 0, b0[2] / r}, n1{b1[0] / r, 0, b1[2] / r};
        float u0 = float(i) / SEGMENTS, u1 = float(i + 1) / SEGMENTS;
        uint16_t a = m.vertex(b0, n0, u0, 1), b = m.vertex(b1, n1, u1, 1);
        uint16_t c = m.vertex(t1, n1, u1, 0), d = m.vertex(t0, n0, u0, 0);
        m.triangle(a, c, b);
        m.triangle(a, d, c);
    }
    cap(m, r, 0, false);
    cap(m, r, h, true);
    return m;
}

// A piece's mesh is in local coordinates; its node applies the half turn first and the translation
// after it.
struct Piece {
    const char* name;
    Mesh mesh;
    V3 translation;
    bool halfTurnZ;
    int picture;  // side of the white picture in pixels
};

Json numbers(std::initializer_list<double> values) {
    Json::Array a;
    for (double v : values) a.emplace_back(v);
    return Json(std::move(a));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_character OUT.gltf\n");
        return 2;
    }
    // Local meshes are placed so that, with their translations, each piece
    // spans its place on the 5.21875-stud figure.
    std::vector<Piece> pieces;
    // The leg's local y runs from -0.75 to 1.25; moved up by 0.75 it stands from 0 to 2.
    pieces.push_back({"RightLeg", box(1, 2, 1, -0.75f), {0.5f, 0.75f, 0}, false, 128});
    pieces.push_back({"LeftLeg", box(1, 2, 1, -0.75f), {-0.5f, 0.75f, 0}, false, 128});
    // The arm spans 2.0625 to 4, leaving 0.0625 below it for the hand.
    pieces.push_back({"LeftArm", box(1, 1.9375f, 1, -0.6875f), {-1.5f, 2.75f, 0}, false, 128});
    pieces.push_back({"RightArm", box(1, 1.9375f, 1, -0.6875f), {1.5f, 2.75f, 0}, false, 128});
    pieces.push_back({"Torso", box(2, 2, 1, -0.75f), {0, 2.75f, 0}, false, 128});
    pieces.push_back({"HeadUpperCone", cone(0.625f, 0.0625f), {0, 5.15625f, 0}, false, 64});
    // Turned over, its base meets the cylinder at 4.03125 and its tip points down to 3.96875, just
    // inside the torso's top at 4.
    pieces.push_back({"HeadLowerCone", cone(0.625f, 0.0625f), {0, 4.03125f, 0}, true, 64});
    pieces.push_back({"HeadCylinder", cylinder(0.625f, 1.125f), {0, 4.03125f, 0}, false, 64});
    // The half turn maps local y 0.1875 to 0.25 onto -0.25 to -0.1875, so the hand fills 2 to
    // 2.0625 under the arm.
    pieces.push_back({"RightHand", box(1, 0.0625f, 1, 0.1875f), {1.5f, 2.25f, 0}, true, 64});
    pieces.push_back({"LeftHand", box(1, 0.0625f, 1, 0.1875f), {-1.5f, 2.25f, 0}, true, 64});

    std::string buffer;
    Json::Array nodes, meshes, materials, textures, samplers, images, views, accessors, sceneNodes;
    // Appends the bytes to the shared buffer and returns the new view's number. Padding comes
    // before the offset is read, because glTF wants float data on a multiple of 4 and an odd
    // number of 16-bit indices would break that. The padding is not part of any view's length.
    auto addView = [&](const void* data, size_t size, int target) {
        while (buffer.size() % 4) buffer += '\0';
        Json view = Json::object();
        view.set("buffer", 0);
        view.set("byteOffset", int64_t(buffer.size()));
        view.set("byteLength", int64_t(size));
        view.set("target", target);
        buffer.append(static_cast<const char*>(data), size);
        views.push_back(std::move(view));
        return int(views.size() - 1);
    };
    // Leaving out min and max omits both keys; pass them together. Only positions do so, since
    // glTF demands bounds there.
    auto addAccessor = [&](int view, int componentType, size_t count, const char* type, Json min = {}, Json max = {}) {
        Json a = Json::object();
        a.set("bufferView", view);
        a.set("componentType", componentType);
        a.set("count", int64_t(count));
        a.set("type", type);
        if (!min.isNull()) a.set("min", std::move(min)), a.set("max", std::move(max));
        accessors.push_back(std::move(a));
        return int(accessors.size() - 1);
    };

    // Each pass adds exactly one mesh, material, texture, sampler, picture and node, so i is the
    // right reference among all of them. Skipping one for some piece would shift the references of
    // those after it.
    for (size_t i = 0; i < pieces.size(); ++i) {
        const Piece& piece = pieces[i];
        const Mesh& m = piece.mesh;
        V3 lo{1e9f, 1e9f, 1e9f}, hi{-1e9f, -1e9f, -1e9f};
        for (const V3& p : m.positions)
            for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], p[k]), hi[k] = std::max(hi[k], p[k]);
        constexpr int FLOAT = 5126, USHORT = 5123, ARRAY = 34962, ELEMENTS = 34963;
        // The factors are bytes per element: 12 for three floats, 8 for two and 2 for an index.
        // Each pass adds four accessors, so piece 2 gets 8 to 11. The bounds are local, before the
        // node moves the piece.
        int pos = addAccessor(addView(m.positions.data(), m.positions.size() * 12, ARRAY), FLOAT, m.positions.size(),
                              "VEC3", numbers({lo[0], lo[1], lo[2]}), numbers({hi[0], hi[1], hi[2]}));
        int nor = addAccessor(addView(m.normals.data(), m.normals.size() * 12, ARRAY), FLOAT, m.normals.size(), "VEC3");
        int uv = addAccessor(addView(m.uvs.data(), m.uvs.size() * 8, ARRAY), FLOAT, m.uvs.size(), "VEC2");
        int idx = addAccessor(addView(m.indices.data(), m.indices.size() * 2, ELEMENTS), USHORT, m.indices.size(),
                              "SCALAR");

        Json attributes(Json::Object{{"POSITION", pos}, {"NORMAL", nor}, {"TEXCOORD_0", uv}});
        Json primitive(Json::Object{{"attributes", attributes}, {"indices", idx}, {"material", int(i)}, {"mode", 4}});
        meshes.push_back(Json(Json::Object{{"name", piece.name}, {"primitives", Json(Json::Array{primitive})}}));

        Json pbr(Json::Object{{"baseColorTexture", Json(Json::Object{{"index", int(i)}})},
                              {"metallicFactor", 0},
                              {"roughnessFactor", 1}});
        materials.push_back(Json(Json::Object{{"name", piece.name},
                                              {"pbrMetallicRoughness", pbr},
                                              {"alphaMode", "MASK"},
                                              {"alphaCutoff", 0.05},
                                              {"doubleSided", true}}));
        textures.push_back(Json(Json::Object{{"sampler", int(i)}, {"source", int(i)}}));
        samplers.push_back(Json(Json::Object{{"magFilter", 9728}, {"minFilter", 9728}, {"wrapS", 33071}, {"wrapT", 33071}}));
        int s = piece.picture;
        Tools::Image white{s, s, 3, std::vector<uint8_t>(size_t(s * s * 3), 255)};
        images.push_back(Json(Json::Object{{"name", piece.name},
                                           {"mimeType", "image/png"},
                                           {"uri", "data:image/png;base64," + Tools::base64(Tools::encodePng(white))}}));

        Json node(Json::Object{{"name", piece.name}, {"mesh", int(i)}});
        node.set("translation", numbers({piece.translation[0], piece.translation[1], piece.translation[2]}));
        // A quaternion in x, y, z, w order: half of 180 degrees has sine 1 and cosine 0. Without
        // the key glTF applies no rotation.
        if (piece.halfTurnZ) node.set("rotation", numbers({0, 0, 1, 0}));
        nodes.push_back(std::move(node));
        sceneNodes.emplace_back(int(i));
    }

    // Assembled after the loop because the buffer's length and its Base64 text need every piece's
    // data in place.
    Json gltf(Json::Object{
        {"asset", Json(Json::Object{{"version", "2.0"}, {"generator", "Tamberly make_character"}})},
        {"scene", 0},
        {"scenes", Json(Json::Array{Json(Json::Object{{"name", "Character"}, {"nodes", Json(sceneNodes)}})})},
        {"nodes", Json(nodes)},
        {"meshes", Json(meshes)},
        {"materials", Json(materials)},
        {"textures", Json(textures)},
        {"samplers", Json(samplers)},
        {"images", Json(images)},
        {"accessors", Json(accessors)},
        {"bufferViews", Json(views)},
        {"buffers", Json(Json::Array{Json(Json::Object{
                        {"byteLength", int64_t(buffer.size())},
                        {"uri", "data:application/octet-stream;base64," + Tools::base64(buffer)}})})},
    });
    std::string text = Engine::writeJson(gltf) + "\n";
    // A failed write ends with status 1, a wrong argument count with 2.
    if (!Tools::writeFile(argv[1], text)) {
        std::fprintf(stderr, "make_character: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
