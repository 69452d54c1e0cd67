// The content shipped in the asset table: registries, the two legacy maps and
// the character model.
#include "engine/map.h"
#include "assets/asset_lookup.h"
#include "assets/shipped_registries.h"
#include "engine/render/texture.h"

#include <gtest/gtest.h>
#include <tiny_gltf.h>

#include <array>
#include <map>

namespace {

TEST(ShippedRegistries, HoldTheTileTheCharacterAndBothMaps) {
    Engine::Registries r = Assets::shippedRegistries();
    EXPECT_EQ(Engine::textureNames(r), std::vector<std::string>{"tile"});
    const Engine::Json* tile = r.TEXTURES.find("tile");
    ASSERT_TRUE(tile && tile->isString());
    EXPECT_TRUE(tile->asString().starts_with("data:image/png;base64,iVBORw0KGgo"));
    ASSERT_TRUE(r.MODELS.find("character"));
    EXPECT_TRUE(r.MODELS.find("character")->find("asset"));
    ASSERT_EQ(r.MAPS.asObject().size(), 2u);
    EXPECT_EQ(r.MAPS.asObject()[0].first, "demo");
    EXPECT_EQ(r.MAPS.asObject()[1].first, "brick-park");
}

TEST(ShippedRegistries, MissingOrBrokenRegistriesAreEmpty) {
    Engine::Registries r = Engine::loadRegistries([](std::string_view key) -> std::optional<std::string> {
        if (key == "/maps/maps.json") return "{\"demo\":";
        return std::nullopt;
    });
    EXPECT_TRUE(Engine::textureNames(r).empty());
    EXPECT_TRUE(r.MODELS.asObject().empty());
    EXPECT_TRUE(r.MAPS.asObject().empty());
}

TEST(ShippedMaps, DemoAndBrickParkDifferOnlyInName) {
    Engine::Registries r = Assets::shippedRegistries();
    Engine::Map demo = Engine::normalizeMap(*r.MAPS.find("demo"));
    Engine::Map park = Engine::normalizeMap(*r.MAPS.find("brick-park"));
    EXPECT_EQ(demo.name, "Demo");
    EXPECT_EQ(park.name, "Brick Park");
    park.name = demo.name;
    EXPECT_EQ(demo, park);
}

TEST(ShippedMaps, DemoGives39TiledPartsByTheLayout) {
    Engine::Map demo = Engine::normalizeMap(*Assets::shippedRegistries().MAPS.find("demo"));
    EXPECT_EQ(demo.spawn, (Engine::Vec3{0, 0.4, 8}));
    ASSERT_EQ(demo.parts.size(), 39u);
    std::map<uint32_t, int> colours;
    for (size_t i = 0; i < demo.parts.size(); ++i) {
        const Engine::Part& p = demo.parts[i];
        EXPECT_EQ(p.id, int64_t(i + 1));
        EXPECT_EQ(p.t, "tile");
        EXPECT_EQ(p.f, 0);
        ++colours[p.c];
    }
    EXPECT_EQ(demo.parts[0].p, (Engine::Vec3{0, 0.2, 8}));
    EXPECT_EQ(demo.parts[0].s, (Engine::Vec3{6, 0.4, 6}));
    // The start plate's top is the spawn's height.
    EXPECT_DOUBLE_EQ(demo.parts[0].p[1] + demo.parts[0].s[1] / 2, demo.spawn[1]);

    auto count = [&](const char* word) {
        for (const auto& [w, c] : Engine::COLORS)
            if (w == word) return colours[c];
        return -1;
    };
    const std::pair<const char*, int> expected[] = {{"white", 7},  {"lime", 6},   {"blue", 6},
                                                    {"orange", 5}, {"yellow", 5}, {"red", 4},
                                                    {"purple", 4}, {"teal", 2},   {"green", 0},
                                                    {"black", 0}};
    for (const auto& [word, n] : expected) EXPECT_EQ(count(word), n) << word;

    // The staircase climbs one layer a step; the 26 scattered bricks stand on
    // the plate, 1.2 to 3.6 high, inside the stated area.
    for (int step = 0; step < 6; ++step)
        EXPECT_NEAR(demo.parts[size_t(1 + step)].s[1], Engine::LAYER * (step + 1), 1e-9);
    for (size_t i = 13; i < 39; ++i) {
        const Engine::Part& p = demo.parts[i];
        EXPECT_NEAR(p.p[1] - p.s[1] / 2, 0, 1e-12);
        EXPECT_GE(p.s[1], 1.2);
        EXPECT_LE(p.s[1], 3.6);
        EXPECT_TRUE(p.p[0] >= -60 && p.p[0] <= 51 && p.p[2] >= -56 && p.p[2] <= 56) << i;
    }
}

// World y-span of a node: its mesh's local bounds moved by its translation
// and (for the half-turned pieces) flipped.
std::array<double, 2> ySpan(const tinygltf::Model& m, const tinygltf::Node& node) {
    const tinygltf::Accessor& pos = m.accessors[size_t(m.meshes[size_t(node.mesh)].primitives[0].attributes.at("POSITION"))];
    double ty = node.translation.size() == 3 ? node.translation[1] : 0;
    bool flipped = node.rotation.size() == 4 && node.rotation[2] == 1;
    double lo = pos.minValues[1], hi = pos.maxValues[1];
    return flipped ? std::array<double, 2>{ty - hi, ty - lo} : std::array<double, 2>{ty + lo, ty + hi};
}

TEST(ShippedCharacter, HasTheTenPiecesOfTheFigure) {
    Assets::AssetResponse file = Assets::fetchAsset("/models/Character.gltf");
    ASSERT_EQ(file.status, 200);
    tinygltf::TinyGLTF loader;
    tinygltf::Model model;
    std::string err, warn;
    ASSERT_TRUE(loader.LoadASCIIFromString(&model, &err, &warn, file.body.data(), unsigned(file.body.size()), ""))
        << err;
    EXPECT_EQ(model.asset.generator, "Tamberly make_character");

    struct Piece {
        const char* name;
        std::array<double, 3> translation;
        bool halfTurn;
        std::array<double, 2> span;
        int picture;
    } pieces[] = {
        {"RightLeg", {0.5, 0.75, 0}, false, {0, 2}, 128},
        {"LeftLeg", {-0.5, 0.75, 0}, false, {0, 2}, 128},
        {"LeftArm", {-1.5, 2.75, 0}, false, {2.0625, 4}, 128},
        {"RightArm", {1.5, 2.75, 0}, false, {2.0625, 4}, 128},
        {"Torso", {0, 2.75, 0}, false, {2, 4}, 128},
        {"HeadUpperCone", {0, 5.15625, 0}, false, {5.15625, 5.21875}, 64},
        {"HeadLowerCone", {0, 4.03125, 0}, true, {3.96875, 4.03125}, 64},
        {"HeadCylinder", {0, 4.03125, 0}, false, {4.03125, 5.15625}, 64},
        {"RightHand", {1.5, 2.25, 0}, true, {2, 2.0625}, 64},
        {"LeftHand", {-1.5, 2.25, 0}, true, {2, 2.0625}, 64},
    };
    ASSERT_EQ(model.scenes.size(), 1u);
    ASSERT_EQ(model.scenes[0].nodes.size(), 10u);
    ASSERT_EQ(model.nodes.size(), 10u);
    EXPECT_EQ(model.meshes.size(), 10u);
    EXPECT_EQ(model.materials.size(), 10u);
    EXPECT_EQ(model.buffers.size(), 1u);
    EXPECT_EQ(model.bufferViews.size(), 40u);
    EXPECT_EQ(model.accessors.size(), 40u);
    for (size_t i = 0; i < 10; ++i) {
        const Piece& want = pieces[i];
        const tinygltf::Node& node = model.nodes[size_t(model.scenes[0].nodes[i])];
        SCOPED_TRACE(want.name);
        EXPECT_EQ(node.name, want.name);
        EXPECT_TRUE(node.children.empty());
        EXPECT_EQ(node.translation, std::vector<double>(want.translation.begin(), want.translation.end()));
        const std::vector<double> halfTurnZ{0, 0, 1, 0};
        EXPECT_EQ(node.rotation, want.halfTurn ? halfTurnZ : std::vector<double>());
        std::array<double, 2> span = ySpan(model, node);
        EXPECT_NEAR(span[0], want.span[0], 1e-6);
        EXPECT_NEAR(span[1], want.span[1], 1e-6);

        const tinygltf::Primitive& prim = model.meshes[size_t(node.mesh)].primitives[0];
        EXPECT_EQ(prim.mode, TINYGLTF_MODE_TRIANGLES);
        EXPECT_EQ(model.accessors[size_t(prim.indices)].componentType, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT);
        EXPECT_TRUE(prim.attributes.count("NORMAL") && prim.attributes.count("TEXCOORD_0"));

        const tinygltf::Material& mat = model.materials[size_t(prim.material)];
        EXPECT_EQ(mat.alphaMode, "MASK");
        EXPECT_DOUBLE_EQ(mat.alphaCutoff, 0.05);
        EXPECT_TRUE(mat.doubleSided);
        EXPECT_EQ(mat.pbrMetallicRoughness.metallicFactor, 0);
        EXPECT_EQ(mat.pbrMetallicRoughness.roughnessFactor, 1);
        const tinygltf::Texture& tex = model.textures[size_t(mat.pbrMetallicRoughness.baseColorTexture.index)];
        const tinygltf::Sampler& sampler = model.samplers[size_t(tex.sampler)];
        EXPECT_EQ(sampler.magFilter, TINYGLTF_TEXTURE_FILTER_NEAREST);
        EXPECT_EQ(sampler.minFilter, TINYGLTF_TEXTURE_FILTER_NEAREST);
        EXPECT_EQ(sampler.wrapS, TINYGLTF_TEXTURE_WRAP_CLAMP_TO_EDGE);
        EXPECT_EQ(sampler.wrapT, TINYGLTF_TEXTURE_WRAP_CLAMP_TO_EDGE);
        const tinygltf::Image& image = model.images[size_t(tex.source)];
        EXPECT_EQ(image.width, want.picture);
        EXPECT_EQ(image.height, want.picture);
        bool white = true;
        for (unsigned char byte : image.image) white = white && byte == 255;
        EXPECT_TRUE(white);
    }
}

}  // namespace

TEST(ShippedIcons, TheIcoHoldsSevenSizesThatReadBack) {
    Assets::AssetResponse file = Assets::fetchAsset("/icons/icon.ico");
    ASSERT_EQ(file.status, 200);
    const std::string& ico = file.body;
    auto u16 = [&](size_t at) { return unsigned(uint8_t(ico[at])) | unsigned(uint8_t(ico[at + 1])) << 8; };
    auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
    ASSERT_GE(ico.size(), 6u);
    EXPECT_EQ(u16(0), 0u);
    EXPECT_EQ(u16(2), 1u);  // an icon
    ASSERT_EQ(u16(4), 7u);
    std::vector<int> sizes;
    for (size_t i = 0; i < 7; ++i) {
        size_t entry = 6 + 16 * i;
        int width = uint8_t(ico[entry]) ? uint8_t(ico[entry]) : 256;
        int height = uint8_t(ico[entry + 1]) ? uint8_t(ico[entry + 1]) : 256;
        size_t length = u32(entry + 8), offset = u32(entry + 12);
        ASSERT_LE(offset + length, ico.size());
        auto image = Engine::Render::decodeImage(std::string_view(ico).substr(offset, length));
        ASSERT_TRUE(image) << "entry " << i;
        EXPECT_EQ(image->width, width);
        EXPECT_EQ(image->height, height);
        sizes.push_back(width);
    }
    EXPECT_EQ(sizes, (std::vector<int>{16, 24, 32, 48, 64, 128, 256}));
}
