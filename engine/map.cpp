#include "engine/map.h"

#include "engine/value_rules.h"

#include <cmath>
#include <unordered_map>
#include <unordered_set>

namespace Engine {

namespace {

constexpr double MAX_ID = 9007199254740992.0;  // 2^53: every id up to it is exact in a double

// A whole number from 1 to 2^53. Larger whole numbers are not kept as ids:
// a double cannot tell them apart, so new ids counted above them would clash.
bool isValidId(double id) { return id >= 1 && id <= MAX_ID && id == std::floor(id); }

const Json* field(const Json& object, std::string_view key) { return object.find(key); }

Vec3 vec3(const Json& list, double fallback) {
    const auto& items = list.asArray();
    return {num(&items[0], fallback), num(&items[1], fallback), num(&items[2], fallback)};
}

bool isList3(const Json* value) { return value && value->isArray() && value->asArray().size() == 3; }

// Ids and parents as read, before they are checked (step by step below).
struct Raw {
    std::vector<double> folderIds, folderParents, partIds, partFolders;
};

}  // namespace

bool isTurned(const Part& part) { return part.r[0] != 0 || part.r[1] != 0 || part.r[2] != 0; }

Map normalizeMap(const Json& m) {
    Map map;
    if (!m.isObject()) return map;  // null, false, 0, "", numbers, text and lists have no fields
    Raw raw;

    map.name = textRule(field(m, "name"), "My game", NAME_LIMIT);

    if (const Json* spawn = field(m, "spawn"); isList3(spawn)) map.spawn = vec3(*spawn, 0);

    if (const Json* folders = field(m, "folders"); folders && folders->isArray()) {
        for (const Json& item : folders->asArray()) {
            if (!item.isObject() && !item.isArray()) continue;
            if (map.folders.size() == FOLDER_LIMIT) break;
            Folder folder;
            raw.folderIds.push_back(num(field(item, "id"), 0));
            folder.n = textRule(field(item, "n"), "Folder", NAME_LIMIT);
            raw.folderParents.push_back(num(field(item, "f"), 0));
            map.folders.push_back(std::move(folder));
        }
    }

    const Json* parts = field(m, "parts");
    const Json* bricks = field(m, "bricks");
    if (parts && parts->isArray()) {
        map.parts.reserve(parts->asArray().size());
        for (const Json& item : parts->asArray()) {
            const Json* p = field(item, "p");
            const Json* s = field(item, "s");
            if (!isList3(p) || !isList3(s)) continue;
            Part part;
            raw.partIds.push_back(num(field(item, "id"), 0));
            part.n = textRule(field(item, "n"), "Part", NAME_LIMIT);
            part.p = vec3(*p, 0);
            part.s = vec3(*s, 1);
            for (double& size : part.s) size = std::max(size, MIN_SIZE);
            if (const Json* r = field(item, "r"); isList3(r)) {
                part.r = vec3(*r, 0);
                for (double& angle : part.r) angle = std::fmod(angle, 360.0);  // keeps the sign, as % does
            }
            part.c = colourRule(field(item, "c"));
            if (const Json* t = field(item, "t"); t && t->isString())
                part.t = std::string(cutUtf16(t->asString(), TEXTURE_LIMIT));
            raw.partFolders.push_back(num(field(item, "f"), 0));
            map.parts.push_back(std::move(part));
        }
    } else if (bricks && bricks->isArray()) {
        // Legacy bricks: [x, bottom y, z, width, height, depth, colour].
        for (const Json& item : bricks->asArray()) {
            if (!item.isArray() || item.asArray().size() < 7) continue;
            const auto& b = item.asArray();
            double x = num(&b[0], 0), y = num(&b[1], 0), z = num(&b[2], 0);
            double w = num(&b[3], 0), h = num(&b[4], 0), d = num(&b[5], 0);
            Part part;
            part.p = {x, y + h / 2, z};
            part.s = {w, h, d};  // taken as they stand
            part.c = colourRule(&b[6]);
            part.t = "tile";
            raw.partIds.push_back(0);
            raw.partFolders.push_back(0);
            map.parts.push_back(std::move(part));
        }
    }

    // Ids: valid ones are kept by their first holder; all others are counted
    // on from above the largest valid id.
    double largest = 0;
    for (double id : raw.folderIds)
        if (isValidId(id)) largest = std::max(largest, id);
    for (double id : raw.partIds)
        if (isValidId(id)) largest = std::max(largest, id);
    int64_t next = int64_t(largest) + 1;
    std::unordered_set<int64_t> taken;
    taken.reserve(map.folders.size() + map.parts.size());
    std::unordered_set<int64_t> reserved;  // valid ids, filled only when gaps are needed
    int64_t gap = 0;
    auto assign = [&](double id) {
        if (isValidId(id) && taken.insert(int64_t(id)).second) return int64_t(id);
        if (next <= int64_t(MAX_ID)) {
            taken.insert(next);
            return next++;
        }
        // Counting on would leave the exact range of a double: take the
        // lowest id that no object holds or will keep instead.
        if (gap == 0) {
            for (double v : raw.folderIds)
                if (isValidId(v)) reserved.insert(int64_t(v));
            for (double v : raw.partIds)
                if (isValidId(v)) reserved.insert(int64_t(v));
            gap = 1;
        }
        while (taken.count(gap) || reserved.count(gap)) ++gap;
        taken.insert(gap);
        return gap;
    };
    for (size_t i = 0; i < map.folders.size(); ++i) map.folders[i].id = assign(raw.folderIds[i]);
    for (size_t i = 0; i < map.parts.size(); ++i) map.parts[i].id = assign(raw.partIds[i]);

    // Folder parents: a parent that is not a folder becomes the Workspace; of
    // each cycle, the member first in the list moves to the Workspace.
    std::unordered_map<int64_t, int64_t> parentOf;  // folder id -> parent as it stands
    for (const Folder& folder : map.folders) parentOf.emplace(folder.id, 0);
    auto folderId = [&](double f) -> int64_t {
        return isValidId(f) && parentOf.count(int64_t(f)) ? int64_t(f) : 0;
    };
    for (size_t i = 0; i < map.folders.size(); ++i) parentOf[map.folders[i].id] = folderId(raw.folderParents[i]);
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

    for (size_t i = 0; i < map.parts.size(); ++i) map.parts[i].f = folderId(raw.partFolders[i]);
    return map;
}

namespace {

void writeVec3(const Vec3& v, std::string& out) {
    out += '[';
    writeJsonNumber(v[0], out);
    out += ',';
    writeJsonNumber(v[1], out);
    out += ',';
    writeJsonNumber(v[2], out);
    out += ']';
}

Json vec3Json(const Vec3& v) { return Json(Json::Array{Json(v[0]), Json(v[1]), Json(v[2])}); }

}  // namespace

void writeMap(const Map& map, std::string& out) {
    out += "{\"v\":";
    writeJsonNumber(map.v, out);
    out += ",\"name\":";
    writeJsonString(map.name, out);
    out += ",\"spawn\":";
    writeVec3(map.spawn, out);
    out += ",\"parts\":[";
    for (size_t i = 0; i < map.parts.size(); ++i) {
        const Part& part = map.parts[i];
        if (i) out += ',';
        out += "{\"id\":";
        writeJsonNumber(double(part.id), out);
        out += ",\"n\":";
        writeJsonString(part.n, out);
        out += ",\"p\":";
        writeVec3(part.p, out);
        out += ",\"s\":";
        writeVec3(part.s, out);
        out += ",\"r\":";
        writeVec3(part.r, out);
        out += ",\"c\":";
        writeJsonNumber(part.c, out);
        out += ",\"t\":";
        writeJsonString(part.t, out);
        out += ",\"f\":";
        writeJsonNumber(double(part.f), out);
        out += '}';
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
    out.reserve(64 + map.parts.size() * 110);
    writeMap(map, out);
    return out;
}

Json mapToJson(const Map& map) {
    Json::Array parts, folders;
    parts.reserve(map.parts.size());
    for (const Part& part : map.parts)
        parts.push_back(Json(Json::Object{{"id", Json(part.id)},
                                          {"n", Json(part.n)},
                                          {"p", vec3Json(part.p)},
                                          {"s", vec3Json(part.s)},
                                          {"r", vec3Json(part.r)},
                                          {"c", Json(part.c)},
                                          {"t", Json(part.t)},
                                          {"f", Json(part.f)}}));
    for (const Folder& folder : map.folders)
        folders.push_back(Json(Json::Object{{"id", Json(folder.id)}, {"n", Json(folder.n)}, {"f", Json(folder.f)}}));
    return Json(Json::Object{{"v", Json(map.v)},
                             {"name", Json(map.name)},
                             {"spawn", vec3Json(map.spawn)},
                             {"parts", Json(std::move(parts))},
                             {"folders", Json(std::move(folders))}});
}

}  // namespace Engine
