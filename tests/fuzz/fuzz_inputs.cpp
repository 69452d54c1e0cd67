/*
 * Makes damaged map and glTF texts from fixed seeds and judges what the readers do with them. The
 * check functions answer with an empty string when all is well and otherwise with the first fault
 * found, and an optional flag tells the caller whether the text was read or refused. A map text
 * goes through two readers whose results are compared, and the agreed map is then tested rule by
 * rule; a glTF text is read once and its scene tree walked. The mutators draw all their randomness
 * from the caller's generator, so the same generator seed repeats the same inputs.
 */
#include "tests/fuzz/fuzz_inputs.h"

#include "engine/gltf_scene.h"
#include "engine/json.h"
#include "engine/map.h"
#include "engine/value_rules.h"

#include <cmath>
#include <sstream>
#include <unordered_set>

namespace Fuzz {

// Both readers must treat odd members alike: "parts" appears twice, single parts repeat "p", "n"
// or "r", folders 2 and 3 name each other as parent, and 1e400 is too large for a double. It must
// stay valid JSON, because a test counts on the whole text giving a map.
const char* const SEED_MAP =
    R"({"v":2,"name":"Fuzz \u00e9\ud83d\ude00","spawn":[1,"2",null],)"
    R"("parts":[{"id":1,"n":"A","p":[0,1,2],"s":[1,"x",-1],"r":[450,"90",[1]],"c":"red","t":"tile","f":2},)"
    R"({"id":"1","p":[0,0,0],"s":[1,1,1],"c":-1,"f":[2]},{"id":3.5,"p":[1e400,0,0],"s":[0,0,0]}],)"
    R"("folders":[{"id":2,"f":3,"n":"F"},{"id":3,"f":2},[7],null],)"
    R"("bricks":[[1,2,3,4,5,6,"blue"]],"parts":[{"p":[1,2,3],"s":[1,1,1],"p":[4,5],"n":"dup","n":"last"},)"
    R"({"id":9,"p":[1,2,3,4],"s":[1,1,1]},[1],{"id":10,"s":[2,2,2],"p":{"x":1},"p":[7,8,9],"r":[1,2,3],"r":5}],"name":"Twice"})";

// Non-ASCII letters stand here as raw UTF-8 bytes, where SEED_MAP uses escapes. Id 21 occurs
// twice, and the colours 16777215 and 16777216.5 lie on either side of the upper limit that
// normalizedFault allows.
const char* const SEED_WRITTEN =
    R"({"v":2,"name":"Written","spawn":[0,0.6,-8],"parts":[)"
    R"({"id":21,"n":"Stairs é","p":[-12.5,0.6,3.125],"s":[4,1.2,2],"r":[0,90,-0],"c":16777215,"t":"tile","f":2},)"
    R"({"id":22,"n":"","p":[0,1e400,-0],"s":[0,-3,0.0001],"r":[450,-360,359.999],"c":-1,"t":"","f":9,"k":"kill"},)"
    R"({"id":21,"n":"A name of more than forty units, cut at forty","p":[1,2,3],"s":[1,1,1],"r":[0,0,0],)"
    R"("c":16777216.5,"t":"a texture name longer than thirty","f":0,"k":"lava"},)"
    R"({"id":0.5,"n":"é ü 😀","p":[123456789012345.6,0.1234567890123456789,7],"s":[1,1,1],"r":[0,0,0],"c":0,)"
    R"("t":"tile","f":1,"k":"finish"}],)"
    R"("folders":[{"id":1,"n":"Course","f":0},{"id":2,"n":"Steps","f":1}]})";

// The rows hold seven, six and eight elements, next to entries that are no rows at all, so row
// length and element type are both put to the test.
const char* const SEED_LEGACY =
    R"({"name":"Old","spawn":[0,0.4,8],"bricks":[[2,1.2,-4,4,1.2,2,"blue"],[1,2,3,4,5,6],)"
    R"([0,0,0,1,0,1,16053492,"extra"],"x",{"a":1}],"coins":[[1,2,3]],"parts":null})";

// A triangle three times (a node with a child, a node with a matrix), with
// normals, texture coordinates, 16-bit indices and a 2 x 2 PNG picture.
const char* const SEED_GLTF =
    R"~({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0,2]}],"nodes":[{"name":"Body","mesh":0,"ch)~"
    R"~(ildren":[1],"translation":[0,1,0]},{"name":"ArmL","mesh":0,"rotation":[0,0,0.7071,0.7071],"scale":[1)~"
    R"~(,2,1]},{"name":"Leg","matrix":[1,0,0,0,0,1,0,0,0,0,1,0,1,2,3,1],"mesh":0}],"meshes":[{"name":"tri",")~"
    R"~(primitives":[{"attributes":{"POSITION":0,"NORMAL":1,"TEXCOORD_0":2},"indices":3,"material":0,"mode":)~"
    R"~(4}]}],"materials":[{"pbrMetallicRoughness":{"baseColorFactor":[1,0.5,0.25,1],"baseColorTexture":{"in)~"
    R"~(dex":0}},"doubleSided":true}],"textures":[{"source":0,"sampler":0}],"samplers":[{"magFilter":9728,"m)~"
    R"~(inFilter":9728}],"images":[{"uri":"data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91Jp)~"
    R"~(zAAAAEElEQVR4nGM4kWIERAwQCgAorgV5QuEn7gAAAABJRU5ErkJggg=="}],"accessors":[{"bufferView":0,"component)~"
    R"~(Type":5126,"count":3,"type":"VEC3","min":[0,0,0],"max":[1,1,0]},{"bufferView":1,"componentType":5126)~"
    R"~(,"count":3,"type":"VEC3"},{"bufferView":2,"componentType":5126,"count":3,"type":"VEC2"},{"bufferView)~"
    R"~(":3,"componentType":5123,"count":3,"type":"SCALAR"}],"bufferViews":[{"buffer":0,"byteOffset":0,"byte)~"
    R"~(Length":36},{"buffer":0,"byteOffset":36,"byteLength":36},{"buffer":0,"byteOffset":72,"byteLength":24)~"
    R"~(},{"buffer":0,"byteOffset":96,"byteLength":6}],"buffers":[{"byteLength":104,"uri":"data:application/)~"
    R"~(octet-stream;base64,AAAAAAAAAAAAAAAAAACAPwAAAAAAAAAAAAAAAAAAgD8AAAAAAAAAAAAAAAAAAIA/AAAAAAAAAAAAAIA/)~"
    R"~(AAAAAAAAAAAAAIA/AAAAAAAAAAAAAIA/AAAAAAAAAAAAAIA/AAABAAIAAAA="}]})~";

namespace {

// Returns the first broken rule as text, or an empty string. Folders and parts enter their ids in
// one shared set, so a part with id 3 beside a folder with id 3 is a fault too.
std::string normalizedFault(const Engine::Map& map) {
    std::unordered_set<int64_t> ids, folderIds;
    // Collected before the checks start, because a folder may name a parent that stands later in
    // the list.
    for (const Engine::Folder& f : map.folders) folderIds.insert(f.id);
    // Tested before the walk to the root below, whose work can grow with the cube of the folder
    // count.
    if (map.folders.size() > 1000) return "more than 1000 folders";
    for (const Engine::Folder& f : map.folders) {
        if (f.id < 1 || !ids.insert(f.id).second) return "folder id " + std::to_string(f.id);
        if (f.f != 0 && !folderIds.count(f.f)) return "folder parent missing";
        if (Engine::utf16Length(f.n) > 40) return "folder name too long";
    }
    // Walking up from any folder reaches the Workspace.
    for (const Engine::Folder& f : map.folders) {
        int64_t p = f.f;
        size_t steps = 0;
        // A chain without a cycle reaches 0 in at most as many moves as there are folders. Two
        // folders naming each other make three moves (steps 0, 1 and 2 pass the test), then the
        // loop stops with p still non-zero, which is reported as a cycle.
        while (p != 0 && steps++ <= map.folders.size())
            for (const Engine::Folder& g : map.folders)
                if (g.id == p) {
                    // The parent is known to exist from the loop above, so the search finds it.
                    // Leaving at once keeps one step to one level.
                    p = g.f;
                    break;
                }
        if (p != 0) return "folder cycle";
    }
    for (const Engine::Part& p : map.parts) {
        if (p.id < 1 || !ids.insert(p.id).second) return "part id " + std::to_string(p.id);
        if (p.f != 0 && !folderIds.count(p.f)) return "part folder missing";
        for (int k = 0; k < 3; ++k) {
            // Must come before the range test: every comparison with NaN is false, so a NaN turn
            // would pass there unnoticed.
            if (!std::isfinite(p.p[k]) || !std::isfinite(p.s[k]) || !std::isfinite(p.r[k])) return "not finite";
            // Both ends are excluded, so the seeds' turns of 450 and -360 have to come out of
            // normalizing as other values.
            if (p.r[k] <= -360 || p.r[k] >= 360) return "turn out of range";
        }
        if (p.c > 0xffffffu) return "colour out of range";
        if (Engine::utf16Length(p.n) > 40 || Engine::utf16Length(p.t) > 30) return "part text too long";
    }
    if (Engine::utf16Length(map.name) > 40) return "map name too long";
    return {};
}

// Checks one object, then its children depth first, and hands the first fault up unchanged.
std::string sceneFault(const Engine::Render::Object3D& object) {
    if (object.kind == Engine::Render::Object3D::Kind::Mesh) {
        // The cast is not checked at run time; the kind test above is what makes it valid.
        const auto& mesh = static_cast<const Engine::Render::Mesh&>(object);
        const Engine::Render::Geometry& g = *mesh.geometry;
        // Equal lengths let one index serve all three lists, so the bounds test on positions below
        // covers normals and texture coordinates as well.
        if (g.normals.size() != g.positions.size() || g.uvs.size() != g.positions.size()) return "attribute lists differ";
        if (g.indices.size() % 3) return "a broken triangle";
        // With 3 positions the indices 0 to 2 pass and 3 is a fault.
        for (uint32_t i : g.indices)
            if (i >= g.positions.size()) return "index past the positions";
        for (const auto& material : mesh.materials) {
            // A missing material or a material without a picture is allowed.
            if (!material || !material->map) continue;
            const Engine::Render::Image& image = *material->map->image;
            // The signs are tested first, since a negative size cast to size_t would become huge.
            // A 2 x 2 picture needs exactly 16 bytes, four for each pixel.
            if (image.width <= 0 || image.height <= 0 ||
                image.rgba.size() != size_t(image.width) * size_t(image.height) * 4)
                return "picture of the wrong size";
        }
    }
    for (const auto& child : object.children())
        if (std::string fault = sceneFault(*child); !fault.empty()) return fault;
    return {};
}

}  // namespace

std::string checkMap(const std::string& text, bool* wasMap) {
    // Cleared first, so every early return leaves it false; it turns true only once all checks
    // have passed.
    if (wasMap) *wasMap = false;
    auto parsed = Engine::parseJson(text);
    auto direct = Engine::readMap(text);
    // A refusal counts as a pass if both readers refuse with the same words. Only the messages are
    // compared, not the offsets.
    if (auto* error = std::get_if<Engine::JsonError>(&parsed)) {
        if (error->message.empty()) return "an error without words";
        // An offset equal to the size is accepted: a text that breaks off has its error at the
        // very end.
        if (error->offset > text.size()) return "an error past the end";
        auto* other = std::get_if<Engine::JsonError>(&direct);
        if (!other) return "the map reader read what JSON refused";
        if (other->message != error->message) return "errors differ: " + other->message + " / " + error->message;
        return {};
    }
    // Any JSON value must normalize, even a lone number, and the direct reader has to give an
    // equal map for it.
    Engine::Map map = Engine::normalizeMap(std::get<Engine::Json>(parsed));
    auto* read = std::get_if<Engine::Map>(&direct);
    if (!read) return "the map reader refused JSON: " + std::get<Engine::JsonError>(direct).message;
    if (!(*read == map)) return "the map reader and normalizeMap disagree";
    if (std::string fault = normalizedFault(map); !fault.empty()) return fault;
    // What is written reads back as a map.
    if (!std::holds_alternative<Engine::Map>(Engine::readMap(Engine::writeMap(map))))
        return "the written map does not read back";
    if (wasMap) *wasMap = true;
    return {};
}

std::string checkGltf(const std::string& text, bool* wasScene) {
    if (wasScene) *wasScene = false;
    auto result = Engine::readGltf(text);
    // A worded refusal is a pass and leaves the flag false.
    if (auto* error = std::get_if<std::string>(&result)) return error->empty() ? "an error without words" : "";
    const auto& scene = std::get<std::unique_ptr<Engine::Render::Group>>(result);
    if (!scene) return "no scene";
    // Set before the scene is checked, so unlike the flag of checkMap it is also true when a fault
    // is returned.
    if (wasScene) *wasScene = true;
    return sceneFault(*scene);
}

std::string mutateText(std::mt19937& rng, const std::string& seed) {
    // Edits take single bytes, so one half of the two-byte \xc3\xa9 can land alone, and \xff is
    // never valid in UTF-8.
    static const std::string alphabet = "{}[],:\"\\0123456789.-+eEtruefalsn \t\nxu\xc3\xa9\xff";
    // One call in eight ignores the seed and gives 0 to 39 random bytes, so the empty text occurs
    // as well.
    if (rng() % 8 == 0) {
        std::string noise(rng() % 40, ' ');
        for (char& c : noise) c = alphabet[rng() % alphabet.size()];
        return noise;
    }
    std::string text = seed;
    int edits = 1 + int(rng() % 4);
    for (int e = 0; e < edits; ++e) {
        // The range includes the end, so an insert can append and an empty text still gives a
        // valid position. Erase and replace do nothing there, so a text may get fewer changes than
        // the number drawn. It is drawn anew each time because the length changes.
        size_t at = rng() % (text.size() + 1);
        switch (rng() % 3) {
        case 0: text.insert(at, 1, alphabet[rng() % alphabet.size()]); break;
        case 1: if (at < text.size()) text.erase(at, 1); break;
        default: if (at < text.size()) text[at] = alphabet[rng() % alphabet.size()]; break;
        }
    }
    return text;
}

namespace {

// Every value in the tree, depth first, so one can be picked at random.
void gather(Engine::Json& value, std::vector<Engine::Json*>& out) {
    // The pointers lead into the tree itself and hold only until an edit changes its shape.
    out.push_back(&value);
    if (value.isArray())
        for (Engine::Json& item : value.asArray()) gather(item, out);
    else if (value.isObject())
        for (auto& [key, member] : value.asObject()) gather(member, out);
}

Engine::Json edgeNumber(std::mt19937& rng) {
    // Values around the limits of 8, 16 and 32-bit integers, 2^53, where doubles stop holding
    // every whole number, and numbers the seed itself uses as offsets, lengths and component
    // types, which can stay plausible in the wrong place.
    static const double EDGES[] = {-1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 36, 72, 96, 104, 255, 256, 65535, 65536,
                                   2147483647.0, -2147483648.0, 4294967295.0, 4294967296.0,
                                   9007199254740992.0, 1e300, -1e300, 0.5, 5120, 5121, 5123, 5125, 5126};
    return Engine::Json(EDGES[rng() % std::size(EDGES)]);
}

}  // namespace

std::string mutateGltf(std::mt19937& rng, const std::string& seed) {
    auto parsed = Engine::parseJson(seed);
    // A seed that is not JSON has no tree to edit, so it gets byte edits instead.
    if (!std::holds_alternative<Engine::Json>(parsed)) return mutateText(rng, seed);
    Engine::Json tree = std::get<Engine::Json>(std::move(parsed));
    int edits = 1 + int(rng() % 3);
    for (int e = 0; e < edits; ++e) {
        // Collected again for each edit, because the edit before may have freed values the old
        // pointers led to.
        std::vector<Engine::Json*> values;
        gather(tree, values);
        // The list holds at least the root, so the remainder is defined, and the root itself may
        // be picked and the whole document replaced.
        Engine::Json& v = *values[rng() % values.size()];
        switch (rng() % 6) {
        case 0:
        case 1:
        case 2: v = edgeNumber(rng); break;
        case 3:  // drop a member or an element
            // Plain values and empty containers stay as they are; the test for empty also keeps
            // the remainder from dividing by zero.
            if (v.isObject() && !v.asObject().empty()) v.asObject().erase(v.asObject().begin() + long(rng() % v.asObject().size()));
            else if (v.isArray() && !v.asArray().empty()) v.asArray().erase(v.asArray().begin() + long(rng() % v.asArray().size()));
            break;
        case 4:  // a list where a number was, or the other way round
            // Only lists become numbers. Anything else, strings and objects included, becomes a
            // list of two numbers.
            v = v.isArray() ? edgeNumber(rng) : Engine::Json(Engine::Json::Array{edgeNumber(rng), edgeNumber(rng)});
            break;
        default:
            // A string is cut to a random prefix, which can shorten an embedded base64 text. A
            // list gets one of its elements again, so the scene's nodes [0,2] may become [0,2,0].
            // Other values stay unchanged.
            if (v.isString()) v = Engine::Json(v.asString().substr(0, rng() % (v.asString().size() + 1)));
            else if (v.isArray() && !v.asArray().empty()) v.push(Engine::Json(v.asArray()[rng() % v.asArray().size()]));
            break;
        }
    }
    std::string text = Engine::writeJson(tree);
    // Tree edits alone keep the text well-formed JSON; byte edits on one document in ten can break
    // the syntax too.
    return rng() % 10 == 0 ? mutateText(rng, text) : text;
}

}  // namespace Fuzz
