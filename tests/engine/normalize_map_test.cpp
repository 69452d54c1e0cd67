#include "engine/map.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <random>
#include <string>

using Engine::Json;

namespace {

// Text that isn't JSON makes std::get throw, which fails the test, so inputs here must be valid
// JSON even where they are poor maps.
Json parse(std::string_view text) { return std::get<Json>(Engine::parseJson(text)); }
std::string normalized(std::string_view text) { return Engine::writeMap(Engine::normalizeMap(parse(text))); }

const std::string EMPTY = R"({"v":2,"name":"My game","spawn":[0,0,0],"parts":[],"folders":[]})";

TEST(NormalizeMap, ValuesWithoutMapFieldsGiveTheEmptyMap) {
    // None of these is an error: a value of the wrong type counts as a map with no fields, and
    // each missing field takes its default.
    for (const char* input : {"null", "false", "0", "\"\"", "42", "\"a map\"", "[1,2]", "true", "{}", "[]"})
        EXPECT_EQ(normalized(input), EMPTY) << input;
    // A default-constructed Map has to hold the same defaults that the normalizer fills in, or the
    // two would drift apart.
    EXPECT_EQ(Engine::writeMap(Engine::Map{}), EMPTY);
}

// Texts are read as numbers where a number is wanted. In "sizes", null, 0 and "0" all count as 0
// and rise to the minimum 0.001, -5 rises to it too, "2.5" gives 2.5, and "abc", which is no
// number, gives 1. In "ids", folder 3 keeps its id, so the parts asking for 3, 3, -1 and 2.5 get
// 4, 5, 6 and 7: folders claim ids ahead of parts although they are written after them.
TEST(NormalizeMap, FieldsByTheRules) {
    struct Case {
        const char* name;
        const char* input;
        // The full expected text, so a new field in the writer's output or a changed order of keys
        // means updating each of these cases.
        std::string output;
    } cases[] = {
        {"name and spawn", R"({"name":"Castle","spawn":["1"," 2 ",null]})",
         R"({"v":2,"name":"Castle","spawn":[1,2,0],"parts":[],"folders":[]})"},
        {"spawn of two elements", R"({"spawn":[1,2]})", EMPTY},
        {"41-unit name keeps 40", R"({"name":"12345678901234567890123456789012345678901"})",
         R"({"v":2,"name":"1234567890123456789012345678901234567890","spawn":[0,0,0],"parts":[],"folders":[]})"},
        {"empty parts ignore bricks", R"({"parts":[],"bricks":[[0,0,0,1,1,1,"red"]]})", EMPTY},
        {"part without a full p is dropped", R"({"parts":[{"p":[1,2],"s":[1,1,1]},{"p":[1,2,3],"s":[1,1,1]}]})",
         R"({"v":2,"name":"My game","spawn":[0,0,0],"parts":[{"id":1,"n":"Part","p":[1,2,3],"s":[1,1,1],"r":[0,0,0],"c":10724005,"t":"","f":0}],"folders":[]})"},
        {"sizes", R"({"parts":[{"p":[0,0,0],"s":[null,0,"0"]},{"p":[0,0,0],"s":[-5,"2.5","abc"]}]})",
         R"({"v":2,"name":"My game","spawn":[0,0,0],"parts":[)"
         R"({"id":1,"n":"Part","p":[0,0,0],"s":[0.001,0.001,0.001],"r":[0,0,0],"c":10724005,"t":"","f":0},)"
         R"({"id":2,"n":"Part","p":[0,0,0],"s":[0.001,2.5,1],"r":[0,0,0],"c":10724005,"t":"","f":0}],"folders":[]})"},
        {"orientation", R"({"parts":[{"p":[0,0,0],"s":[1,1,1],"r":[450,-450,720]},{"p":[0,0,0],"s":[1,1,1],"r":["90",370.5,-360]},{"p":[0,0,0],"s":[1,1,1],"r":[1,2]}]})",
         R"({"v":2,"name":"My game","spawn":[0,0,0],"parts":[)"
         R"({"id":1,"n":"Part","p":[0,0,0],"s":[1,1,1],"r":[90,-90,0],"c":10724005,"t":"","f":0},)"
         R"({"id":2,"n":"Part","p":[0,0,0],"s":[1,1,1],"r":[90,10.5,0],"c":10724005,"t":"","f":0},)"
         R"({"id":3,"n":"Part","p":[0,0,0],"s":[1,1,1],"r":[0,0,0],"c":10724005,"t":"","f":0}],"folders":[]})"},
        {"textures and names", R"({"parts":[{"p":[0,0,0],"s":[1,1,1],"t":"1234567890123456789012345678901","n":7},{"p":[0,0,0],"s":[1,1,1],"t":5,"n":""}]})",
         R"({"v":2,"name":"My game","spawn":[0,0,0],"parts":[)"
         R"({"id":1,"n":"7","p":[0,0,0],"s":[1,1,1],"r":[0,0,0],"c":10724005,"t":"123456789012345678901234567890","f":0},)"
         R"({"id":2,"n":"Part","p":[0,0,0],"s":[1,1,1],"r":[0,0,0],"c":10724005,"t":"","f":0}],"folders":[]})"},
        {"other keys dropped", R"({"parts":[{"p":[0,0,0],"s":[1,1,1],"x":1,"c":"blue","id":"7"}],"coins":[1]})",
         R"({"v":2,"name":"My game","spawn":[0,0,0],"parts":[{"id":7,"n":"Part","p":[0,0,0],"s":[1,1,1],"r":[0,0,0],"c":22440,"t":"","f":0}],"folders":[]})"},
        {"ids", R"({"folders":[{"id":3}],"parts":[{"id":3,"p":[0,0,0],"s":[1,1,1]},{"id":3,"p":[0,0,0],"s":[1,1,1]},{"id":-1,"p":[0,0,0],"s":[1,1,1]},{"id":2.5,"p":[0,0,0],"s":[1,1,1]}]})",
         R"({"v":2,"name":"My game","spawn":[0,0,0],"parts":[)"
         R"({"id":4,"n":"Part","p":[0,0,0],"s":[1,1,1],"r":[0,0,0],"c":10724005,"t":"","f":0},)"
         R"({"id":5,"n":"Part","p":[0,0,0],"s":[1,1,1],"r":[0,0,0],"c":10724005,"t":"","f":0},)"
         R"({"id":6,"n":"Part","p":[0,0,0],"s":[1,1,1],"r":[0,0,0],"c":10724005,"t":"","f":0},)"
         R"({"id":7,"n":"Part","p":[0,0,0],"s":[1,1,1],"r":[0,0,0],"c":10724005,"t":"","f":0}],)"
         R"("folders":[{"id":3,"n":"Folder","f":0}]})"},
        {"ids beyond 2^53 are renumbered", R"({"parts":[{"id":1e300,"p":[0,0,0],"s":[1,1,1]},{"id":9007199254740992,"p":[0,0,0],"s":[1,1,1]}]})",
         R"({"v":2,"name":"My game","spawn":[0,0,0],"parts":[)"
         R"({"id":1,"n":"Part","p":[0,0,0],"s":[1,1,1],"r":[0,0,0],"c":10724005,"t":"","f":0},)"
         R"({"id":9007199254740992,"n":"Part","p":[0,0,0],"s":[1,1,1],"r":[0,0,0],"c":10724005,"t":"","f":0}],"folders":[]})"},
        {"folder cycle: first member moves to the Workspace", R"({"folders":[{"id":1,"f":2,"n":"A"},{"id":2,"f":1,"n":"B"},{"id":3,"f":3}]})",
         R"({"v":2,"name":"My game","spawn":[0,0,0],"parts":[],"folders":[{"id":1,"n":"A","f":0},{"id":2,"n":"B","f":1},{"id":3,"n":"Folder","f":0}]})"},
        {"chain into a later cycle keeps its parent", R"({"folders":[{"id":9,"f":1},{"id":1,"f":2},{"id":2,"f":1}]})",
         R"({"v":2,"name":"My game","spawn":[0,0,0],"parts":[],"folders":[{"id":9,"n":"Folder","f":1},{"id":1,"n":"Folder","f":0},{"id":2,"n":"Folder","f":1}]})"},
        {"folders from lists, other elements dropped", R"({"folders":[null,1,"x",true,[5],{"n":"Kept","f":"1"}]})",
         R"({"v":2,"name":"My game","spawn":[0,0,0],"parts":[],"folders":[{"id":1,"n":"Folder","f":0},{"id":2,"n":"Kept","f":1}]})"},
        // (65 and 129 end in the same bits as the folder 1.)
        {"part folders", R"({"folders":[{"id":1}],"parts":[{"id":5,"f":9,"p":[0,0,0],"s":[1,1,1]},{"id":6,"f":5,"p":[0,0,0],"s":[1,1,1]},{"id":7,"f":"1","p":[0,0,0],"s":[1,1,1]},)"
                         R"({"id":8,"f":1,"p":[0,0,0],"s":[1,1,1]},{"id":9,"f":65,"p":[0,0,0],"s":[1,1,1]},{"id":10,"f":1,"p":[0,0,0],"s":[1,1,1]},{"id":11,"f":129,"p":[0,0,0],"s":[1,1,1]}]})",
         R"({"v":2,"name":"My game","spawn":[0,0,0],"parts":[)"
         R"({"id":5,"n":"Part","p":[0,0,0],"s":[1,1,1],"r":[0,0,0],"c":10724005,"t":"","f":0},)"
         R"({"id":6,"n":"Part","p":[0,0,0],"s":[1,1,1],"r":[0,0,0],"c":10724005,"t":"","f":0},)"
         R"({"id":7,"n":"Part","p":[0,0,0],"s":[1,1,1],"r":[0,0,0],"c":10724005,"t":"","f":1},)"
         R"({"id":8,"n":"Part","p":[0,0,0],"s":[1,1,1],"r":[0,0,0],"c":10724005,"t":"","f":1},)"
         R"({"id":9,"n":"Part","p":[0,0,0],"s":[1,1,1],"r":[0,0,0],"c":10724005,"t":"","f":0},)"
         R"({"id":10,"n":"Part","p":[0,0,0],"s":[1,1,1],"r":[0,0,0],"c":10724005,"t":"","f":1},)"
         R"({"id":11,"n":"Part","p":[0,0,0],"s":[1,1,1],"r":[0,0,0],"c":10724005,"t":"","f":0}],"folders":[{"id":1,"n":"Folder","f":0}]})"},
        {"legacy bricks", R"({"name":"Old","spawn":[0,0.4,8],"bricks":[[2,1.2,-4,4,1.2,2,"blue",99],[1,2,3,4,5,6],[0,0,0,1,0,1,16053492]],"coins":[[1,2,3]]})",
         R"({"v":2,"name":"Old","spawn":[0,0.4,8],"parts":[)"
         // 1.2 + 1.2 / 2 in doubles, as JavaScript computes and writes it.
         R"({"id":1,"n":"Part","p":[2,1.7999999999999998,-4],"s":[4,1.2,2],"r":[0,0,0],"c":22440,"t":"tile","f":0},)"
         R"({"id":2,"n":"Part","p":[0,0,0],"s":[1,0,1],"r":[0,0,0],"c":16053492,"t":"tile","f":0}],"folders":[]})"},
    };
    // The case name is printed on a mismatch, and the remaining cases still run.
    for (const Case& c : cases) EXPECT_EQ(normalized(c.input), c.output) << c.name;
}

TEST(NormalizeMap, KeepsTheFirstThousandFolders) {
    std::string input = R"({"folders":[)";
    for (int i = 1; i <= 1500; ++i) input += (i > 1 ? "," : "") + std::string(R"({"id":)") + std::to_string(i) + "}";
    // Neither part has an id. The first names the last folder that is kept, the second the first
    // one that is dropped.
    input += R"(],"parts":[{"p":[0,0,0],"s":[1,1,1],"f":1000},{"p":[0,0,0],"s":[1,1,1],"f":1001}]})";
    Engine::Map map = Engine::normalizeMap(parse(input));
    // The size is asserted because back() on an empty list is undefined.
    ASSERT_EQ(map.folders.size(), 1000u);
    EXPECT_EQ(map.folders.back().id, 1000);
    ASSERT_EQ(map.parts.size(), 2u);
    EXPECT_EQ(map.parts[0].f, 1000);
    // Folder 1001 was cut, so its part goes to the Workspace instead of keeping a dangling
    // reference.
    EXPECT_EQ(map.parts[1].f, 0);
    EXPECT_EQ(map.parts[0].id, 1001);  // counted on above the largest kept id
}

TEST(NormalizeMap, NormalizingTwiceChangesOnlyLegacySizesAndEmptyNames) {
    // The first pass has something to repair in several places: folder 4 is its own parent, the
    // part shares id 2 with a folder, and one size is 0. Once repaired, these values must pass
    // through the second time untouched.
    const char* input = R"({"name":"Twice","folders":[{"id":4,"n":"F","f":4},{"id":2,"f":4}],)"
                        R"("parts":[{"id":2,"p":[1,2,3],"s":[0,2,3],"r":[10,-20,30.5],"c":"lime","t":"tile","f":2}]})";
    Engine::Map once = Engine::normalizeMap(parse(input));
    Engine::Map twice = Engine::normalizeMap(parse(Engine::writeMap(once)));
    EXPECT_EQ(once, twice);
    EXPECT_EQ(Engine::writeMap(once), Engine::writeJson(Engine::mapToJson(once)));

    // Brick sizes are kept as given, 0.0001 and 0 included. Written out they become the sizes of
    // an ordinary part, where the minimum applies, so the second reading raises both to 0.001 and
    // leaves the 1 alone.
    Engine::Map legacy = Engine::normalizeMap(parse(R"({"name":"","bricks":[[0,0,0,0.0001,0,1,"red"]]})"));
    // The name is emptied by hand after normalizing, because an empty name in the input is already
    // replaced by the default.
    legacy.name = "";
    Engine::Map again = Engine::normalizeMap(parse(Engine::writeMap(legacy)));
    EXPECT_EQ(again.name, "My game");
    EXPECT_EQ(again.parts[0].s, (Engine::Vec3{0.001, 0.001, 1}));
}

TEST(IsTurned, AnyNonZeroComponent) {
    Engine::Part part;
    EXPECT_FALSE(Engine::isTurned(part));
    // Negative zero compares equal to zero, so it is no rotation.
    part.r = {-0.0, 0, -0.0};
    EXPECT_FALSE(Engine::isTurned(part));
    // There is no tolerance: even a billionth counts as turned.
    part.r = {0, 0, 1e-9};
    EXPECT_TRUE(Engine::isTurned(part));
}

}  // namespace

// A part's motion: kept in its one written form when its values are finite
// numbers in range, else dropped whole (the part stays); the streaming
// reader, the tree and a second round agree.
TEST(NormalizeMap, MotionsByTheRules) {
    const std::string before = R"({"v":2,"name":"My game","spawn":[0,0,0],"parts":[{"id":1,"n":"Part","p":[0,0,0],"s":[1,1,1],"r":[0,0,0],"c":10724005,"t":"","f":0)";
    const std::string after = R"(}],"folders":[]})";
    struct Case {
        const char* name;
        const char* motion;  // the part's "m"
        const char* kept;    // what is written of it ("" for nothing)
    } cases[] = {
        {"a move", R"({"move":[0,4,-2.5],"period":3})", R"(,"m":{"move":[0,4,-2.5],"period":3})"},
        {"keys in any order", R"({"period":0.5,"move":[160,-160,0.001]})", R"(,"m":{"move":[160,-160,0.001],"period":0.5})"},
        {"a spin", R"({"spin":-90})", R"(,"m":{"spin":-90})"},
        {"the fastest spin", R"({"spin":720})", R"(,"m":{"spin":720})"},
        {"the longest period", R"({"move":[1,0,0],"period":60})", R"(,"m":{"move":[1,0,0],"period":60})"},
        {"a move of nothing", R"({"move":[0,0,0],"period":3})", ""},
        {"a move too far", R"({"move":[0,160.5,0],"period":3})", ""},
        {"a period too short", R"({"move":[1,0,0],"period":0.49})", ""},
        {"a period too long", R"({"move":[1,0,0],"period":60.01})", ""},
        {"no period", R"({"move":[1,0,0]})", ""},
        {"a move of two", R"({"move":[1,0],"period":2})", ""},
        {"a move of four", R"({"move":[1,0,0,0],"period":2})", ""},
        {"a string", R"({"move":["1",0,0],"period":2})", ""},
        {"a string period", R"({"move":[1,0,0],"period":"2"})", ""},
        {"a spin of nothing", R"({"spin":0})", ""},
        {"a spin too fast", R"({"spin":-720.5})", ""},
        {"a spin as text", R"({"spin":"90"})", ""},
        {"an extra key", R"({"spin":90,"speed":1})", ""},
        {"both forms", R"({"move":[1,0,0],"period":2,"spin":90})", ""},
        {"a third form", R"({"orbit":3})", ""},
        {"an empty object", R"({})", ""},
        {"a list", R"([1,0,0])", ""},
        {"a number", R"(90)", ""},
        {"null", R"(null)", ""},
        {"too large a number", R"({"spin":1e999})", ""},
    };
    for (const Case& c : cases) {
        const std::string input = std::string(R"({"parts":[{"p":[0,0,0],"s":[1,1,1],"m":)") + c.motion + "}]}";
        const std::string expected = before + c.kept + after;
        EXPECT_EQ(normalized(input), expected) << c.name;
        auto read = Engine::readMap(input);
        ASSERT_TRUE(std::holds_alternative<Engine::Map>(read)) << c.name;
        EXPECT_EQ(Engine::writeMap(std::get<Engine::Map>(read)), expected) << c.name << " (streaming reader)";
        EXPECT_EQ(normalized(expected), expected) << c.name << " (again)";
    }
    // After the kind, and read back from the form the writer gives.
    const std::string both = R"({"v":2,"name":"My game","spawn":[0,0,0],"parts":[{"id":1,"n":"Part","p":[0,0,0],"s":[1,1,1],"r":[0,0,0],"c":10724005,"t":"","f":0,"k":"kill","m":{"spin":45}}],"folders":[]})";
    auto read = Engine::readMap(both);
    ASSERT_TRUE(std::holds_alternative<Engine::Map>(read));
    const Engine::Part& part = std::get<Engine::Map>(read).parts.at(0);
    EXPECT_EQ(part.k, "kill");
    ASSERT_TRUE(part.m);
    EXPECT_EQ(part.m->kind, Engine::Motion::Kind::Spin);
    EXPECT_EQ(part.m->spin, 45);
    EXPECT_EQ(Engine::writeMap(std::get<Engine::Map>(read)), both);
}

// The map writer builds each part in a buffer and copies plain texts as they
// are: it writes what the JSON tree of the same map writes, for texts that
// need escapes, texts too long for the buffer, kinds, motions, and numbers
// of every sort.
TEST(WriteMap, TheFastWriterMatchesTheTreeWriter) {
    std::mt19937 rng(13);
    const std::string texts[] = {"Part", "", "say \"hi\"", "back\\slash", std::string("tab\there\x01", 10), "caf\xC3\xA9",
                                 "lone \xED\xA0\x80 surrogate", "\xF0\x9F\xA7\xB1 brick", std::string(300, 'x'),
                                 std::string(100, '"')};
    const char* kinds[] = {"", "kill", "checkpoint", "finish"};
    auto number = [&] {
        switch (rng() % 5) {
        case 0: return double(int(rng() % 200001) - 100000) / 1000;
        case 1: return double(int(rng() % 2001) - 1000);
        case 2: return double(rng()) / 7 - 3e8;
        case 3: return std::ldexp(double(rng()), -int(rng() % 80));
        default: return -0.0;
        }
    };
    // 30,000 parts are written on two threads, in runs of 4,096 taken from
    // both ends, or, spilled on the way, in runs of 8,192 made two at a time
    // (32,773 parts: five runs, the last alone).
    for (int count : {2000, 30000, 32773}) {
        Engine::Map map;
        map.name = texts[2];
        map.folders = {{1, texts[3], 0}, {2, texts[6], 1}};
        for (int i = 0; i < count; ++i) {
            Engine::Part p;
            p.id = i + 3;
            p.n = texts[rng() % std::size(texts)];
            p.t = texts[rng() % std::size(texts)];
            p.k = kinds[rng() % 4];
            if (rng() % 5 == 0) p.m = Engine::Motion{.kind = Engine::Motion::Kind::Spin, .spin = number()};
            else if (rng() % 5 == 0) p.m = Engine::Motion{.move = {number(), number(), number()}, .period = number()};
            p.p = {number(), number(), number()};
            p.s = {number(), number(), number()};
            p.r = {number(), number(), number()};
            p.c = int64_t(rng() % 0x1000000);
            p.f = int64_t(rng() % 3);
            map.parts.push_back(p);
        }
        const std::string tree = Engine::writeJson(Engine::mapToJson(map));
        EXPECT_EQ(Engine::writeMap(map), tree) << count << " parts";
        std::string spilled, out;
        size_t largestPiece = 0;
        Engine::writeMap(map, out, [&](std::string& piece) {
            largestPiece = std::max(largestPiece, piece.size());
            spilled += piece;
            piece.clear();
        });
        spilled += out;
        EXPECT_EQ(spilled, tree) << count << " parts, spilled";
        if (count > 30000) {
            EXPECT_LT(largestPiece, tree.size() / 3) << "a spilling writer holds the whole text";
        }
    }
}

// Where the reader cuts a large parts list into pieces: before the first
// written part that starts past each k/count of the list, for a count of
// one a MiB (at least 2).
std::vector<size_t> pieceStarts(const std::string& text) {
    // The shift divides by 1 MiB, rounding down: a list of 5.5 MiB counts as 5 pieces and so has
    // at most four starts after the first piece.
    const size_t listStart = text.find('[', text.find("\"parts\""));
    const size_t count = std::max<size_t>((text.size() - listStart) >> 20, 2);
    std::vector<size_t> starts;
    for (size_t k = 1; k < count; ++k) {
        // The match begins at the brace closing the previous part, so adding 2 skips that brace
        // and the comma and lands on the opening brace. Two targets inside one long part find the
        // same match, and the comparison keeps it from being listed twice.
        const size_t at = text.find(R"(},{"id":)", listStart + (text.size() - listStart) * k / count);
        if (at != std::string::npos && (starts.empty() || at + 2 > starts.back())) starts.push_back(at + 2);
    }
    return starts;
}

// A large map's part list is read in pieces on two threads; what comes out
// is what one reader gives: the same map, and for a broken text the same
// error wherever the break is (before a piece, at the part where it starts,
// inside it, at the end), with white space where pieces meet, and with a
// cut that falls inside a part (a list of objects in a field of its own).
TEST(ReadMap, LargeMapsReadInPiecesAsInOne) {
    std::mt19937 rng(29);
    Engine::Map map;
    map.folders = {{1, "Folder", 0}};
    for (int i = 0; i < 60000; ++i) {
        Engine::Part p;
        // Each seventh part asks for id 1, which the folder already holds, so new ids must be
        // handed out in list order, whichever thread read the part.
        p.id = i % 7 ? i + 2 : 1;  // repeated ids are renumbered across pieces
        p.n = i % 11 ? "Part " + std::to_string(i) : "say \"hi\" \xC3\xA9";
        p.p = {double(int(rng() % 160001) - 80000) / 1000, double(rng() % 40000) / 1000, double(int(rng() % 160001) - 80000) / 1000};
        p.s = {double(1 + rng() % 8), 1.2, double(1 + rng() % 8)};
        p.r = {0, double(rng() % 4) * 90, 0};
        p.c = int64_t(rng() % 0x1000000);
        p.t = i % 2 ? "tile" : "";
        p.f = i % 3 ? 1 : 9;  // a folder that does not exist goes to the Workspace
        map.parts.push_back(p);
    }
    const std::string text = Engine::writeMap(map);
    // More than 5 MiB gives at least five pieces, so the four starts used below exist.
    ASSERT_GT(text.size(), size_t(5) << 20);
    auto sameAsOneReader = [](const std::string& input) {
        auto parsed = Engine::parseJson(input);
        auto read = Engine::readMap(input);
        if (auto* error = std::get_if<Engine::JsonError>(&parsed)) {
            auto* other = std::get_if<Engine::JsonError>(&read);
            ASSERT_NE(other, nullptr);
            // Syntax messages carry the position, so equal messages also mean that an error inside
            // a piece is reported by its place in the whole text.
            EXPECT_EQ(other->message, error->message);
            return;
        }
        ASSERT_TRUE(std::holds_alternative<Engine::Map>(read));
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing two maps of 60,000 parts.
        EXPECT_TRUE(std::get<Engine::Map>(read) == Engine::normalizeMap(std::get<Json>(parsed)));
    };
    for (int run = 0; run < 3; ++run) sameAsOneReader(text);  // the threads meet in different places
    const std::vector<size_t> starts = pieceStarts(text);
    ASSERT_GE(starts.size(), 4u);
    // One byte is overwritten in a copy, so the length stays the same and so do the k/count
    // targets. A change that happens to leave valid JSON is fine too, as the maps are compared
    // then.
    auto breakAt = [&](size_t at, char c) {
        std::string broken = text;
        broken[at] = c;
        sameAsOneReader(broken);
    };
    // The byte 30 from the end is the bracket that opens the folders list, so that break comes
    // after the last part.
    for (size_t at : {text.size() / 9, text.size() - 30})
        for (char c : {'x', '}', ','}) breakAt(at, c);
    // These are the comma before a part, its opening brace, and the byte after the first digit of
    // its id. Changing either of the first two also spoils the pattern that marks a cut, while the
    // third leaves it intact.
    for (size_t start : starts)
        for (size_t at : {start - 1, start, start + 7})
            for (char c : {'x', '}'}) breakAt(at, c);
    // A part takes far less than 1000 bytes, so this break lies several parts beyond a cut.
    breakAt(starts[1] + 1000, ',');

    std::string spaced = text;
    // The white space goes between a closing brace and its comma, where JSON allows it but the
    // search pattern does not.
    spaced.insert(starts[2] - 1, " \n");
    sameAsOneReader(spaced);

    // The part that ends where the third piece starts gets a field holding
    // objects with ids: the list is now cut inside that part.
    std::string nested = text;
    // Between these objects stands the same },{"id": that separates parts, so a search by text
    // alone takes one of them for a part.
    std::string objects = R"(,"x":[{"id":1})";
    for (int i = 2; i < 40; ++i) objects += R"(,{"id":)" + std::to_string(i) + "}";
    // Two bytes before the start is the brace closing the previous part, so the new field becomes
    // that part's last one.
    nested.insert(starts[2] - 2, objects + "]");
    // The starts are found afresh because the targets move with the length. The insertion adds 387
    // bytes, and with six pieces the third target moves half of that, about 193, which carries it
    // past the insertion point and into the objects.
    const std::vector<size_t> nestedStarts = pieceStarts(nested);
    ASSERT_GT(nestedStarts[2], starts[2] - 2);
    ASSERT_LT(nestedStarts[2], starts[2] - 2 + objects.size()) << "the cut falls inside the part";
    // Unknown keys are dropped, so the field must leave no trace in the map, nor may its inner
    // objects appear as parts.
    sameAsOneReader(nested);
}
