#include "engine/render/occlusion.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Engine::Render {

namespace {

// Tiles are at most this many to a side of the picture.
constexpr int TILES_ACROSS = 160;
// Outlines are widened, and covered tiles narrowed, by this many pixels:
// more than the difference between our arithmetic and the GPU's fixed-point
// rasterization.
constexpr double EDGE_MARGIN = 1.0;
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
// depth, and the rectangle around them widened by the margin.
struct Outline {
    glm::dvec2 corners[8];
    double depths[8];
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
    outline.low -= EDGE_MARGIN;
    outline.high += EDGE_MARGIN;
    return outline;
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

    // Every box's outline and depth first; then nearest first, so that every
    // box that could hide another is met before it. An entry holds what the
    // test needs, so that hidden boxes are not read again.
    struct Entry {
        double nearest;     // window depth of the nearest point
        double limit;       // window depth its fragments lie beyond (-INF: never hidden)
        int16_t x0, y0, x1, y1;  // the tiles its outline touches
        uint32_t index;
        bool occluder;      // solid and large enough to cover a tile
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
        entry.occluder = box.solid && depthTested && high.x - low.x >= 2 * tileSize && high.y - low.y >= 2 * tileSize;
        order.push_back(entry);
    }
    std::sort(order.begin(), order.end(), [](const Entry& a, const Entry& b) { return a.nearest < b.nearest; });

    // The farthest window depth (polygon offset included) of a solid box
    // covering each whole tile.
    std::vector<double> tiles(size_t(tilesX) * size_t(tilesY), INF);
    std::vector<double> cornerDepths;  // of a box at the tile corners inside its outline
    std::vector<glm::dvec2> spans;     // of x inside its outline, along each row of tile corners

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
        auto depthAt = [&](glm::dvec2 point) {
            double depth = -INF;
            for (int f = 0; f < faces; ++f) depth = std::max(depth, planes[f].x * point.x + planes[f].y * point.y + planes[f].z);
            return std::min(depth, farthest) + pushed;
        };

        // Tiles wholly inside the outline (by the margin) take its deepest
        // depth over them.
        glm::dvec2 hull[16];
        const int sides = convexHull(corners, hull);
        if (sides < 3) continue;
        // Each side, moved inward by the margin, bounds x along a row of
        // tile corners: cross(side, point - start) >= margin * |side|.
        struct Bound {
            double slopeX, atY, offset;  // x >= or <= offset + atY * (y - startY)
            double startY;
            int kind;  // 1: lower bound, -1: upper bound, 0: none in x (then y alone decides)
        };
        Bound bounds[16];
        for (int k = 0; k < sides; ++k) {
            const glm::dvec2 side = hull[(k + 1) % sides] - hull[k];
            const double need = EDGE_MARGIN * glm::length(side);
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
        // Along each row of tile corners the inside is one span of x. Tiles
        // that already hold a depth no deeper than the box's nearest cannot
        // take anything from it; the depths at the corners of the others are
        // found once each.
        const int cornersX = x1 - x0 + 2, cornersY = y1 - y0 + 2;
        spans.resize(size_t(cornersY));
        for (int j = 0; j < cornersY; ++j) {
            const double y = std::min(height, double((y0 + j) * tileSize));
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
        cornerDepths.assign(size_t(cornersX) * size_t(cornersY), std::numeric_limits<double>::quiet_NaN());
        auto cornerDepth = [&](int i, int j) {
            double& depth = cornerDepths[size_t(j) * size_t(cornersX) + size_t(i)];
            if (std::isnan(depth)) {
                const glm::dvec2 point(std::min(width, double((x0 + i) * tileSize)), std::min(height, double((y0 + j) * tileSize)));
                const glm::dvec2 span = spans[size_t(j)];
                depth = point.x >= span.x && point.x <= span.y ? depthAt(point) : INF;  // INF: outside the outline
            }
            return depth;
        };
        for (int ty = y0; ty <= y1; ++ty)
            for (int tx = x0; tx <= x1; ++tx) {
                double& tile = tiles[size_t(ty) * size_t(tilesX) + size_t(tx)];
                if (tile <= entry.nearest) continue;
                // A plane's deepest point over a tile is at one of its corners.
                const int i = tx - x0, j = ty - y0;
                const double deepest = std::max({cornerDepth(i, j), cornerDepth(i + 1, j), cornerDepth(i, j + 1),
                                                 cornerDepth(i + 1, j + 1)});
                tile = std::min(tile, deepest);
            }
    }
    return hidden;
}

}  // namespace Engine::Render
