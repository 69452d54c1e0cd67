// A uniform grid over x and z that finds, among a list of boxes, the first
// one in list order that a query box overlaps, without scanning the whole
// list. It gives exactly what a scan in list order gives; it only skips
// boxes that cannot overlap. Boxes covering more than LARGE_CELLS cells are
// not entered cell by cell but kept on a short list every query visits, so
// the grid's memory stays bounded by the number of boxes whatever their size.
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
    static constexpr int64_t LARGE_CELLS = 64;

    // A cell as large as the world turns the index into the plain scan.
    explicit BoxIndex(double cell = CELL) : cell_(cell) {}
    double cell() const { return cell_; }

    // Rebuilds the grid for boxes given by their x and z ranges.
    template <typename Box>
    void build(const std::vector<Box>& boxes) {
        cells_.clear();
        large_.clear();
        count_ = boxes.size();
        for (size_t i = 0; i < boxes.size(); ++i) {
            const Box& b = boxes[i];
            if (cellCount(b.minX, b.maxX, b.minZ, b.maxZ) > LARGE_CELLS) large_.push_back(uint32_t(i));
            else forCells(b.minX, b.maxX, b.minZ, b.maxZ, [&](int64_t key) { cells_[key].push_back(uint32_t(i)); });
        }
    }

    // Calls visit(index) for every box whose cells meet the query range, in
    // no particular order and possibly more than once.
    template <typename Visit>
    void query(double minX, double maxX, double minZ, double maxZ, Visit visit) const {
        for (uint32_t i : large_) visit(i);
        forCells(minX, maxX, minZ, maxZ, [&](int64_t key) {
            auto it = cells_.find(key);
            if (it != cells_.end())
                for (uint32_t i : it->second) visit(i);
        });
    }

    size_t size() const { return count_; }
    // Entries in the grid's cells and on the list of large boxes.
    size_t entries() const {
        size_t n = large_.size();
        for (const auto& [key, list] : cells_) n += list.size();
        return n;
    }

private:
    int64_t cell(double v) const { return int64_t(std::floor(std::clamp(v, -4096.0, 4096.0) / cell_)); }
    int64_t cellCount(double minX, double maxX, double minZ, double maxZ) const {
        return (cell(maxX) - cell(minX) + 1) * (cell(maxZ) - cell(minZ) + 1);
    }

    template <typename F>
    void forCells(double minX, double maxX, double minZ, double maxZ, F f) const {
        // Ranges are clamped so a huge box cannot ask for millions of cells;
        // boxes beyond the clamp share the edge cells.
        for (int64_t x = cell(minX); x <= cell(maxX); ++x)
            for (int64_t z = cell(minZ); z <= cell(maxZ); ++z) f(x * 4096 + z);
    }

    double cell_;
    std::unordered_map<int64_t, std::vector<uint32_t>> cells_;
    std::vector<uint32_t> large_;  // in list order
    size_t count_ = 0;
};

}  // namespace Engine
