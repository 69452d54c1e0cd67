#include "assets/asset_lookup.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace {

const std::string PNG_SIGNATURE("\x89PNG\r\n\x1a\n", 8);

// A table built in the test from plain bytes, compressed like the real one.
class TestTable {
public:
    void add(std::string key, const std::string& bytes) {
        size_t size = BrotliEncoderMaxCompressedSize(bytes.size()) + 16;
        std::string packed(size, '\0');
        BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                              reinterpret_cast<const uint8_t*>(bytes.data()), &size,
                              reinterpret_cast<uint8_t*>(packed.data()));
        packed.resize(size);
        addRaw(std::move(key), std::move(packed), bytes.size());
    }
    void addRaw(std::string key, std::string stored, size_t served) {
        keys_.push_back(std::move(key));
        stored_.push_back(std::move(stored));
        entries_.clear();
        for (size_t i = 0; i < keys_.size(); ++i)
            entries_.push_back({keys_[i], reinterpret_cast<const unsigned char*>(stored_[i].data()),
                                stored_[i].size(), served});
        std::sort(entries_.begin(), entries_.end(),
                  [](const Assets::AssetEntry& a, const Assets::AssetEntry& b) { return a.key < b.key; });
    }
    std::span<const Assets::AssetEntry> span() const { return entries_; }

private:
    std::deque<std::string> keys_, stored_;
    std::vector<Assets::AssetEntry> entries_;
};

struct Case {
    const char* request;
    int status;
    const char* key;          // "" when missing
    const char* contentType;
    std::string body;
};

class AssetLookup : public ::testing::Test {
protected:
    void SetUp() override {
        table.add("/studio/index.html", "<p>studio\xff</p>");
        table.add("/engine/engine.js", "export const LAYER = 1.2;");
        table.add("/textures/tile.png", PNG_SIGNATURE + "tile");
        table.add("/models/Character.gltf", "{\"asset\":{}}");
        table.add("/help.html", "<p>help</p>");
        table.add("/caf\xc3\xa9.txt", "menu");
        table.add("/data/picture", PNG_SIGNATURE + "x");
        table.add("/data/blob", "plain bytes");
        table.add("/data/UPPER.PNG", "not really a png");
        table.addRaw("/broken.json", "this is not a brotli stream", 100);
    }
    TestTable table;
};

TEST_F(AssetLookup, AnswersRequestsByTheLookupRules) {
    const Case cases[] = {
        {"studio/index.html", 200, "/studio/index.html", "text/html", "<p>studio\xEF\xBF\xBD</p>"},
        {"/studio/", 200, "/studio/index.html", "text/html", "<p>studio\xEF\xBF\xBD</p>"},
        {"/studio", 200, "/studio/index.html", "text/html", "<p>studio\xEF\xBF\xBD</p>"},
        {"/", 500, "", "text/plain", "asset not found: index.html"},
        {"", 500, "", "text/plain", "asset not found: index.html"},
        {"/engine/engine.js?v=2", 200, "/engine/engine.js", "text/javascript", "export const LAYER = 1.2;"},
        {"/engine/engine.js#x", 200, "/engine/engine.js", "text/javascript", "export const LAYER = 1.2;"},
        {"/engine/engine.js/", 200, "/engine/engine.js", "text/javascript", "export const LAYER = 1.2;"},
        {"/engine/engine.js//", 500, "", "text/plain", "asset not found: engine/engine.js/"},
        {"/Engine/engine.js", 500, "", "text/plain", "asset not found: Engine/engine.js"},
        {"/engine/engine%2Ejs", 200, "/engine/engine.js", "text/javascript", "export const LAYER = 1.2;"},
        {"/engine%2fengine.js", 200, "/engine/engine.js", "text/javascript", "export const LAYER = 1.2;"},
        {"tamberly://studio.localhost/engine/engine.js?x", 200, "/engine/engine.js", "text/javascript",
         "export const LAYER = 1.2;"},
        {"tamberly://studio.localhost", 500, "", "text/plain", "asset not found: index.html"},
        {"/textures/tile.png", 200, "/textures/tile.png", "image/png", PNG_SIGNATURE + "tile"},
        {"/models/Character.gltf", 200, "/models/Character.gltf", "model/gltf+json", "{\"asset\":{}}"},
        {"/help", 200, "/help.html", "text/html", "<p>help</p>"},
        {"/caf%C3%A9.txt", 200, "/caf\xc3\xa9.txt", "text/plain", "menu"},
        {"/caf%E9.txt", 500, "", "text/plain", "asset not found: caf\xEF\xBF\xBD.txt"},
        {"/100%", 500, "", "text/plain", "asset not found: 100%"},
        {"/data/picture", 200, "/data/picture", "image/png", PNG_SIGNATURE + "x"},
        {"/data/blob", 200, "/data/blob", "application/octet-stream", "plain bytes"},
        {"/data/UPPER.PNG", 200, "/data/UPPER.PNG", "image/png", "not really a png"},
        {"/broken.json", 500, "", "text/plain", "asset not found: broken.json"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        Assets::AssetResponse r = Assets::lookupAsset(table.span(), c.request);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.key, c.key);
        EXPECT_EQ(r.contentType, c.contentType);
        EXPECT_EQ(r.body, c.body);
    }
}

TEST_F(AssetLookup, FallsBackToTheRootPageWhenThereIsOne) {
    table.add("/index.html", "<p>root</p>");
    for (const char* request : {"/", "", "/no/such/file", "/STUDIO"}) {
        SCOPED_TRACE(request);
        Assets::AssetResponse r = Assets::lookupAsset(table.span(), request);
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.key, "/index.html");
        EXPECT_EQ(r.body, "<p>root</p>");
    }
}

TEST(Utf8Repair, ReplacesEachMaximalInvalidSubpart) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain", "plain"},
        {"\xc3\xa9", "\xc3\xa9"},
        {"a\x80z", "a\xEF\xBF\xBDz"},
        {"\xe2\x82", "\xEF\xBF\xBD"},                      // truncated 3-byte sequence: one replacement
        {"\xe2\x82z", "\xEF\xBF\xBDz"},
        {"\xed\xa0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // encoded surrogate
        {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
        {"\xc0\xaf", "\xEF\xBF\xBD\xEF\xBF\xBD"},          // overlong
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(Assets::toValidUtf8(in), out);
}

TEST(ShippedAssets, HoldTheTileTextureAndAnswerTheRootAsMissing) {
    Assets::AssetResponse tile = Assets::fetchAsset("textures/tile.png?v=2");
    ASSERT_EQ(tile.status, 200);
    EXPECT_EQ(tile.contentType, "image/png");
    EXPECT_EQ(tile.body.substr(0, 8), PNG_SIGNATURE);

    Assets::AssetResponse root = Assets::fetchAsset("/");
    EXPECT_EQ(root.status, 500);
    EXPECT_EQ(root.body, "asset not found: index.html");

    // Every entry decompresses to its recorded size.
    for (const Assets::AssetEntry& entry : Assets::shippedAssets()) {
        SCOPED_TRACE(std::string(entry.key));
        EXPECT_EQ(Assets::fetchAsset(entry.key).body.size(), entry.servedSize);
    }
}

}  // namespace
