// Inputs for fuzzing the map reader and the glTF reader, and the checks every
// input must pass. Shared by the fuzz tests ctest runs and by the long fuzz
// program (scripts/fuzz.sh).
#pragma once

#include <random>
#include <string>
#include <vector>

namespace Fuzz {

// Seed texts: a map touching every rule, a map as the studio writes it (the
// form the map reader reads on its fast path, with values at the rules'
// edges), a legacy brick map, a small glTF document with every piece the
// reader looks at.
extern const char* const SEED_MAP;
extern const char* const SEED_WRITTEN;
extern const char* const SEED_LEGACY;
extern const char* const SEED_GLTF;

// What is wrong with reading this text, or "" when all is well. A crash or a
// sanitizer report is found by running it, not by the answer.
//
// Maps: reading straight from text agrees with normalizing the JSON tree,
// in maps and in errors; the map keeps every normalized invariant; what is
// written reads back as a map. glTF: an error has words; a scene has only meshes
// whose indices stay inside their positions, whole triangles, matching
// attribute lists and pictures of their stated size.
std::string checkMap(const std::string& text, bool* wasMap = nullptr);
std::string checkGltf(const std::string& text, bool* wasScene = nullptr);

// One mutated text: 1 to 4 byte edits (insert, erase, replace) of the seed
// from an alphabet of JSON's pieces, or random noise.
std::string mutateText(std::mt19937& rng, const std::string& seed);
// One mutated glTF document: numbers, indices and lists in the JSON tree
// replaced by values chosen to reach edges (negative, zero, past the end,
// huge), members dropped, and sometimes a byte edit on top.
std::string mutateGltf(std::mt19937& rng, const std::string& seed);

}  // namespace Fuzz
