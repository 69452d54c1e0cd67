// The steps of normalization, shared by normalizeMap (from a JSON tree) and
// readMap (straight from text). Internal to the engine.
#pragma once

#include "engine/map.h"

namespace Engine {

// The fields of one part element as found (nullptr when missing). p, s and r
// are given element by element when they are lists of exactly 3.
struct PartFields {
    const Json *id = nullptr, *n = nullptr, *c = nullptr, *t = nullptr, *f = nullptr, *k = nullptr;
    std::array<const Json*, 3> p{}, s{}, r{};
    bool hasP = false, hasS = false, hasR = false;
};

// Parts and folders with their ids and parents as read, before ids are
// checked and parents resolved.
struct RawParts {
    std::vector<Part> parts;
    std::vector<double> ids, folders;
};
struct RawFolders {
    std::vector<Folder> folders;
    std::vector<double> ids, parents;
};

void addPart(RawParts& raw, const PartFields& fields);   // drops elements without full p and s
void addBrick(RawParts& raw, const Json& brick);         // drops lists shorter than 7
void addFolders(RawFolders& raw, const Json* list);
Vec3 spawnOf(const Json* spawn);
// Assigns ids, resolves parents and folders, and returns the map.
Map finishMap(std::string name, Vec3 spawn, RawFolders folders, RawParts parts);

}  // namespace Engine
