// The world with many parts: loading, one frame's CPU work and picking.
#include "engine/render/gl_renderer.h"

#include "dense_map.h"
#include "engine/camera_pose.h"
#include "engine/render/occlusion.h"

#include <glm/gtc/matrix_transform.hpp>
#include "engine/render/offscreen_context.h"
#include "engine/render/raycast.h"
#include "engine/world.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>

#include <sys/resource.h>

namespace {

const char* TILE = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAD0lEQVR4nGP4DwYMDWAAAElPCPveuh0tAAAAAElFTkSuQmCC";

// Parts spread over the plate in the studio's sizes and colours, textured,
// one in ten turned by a quarter turn and one in twenty by other angles.
Engine::Map makeMap(int parts, bool variedSizes = false) {
    std::mt19937 rng(11);
    Engine::Map map;
    for (int i = 0; i < parts; ++i) {
        Engine::Part p;
        p.id = i + 1;
        p.p = {double(int(rng() % 150) - 75), 0.6 + double(rng() % 20) * 1.2, double(int(rng() % 150) - 75)};
        p.s = {double(1 + rng() % 4), 1.2, double(1 + rng() % 4)};
        if (variedSizes) p.s = {1 + double(rng() % 3000) / 1000, 1.2, 1 + double(rng() % 3000) / 1000};
        if (i % 10 == 0) p.r = {0, 90, 0};
        if (i % 20 == 5) p.r = {0, 30, 0};
        p.c = Engine::COLORS[rng() % 10].second;
        p.t = "tile";
        map.parts.push_back(p);
    }
    return map;
}

struct Fixture {
    explicit Fixture(int parts, bool variedSizes = false) : map(makeMap(parts, variedSizes)) {
        registries.TEXTURES.set("tile", TILE);
        materials = std::make_shared<Engine::PartMaterials>(registries);
        world = std::make_unique<Engine::World>(*view.scene, materials, Engine::World::Options{.showSpawn = true});
        world->load(map, true);
    }
    Engine::Registries registries;
    Engine::RendererBundle view = Engine::createRenderer();
    std::shared_ptr<Engine::PartMaterials> materials;
    Engine::Map map;
    std::unique_ptr<Engine::World> world;
};

void BM_WorldLoad(benchmark::State& state) {
    Fixture f(int(state.range(0)));
    for (auto _ : state) f.world->load(f.map, true);
    state.counters["parts"] = double(state.range(0));
}
BENCHMARK(BM_WorldLoad)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_RayCastAllParts(benchmark::State& state) {
    Fixture f(int(state.range(0)));
    f.view.scene->updateMatrixWorld();
    // From the studio's start pose down across the plate.
    Engine::Render::Ray ray{{30, 28, 45}, glm::normalize(glm::vec3(-0.5f, -0.4f, -0.75f))};
    size_t hits = 0;
    for (auto _ : state) hits += Engine::Render::intersectObject(ray, *f.world->group, true).size();
    benchmark::DoNotOptimize(hits);
}
BENCHMARK(BM_RayCastAllParts)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// One frame's CPU side: world matrices, draw lists and (with GL) the calls
// that submit them, not counting the wait for the drawing to finish.
void BM_FrameSubmit(benchmark::State& state) {
    Engine::Render::OffscreenContext context(640, 400);
    if (!context.ok()) {
        state.SkipWithError(context.error().c_str());
        return;
    }
    Engine::Render::GLRenderer renderer;
    Fixture f(int(state.range(0)));
    f.view.setSize(640, 400);
    f.view.camera->position = {30, 28, 45};
    f.view.camera->lookAt({0, 0, 0});
    renderer.setSize(640, 400);
    renderer.setFramebuffer(context.framebuffer());
    renderer.keepShadowMap = false;  // each frame whole, as when the camera moves
    renderer.render(*f.view.scene, *f.view.camera);  // uploads shapes and textures once
    glFinish();
    for (auto _ : state) {
        if (state.range(1)) {
            renderer.render(*f.view.scene, *f.view.camera);
            state.PauseTiming();
            glFinish();
            state.ResumeTiming();
        } else {
            renderer.prepare(*f.view.scene, *f.view.camera);
        }
    }
    state.counters["draw_calls"] = renderer.stats().drawCalls;
}
// The first frame of 10,000 textured parts, uploads included, with whole-stud
// sizes and with sizes varied to the thousandth (which once meant a texture
// and draw calls for every size): time, draw calls, GL textures and peak
// memory of the process.
void BM_FirstFrameBySizes(benchmark::State& state) {
    Engine::Render::OffscreenContext context(640, 400);
    if (!context.ok()) {
        state.SkipWithError(context.error().c_str());
        return;
    }
    int drawCalls = 0;
    size_t textures = 0;
    for (auto _ : state) {
        Engine::Render::GLRenderer renderer;
        Fixture f(10000, state.range(0) != 0);
        f.view.setSize(640, 400);
        f.view.camera->position = {30, 28, 45};
        f.view.camera->lookAt({0, 0, 0});
        renderer.setSize(640, 400);
        renderer.setFramebuffer(context.framebuffer());
        renderer.render(*f.view.scene, *f.view.camera);
        glFinish();
        drawCalls = renderer.stats().drawCalls;
        textures = renderer.textureCount();
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["draw_calls"] = drawCalls;
    state.counters["gl_textures"] = double(textures);
    state.counters["peak_rss_MB"] = double(usage.ru_maxrss) / 1024;
    state.SetLabel(state.range(0) ? "sizes to the thousandth" : "whole-stud sizes");
}
BENCHMARK(BM_FirstFrameBySizes)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond);

// Finding what cannot show among the dense map's 100,000 boxes, seen from
// the studio's start view at 1280 x 720 (the CPU side of leaving them out).
void BM_FindHiddenBoxes(benchmark::State& state) {
    std::vector<Engine::Render::OcclusionBox> boxes;
    for (const Engine::Part& part : DenseMap::map().parts) {
        Engine::Render::OcclusionBox box;
        const glm::mat4 at = glm::translate(glm::mat4(1.0f), glm::vec3(part.p[0], part.p[1], part.p[2]));
        box.model = glm::scale(glm::rotate(at, glm::radians(float(part.r[1])), {0, 1, 0}),
                               glm::vec3(part.s[0], part.s[1], part.s[2]));
        box.min = glm::vec3(-0.5f);
        box.max = glm::vec3(0.5f);
        box.solid = box.cullable = true;
        box.offsetFactor = box.offsetUnits = 1;
        boxes.push_back(box);
    }
    Engine::RendererBundle view = Engine::createRenderer();
    view.setSize(1280, 720);
    Engine::applyPose(view, Engine::studioStartPose());
    const Engine::Render::OcclusionView seen{view.camera->matrixWorldInverse(), view.camera->projectionMatrix(), 1280, 720, 24};
    size_t hidden = 0;
    for (auto _ : state) {
        const std::vector<uint8_t> flags = Engine::Render::findHiddenBoxes(boxes, seen);
        hidden = size_t(std::count(flags.begin(), flags.end(), 1));
    }
    state.counters["hidden"] = double(hidden);
}
BENCHMARK(BM_FindHiddenBoxes)->Unit(benchmark::kMillisecond);

// A dense 100,000-part map (parts of the studio's sizes scattered through
// the space above the plate, some turned, half textured) drawn whole, from
// the studio's start view, at 16 x 16 and at 1280 x 720, with and without
// leaving out what cannot show. The frame's cost should follow what is seen,
// not the map: the 1280 x 720 frame at most 1.5 times the 16 x 16 one.
void BM_DenseFrame(benchmark::State& state) {
    const bool large = state.range(0) != 0;
    const int width = large ? 1280 : 16, height = large ? 720 : 16;
    Engine::Render::OffscreenContext context(width, height);
    if (!context.ok()) {
        state.SkipWithError(context.error().c_str());
        return;
    }
    const Engine::Map& dense = DenseMap::map();
    Engine::Registries registries;
    registries.TEXTURES.set("tile", TILE);
    Engine::RendererBundle view = Engine::createRenderer();
    Engine::World world(*view.scene, std::make_shared<Engine::PartMaterials>(registries), {.showSpawn = true});
    world.load(dense, true);
    view.setSize(width, height);
    Engine::applyPose(view, Engine::studioStartPose());
    Engine::Render::GLRenderer renderer;
    renderer.skipHidden = state.range(1) != 0;
    renderer.keepShadowMap = false;  // each frame whole, as when the camera moves
    renderer.setSize(width, height);
    renderer.setFramebuffer(context.framebuffer());
    renderer.render(*view.scene, *view.camera);  // uploads shapes and textures once
    glFinish();
    for (auto _ : state) {
        renderer.render(*view.scene, *view.camera);
        glFinish();
    }
    state.counters["hidden"] = renderer.stats().hidden;
    state.counters["drawn"] = renderer.stats().instances;
    state.SetLabel(std::string(large ? "1280x720" : "16x16") + (renderer.skipHidden ? ", hidden left out" : ", everything drawn"));
}
BENCHMARK(BM_DenseFrame)->ArgsProduct({{0, 1}, {0, 1}})->ArgNames({"large", "skip"})->Iterations(2)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_FrameSubmit)->ArgsProduct({{1000, 10000, 100000}, {0, 1}})->ArgNames({"parts", "gl"})->Unit(benchmark::kMillisecond);

}  // namespace
