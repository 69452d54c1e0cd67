// Finding what cannot show, without a GL context: the cases at the edges of
// the rule, and a brute-force check that nothing seen is ever left out.
#include "engine/render/occlusion.h"

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <random>

using namespace Engine::Render;

namespace {

constexpr int W = 160, H = 100;

// The camera at the origin looking down -z.
OcclusionView cameraView(int depthBits = 24) {
    return {glm::mat4(1.0f), glm::perspective(glm::radians(70.0f), float(W) / float(H), 0.1f, 500.0f), W, H, depthBits};
}

OcclusionBox box(glm::vec3 centre, glm::vec3 size, bool solid = true, bool cullable = true) {
    OcclusionBox b;
    b.model = glm::scale(glm::translate(glm::mat4(1.0f), centre), size);
    b.min = glm::vec3(-0.5f);
    b.max = glm::vec3(0.5f);
    b.solid = solid;
    b.cullable = cullable;
    return b;
}

TEST(HiddenBoxes, OnlyBoxesThatCannotShowAreLeftOut) {
    const OcclusionBox wall = box({0, 0, -10}, {12, 8, 1});  // fills the middle of the view
    struct Case {
        const char* what;
        OcclusionBox candidate;
        int depthBits;
        bool hidden;
    };
    const Case cases[] = {
        {"behind the wall", box({0, 0, -20}, {2, 2, 2}), 24, true},
        {"behind it but not cullable", box({0, 0, -20}, {2, 2, 2}, true, false), 24, false},
        {"behind it without a depth buffer", box({0, 0, -20}, {2, 2, 2}), 0, false},
        {"peeking past its edge", box({11, 0, -20}, {2, 2, 2}), 24, false},
        {"beside it", box({14, 0, -20}, {2, 2, 2}), 24, false},
        {"in front of it", box({0, 0, -5}, {1, 1, 1}), 24, false},
        {"through it", box({0, 0, -10}, {2, 2, 3}), 24, false},
        {"just behind it", box({0, 0, -11}, {2, 2, 1}), 24, true},
        {"left of the view", box({-60, 0, -10}, {2, 2, 2}), 24, true},
        {"behind the camera", box({0, 0, 10}, {2, 2, 2}), 24, true},
        {"past the far plane", box({0, 0, -600}, {2, 2, 2}), 24, true},
        {"across the far plane: a plate from 10 studs ahead to 1,000", box({0, -6, -505}, {100, 1, 990}), 24, false},
        {"across the far plane behind the wall", box({0, 0, -500}, {2, 2, 20}), 24, true},
        {"around the camera", box({0, 0, 0}, {2, 2, 2}), 24, false},
    };
    for (const Case& c : cases) {
        const OcclusionBox boxes[] = {wall, c.candidate};
        const std::vector<uint8_t> hidden = findHiddenBoxes(boxes, cameraView(c.depthBits));
        EXPECT_EQ(hidden[0], 0) << c.what;
        EXPECT_EQ(hidden[1] != 0, c.hidden) << c.what;
    }
    // A wall that is not solid (say, with a face left out) hides nothing.
    const OcclusionBox open[] = {box({0, 0, -10}, {12, 8, 1}, false), box({0, 0, -20}, {2, 2, 2})};
    EXPECT_EQ(findHiddenBoxes(open, cameraView())[1], 0);
}

// A wall drawn with a polygon offset is pushed back by its depth slope: seen
// at a slant with a large enough factor, it no longer hides a box just
// behind it.
TEST(HiddenBoxes, PolygonOffsetPushesTheWallBack) {
    auto hiddenBehind = [](float factor) {
        OcclusionBox wall = box({0, 0, -10}, {12, 8, 0.2f});
        wall.model = glm::scale(glm::rotate(glm::translate(glm::mat4(1.0f), {0, 0, -10}), glm::radians(75.0f), {0, 1, 0}),
                                {12, 8, 0.2f});
        wall.offsetFactor = factor;
        const OcclusionBox boxes[] = {wall, box({0, 0, -12}, {0.5f, 0.5f, 0.5f})};
        return findHiddenBoxes(boxes, cameraView())[1] != 0;
    };
    EXPECT_TRUE(hiddenBehind(0));
    EXPECT_FALSE(hiddenBehind(4));
}

// On a large picture no single small brick covers a whole tile (10 pixels
// here); a wall of them, each over its neighbours' edges, covers every tile
// together and hides what is behind it. Bricks that leave a gap between them
// do not.
TEST(HiddenBoxes, BricksTogetherHideWhatNoneHidesAlone) {
    constexpr int WIDE = 1600, HIGH = 1000;
    const OcclusionView view{glm::mat4(1.0f), glm::perspective(glm::radians(70.0f), float(WIDE) / float(HIGH), 0.1f, 500.0f),
                             WIDE, HIGH, 24};
    auto hiddenBehind = [&](float spacing) {
        std::vector<OcclusionBox> boxes;
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 20; ++x)  // 0.12 wide: about 8.5 pixels
                boxes.push_back(box({(x - 9.5f) * spacing, (y - 9.5f) * spacing, -10}, {0.12f, 0.12f, 0.12f}));
        boxes.push_back(box({0, 0, -12}, {0.5f, 0.5f, 0.5f}));
        const std::vector<uint8_t> hidden = findHiddenBoxes(boxes, view);
        EXPECT_EQ(std::count(hidden.begin(), hidden.end() - 1, 1), 0);
        return hidden.back() != 0;
    };
    EXPECT_TRUE(hiddenBehind(0.1f));    // overlapping by 0.02 (1.4 pixels)
    EXPECT_FALSE(hiddenBehind(0.13f));  // gaps of 0.01
}

// A tile covered by two boxes together lies as deep as the deeper of them
// there. Seen straight on, one unit a pixel (tiles of 10): a near wall ends
// at x = 804, in the middle of the tile from 800 to 810, and a slanted wall
// fills the rest of it, receding from z = -12 at x = 802 to z = -40 at 832.
// A small box in front of the slanted wall there shows; one behind both
// walls does not.
TEST(HiddenBoxes, ATileCoveredByTwoBoxesIsAsDeepAsTheDeeper) {
    const OcclusionView view{glm::mat4(1.0f), glm::ortho(0.0f, 1600.0f, 0.0f, 1000.0f, 0.0f, 100.0f), 1600, 1000, 24};
    OcclusionBox near = box({397, 500, -10.5f}, {814, 1000, 1});  // x from -10 to 804
    OcclusionBox slanted = box({0, 0, 0}, {1, 1, 1});
    const float length = std::hypot(30.0f, 28.0f), angle = std::atan2(28.0f, 30.0f);
    const glm::vec3 back(std::sin(angle), 0, std::cos(angle));  // its face's normal, toward the camera
    slanted.model = glm::scale(glm::rotate(glm::translate(glm::mat4(1.0f), glm::vec3(817, 500, -26) - back), angle, {0, 1, 0}),
                               {length, 1000, 2});
    const OcclusionBox boxes[] = {near, slanted, box({807, 501, -14.5f}, {2, 2, 1}), box({807, 501, -60}, {2, 2, 1})};
    const std::vector<uint8_t> hidden = findHiddenBoxes(boxes, view);
    EXPECT_EQ(hidden[0], 0);
    EXPECT_EQ(hidden[1], 0);
    EXPECT_EQ(hidden[2], 0);  // in front of the slanted wall
    EXPECT_EQ(hidden[3], 1);  // behind both
}

// Rays through a quarter of the pixels (those with (x + 2y + quarter) % 4 == 0),
// each at a random place in its pixel: the box nearest along a ray shows
// there, so it must not be left out. Adds the boxes left out to `hiddenCount`.
void expectNothingSeenIsLeftOut(const std::vector<OcclusionBox>& boxes, const OcclusionView& view, int quarter,
                                std::mt19937& rng, int& hiddenCount) {
    auto uniform = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(rng); };
    const std::vector<uint8_t> hidden = findHiddenBoxes(boxes, view);
    const glm::mat4 toWorld = glm::inverse(view.projection * view.view);
    std::vector<glm::mat4> inverses;
    for (const OcclusionBox& b : boxes) inverses.push_back(glm::inverse(b.model));
    for (int y = 0; y < view.height; ++y)
        for (int x = 0; x < view.width; ++x) {
            if ((x + 2 * y + quarter) % 4 != 0) continue;
            const glm::vec2 sample(uniform(0, 1), uniform(0, 1));
            const glm::vec2 ndc = (glm::vec2(x, y) + sample) / glm::vec2(view.width, view.height) * 2.0f - 1.0f;
            glm::vec4 nearPoint = toWorld * glm::vec4(ndc, -1, 1), farPoint = toWorld * glm::vec4(ndc, 1, 1);
            const glm::vec3 from = glm::vec3(nearPoint) / nearPoint.w, to = glm::vec3(farPoint) / farPoint.w;
            float nearest = 2;
            int seen = -1;
            for (size_t i = 0; i < boxes.size(); ++i) {
                // The ray in the box's own space against the unit cube.
                const glm::mat4& inverse = inverses[i];
                const glm::vec3 a = glm::vec3(inverse * glm::vec4(from, 1)), d = glm::vec3(inverse * glm::vec4(to, 1)) - a;
                float enter = 0, leave = 1;
                for (int k = 0; k < 3 && enter <= leave; ++k) {
                    if (std::fabs(d[k]) < 1e-12f) {
                        if (std::fabs(a[k]) > 0.5f) leave = -1;
                        continue;
                    }
                    float t0 = (-0.5f - a[k]) / d[k], t1 = (0.5f - a[k]) / d[k];
                    if (t0 > t1) std::swap(t0, t1);
                    enter = std::max(enter, t0);
                    leave = std::min(leave, t1);
                }
                if (enter <= leave && enter < nearest) nearest = enter, seen = int(i);
            }
            if (seen >= 0) {
                ASSERT_EQ(hidden[size_t(seen)], 0) << "box " << seen << " at " << x << "," << y;
            }
        }
    for (uint8_t h : hidden) hiddenCount += h;
}

// Boxes on whole pixels of an orthographic view, a pixel a unit: their
// edges lie on cell and tile edges (tiles of 3 pixels here), side by side
// and face to face in depth, with gaps of a pixel between some. Nothing
// seen through a gap or along a seam is left out.
TEST(HiddenBoxes, BoxesOnTileEdgesAndFaceToFaceKeepEveryPixel) {
    constexpr int WIDE = 400, HIGH = 250;
    std::mt19937 rng(28);
    auto whole = [&](int a, int b) { return float(std::uniform_int_distribution<int>(a, b)(rng)); };
    const OcclusionView view{glm::mat4(1.0f), glm::ortho(0.0f, float(WIDE), 0.0f, float(HIGH), 0.0f, 100.0f), WIDE, HIGH, 24};
    int hidden = 0;
    for (int quarter = 0; quarter < 4; ++quarter) {
        std::vector<OcclusionBox> boxes;
        // A front layer of slabs face to face along x, every third one
        // leaving a pixel's gap, at depths 10 or 11 (face to face with the
        // next layer where they meet).
        for (float x = 0, k = 0; x < WIDE; ++k) {
            const float width = 3 * whole(1, 6);
            const float front = whole(10, 11);
            OcclusionBox slab = box({x + width / 2, HIGH / 2.0f, -(front + 0.5f)}, {width, float(HIGH), 1});
            boxes.push_back(slab);
            x += width + (int(k) % 3 == 2 ? 1.0f : 0.0f);
        }
        // Behind: small boxes on whole pixels, some in the gaps' sight lines,
        // some face to face with the slabs' backs.
        for (int i = 0; i < 120; ++i) {
            const float w = whole(1, 7), h = whole(1, 7);
            const float x = whole(0, WIDE - 8), y = whole(0, HIGH - 8);
            const float depth = whole(0, 1) ? 12.0f : whole(12, 30);
            boxes.push_back(box({x + w / 2, y + h / 2, -(depth + 1)}, {w, h, 2}));
        }
        SCOPED_TRACE("quarter " + std::to_string(quarter));
        expectNothingSeenIsLeftOut(boxes, view, quarter, rng, hidden);
        if (HasFatalFailure()) return;
    }
    EXPECT_GT(hidden, 100);  // much of what is behind the slabs
}

// Slots less than a pixel wide, at every offset within a pixel, between
// two walls side by side (or one over the other), each with a box behind
// it that only the slot shows. Where the slot holds a pixel's centre the
// GPU draws the box there, so it must not be left out.
TEST(HiddenBoxes, WhatASliverShowsIsNotLeftOut) {
    constexpr int WIDE = 1600, HIGH = 1000;  // tiles of 10 pixels, cells of 1.25
    const OcclusionView view{glm::mat4(1.0f), glm::ortho(0.0f, float(WIDE), 0.0f, float(HIGH), 0.0f, 100.0f), WIDE, HIGH, 24};
    int shown = 0, checked = 0, hiddenCount = 0;
    for (int upright = 0; upright < 2; ++upright)
        for (int k = 0; k < 200; ++k) {
            const double slot = 0.2 + 0.9 * (k % 10) / 10;   // 0.2 to 1.1 pixels
            const double at = 700 + 0.0731 * k;              // offsets all over a pixel and a cell
            const double left = at - slot / 2, right = at + slot / 2;
            // Along x (an upright slot) or along y (a level one); the walls
            // reach past the picture along the other axis, the box behind
            // stays inside it.
            auto span = [&](double from, double to, double depth, double across0, double across1) {
                const glm::vec3 lo = upright ? glm::vec3(from, across0, -depth - 1) : glm::vec3(across0, from, -depth - 1);
                const glm::vec3 hi = upright ? glm::vec3(to, across1, -depth) : glm::vec3(across1, to, -depth);
                return box((lo + hi) * 0.5f, hi - lo);
            };
            const OcclusionBox boxes[] = {span(-100, left, 10, -100, 1700), span(right, 1700, 10, -100, 1700),
                                          span(at - 3, at + 3, 20, 400, 600)};
            const bool hidden = findHiddenBoxes(boxes, view)[2] != 0;
            bool centreInSlot = false;
            for (double c = std::floor(left); c <= right; ++c) centreInSlot = centreInSlot || (c + 0.5 > left && c + 0.5 < right);
            ++checked;
            shown += centreInSlot;
            if (centreInSlot) {
                EXPECT_FALSE(hidden) << (upright ? "upright" : "level") << " slot of " << slot << " at " << at;
            }
            hiddenCount += hidden;
        }
    EXPECT_GT(shown, 50);
    EXPECT_EQ(checked, 400);
    EXPECT_EQ(hiddenCount, 0);  // a slot leaves a cell uncovered: the culler never hides through one
}

// Random boxes, turned and scaled, seen through random cameras (half of
// them orthographic, as the sun sees the world) on a picture of 400 x 250
// (tiles of 3 pixels): nothing seen is left out, and a fair share of the
// rest is. Each scene tries another quarter of the pixels.
TEST(HiddenBoxes, NothingSeenIsEverLeftOut) {
    std::mt19937 rng(26);
    auto uniform = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(rng); };
    int hiddenBy[2] = {0, 0};  // perspective, orthographic
    constexpr int WIDE = 400, HIGH = 250;
    for (int scene = 0; scene < 8; ++scene) {
        std::vector<OcclusionBox> boxes;
        for (int i = 0; i < 200; ++i) {
            OcclusionBox b;
            glm::mat4 m = glm::translate(glm::mat4(1.0f), {uniform(-40, 40), uniform(-10, 10), uniform(-40, 40)});
            m = glm::rotate(m, uniform(0, 6.3f), glm::normalize(glm::vec3(uniform(-1, 1), uniform(0.1f, 1), uniform(-1, 1))));
            b.model = glm::scale(m, {uniform(0.5f, 12), uniform(0.5f, 6), uniform(0.5f, 12)});
            b.min = glm::vec3(-0.5f);
            b.max = glm::vec3(0.5f);
            b.solid = b.cullable = true;
            b.offsetFactor = b.offsetUnits = scene / 2 % 2 ? 1.0f : 0.0f;
            boxes.push_back(b);
        }
        const glm::vec3 eye(uniform(-50, 50), uniform(-5, 30), uniform(-50, 50));
        OcclusionView view = cameraView();
        view.width = WIDE;
        view.height = HIGH;
        view.projection = scene % 2 ? glm::ortho(-32.0f, 32.0f, -20.0f, 20.0f, 1.0f, 300.0f)
                                    : glm::perspective(glm::radians(70.0f), float(WIDE) / float(HIGH), 0.1f, 500.0f);
        view.view = glm::lookAt(eye + (scene % 2 ? glm::vec3(0, 80, 0) : glm::vec3(0.0f)),
                                glm::vec3(uniform(-10, 10), 0, uniform(-10, 10)), glm::vec3(0, 1, 0));
        SCOPED_TRACE("scene " + std::to_string(scene));
        expectNothingSeenIsLeftOut(boxes, view, scene, rng, hiddenBy[scene % 2]);
        if (HasFatalFailure()) return;
    }
    EXPECT_GT(hiddenBy[0], 100);
    EXPECT_GT(hiddenBy[1], 100);
}

// Columns of small bricks with narrow gaps between them, a few pixels each
// on the picture (as a big brick build looks from afar): the bricks hide
// one another only together, seam by seam, and the sight lines down the
// gaps must still find what they show.
TEST(HiddenBoxes, NothingSeenInABrickGridIsLeftOut) {
    std::mt19937 rng(27);
    std::vector<OcclusionBox> bricks;
    for (int layer = 0; layer < 4; ++layer)
        for (int z = 0; z < 12; ++z)
            for (int x = 0; x < 12; ++x) {
                OcclusionBox b = box({(x - 5.5f) * 1.25f, 0.5f + float(layer), (z - 5.5f) * 1.25f}, {1, 1, 1});
                b.offsetFactor = b.offsetUnits = 1.0f;
                bricks.push_back(b);
            }
    constexpr int WIDE = 400, HIGH = 250;
    struct Look {
        glm::vec3 eye;
        bool orthographic;
    };
    const Look looks[] = {{{0, 14, 26}, false}, {{9, 8, 30}, false}, {{-3, 40, 5}, false}, {{25, 18, 15}, true}};
    int hidden[2] = {0, 0};
    for (int k = 0; k < 4; ++k) {
        OcclusionView view{glm::lookAt(looks[k].eye, glm::vec3(0, 2, 0), glm::vec3(0, 1, 0)),
                           looks[k].orthographic ? glm::ortho(-12.0f, 12.0f, -7.5f, 7.5f, 1.0f, 200.0f)
                                                 : glm::perspective(glm::radians(45.0f), float(WIDE) / float(HIGH), 0.1f, 500.0f),
                           WIDE, HIGH, 24};
        SCOPED_TRACE("look " + std::to_string(k));
        expectNothingSeenIsLeftOut(bricks, view, k, rng, hidden[looks[k].orthographic]);
        if (HasFatalFailure()) return;
    }
    // Of the 576 bricks, the lower layers' inner ones hide behind the top
    // and the nearer columns.
    EXPECT_GT(hidden[0], 300);
    EXPECT_GT(hidden[1], 100);
}

}  // namespace
