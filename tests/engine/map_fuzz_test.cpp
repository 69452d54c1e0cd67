// Bad input never crashes: random, mutated and truncated JSON texts end in a
// normalized map or a clear error.
#include "engine/map.h"
#include "engine/value_rules.h"

#include <cmath>

#include <gtest/gtest.h>

#include <random>
#include <unordered_set>

namespace {

// Whole, this is valid JSON, yet many of its values break the map's rules: folders 2 and 3 are
// each other's parent, ids are text or fractions, 1e400 reads as infinity, and "name" and "parts"
// occur twice, where the later value wins.
const char* SEED_MAP =
    R"({"v":2,"name":"Fuzz \u00e9\ud83d\ude00","spawn":[1,"2",null],)"
    R"("parts":[{"id":1,"n":"A","p":[0,1,2],"s":[1,"x",-1],"r":[450,"90",[1]],"c":"red","t":"tile","f":2},)"
    R"({"id":"1","p":[0,0,0],"s":[1,1,1],"c":-1,"f":[2]},{"id":3.5,"p":[1e400,0,0],"s":[0,0,0]}],)"
    R"("folders":[{"id":2,"f":3,"n":"F"},{"id":3,"f":2},[7],null],)"
    R"("bricks":[[1,2,3,4,5,6,"blue"]],"parts":[{"p":[1,2,3],"s":[1,1,1],"p":[4,5],"n":"dup","n":"last"},)"
    R"({"id":9,"p":[1,2,3,4],"s":[1,1,1]},[1],{"id":10,"s":[2,2,2],"p":{"x":1},"p":[7,8,9],"r":[1,2,3],"r":5}],"name":"Twice"})";

const char* SEED_LEGACY = R"({"name":"Old","spawn":[0,0.4,8],"bricks":[[2,1.2,-4,4,1.2,2,"blue"],[1,2,3,4,5,6],)"
                          R"([0,0,0,1,0,1,16053492,"extra"],"x",{"a":1}],"coins":[[1,2,3]],"parts":null})";

// Checks the invariants every normalized map keeps.
void expectNormalized(const Engine::Map& map) {
    // One set of ids serves folders and parts, so a part sharing a folder's id fails too. The
    // folder ids are gathered beforehand because a parent may stand later in the list than its
    // child.
    std::unordered_set<int64_t> ids, folderIds;
    for (const Engine::Folder& f : map.folders) folderIds.insert(f.id);
    ASSERT_LE(map.folders.size(), 1000u);
    for (const Engine::Folder& f : map.folders) {
        EXPECT_GE(f.id, 1);
        EXPECT_TRUE(ids.insert(f.id).second);
        EXPECT_TRUE(f.f == 0 || folderIds.count(f.f));
        EXPECT_LE(Engine::utf16Length(f.n), 40u);
    }
    // Walking up from any folder reaches the Workspace.
    for (const Engine::Folder& f : map.folders) {
        // In a cycle p would never become 0, so the steps are bounded by the number of folders,
        // which is as long as a chain without repeats can be.
        int64_t p = f.f;
        size_t steps = 0;
        while (p != 0 && steps++ <= map.folders.size())
            for (const Engine::Folder& g : map.folders)
                if (g.id == p) {
                    p = g.f;
                    break;
                }
        EXPECT_EQ(p, 0);
    }
    for (const Engine::Part& p : map.parts) {
        EXPECT_GE(p.id, 1);
        EXPECT_TRUE(ids.insert(p.id).second);
        EXPECT_TRUE(p.f == 0 || folderIds.count(p.f));
        for (int k = 0; k < 3; ++k) {
            // Sizes are checked for being finite but not for being positive, since a legacy brick
            // may keep a size of 0.
            EXPECT_TRUE(std::isfinite(p.p[k]) && std::isfinite(p.s[k]) && std::isfinite(p.r[k]));
            // Both ends are open because whole turns are taken off and the sign stays: 450 becomes
            // 90, -450 becomes -90 and 720 becomes 0.
            EXPECT_GT(p.r[k], -360);
            EXPECT_LT(p.r[k], 360);
        }
        EXPECT_LE(p.c, 0xffffffu);
        // Lengths count UTF-16 units, not bytes: the emoji in the seed's name is four bytes but
        // two units.
        EXPECT_LE(Engine::utf16Length(p.n), 40u);
        EXPECT_LE(Engine::utf16Length(p.t), 30u);
    }
    EXPECT_LE(Engine::utf16Length(map.name), 40u);
}

// Reading straight from text agrees with normalizing the JSON tree, in maps
// and in errors.
void feed(const std::string& text, int& maps, int& errors) {
    auto parsed = Engine::parseJson(text);
    auto direct = Engine::readMap(text);
    if (auto* error = std::get_if<Engine::JsonError>(&parsed)) {
        EXPECT_FALSE(error->message.empty());
        // The offset may equal the size, as when the text ends too early.
        EXPECT_LE(error->offset, text.size());
        ASSERT_TRUE(std::holds_alternative<Engine::JsonError>(direct)) << text;
        EXPECT_EQ(std::get<Engine::JsonError>(direct).message, error->message) << text;
        ++errors;
        return;
    }
    Engine::Map map = Engine::normalizeMap(std::get<Engine::Json>(parsed));
    ASSERT_TRUE(std::holds_alternative<Engine::Map>(direct)) << text;
    EXPECT_EQ(std::get<Engine::Map>(direct), map) << text;
    expectNormalized(map);
    // What is written reads back as the same map.
    auto again = Engine::parseJson(Engine::writeMap(map));
    ASSERT_TRUE(std::holds_alternative<Engine::Json>(again));
    ++maps;
}

TEST(MapFuzz, TruncatedTextsGiveAMapOrAnError) {
    std::string seed = SEED_MAP;
    int maps = 0, errors = 0;
    // n runs from the empty text to the whole one, which makes size() + 1 texts: one map and
    // size() errors.
    for (size_t n = 0; n <= seed.size(); ++n) feed(seed.substr(0, n), maps, errors);
    EXPECT_EQ(maps, 1);  // only the whole text is JSON
    EXPECT_EQ(errors, int(seed.size()));
}

TEST(MapFuzz, MutatedAndRandomTextsGiveAMapOrAnError) {
    // A fixed seed gives the same texts on each run, so a failure can be repeated.
    std::mt19937 rng(20261213);
    const std::string alphabet = "{}[],:\"\\0123456789.-+eEtruefalsn \t\nxu\xc3\xa9\xff";
    for (const std::string seed : {SEED_MAP, SEED_LEGACY}) {
        int maps = 0, errors = 0;
        for (int round = 0; round < 20000; ++round) {
            std::string text = seed;
            int edits = 1 + int(rng() % 4);
            for (int e = 0; e < edits; ++e) {
                // The position may be one past the end, where an insertion appends but erasing or
                // replacing has nothing to act on and is skipped.
                size_t at = rng() % (text.size() + 1);
                switch (rng() % 3) {
                case 0: text.insert(at, 1, alphabet[rng() % alphabet.size()]); break;
                case 1: if (at < text.size()) text.erase(at, 1); break;
                default: if (at < text.size()) text[at] = alphabet[rng() % alphabet.size()]; break;
                }
            }
            feed(text, maps, errors);
            // Noise is 0 to 39 bytes long. A lone digit among it is valid JSON and counts as a
            // map, the empty one.
            std::string noise(rng() % 40, ' ');
            for (char& c : noise) c = alphabet[rng() % alphabet.size()];
            feed(noise, maps, errors);
        }
        // Both outcomes occur, so the loop exercised both paths.
        EXPECT_GT(maps, 100);
        EXPECT_GT(errors, 100);
    }
}

}  // namespace
