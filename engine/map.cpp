#include "engine/map.h"

#include "engine/aside.h"
#include "engine/json_number.h"
#include "engine/large_buffer.h"
#include "engine/map_build.h"

#include "engine/value_rules.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <future>
#include <memory>
#include <span>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

namespace Engine {

namespace {

const Json* field(const Json& object, std::string_view key) { return object.find(key); }

Vec3 vec3(const std::array<const Json*, 3>& items, double fallback) {
    return {num(items[0], fallback), num(items[1], fallback), num(items[2], fallback)};
}

bool isList3(const Json* value) { return value && value->isArray() && value->asArray().size() == 3; }

// The elements of a list of exactly 3.
bool elements3(const Json* value, std::array<const Json*, 3>& out) {
    if (!isList3(value)) return false;
    const auto& items = value->asArray();
    out = {&items[0], &items[1], &items[2]};
    return true;
}

// Ids for objects in walk order, given as read (0 where not a valid id): a
// valid id stays with the first object that holds it; every other object
// gets the next id above the largest valid one. Changes `ids` in place.
void assignIds(std::vector<int64_t>& ids) {
    const size_t count = ids.size();
    std::vector<bool> keeps(count, false);
    int64_t largest = 0;
    bool ascending = true;  // the usual case: then no id repeats
    int64_t previous = 0;
    for (size_t i = 0; i < count; ++i) {
        if (ids[i] == 0) continue;
        keeps[i] = true;
        largest = std::max(largest, ids[i]);
        if (ids[i] <= previous) ascending = false;
        previous = ids[i];
    }
    if (!ascending) {
        // Sorted by id and then by place, the first of each run of equal ids keeps it.
        std::vector<std::pair<int64_t, size_t>> order;
        for (size_t i = 0; i < count; ++i)
            if (keeps[i]) order.emplace_back(ids[i], i);
        std::sort(order.begin(), order.end());
        for (size_t k = 1; k < order.size(); ++k)
            if (order[k].first == order[k - 1].first) keeps[order[k].second] = false;
    }

    int64_t next = largest + 1;
    std::unordered_set<int64_t> taken;  // used only past 2^53
    int64_t gap = 0;
    for (size_t i = 0; i < count; ++i) {
        if (keeps[i]) continue;
        if (next <= int64_t(MAX_ID)) {
            ids[i] = next++;
        } else {
            // Counting on would leave the exact range of a double: take the
            // lowest id that no object holds or will keep instead.
            if (gap == 0) {
                for (size_t k = 0; k < count; ++k)
                    if (keeps[k] || k < i) taken.insert(ids[k]);
                gap = 1;
            }
            while (taken.count(gap)) ++gap;
            taken.insert(gap);
            ids[i] = gap;
        }
    }
}

// True when the ids as read are all valid and ascending in walk order: then
// each is kept as it is.
bool idsKept(const std::vector<int64_t>& folderIds, const std::vector<Part>& parts) {
    int64_t previous = 0;
    for (int64_t id : folderIds) {
        if (id <= previous) return false;  // 0 (not valid) included
        previous = id;
    }
    for (const Part& part : parts) {
        if (part.id <= previous) return false;
        previous = part.id;
    }
    return true;
}

}  // namespace

std::string kindRule(const Json* value) { return value && value->isString() ? kindRule(value->asString()) : std::string(); }

std::string kindRule(std::string_view text) {
    for (std::string_view kind : PART_KINDS)
        if (text == kind) return std::string(kind);
    return {};
}

std::optional<Motion> motionRule(const Json* value) {
    if (!value || !value->isObject()) return std::nullopt;
    auto finite = [](const Json* v) { return v && v->isNumber() && std::isfinite(v->asNumber()); };
    const size_t members = value->asObject().size();
    if (const Json* spin = value->find("spin"); spin && members == 1) {
        if (!finite(spin) || spin->asNumber() == 0 || std::abs(spin->asNumber()) > MOTION_SPIN_MAX) return std::nullopt;
        return Motion{.kind = Motion::Kind::Spin, .spin = spin->asNumber()};
    }
    const Json* move = value->find("move");
    const Json* period = value->find("period");
    if (!move || !period || members != 2 || !move->isArray() || move->asArray().size() != 3 || !finite(period)) return std::nullopt;
    Motion motion{.kind = Motion::Kind::Move, .period = period->asNumber()};
    if (motion.period < MOTION_PERIOD_MIN || motion.period > MOTION_PERIOD_MAX) return std::nullopt;
    for (int i = 0; i < 3; ++i) {
        const Json& d = move->asArray()[size_t(i)];
        if (!finite(&d) || std::abs(d.asNumber()) > MOTION_REACH) return std::nullopt;
        motion.move[size_t(i)] = d.asNumber();
    }
    if (motion.move == Vec3{0, 0, 0}) return std::nullopt;
    return motion;
}

bool isTurned(const Part& part) { return part.r[0] != 0 || part.r[1] != 0 || part.r[2] != 0; }

Vec3 spawnOf(const Json* spawn) {
    std::array<const Json*, 3> items;
    return elements3(spawn, items) ? vec3(items, 0) : Vec3{0, 0, 0};
}

void addFolders(RawFolders& raw, const Json* list) {
    if (!list || !list->isArray()) return;
    for (const Json& item : list->asArray()) {
        if (!item.isObject() && !item.isArray()) continue;
        if (raw.folders.size() == FOLDER_LIMIT) break;
        Folder folder;
        raw.ids.push_back(num(field(item, "id"), 0));
        folder.n = textRule(field(item, "n"), "Folder", NAME_LIMIT);
        raw.parents.push_back(num(field(item, "f"), 0));
        raw.folders.push_back(std::move(folder));
    }
}

void addPart(RawParts& raw, const PartFields& in) {
    if (!in.hasP || !in.hasS) return;
    Part part;
    part.id = provisionalId(num(in.id, 0));
    part.n = textRule(in.n, "Part", NAME_LIMIT);
    part.p = vec3(in.p, 0);
    part.s = vec3(in.s, 1);
    for (double& size : part.s) size = sizeRule(size);
    if (in.hasR) {
        part.r = vec3(in.r, 0);
        for (double& angle : part.r) angle = turnRule(angle);
    }
    part.c = colourRule(in.c);
    if (in.t && in.t->isString()) part.t = std::string(cutUtf16(in.t->asString(), TEXTURE_LIMIT));
    part.k = kindRule(in.k);
    part.m = motionRule(in.m);
    part.f = provisionalId(num(in.f, 0));
    raw.parts.push_back(std::move(part));
}

void addBrick(RawParts& raw, const Json& item) {
    // Legacy bricks: [x, bottom y, z, width, height, depth, colour].
    if (!item.isArray() || item.asArray().size() < 7) return;
    const auto& b = item.asArray();
    double x = num(&b[0], 0), y = num(&b[1], 0), z = num(&b[2], 0);
    double w = num(&b[3], 0), h = num(&b[4], 0), d = num(&b[5], 0);
    Part part;
    part.p = {x, y + h / 2, z};
    part.s = {w, h, d};  // taken as they stand
    part.c = colourRule(&b[6]);
    part.t = "tile";  // id and folder 0: a new id, the Workspace
    raw.parts.push_back(std::move(part));
}

Map normalizeMap(const Json& m) {
    if (!m.isObject()) return {};  // null, false, 0, "", numbers, text and lists have no fields
    RawFolders folders;
    addFolders(folders, field(m, "folders"));
    RawParts parts;
    const Json* partList = field(m, "parts");
    const Json* bricks = field(m, "bricks");
    if (partList && partList->isArray()) {
        parts.parts.reserve(partList->asArray().size());
        for (const Json& item : partList->asArray()) {
            PartFields fields;
            fields.hasP = elements3(field(item, "p"), fields.p);
            fields.hasS = elements3(field(item, "s"), fields.s);
            if (!fields.hasP || !fields.hasS) continue;
            fields.hasR = elements3(field(item, "r"), fields.r);
            fields.id = field(item, "id");
            fields.n = field(item, "n");
            fields.c = field(item, "c");
            fields.t = field(item, "t");
            fields.f = field(item, "f");
            fields.k = field(item, "k");
            fields.m = field(item, "m");
            addPart(parts, fields);
        }
    } else if (bricks && bricks->isArray()) {
        for (const Json& item : bricks->asArray()) addBrick(parts, item);
    }
    return finishMap(textRule(field(m, "name"), "My game", NAME_LIMIT), spawnOf(field(m, "spawn")),
                     std::move(folders), std::move(parts));
}

Map finishMap(std::string name, Vec3 spawn, RawFolders rawFolders, RawParts rawParts) {
    Map map;
    map.name = std::move(name);
    map.spawn = spawn;
    map.folders = std::move(rawFolders.folders);
    map.parts = std::move(rawParts.parts);

    // Ids: valid ones are kept by their first holder; all others are counted
    // on from above the largest valid id.
    std::vector<int64_t> folderIds;
    for (double id : rawFolders.ids) folderIds.push_back(provisionalId(id));
    if (idsKept(folderIds, map.parts)) {
        for (size_t i = 0; i < map.folders.size(); ++i) map.folders[i].id = folderIds[i];
    } else {
        std::vector<int64_t> ids = std::move(folderIds);  // folders, then parts: the walk order
        ids.reserve(ids.size() + map.parts.size());
        for (const Part& part : map.parts) ids.push_back(part.id);
        assignIds(ids);
        for (size_t i = 0; i < map.folders.size(); ++i) map.folders[i].id = ids[i];
        for (size_t i = 0; i < map.parts.size(); ++i) map.parts[i].id = ids[map.folders.size() + i];
    }

    // Folder parents: a parent that is not a folder becomes the Workspace; of
    // each cycle, the member first in the list moves to the Workspace.
    std::unordered_map<int64_t, int64_t> parentOf;  // folder id -> parent as it stands
    for (const Folder& folder : map.folders) parentOf.emplace(folder.id, 0);
    auto folderId = [&](double f) -> int64_t {
        return isValidId(f) && parentOf.count(int64_t(f)) ? int64_t(f) : 0;
    };
    for (size_t i = 0; i < map.folders.size(); ++i) parentOf[map.folders[i].id] = folderId(rawFolders.parents[i]);
    for (Folder& folder : map.folders) {
        folder.f = parentOf[folder.id];
        int64_t p = folder.f;
        for (size_t steps = 0; p != 0 && steps < FOLDER_LIMIT; ++steps) {
            if (p == folder.id) {
                folder.f = 0;
                parentOf[folder.id] = 0;
                break;
            }
            auto it = parentOf.find(p);
            p = it == parentOf.end() ? 0 : it->second;
        }
    }

    // A part's folder as read stays if it is a folder. Maps have few folders
    // and few other numbers in their parts' folder fields: the answers for
    // the last ones looked up are kept, by their lowest bits.
    struct Answer {
        int64_t id = 0;
        bool isFolder = false;
    };
    std::array<Answer, 64> answers{};
    for (Part& part : map.parts) {
        if (part.f == 0) continue;
        Answer& answer = answers[size_t(part.f) % answers.size()];
        if (answer.id != part.f) answer = {part.f, parentOf.count(part.f) != 0};
        if (!answer.isFolder) part.f = 0;
    }
    return map;
}

namespace {

// `prefix` (a key) and the list, appended at once.
void writeVec3(std::string_view prefix, const Vec3& v, std::string& out) {
    char buf[3 * JSON_NUMBER_MAX + 32];
    char* at = std::copy(prefix.begin(), prefix.end(), buf);
    *at++ = '[';
    at = formatJsonNumber(v[0], at);
    *at++ = ',';
    at = formatJsonNumber(v[1], at);
    *at++ = ',';
    at = formatJsonNumber(v[2], at);
    *at++ = ']';
    out.append(buf, at);
}

Json vec3Json(const Vec3& v) { return Json(Json::Array{Json(v[0]), Json(v[1]), Json(v[2])}); }

// The same pieces into a buffer with room for them; each returns the end.
char* put(char* at, std::string_view text) { return std::copy(text.begin(), text.end(), at); }

char* putVec3(char* at, std::string_view prefix, const Vec3& v) {
    at = put(at, prefix);
    *at++ = '[';
    at = formatJsonNumber(v[0], at);
    *at++ = ',';
    at = formatJsonNumber(v[1], at);
    *at++ = ',';
    at = formatJsonNumber(v[2], at);
    *at++ = ']';
    return at;
}

// A string as JSON: copied as it is when nothing in it needs an escape
// (the usual case for names and textures), else through writeJsonString.
// A motion as `,"m":{...}`: four numbers and its keys at most.
constexpr size_t MOTION_TEXT_MAX = 4 * JSON_NUMBER_MAX + 48;
char* putMotion(char* at, const Motion& m) {
    if (m.kind == Motion::Kind::Spin) {
        at = formatJsonNumber(m.spin, put(at, ",\"m\":{\"spin\":"));
    } else {
        at = putVec3(at, ",\"m\":{\"move\":", m.move);
        at = formatJsonNumber(m.period, put(at, ",\"period\":"));
    }
    *at++ = '}';
    return at;
}

Json motionJson(const Motion& m) {
    if (m.kind == Motion::Kind::Spin) return Json(Json::Object{{"spin", Json(m.spin)}});
    return Json(Json::Object{{"move", vec3Json(m.move)}, {"period", Json(m.period)}});
}

char* putString(char* at, std::string_view text) {
    const bool plain = std::all_of(text.begin(), text.end(), [](char c) {
        const auto b = uint8_t(c);
        return b >= 0x20 && b != '"' && b != '\\' && b != 0xED;
    });
    if (plain) {
        *at++ = '"';
        at = put(at, text);
        *at++ = '"';
        return at;
    }
    std::string escaped;
    writeJsonString(text, escaped);
    return put(at, escaped);
}

// Ids, colours and folders are whole numbers: written without the checks a
// general number needs.
void writeInteger(int64_t value, std::string& out) {
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    (void)ec;
    out.append(buf, end);
}

}  // namespace

void writeMap(const Map& map, std::string& out) { writeMap(map, out, nullptr); }

namespace {

// Parts of at least this many are written on two threads at once.
constexpr size_t PARALLEL_PARTS = 20000;

// The parts as elements of the parts list, each after a comma but the very
// first (`first`: these begin the list).
void writeParts(std::span<const Part> parts, bool first, std::string& out, const std::function<void(std::string&)>& spill) {
    constexpr size_t SPILL_SIZE = 1 << 20;
    // The fixed part of a part (keys, three lists of numbers of at most
    // JSON_NUMBER_MAX bytes, three whole numbers) takes under 1024 bytes;
    // texts up to PART_TEXTS_IN_BUFFER bytes take at most six times that
    // escaped, with their quotes.
    constexpr size_t PART_TEXTS_IN_BUFFER = 256;
    constexpr size_t PART_TEXT_MAX = 1024 + MOTION_TEXT_MAX + 6 * PART_TEXTS_IN_BUFFER + 6;
    // A part is written into a buffer on the stack and appended at once; one
    // whose texts could outgrow it (escaped, a character takes at most six
    // bytes) is written piece by piece.
    char buffer[PART_TEXT_MAX];
    for (size_t i = 0; i < parts.size(); ++i) {
        const Part& part = parts[i];
        const bool comma = i > 0 || !first;
        if (spill && out.size() > SPILL_SIZE) spill(out);
        if (part.n.size() + part.t.size() + part.k.size() <= PART_TEXTS_IN_BUFFER) {
            char* at = buffer;
            if (comma) *at++ = ',';
            at = put(at, "{\"id\":");
            at = std::to_chars(at, at + 24, part.id).ptr;
            at = putString(put(at, ",\"n\":"), part.n);
            at = putVec3(at, ",\"p\":", part.p);
            at = putVec3(at, ",\"s\":", part.s);
            at = putVec3(at, ",\"r\":", part.r);
            at = std::to_chars(put(at, ",\"c\":"), at + 48, part.c).ptr;
            at = putString(put(at, ",\"t\":"), part.t);
            at = std::to_chars(put(at, ",\"f\":"), at + 48, part.f).ptr;
            if (!part.k.empty()) at = putString(put(at, ",\"k\":"), part.k);
            if (part.m) at = putMotion(at, *part.m);
            *at++ = '}';
            out.append(buffer, at);
            continue;
        }
        if (comma) out += ',';
        out += "{\"id\":";
        writeInteger(part.id, out);
        out += ",\"n\":";
        writeJsonString(part.n, out);
        writeVec3(",\"p\":", part.p, out);
        writeVec3(",\"s\":", part.s, out);
        writeVec3(",\"r\":", part.r, out);
        out += ",\"c\":";
        writeInteger(part.c, out);
        out += ",\"t\":";
        writeJsonString(part.t, out);
        out += ",\"f\":";
        writeInteger(part.f, out);
        if (!part.k.empty()) {
            out += ",\"k\":";
            writeJsonString(part.k, out);
        }
        if (part.m) {
            char motion[MOTION_TEXT_MAX];
            out.append(motion, putMotion(motion, *part.m));
        }
        out += '}';
    }
}

// Makes room for at least `bytes` in a text a writer fills, on huge pages
// when it is large.
void reserveText(std::string& text, size_t bytes) {
    if (text.capacity() >= bytes) return;
    text.reserve(hugePageFill(bytes + 1) - 1);  // the string's own terminating byte is the 1
    adviseLargeBuffer(text.data(), text.capacity() + 1);
}

// Parts written on another thread, each after a comma, into `text` (emptied
// first; its memory is used again); invalid when no thread is to be had.
std::future<std::string> startParts(std::span<const Part> parts, std::string text) {
    return startAside([parts, text = std::move(text)]() mutable {
        text.clear();
        reserveText(text, parts.size() * 128);
        writeParts(parts, false, text, nullptr);
        return std::move(text);
    });
}

// Large maps written in pieces: the parts go in runs of PIECE_PARTS, every
// second run made on another thread while this one makes the run before it,
// and both spilled in order. At most two runs are held at once.
void writePartsInPieces(std::span<const Part> parts, std::string& out, const std::function<void(std::string&)>& spill) {
    constexpr size_t PIECE_PARTS = 8192;
    reserveText(out, out.size() + PIECE_PARTS * 128);  // grown once, not step by step
    std::string text;  // the other thread's run
    for (size_t begin = 0; begin < parts.size();) {
        const std::span<const Part> mine = parts.subspan(begin, std::min(PIECE_PARTS, parts.size() - begin));
        const std::span<const Part> next = parts.subspan(begin + mine.size(), std::min(PIECE_PARTS, parts.size() - begin - mine.size()));
        std::future<std::string> theirs = next.empty() ? std::future<std::string>() : startParts(next, std::move(text));
        writeParts(mine, begin == 0, out, spill);
        begin += mine.size();
        if (theirs.valid()) {
            spill(out);
            text = theirs.get();
            spill(text);
            begin += next.size();
        }
    }
}

// Large maps written on two threads: the parts go in runs of RUN_PARTS; this
// thread writes runs into `out` from the first on, and another writes runs
// from the last back, each into a text of its own, until they meet. (Threads
// do not always run at the same speed: the two meet wherever their speeds
// put the middle.)
void writePartsFromBothEnds(std::span<const Part> parts, std::string& out) {
    constexpr size_t RUN_PARTS = 4096;
    const size_t runs = (parts.size() + RUN_PARTS - 1) / RUN_PARTS;
    auto run = [&](size_t index) { return parts.subspan(index * RUN_PARTS, std::min(RUN_PARTS, parts.size() - index * RUN_PARTS)); };
    const auto taken = std::make_unique<std::atomic<bool>[]>(runs);
    std::vector<std::string> texts(runs);
    // No thread to be had: all here, then.
    std::future<void> helper = startAside([&] {
        for (size_t i = runs; i-- > 1 && !taken[i].exchange(true);) {
            texts[i].reserve(run(i).size() * 128);
            writeParts(run(i), false, texts[i], nullptr);
        }
    });
    size_t i = 0;
    for (; i < runs && !taken[i].exchange(true); ++i) writeParts(run(i), i == 0, out, nullptr);
    if (helper.valid()) helper.get();
    for (; i < runs; ++i) out += texts[i];
}

}  // namespace

void writeMap(const Map& map, std::string& out, const std::function<void(std::string&)>& spill) {
    out += "{\"v\":";
    writeJsonNumber(map.v, out);
    out += ",\"name\":";
    writeJsonString(map.name, out);
    writeVec3(",\"spawn\":", map.spawn, out);
    out += ",\"parts\":[";
    const std::span<const Part> parts = map.parts;
    if (parts.size() < PARALLEL_PARTS) {
        writeParts(parts, true, out, spill);
    } else if (spill) {
        writePartsInPieces(parts, out, spill);
    } else {
        writePartsFromBothEnds(parts, out);
    }
    out += "],\"folders\":[";
    for (size_t i = 0; i < map.folders.size(); ++i) {
        const Folder& folder = map.folders[i];
        if (i) out += ',';
        out += "{\"id\":";
        writeJsonNumber(double(folder.id), out);
        out += ",\"n\":";
        writeJsonString(folder.n, out);
        out += ",\"f\":";
        writeJsonNumber(double(folder.f), out);
        out += '}';
    }
    out += "]}";
}

std::string writeMap(const Map& map) {
    std::string out;
    out.reserve(64 + map.parts.size() * 128);
    writeMap(map, out);
    return out;
}

Json mapToJson(const Map& map) {
    Json::Array parts, folders;
    parts.reserve(map.parts.size());
    for (const Part& part : map.parts) {
        Json::Object fields{{"id", Json(part.id)}, {"n", Json(part.n)},   {"p", vec3Json(part.p)}, {"s", vec3Json(part.s)},
                            {"r", vec3Json(part.r)}, {"c", Json(part.c)}, {"t", Json(part.t)},    {"f", Json(part.f)}};
        if (!part.k.empty()) fields.push_back({"k", Json(part.k)});
        if (part.m) fields.push_back({"m", motionJson(*part.m)});
        parts.push_back(Json(std::move(fields)));
    }
    for (const Folder& folder : map.folders)
        folders.push_back(Json(Json::Object{{"id", Json(folder.id)}, {"n", Json(folder.n)}, {"f", Json(folder.f)}}));
    return Json(Json::Object{{"v", Json(map.v)},
                             {"name", Json(map.name)},
                             {"spawn", vec3Json(map.spawn)},
                             {"parts", Json(std::move(parts))},
                             {"folders", Json(std::move(folders))}});
}

bool motionKept(const Motion& motion) {
    const Json value = motionJson(motion);
    const std::optional<Motion> kept = motionRule(&value);
    return kept && *kept == motion;
}

}  // namespace Engine
