// The steps of normalization, shared by normalizeMap (from a JSON tree) and
// readMap (straight from text). Internal to the engine.
#pragma once

#include "engine/map.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace Engine {

// The fields of one part element as found (nullptr when missing). p, s and r
// are given element by element when they are lists of exactly 3.
struct PartFields {
    const Json *id = nullptr, *n = nullptr, *c = nullptr, *t = nullptr, *f = nullptr, *k = nullptr, *m = nullptr;
    std::array<const Json*, 3> p{}, s{}, r{};
    bool hasP = false, hasS = false, hasR = false;
};

// Parts and folders as read, before ids are checked and parents resolved.
// A part holds its id and folder as read (see provisionalId).
struct RawParts {
    std::vector<Part> parts;
};
struct RawFolders {
    std::vector<Folder> folders;
    std::vector<double> ids, parents;
};

// A size or an orientation angle as kept, once read as a finite number.
inline double sizeRule(double size) { return std::max(size, MIN_SIZE); }
inline double turnRule(double angle) {
    // The remainder of dividing by 360, keeping the sign, as % does; below
    // 360 that is the angle itself (-0 included), without a call to fmod.
    return std::fabs(angle) < 360 ? angle : std::fmod(angle, 360.0);
}

// Ids are whole numbers from 1 to 2^53. Larger whole numbers are not kept as
// ids: a double cannot tell them apart, so new ids counted above them would
// clash.
inline constexpr double MAX_ID = 9007199254740992.0;  // 2^53: every id up to it is exact in a double
// (The conversion, exact in this range, stands in for std::floor, a call
// into the maths library on the baseline x86-64 this is built for.)
inline bool isValidId(double id) { return id >= 1 && id <= MAX_ID && double(int64_t(id)) == id; }

// A part's id and folder as read: the number as it stands when it could be
// one, else 0. finishMap decides from these which to keep; most parts keep
// both, so it writes only the few that change.
inline int64_t provisionalId(double id) { return isValidId(id) ? int64_t(id) : 0; }

void addPart(RawParts& raw, const PartFields& fields);   // drops elements without full p and s
void addBrick(RawParts& raw, const Json& brick);         // drops lists shorter than 7
void addFolders(RawFolders& raw, const Json* list);
Vec3 spawnOf(const Json* spawn);
// Assigns ids, resolves parents and folders, and returns the map.
Map finishMap(std::string name, Vec3 spawn, RawFolders folders, RawParts parts);

}  // namespace Engine
