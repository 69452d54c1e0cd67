// A uniform grid over x and z that finds, among a list of boxes, the first
// one in list order that a query box overlaps, without scanning the whole
// list. It gives exactly what a scan in list order gives; it only skips
// boxes that cannot overlap. Boxes covering more than LARGE_CELLS cells are
// not entered cell by cell but kept on a short list every query visits, so
// the grid's memory stays bounded by the number of boxes whatever their size.
//
// The cells are one flat array over the boxes' extent (at most MAX_CELLS of
// them: a wider extent takes larger cells), so a query reads its cells
// directly.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace Engine {

class BoxIndex {
public:
    static constexpr double CELL = 8.0;  // studs
    static constexpr int64_t LARGE_CELLS = 64;
    static constexpr int64_t MAX_CELLS = 1 << 16;
    static constexpr double LIMIT = 4096;  // coordinates are clamped to ±this

    // A cell as large as the world turns the index into the plain scan.
    explicit BoxIndex(double cell = CELL) : base_(cell), cell_(cell), perCell_(1 / cell) {}
    double cell() const { return cell_; }

    // Rebuilds the grid for boxes given by their x and z ranges.
    template <typename Box>
    void build(const std::vector<Box>& boxes) {
        build(boxes, [](size_t) { return true; });
    }
    // The same for the boxes `kept(index)` says: the others keep their
    // indexes but no query meets them.
    template <typename Box, typename Kept>
    void build(const std::vector<Box>& boxes, Kept kept) {
        large_.clear();
        starts_.clear();
        items_.clear();
        count_ = boxes.size();
        // The smallest cell (from the one asked for, doubling) whose grid
        // over the boxes that are not large has at most MAX_CELLS cells.
        for (cell_ = base_;; cell_ *= 2) {
            perCell_ = 1 / cell_;
            x0_ = z0_ = INT64_MAX;
            int64_t x1 = INT64_MIN, z1 = INT64_MIN;
            for (size_t i = 0; i < boxes.size(); ++i) {
                const Box& b = boxes[i];
                if (!kept(i) || cellCount(b.minX, b.maxX, b.minZ, b.maxZ) > LARGE_CELLS) continue;
                x0_ = std::min(x0_, cell(b.minX));
                z0_ = std::min(z0_, cell(b.minZ));
                x1 = std::max(x1, cell(b.maxX));
                z1 = std::max(z1, cell(b.maxZ));
            }
            if (x0_ == INT64_MAX) {
                width_ = depth_ = 0;
                break;
            }
            width_ = x1 - x0_ + 1;
            depth_ = z1 - z0_ + 1;
            if (width_ * depth_ <= MAX_CELLS) break;
        }
        // Counted, then filled: each cell's boxes in list order.
        starts_.assign(size_t(width_ * depth_ + 1), 0);
        for (size_t i = 0; i < boxes.size(); ++i) {
            const Box& b = boxes[i];
            if (!kept(i)) continue;
            if (cellCount(b.minX, b.maxX, b.minZ, b.maxZ) > LARGE_CELLS) large_.push_back(uint32_t(i));
            else forCells(b.minX, b.maxX, b.minZ, b.maxZ, [&](size_t at) { ++starts_[at + 1]; });
        }
        for (size_t k = 1; k < starts_.size(); ++k) starts_[k] += starts_[k - 1];
        items_.resize(starts_.back());
        std::vector<uint32_t> next(starts_.begin(), starts_.end() - 1);
        for (size_t i = 0; i < boxes.size(); ++i) {
            const Box& b = boxes[i];
            if (kept(i) && cellCount(b.minX, b.maxX, b.minZ, b.maxZ) <= LARGE_CELLS)
                forCells(b.minX, b.maxX, b.minZ, b.maxZ, [&](size_t at) { items_[next[at]++] = uint32_t(i); });
        }
    }

    // Calls visit(index) for every box whose cells meet the query range, in
    // no particular order and possibly more than once.
    template <typename Visit>
    void query(double minX, double maxX, double minZ, double maxZ, Visit visit) const {
        for (uint32_t i : large_) visit(i);
        forCells(minX, maxX, minZ, maxZ, [&](size_t at) {
            for (uint32_t k = starts_[at]; k < starts_[at + 1]; ++k) visit(items_[k]);
        });
    }

    // The most entries one query can visit whose range is `span` wide in x
    // and in z, wherever it lies: the large boxes and the cells of the
    // busiest window it can cover (a box counts once for each cell it is
    // entered in, as a query visits it).
    size_t mostVisited(double span) const {
        if (width_ == 0 || depth_ == 0) return large_.size();
        const int64_t k = int64_t(std::ceil(std::max(0.0, span) * perCell_)) + 1;
        const int64_t kx = std::min(k, width_), kz = std::min(k, depth_);
        // Sums over cells [0, x) x [0, z), then every kx by kz window.
        std::vector<uint64_t> sum(size_t((width_ + 1) * (depth_ + 1)), 0);
        auto at = [&](int64_t x, int64_t z) -> uint64_t& { return sum[size_t(x * (depth_ + 1) + z)]; };
        for (int64_t x = 0; x < width_; ++x)
            for (int64_t z = 0; z < depth_; ++z) {
                const size_t c = size_t(x * depth_ + z);
                at(x + 1, z + 1) = uint64_t(starts_[c + 1] - starts_[c]) + at(x, z + 1) + at(x + 1, z) - at(x, z);
            }
        uint64_t best = 0;
        for (int64_t x = 0; x + kx <= width_; ++x)
            for (int64_t z = 0; z + kz <= depth_; ++z)
                best = std::max(best, at(x + kx, z + kz) - at(x, z + kz) - at(x + kx, z) + at(x, z));
        return large_.size() + size_t(best);
    }

    size_t size() const { return count_; }
    // Entries in the grid's cells and on the list of large boxes.
    size_t entries() const { return large_.size() + items_.size(); }

private:
    // One multiplication, not a division: build and queries share it, so
    // both put a coordinate in the same cell.
    int64_t cell(double v) const {
        const double x = std::clamp(v, -LIMIT, LIMIT) * perCell_;
        const int64_t i = int64_t(x);  // towards zero, then down: std::floor without the call
        return i - int64_t(x < double(i));
    }
    int64_t cellCount(double minX, double maxX, double minZ, double maxZ) const {
        return (cell(maxX) - cell(minX) + 1) * (cell(maxZ) - cell(minZ) + 1);
    }

    // The grid's cells a range covers, as indexes into starts_. Ranges are
    // clamped so a huge box cannot ask for millions of cells; boxes beyond
    // the clamp share the edge cells.
    template <typename F>
    void forCells(double minX, double maxX, double minZ, double maxZ, F f) const {
        const int64_t xa = std::max(cell(minX), x0_), xb = std::min(cell(maxX), x0_ + width_ - 1);
        const int64_t za = std::max(cell(minZ), z0_), zb = std::min(cell(maxZ), z0_ + depth_ - 1);
        for (int64_t x = xa; x <= xb; ++x)
            for (int64_t z = za; z <= zb; ++z) f(size_t((x - x0_) * depth_ + (z - z0_)));
    }

    double base_, cell_, perCell_;
    int64_t x0_ = 0, z0_ = 0, width_ = 0, depth_ = 0;
    std::vector<uint32_t> starts_{0};  // cell k's boxes are items_[starts_[k], starts_[k + 1])
    std::vector<uint32_t> items_;
    std::vector<uint32_t> large_;  // in list order
    size_t count_ = 0;
};

}  // namespace Engine
