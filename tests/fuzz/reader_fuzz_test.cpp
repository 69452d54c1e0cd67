// Bad input never crashes: random, mutated and truncated texts end in a
// normalized map, a well-formed scene or a clear error. scripts/fuzz.sh runs
// the same loops for much longer in the sanitizer build.
#include "tests/fuzz/fuzz_inputs.h"

#include "engine/gltf_scene.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

namespace {

TEST(MapFuzz, TruncatedTextsGiveAMapOrAnError) {
    for (const std::string seed : {Fuzz::SEED_MAP, Fuzz::SEED_WRITTEN}) {
        int maps = 0;
        for (size_t n = 0; n <= seed.size(); ++n) {
            bool wasMap = false;
            std::string text = seed.substr(0, n);
            EXPECT_EQ(Fuzz::checkMap(text, &wasMap), "") << text;
            maps += wasMap;
        }
        EXPECT_EQ(maps, 1);  // only the whole text is JSON
    }
}

TEST(MapFuzz, MutatedAndRandomTextsGiveAMapOrAnError) {
    std::mt19937 rng(20261213);
    for (const std::string seed : {Fuzz::SEED_MAP, Fuzz::SEED_WRITTEN, Fuzz::SEED_LEGACY}) {
        int maps = 0, errors = 0;
        for (int round = 0; round < 40000; ++round) {
            std::string text = Fuzz::mutateText(rng, seed);
            bool wasMap = false;
            ASSERT_EQ(Fuzz::checkMap(text, &wasMap), "") << text;
            (wasMap ? maps : errors) += 1;
        }
        // Both outcomes occur, so the loop exercised both paths.
        EXPECT_GT(maps, 100);
        EXPECT_GT(errors, 100);
    }
}

// The seed itself reads into three nodes with a textured triangle each.
TEST(GltfFuzz, TheSeedReads) {
    auto result = Engine::readGltf(Fuzz::SEED_GLTF);
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<Engine::Render::Group>>(result)) << std::get<std::string>(result);
    const auto& scene = std::get<std::unique_ptr<Engine::Render::Group>>(result);
    ASSERT_EQ(scene->children().size(), 2u);
    const auto& body = *scene->children()[0];
    ASSERT_EQ(body.children().size(), 2u);  // its mesh and its child node
    const auto& mesh = static_cast<const Engine::Render::Mesh&>(*body.children()[0]);
    EXPECT_EQ(mesh.geometry->indices, (std::vector<uint32_t>{0, 1, 2}));
    ASSERT_TRUE(mesh.materials[0]->map);
    EXPECT_EQ(mesh.materials[0]->map->image->width, 2);
}

// Indexes past their lists, counts and offsets that overflow, and strides
// that reach past a buffer are refused, not read.
TEST(GltfFuzz, BadIndexesAndSizesAreNotRead) {
    const std::string seed = Fuzz::SEED_GLTF;
    auto with = [&](const std::string& from, const std::string& to) {
        std::string text = seed;
        size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return text.replace(at, from.size(), to);
    };
    for (const std::string& text : {
             with(R"("bufferView":3,)", R"("bufferView":9,)"),
             with(R"("bufferView":0,)", R"("bufferView":-2,)"),
             with(R"("buffer":0,"byteOffset":96)", R"("buffer":4,"byteOffset":96)"),
             with(R"("count":3,"type":"SCALAR")", R"("count":4611686018427387905,"type":"SCALAR")"),
             with(R"("count":3,"type":"VEC3","min")", R"("count":18446744073709551615,"type":"VEC3","min")"),
             with(R"("byteOffset":72,"byteLength":24)", R"("byteOffset":72,"byteLength":24,"byteStride":252)"),
             with(R"("byteOffset":96,"byteLength":6)", R"("byteOffset":18446744073709551610,"byteLength":6)"),
         }) {
        EXPECT_EQ(Fuzz::checkGltf(text), "") << text;
    }
}

TEST(GltfFuzz, MutatedDocumentsGiveASceneOrAnError) {
    std::mt19937 rng(20261214);
    int scenes = 0, errors = 0;
    for (int round = 0; round < 3000; ++round) {
        std::string text = Fuzz::mutateGltf(rng, Fuzz::SEED_GLTF);
        bool wasScene = false;
        ASSERT_EQ(Fuzz::checkGltf(text, &wasScene), "") << text;
        (wasScene ? scenes : errors) += 1;
    }
    EXPECT_GT(scenes, 100);
    EXPECT_GT(errors, 100);
}

// Nodes that name each other in a cycle, or the same child twice, are built
// once each: a tree doubling at every level would never finish.
TEST(GltfFuzz, SharedAndCyclicNodesAreBuiltOnce) {
    const std::string seed = Fuzz::SEED_GLTF;
    const std::string from = R"("nodes":[{"name":"Body","mesh":0,"children":[1])";
    ASSERT_NE(seed.find(from), std::string::npos);
    for (const char* children : {R"("children":[0,0])", R"("children":[1,1,0,2,2])"}) {
        std::string text = seed;
        text.replace(text.find(from), from.size(), std::string(R"("nodes":[{"name":"Body","mesh":0,)") + children);
        std::string withCycle = text;
        // The second node names the first and itself, twice over.
        size_t arm = withCycle.find(R"({"name":"ArmL",)");
        withCycle.insert(arm + 1, R"("children":[0,1,0,1],)");
        for (const std::string& doc : {text, withCycle}) {
            auto result = Engine::readGltf(doc);
            ASSERT_TRUE(std::holds_alternative<std::unique_ptr<Engine::Render::Group>>(result)) << doc;
            size_t groups = 0;
            std::function<void(const Engine::Render::Object3D&)> count = [&](const Engine::Render::Object3D& o) {
                if (o.kind == Engine::Render::Object3D::Kind::Group) ++groups;
                for (const auto& c : o.children()) count(*c);
            };
            count(*std::get<std::unique_ptr<Engine::Render::Group>>(result));
            EXPECT_LE(groups, 1 + 3 + 16u) << doc;  // the scene, its three nodes, a few empty stand-ins
        }
    }
}

// A document naming a file instead of embedding its buffer reads nothing
// from the disk, even when the file is there and holds the right bytes.
TEST(GltfFuzz, FilesAreNeverOpened) {
    std::string text = Fuzz::SEED_GLTF;
    const std::string from = "data:application/octet-stream;base64,";
    size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos);
    size_t end = text.find('"', at);
    std::string bytes;
    const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    uint32_t bits = 0;
    int count = 0;
    for (char c : text.substr(at + from.size(), end - at - from.size())) {
        if (c == '=') break;
        bits = bits << 6 | uint32_t(digits.find(c));
        if ((count += 6) >= 8) bytes += char(bits >> (count -= 8));
    }
    ASSERT_EQ(bytes.size(), 104u);
    std::string path = ::testing::TempDir() + "gltf_buffer.bin";
    std::ofstream(path, std::ios::binary) << bytes;
    text.replace(at, end - at, path);
    auto result = Engine::readGltf(text);
    EXPECT_TRUE(std::holds_alternative<std::string>(result));
}

}  // namespace
