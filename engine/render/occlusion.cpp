#include "engine/render/occlusion.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Engine::Render {

namespace {

// Tiles are at most this many to a side of the picture.
constexpr int TILES_ACROSS = 160;
// Outlines are widened, and covered cells narrowed, by a margin of pixels
// larger than the difference between our arithmetic and the GPU's: its
// single-precision transforms (an error that grows with the coordinates) and
// its fixed-point rasterization (a 256th of a pixel or finer).
constexpr double EDGE_MARGIN = 0.125;
constexpr double EDGE_MARGIN_PER_PIXEL = 1.0 / 65536;
// Depths closer than this many steps of the depth buffer are taken as equal.
constexpr double DEPTH_STEPS_MARGIN = 8.0;

constexpr double INF = std::numeric_limits<double>::infinity();

double cross(glm::dvec2 a, glm::dvec2 b) { return a.x * b.y - a.y * b.x; }

// The convex hull of the points, counter-clockwise; returns how many of
// `hull` it fills.
int convexHull(glm::dvec2 (&points)[8], glm::dvec2 (&hull)[16]) {
    std::sort(std::begin(points), std::end(points),
              [](glm::dvec2 a, glm::dvec2 b) { return a.x != b.x ? a.x < b.x : a.y < b.y; });
    int k = 0;
    for (int i = 0; i < 8; ++i) {  // lower half
        while (k >= 2 && cross(hull[k - 1] - hull[k - 2], points[i] - hull[k - 2]) <= 0) --k;
        hull[k++] = points[i];
    }
    for (int i = 6, lower = k + 1; i >= 0; --i) {  // upper half
        while (k >= lower && cross(hull[k - 1] - hull[k - 2], points[i] - hull[k - 2]) <= 0) --k;
        hull[k++] = points[i];
    }
    return k - 1;  // the last point repeats the first
}

// A box through a transform: its centre and half axes, so that its corners
// are centre +- x +- y +- z (corner c takes + for x when bit 0 is set, for y
// bit 1, for z bit 2).
struct AxisBox {
    glm::dvec4 centre, x, y, z;
    glm::dvec4 corner(int c) const { return centre + (c & 1 ? x : -x) + (c & 2 ? y : -y) + (c & 4 ? z : -z); }
};

AxisBox transformBox(const glm::dmat4& m, const OcclusionBox& box) {
    const glm::dvec3 centre = glm::dvec3(box.min + box.max) * 0.5;
    const glm::dvec3 half = glm::dvec3(box.max - box.min) * 0.5;
    return {m * glm::dvec4(centre, 1.0), m[0] * half.x, m[1] * half.y, m[2] * half.z};
}


// Where a box's corners fall in the picture (pixels, y up) and at what window
// depth, the margin for them, and the rectangle around them widened by it.
struct Outline {
    glm::dvec2 corners[8];
    double depths[8];
    double margin;
    glm::dvec2 low, high;
};

Outline outlineOf(const AxisBox& clip, double width, double height) {
    Outline outline;
    outline.low = glm::dvec2(INF);
    outline.high = glm::dvec2(-INF);
    for (int c = 0; c < 8; ++c) {
        const glm::dvec4 corner = clip.corner(c);
        outline.corners[c] = {(corner.x / corner.w * 0.5 + 0.5) * width, (corner.y / corner.w * 0.5 + 0.5) * height};
        outline.depths[c] = corner.z / corner.w * 0.5 + 0.5;
        outline.low = glm::min(outline.low, outline.corners[c]);
        outline.high = glm::max(outline.high, outline.corners[c]);
    }
    const double reach = std::max({std::fabs(outline.low.x), std::fabs(outline.low.y), std::fabs(outline.high.x),
                                   std::fabs(outline.high.y), width, height});
    outline.margin = EDGE_MARGIN + reach * EDGE_MARGIN_PER_PIXEL;
    outline.low -= outline.margin;
    outline.high += outline.margin;
    return outline;
}

// Tiles are cut into cells (at most 8 x 8, about a pixel each), one bit each
// in a tile's cell mask, bit r * cellsAcross + c for row r and column c.
struct CellGrid {
    int tileSize = 1, cellsAcross = 1;
    double cell = 1;  // pixels a side
    uint64_t all = 1;  // every cell of a tile
    int lastX = 0, lastY = 0;  // the last column and row of tiles
    uint64_t pastRight = 0, pastTop = 0;  // their cells wholly outside the picture
};

// The cells of columns from..to in each of rows r0..r1.
uint64_t cellBlock(const CellGrid& grid, int from, int to, int r0, int r1) {
    if (from > to || r0 > r1) return 0;
    const uint64_t row = ((uint64_t(2) << (to - from)) - 1) << from;
    uint64_t cells = 0;
    for (int r = r0; r <= r1; ++r) cells |= row << (r * grid.cellsAcross);
    return cells;
}

CellGrid cellGrid(int tileSize, int width, int height) {
    CellGrid grid;
    grid.tileSize = tileSize;
    grid.cellsAcross = std::min(tileSize, 8);
    grid.cell = double(tileSize) / grid.cellsAcross;
    const int n = grid.cellsAcross;
    grid.all = n == 8 ? ~uint64_t(0) : (uint64_t(1) << (n * n)) - 1;
    grid.lastX = (width - 1) / tileSize;
    grid.lastY = (height - 1) / tileSize;
    int columns = 0, rows = 0;  // of cells inside the picture in the last tiles
    while (columns < n && grid.lastX * tileSize + columns * grid.cell < width) ++columns;
    while (rows < n && grid.lastY * tileSize + rows * grid.cell < height) ++rows;
    grid.pastRight = grid.all & ~cellBlock(grid, 0, columns - 1, 0, n - 1);
    grid.pastTop = grid.all & ~cellBlock(grid, 0, n - 1, 0, rows - 1);
    return grid;
}

// The cells of a tile wholly past the picture's right or top edge.
uint64_t outsideCells(const CellGrid& grid, int tx, int ty) {
    return (tx == grid.lastX ? grid.pastRight : 0) | (ty == grid.lastY ? grid.pastTop : 0);
}

}  // namespace

std::vector<uint8_t> findHiddenBoxes(std::span<const OcclusionBox> boxes, const OcclusionView& view) {
    std::vector<uint8_t> hidden(boxes.size(), 0);
    if (view.width < 1 || view.height < 1) return hidden;
    const glm::dmat4 viewProjection = glm::dmat4(view.projection) * glm::dmat4(view.view);
    const double width = view.width, height = view.height;
    // Without a depth buffer nothing hides anything.
    const bool depthTested = view.depthBits > 0;
    const double step = std::ldexp(1.0, -std::clamp(view.depthBits, 8, 32));  // of window depth, 0..1

    const int tileSize = std::max(1, (std::max(view.width, view.height) + TILES_ACROSS - 1) / TILES_ACROSS);
    const int tilesX = (view.width + tileSize - 1) / tileSize;
    const int tilesY = (view.height + tileSize - 1) / tileSize;
    const CellGrid grid = cellGrid(tileSize, view.width, view.height);

    // Every box's outline and depth first; then nearest first, so that every
    // box that could hide another is met before it. An entry holds what the
    // test needs, so that hidden boxes are not read again.
    struct Entry {
        double nearest;     // window depth of the nearest point
        double limit;       // window depth its fragments lie beyond (-INF: never hidden)
        int16_t x0, y0, x1, y1;  // the tiles its outline touches
        uint32_t index;
        bool occluder;      // solid and large enough to cover a cell
    };
    std::vector<Entry> order;
    order.reserve(boxes.size());
    for (size_t i = 0; i < boxes.size(); ++i) {
        const OcclusionBox& box = boxes[i];
        if (!box.cullable && !box.solid) continue;
        const AxisBox clip = transformBox(viewProjection * glm::dmat4(box.model), box);
        // Wholly on the eye's side of the near plane, or past the far plane:
        // nothing of it is drawn. Reaching the near plane (or behind the
        // eye): it is neither hidden nor hides anything, as its outline is
        // not its corners'.
        int beforeNear = 0, pastFar = 0;
        bool clipped = false;
        for (int c = 0; c < 8; ++c) {
            const glm::dvec4 corner = clip.corner(c);
            beforeNear += corner.z < -corner.w;
            pastFar += corner.z > corner.w;
            clipped = clipped || !(corner.w > 0) || corner.z < -corner.w;
        }
        if (beforeNear == 8 || pastFar == 8) {
            hidden[i] = box.cullable;
            continue;
        }
        if (clipped) continue;
        const Outline outline = outlineOf(clip, width, height);
        const glm::dvec2 low = outline.low, high = outline.high;
        if (!(high.x > 0 && high.y > 0 && low.x < width && low.y < height)) {  // outside the view
            hidden[i] = box.cullable;
            continue;
        }
        const double nearest = *std::min_element(std::begin(outline.depths), std::end(outline.depths));
        Entry entry{nearest, -INF, 0, 0, 0, 0, uint32_t(i), false};
        // (Clamped to the view before turning into whole numbers: far-off corners can be huge.)
        entry.x0 = int16_t(int(std::clamp(low.x, 0.0, width)) / tileSize);
        entry.y0 = int16_t(int(std::clamp(low.y, 0.0, height)) / tileSize);
        entry.x1 = int16_t(std::min(tilesX - 1, int(std::clamp(high.x, 0.0, width)) / tileSize));
        entry.y1 = int16_t(std::min(tilesY - 1, int(std::clamp(high.y, 0.0, height)) / tileSize));
        if (box.cullable) {
            // Its fragments lie at least this deep: a polygon offset only
            // pushes them back when factor and units are not negative.
            const double offset = box.offsetFactor >= 0 && box.offsetUnits >= 0 ? box.offsetUnits * step : -INF;
            entry.limit = nearest + offset - DEPTH_STEPS_MARGIN * step;
        }
        // (Narrowed by the margin, it must still hold a cell.)
        const double least = 4 * outline.margin + grid.cell;
        entry.occluder = box.solid && depthTested && high.x - low.x > least && high.y - low.y > least;
        order.push_back(entry);
    }
    std::sort(order.begin(), order.end(), [](const Entry& a, const Entry& b) { return a.nearest < b.nearest; });

    // Each tile holds a depth nothing drawn in it lies behind (the farthest,
    // polygon offset included, of the solid boxes that together cover it)
    // and a layer being filled: the cells of the tile covered so far by
    // solid boxes, and the farthest depth among those. When the layer's
    // cells fill the tile, its depth becomes the tile's (when nearer).
    // Cells outside the picture count as covered.
    std::vector<double> tiles(size_t(tilesX) * size_t(tilesY), INF);
    std::vector<uint64_t> layerCells(tiles.size());
    std::vector<double> layerDepth(tiles.size(), -INF);
    for (int ty = 0; ty < tilesY; ++ty)
        for (int tx = 0; tx < tilesX; ++tx) layerCells[size_t(ty) * size_t(tilesX) + size_t(tx)] = outsideCells(grid, tx, ty);
    std::vector<glm::dvec2> spans;  // of x inside an outline, along each row of cell corners

    for (const Entry& entry : order) {
        const int x0 = entry.x0, y0 = entry.y0, x1 = entry.x1, y1 = entry.y1;
        if (entry.limit > -INF) {
            bool covered = true;
            for (int ty = y0; ty <= y1 && covered; ++ty)
                for (int tx = x0; tx <= x1; ++tx)
                    if (!(tiles[size_t(ty) * size_t(tilesX) + size_t(tx)] < entry.limit)) {
                        covered = false;
                        break;
                    }
            if (covered) {
                hidden[entry.index] = 1;
                continue;
            }
        }
        if (!entry.occluder) continue;
        const OcclusionBox& box = boxes[entry.index];
        const AxisBox clip = transformBox(viewProjection * glm::dmat4(box.model), box);
        Outline outline = outlineOf(clip, width, height);
        auto& corners = outline.corners;
        const auto& depths = outline.depths;

        // Its front faces as planes of window depth over the screen: along
        // any line of sight the box begins at the deepest of them. The
        // largest slope among them bounds the polygon offset it is drawn with.
        glm::dvec3 planes[3];  // depth = x * a + y * b + c
        int faces = 0;
        double slope = 0;
        const glm::dvec4 middle = clip.centre;
        const glm::dvec3 centre((middle.x / middle.w * 0.5 + 0.5) * width, (middle.y / middle.w * 0.5 + 0.5) * height,
                                middle.z / middle.w * 0.5 + 0.5);
        for (int axis = 0; axis < 3; ++axis)
            for (int side = 0; side < 2; ++side) {
                // Three corners of the face give its plane; the face is in
                // front when the box's centre lies behind that plane.
                const int base = side << axis, u = 1 << ((axis + 1) % 3), v = 1 << ((axis + 2) % 3);
                const glm::dvec3 a(corners[base], depths[base]);
                const glm::dvec3 n = glm::cross(glm::dvec3(corners[base + u], depths[base + u]) - a,
                                                glm::dvec3(corners[base + v], depths[base + v]) - a);
                if (std::fabs(n.z) < 1e-12) {
                    slope = INF;  // seen edge on
                    continue;
                }
                const glm::dvec3 plane(-n.x / n.z, -n.y / n.z, (n.x * a.x + n.y * a.y) / n.z + a.z);
                if (!(centre.z > plane.x * centre.x + plane.y * centre.y + plane.z)) continue;  // a back face
                slope = std::max(slope, std::hypot(n.x, n.y) / std::fabs(n.z));
                if (faces < 3) planes[faces++] = plane;
            }
        const double pushed = (box.offsetFactor != 0 ? std::fabs(box.offsetFactor) * slope : 0.0) +
                              std::fabs(box.offsetUnits) * step + DEPTH_STEPS_MARGIN * step;
        if (faces == 0 || !(pushed < 1.0)) continue;
        const double farthest = *std::max_element(std::begin(depths), std::end(depths));
        auto depthAt = [&](double x, double y) {
            double depth = -INF;
            for (int f = 0; f < faces; ++f) depth = std::max(depth, planes[f].x * x + planes[f].y * y + planes[f].z);
            return std::min(depth, farthest) + pushed;
        };

        // The cells wholly inside the outline (narrowed by the margin).
        glm::dvec2 hull[16];
        const int sides = convexHull(corners, hull);
        if (sides < 3) continue;
        // Each side, moved inward by the margin, bounds x along a row of
        // cell corners: cross(side, point - start) >= margin * |side|.
        struct Bound {
            double atY, offset;  // x >= or <= offset + atY * (y - startY)
            double startY;
            int kind;  // 1: lower bound, -1: upper bound, 0: none in x (then y alone decides)
        };
        Bound bounds[16];
        for (int k = 0; k < sides; ++k) {
            const glm::dvec2 side = hull[(k + 1) % sides] - hull[k];
            const double need = outline.margin * glm::length(side);
            // side.x * (y - start.y) - side.y * (x - start.x) >= need
            Bound& b = bounds[k];
            b.startY = hull[k].y;
            if (side.y == 0) {
                b.kind = 0;
                b.offset = need;  // then side.x * (y - start.y) >= need
                b.atY = side.x;
            } else {
                b.kind = side.y < 0 ? 1 : -1;
                b.offset = hull[k].x - need / side.y;
                b.atY = side.x / side.y;
            }
        }
        // Along each row of cell corners the inside is one span of x; a
        // cell is inside when its four corners are (the outline is convex).
        const int n = grid.cellsAcross;
        const int rows = (y1 - y0 + 1) * n + 1;
        spans.resize(size_t(rows));
        for (int j = 0; j < rows; ++j) {
            const double y = double(y0 * tileSize) + double(j) * grid.cell;
            double low = -INF, high = INF;
            for (int k = 0; k < sides; ++k) {
                const Bound& b = bounds[k];
                if (b.kind == 0) {
                    if (!(b.atY * (y - b.startY) >= b.offset)) high = -INF;
                    continue;
                }
                const double x = b.offset + b.atY * (y - b.startY);
                if (b.kind > 0) low = std::max(low, x);
                else high = std::min(high, x);
            }
            spans[size_t(j)] = {low, high};
        }
        for (int ty = y0; ty <= y1; ++ty)
            for (int tx = x0; tx <= x1; ++tx) {
                const size_t t = size_t(ty) * size_t(tilesX) + size_t(tx);
                if (tiles[t] <= entry.nearest) continue;  // nothing it could add
                const double left = double(tx * tileSize), bottom = double(ty * tileSize);
                uint64_t cells = 0;
                int c0 = n, c1 = -1, r0 = n, r1 = -1;
                const glm::dvec2 above = spans[size_t((ty - y0) * n)], below = spans[size_t((ty - y0 + 1) * n)];
                const bool whole = left >= std::max(above.x, below.x) && left + tileSize <= std::min(above.y, below.y);
                if (whole) {
                    cells = grid.all;  // the tile's corners are inside: all of it is
                    c0 = r0 = 0;
                    c1 = r1 = n - 1;
                }
                for (int r = 0; r < n && !whole; ++r) {
                    const glm::dvec2 a = spans[size_t((ty - y0) * n + r)], b = spans[size_t((ty - y0) * n + r + 1)];
                    const double low = std::max(a.x, b.x), high = std::min(a.y, b.y);
                    // Cells c with left + c * cell >= low and left + (c + 1) * cell <= high.
                    const int first = int(std::ceil(std::clamp((low - left) / grid.cell, -1.0, double(n))));
                    const int last = int(std::floor(std::clamp((high - left) / grid.cell, -1.0, double(n + 1)))) - 1;
                    const int from = std::max(first, 0), to = std::min(last, n - 1);
                    if (from > to) continue;
                    cells |= ((uint64_t(2) << (to - from)) - 1) << (r * n + from);
                    c0 = std::min(c0, from), c1 = std::max(c1, to), r0 = std::min(r0, r), r1 = r;
                }
                if (!cells) continue;
                // A plane's deepest point over the covered cells is at a
                // corner of the rectangle around them.
                const double xa = left + c0 * grid.cell, xb = left + (c1 + 1) * grid.cell;
                const double ya = bottom + r0 * grid.cell, yb = bottom + (r1 + 1) * grid.cell;
                const double deepest = std::max({depthAt(xa, ya), depthAt(xb, ya), depthAt(xa, yb), depthAt(xb, yb)});
                if (!(deepest < tiles[t])) continue;
                const uint64_t outside = outsideCells(grid, tx, ty);
                if ((cells | outside) == grid.all) {  // the whole tile
                    tiles[t] = deepest;
                    continue;
                }
                if (!(layerDepth[t] < tiles[t])) {  // a layer no nearer than the tile: start anew
                    layerCells[t] = outside;
                    layerDepth[t] = -INF;
                }
                layerCells[t] |= cells;
                layerDepth[t] = std::max(layerDepth[t], deepest);
                if (layerCells[t] == grid.all) {
                    tiles[t] = std::min(tiles[t], layerDepth[t]);
                    layerCells[t] = outside;
                    layerDepth[t] = -INF;
                }
            }
    }
    return hidden;
}

}  // namespace Engine::Render
