// A uniform grid over x and z that finds, among a list of boxes, the first
// one in list order that a query box overlaps, without scanning the whole
// list. It gives exactly what a scan in list order gives; it only skips
// boxes that cannot overlap.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace Engine {

class BoxIndex {
public:
    static constexpr double CELL = 8.0;  // studs

    // A cell as large as the world turns the index into the plain scan.
    explicit BoxIndex(double cell = CELL) : cell_(cell) {}
    double cell() const { return cell_; }

    // Rebuilds the grid for boxes given by their x and z ranges.
    template <typename Box>
    void build(const std::vector<Box>& boxes) {
        cells_.clear();
        count_ = boxes.size();
        for (size_t i = 0; i < boxes.size(); ++i) {
            const Box& b = boxes[i];
            forCells(b.minX, b.maxX, b.minZ, b.maxZ, [&](int64_t key) { cells_[key].push_back(uint32_t(i)); });
        }
    }

    // Calls visit(index) for every box whose cells meet the query range, in
    // no particular order and possibly more than once.
    template <typename Visit>
    void query(double minX, double maxX, double minZ, double maxZ, Visit visit) const {
        forCells(minX, maxX, minZ, maxZ, [&](int64_t key) {
            auto it = cells_.find(key);
            if (it != cells_.end())
                for (uint32_t i : it->second) visit(i);
        });
    }

    size_t size() const { return count_; }

private:
    template <typename F>
    void forCells(double minX, double maxX, double minZ, double maxZ, F f) const {
        // Ranges are clamped so a huge box cannot ask for millions of cells;
        // boxes beyond the clamp share the edge cells.
        auto cell = [this](double v) { return int64_t(std::floor(std::clamp(v, -4096.0, 4096.0) / cell_)); };
        for (int64_t x = cell(minX); x <= cell(maxX); ++x)
            for (int64_t z = cell(minZ); z <= cell(maxZ); ++z) f(x * 4096 + z);
    }

    double cell_;
    std::unordered_map<int64_t, std::vector<uint32_t>> cells_;
    size_t count_ = 0;
};

}  // namespace Engine
