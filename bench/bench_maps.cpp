// Writes the benchmarks' big maps as map files, for whole-process runs of the
// command line (scripts/whole_process_bench.sh): bench_maps DIR writes
// DIR/dense.json (100,000 parts scattered above the plate) and
// DIR/brick_grid.json (100,000 bricks in layers of a 100 x 100 grid).
#include "brick_grid.h"
#include "dense_map.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_maps DIR\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    Engine::Map grid;
    for (int i = 0; i < 100000; ++i) grid.parts.push_back(BrickGrid::brick(i));
    const std::pair<const char*, const Engine::Map*> maps[] = {{"dense.json", &DenseMap::map()}, {"brick_grid.json", &grid}};
    for (const auto& [name, map] : maps) {
        std::ofstream file(dir / name, std::ios::binary);
        file << Engine::writeMap(*map);
        if (!file.flush()) {
            std::fprintf(stderr, "bench_maps: cannot write %s\n", (dir / name).c_str());
            return 1;
        }
    }
    return 0;
}
