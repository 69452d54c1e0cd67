// Drawing for real on Mesa's software renderer, without a display (EGL
// surfaceless), and reading the pixels back.
#include "engine/camera_pose.h"
#include "engine/render/gl_renderer.h"
#include "engine/render/gl_shaders.h"
#include "engine/render/offscreen_context.h"
#include "engine/world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <span>
#include <string>

using namespace Engine::Render;

namespace {

constexpr int W = 320, H = 200;

struct Rgb {
    int r, g, b;
};

class GLRendererTest : public ::testing::Test {
protected:
    void SetUp() override {
        // scripts/setup.sh installs Mesa: a machine without GL is a failure.
        if (!context.ok()) GTEST_FAIL() << "no offscreen GL here: " << context.error();
        ASSERT_TRUE(renderer.ok()) << renderer.error();
        renderer.setSize(W, H);
        renderer.setFramebuffer(context.framebuffer());
        view.setSize(W, H);
    }

    // Draws the scene from each pose with everything drawn and with hidden
    // meshes left out, expects the same bytes, and gives the most left out
    // of the picture and of the last shadow map.
    std::pair<int, int> compareSkipping(std::span<const std::pair<glm::vec3, glm::vec3>> poses) {
        int mostHidden = 0, shaded = 0;
        for (const auto& [eye, target] : poses) {
            view.camera->position = eye;
            view.camera->lookAt(target);
            renderer.skipHidden = false;
            draw();
            const std::vector<uint8_t> everything = context.readPixels();
            EXPECT_EQ(renderer.stats().hidden, 0);
            EXPECT_EQ(renderer.stats().shaded, 0);
            renderer.skipHidden = true;
            draw();
            mostHidden = std::max(mostHidden, renderer.stats().hidden);
            shaded = renderer.stats().shaded;
            const std::vector<uint8_t> skipping = context.readPixels();
            EXPECT_EQ(everything.size(), skipping.size());
            size_t differ = 0;
            for (size_t i = 0; i < everything.size() && i < skipping.size(); ++i) differ += everything[i] != skipping[i];
            EXPECT_EQ(differ, 0u) << "from " << eye.x << "," << eye.y << "," << eye.z;
        }
        return {mostHidden, shaded};
    }

    // A tower of 6 x 20 x 6 studs on the plate, looked at straight down from
    // above, with the sun aimed at the plate's centre.
    Engine::Part showTower(Engine::World& world) {
        Engine::Part tower;
        tower.id = 1;
        tower.p = {0, 10, 0};
        tower.s = {6, 20, 6};
        shown.parts = {tower};
        world.load(shown, true);  // the world keeps a pointer to it
        view.camera->position = {0, 60, 0.01f};
        view.camera->lookAt({0, 0, 0});
        view.followSun({0, 0, 0});
        return tower;
    }

    // A part of the given place, size and colour, numbered after the last.
    static void addPart(Engine::Map& map, Engine::Vec3 p, Engine::Vec3 size, uint32_t colour) {
        Engine::Part part;
        part.id = int64_t(map.parts.size()) + 1;
        part.p = p;
        part.s = size;
        part.c = colour;
        map.parts.push_back(part);
    }

    Rgb pixel(int x, int y) {
        if (pixels.empty()) pixels = context.readPixels();
        const uint8_t* p = &pixels[(size_t(y) * W + size_t(x)) * 4];
        return {p[0], p[1], p[2]};
    }
    void draw() {
        renderer.render(*view.scene, *view.camera);
        pixels.clear();
    }

    OffscreenContext context{W, H};
    GLRenderer renderer;
    Engine::RendererBundle view = Engine::createRenderer();
    Engine::Registries registries;
    std::shared_ptr<Engine::PartMaterials> materials = std::make_shared<Engine::PartMaterials>(registries);
    std::vector<uint8_t> pixels;
    Engine::Map shown;  // the map showTower loads
};

TEST_F(GLRendererTest, ClearsToTheExactSkyColour) {
    view.camera->position = {0, 10, 0};
    view.camera->lookAt({0, 20, -10});  // only sky in view
    draw();
    for (auto [x, y] : {std::pair{0, 0}, {W / 2, H / 2}, {W - 1, H - 1}}) {
        Rgb c = pixel(x, y);
        EXPECT_EQ(c.r, 0x8f);
        EXPECT_EQ(c.g, 0xd3);
        EXPECT_EQ(c.b, 0xff);
    }
}

TEST_F(GLRendererTest, PartsCastSoftShadowsOnThePlate) {
    Engine::World world(*view.scene, materials, {});
    showTower(world);
    // The sun comes from +x, +y, +z, so the tower's shadow falls toward -x, -z.
    draw();
    glm::vec3 shadowed = view.camera->project({-12, 0, -8});
    glm::vec3 lit = view.camera->project({12, 0, 8});
    auto toPixel = [](glm::vec3 ndc) { return std::pair{int((ndc.x + 1) / 2 * W), int((1 - ndc.y) / 2 * H)}; };
    auto [sx, sy] = toPixel(shadowed);
    auto [lx, ly] = toPixel(lit);
    Rgb dark = pixel(sx, sy), bright = pixel(lx, ly);
    EXPECT_GT(bright.g, dark.g + 30) << "shadow " << dark.g << " lit " << bright.g;
    EXPECT_GT(bright.g, bright.r);  // the plate is green in both
    EXPECT_GT(dark.g, dark.r);
}

// The shadow map leaves out the faces of a closed box turned from the sun,
// but an open surface casts its shadow whichever way it faces: a square
// facing down, away from the sun, still shades the plate.
TEST_F(GLRendererTest, OpenSurfacesCastShadowsFacingAwayFromTheSun) {
    Engine::World world(*view.scene, materials, {});
    world.load(Engine::Map{}, true);
    auto square = std::make_unique<Mesh>(planeGeometry(10, 10), std::vector{lambertMaterial({1, 1, 1})});
    square->castShadow = true;
    square->position = {0, 5, 0};
    square->setRotationXYZ({glm::radians(90.0f), 0, 0});  // facing -y
    view.scene->add(std::move(square));
    // From above, the square shows its back (not drawn): the plate shows.
    view.camera->position = {0, 60, 0.01f};
    view.camera->lookAt({0, 0, 0});
    view.followSun({0, 0, 0});
    draw();
    auto at = [&](glm::vec3 point) {
        const glm::vec3 ndc = view.camera->project(point);
        return pixel(int((ndc.x + 1) / 2 * W), int((1 - ndc.y) / 2 * H));
    };
    // The sun comes from (30, 60, 20): the shadow lies 2.5 studs toward -x
    // and 1.7 toward -z of the square.
    const Rgb shaded = at({-4, 0, -3}), lit = at({12, 0, 10});
    EXPECT_GT(lit.g, shaded.g + 30) << "shadow " << shaded.g << " lit " << lit.g;
}

// The shadow map is kept while the sun and every caster stay as they were,
// whatever else changes; it is drawn again as soon as a caster or the sun
// moves, and the picture is then the one a fresh map gives.
TEST_F(GLRendererTest, TheShadowMapIsKeptOnlyWhileNothingInItChanges) {
    Engine::World world(*view.scene, materials, {});
    Engine::Part tower = showTower(world);
    // Draws with the kept map (when there is one) and, to compare, with a
    // fresh one; gives whether the map was kept.
    auto drawBoth = [&] {
        renderer.keepShadowMap = true;
        draw();
        const bool kept = renderer.stats().shadowKept;
        const std::vector<uint8_t> picture = context.readPixels();
        renderer.keepShadowMap = false;
        draw();
        EXPECT_FALSE(renderer.stats().shadowKept);
        EXPECT_TRUE(picture == context.readPixels()) << "kept: " << kept;
        renderer.keepShadowMap = true;
        draw();  // the map drawn from the same casters: remembered again
        return kept;
    };
    EXPECT_FALSE(drawBoth());  // the first map

    view.camera->position = {5, 50, 10};  // the view moves, the sun stays
    view.camera->lookAt({0, 0, 0});
    auto edgesLook = std::make_shared<Material>();
    edgesLook->kind = Material::Kind::Line;
    view.scene->add(std::make_unique<Lines>(boxEdgesGeometry(), edgesLook));  // as a selection box
    EXPECT_TRUE(drawBoth());

    tower.p = {4, 10, 0};
    world.updatePart(tower);
    EXPECT_FALSE(drawBoth());
    tower.s = {6, 24, 6};  // taller, in place
    tower.p = {4, 12, 0};
    world.updatePart(tower);
    EXPECT_FALSE(drawBoth());
    view.followSun({1, 0, 0});
    EXPECT_FALSE(drawBoth());
    EXPECT_TRUE(drawBoth());
}

// A frame draws the same picture as the one before only while nothing it is
// drawn from changes: each change below is seen, and the unchanged frame
// after it is seen as the same again.
TEST_F(GLRendererTest, FrameRecordsSeeEveryChangeToThePicture) {
    Engine::World world(*view.scene, materials, {.showSpawn = true});
    Engine::Part tower = showTower(world);
    // Beside the view and above it: its shadow falls on the plate in view.
    Engine::Part outside = tower;
    outside.id = 2;
    outside.p = {25, 40, 0};
    outside.s = {2, 2, 2};
    world.addPart(outside);
    auto edgesLook = std::make_shared<Material>();
    edgesLook->kind = Material::Kind::Line;
    auto* edges = view.scene->add(std::make_unique<Lines>(boxEdgesGeometry(), edgesLook));
    auto spriteLook = std::make_shared<Material>();
    spriteLook->kind = Material::Kind::Sprite;
    spriteLook->transparent = true;
    spriteLook->map = std::make_shared<Texture>();
    spriteLook->map->image = std::make_shared<Image>(Image{2, 2, std::vector<uint8_t>(16, 255)});
    view.scene->add(std::make_unique<Sprite>(spriteLook));
    // A see-through figure in view, as a ghost is.
    auto ghostLook = std::make_shared<Material>();
    ghostLook->transparent = true;
    ghostLook->opacity = 0.4f;
    ghostLook->depthWrite = false;
    auto* ghost = view.scene->add(std::make_unique<Mesh>(boxGeometry(1, 4, 1), std::vector<std::shared_ptr<Material>>{ghostLook}));
    ghost->position = {1, 22, 1};
    ASSERT_TRUE(world.marker);
    GLRenderer::FrameRecord record;
    auto same = [&] {
        renderer.prepare(*view.scene, *view.camera);
        return renderer.samePicture(*view.scene, *view.camera, record);
    };
    EXPECT_FALSE(same());
    EXPECT_TRUE(same());
    const std::pair<const char*, std::function<void()>> changes[] = {
        {"the camera moves", [&] { view.camera->position.x += 1; }},
        {"a part moves", [&] { tower.p[0] += 1; world.updatePart(tower); }},
        {"a part changes colour", [&] { tower.c = 0xff0000; world.updatePart(tower); }},
        {"a part out of view moves its shadow", [&] {
             outside.p[2] += 1;
             world.updatePart(outside);
         }},
        {"a look changes in place", [&] { edgesLook->color = {1, 0, 0}; }},
        {"a picture changes", [&] { ++spriteLook->map->version; }},
        {"a line moves", [&] { edges->position.x += 1; }},
        {"a line is hidden", [&] { edges->visible = false; }},
        {"the sun moves", [&] { view.followSun({1, 0, 0}); }},
        {"the sky light changes", [&] { view.hemisphere->intensity += 0.1f; }},
        {"the sky light's colour changes", [&] { view.hemisphere->skyColor.g -= 0.1f; }},
        {"the ground light's colour changes", [&] { view.hemisphere->groundColor.r += 0.1f; }},
        {"the sun's intensity changes", [&] { view.sun->intensity += 0.1f; }},
        {"the sun's colour changes", [&] { view.sun->color.b -= 0.1f; }},
        {"the projection changes", [&] {
             view.camera->fov += 5;
             view.camera->updateProjectionMatrix();
         }},
        {"a see-through figure moves", [&] { ghost->position.x += 0.5f; }},
        {"the spawn marker moves", [&] {
             shown.spawn[0] += 2;
             world.moveSpawn();
         }},
        {"another framebuffer", [&] { renderer.setFramebuffer(context.framebuffer() + 1); }},
        {"the fog changes", [&] { view.scene->fog.far += 10; }},
        {"the sky changes", [&] { view.scene->background.r += 0.1f; }},
        {"the size changes", [&] { renderer.setSize(W - 1, H); }},
        {"clearing is turned off", [&] { renderer.autoClear = false; }},
    };
    for (const auto& [what, change] : changes) {
        change();
        EXPECT_FALSE(same()) << what;
        EXPECT_TRUE(same()) << what;
    }
}

// The soft shadow's four lookups weigh the shadow map's texels as nine
// filtered lookups a texel apart do: both read a map of random depths, at
// points all over it (a little past its edges too) and depths across its range.
TEST_F(GLRendererTest, SoftShadowsWeighTexelsAsNineLookups) {
    constexpr int MAP = 16, GRID = 96;
    std::mt19937 random(7);
    std::uniform_real_distribution<float> depth(0.0f, 1.0f);
    std::vector<float> depths(MAP * MAP);
    for (float& d : depths) d = depth(random);
    GlTexture map = makeTexture();
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, map.get());
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, MAP, MAP, 0, GL_DEPTH_COMPONENT, GL_FLOAT, depths.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);

    const std::string vertex = R"(#version 330 core
void main() {  // one triangle over the whole viewport
    gl_Position = vec4(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0, 0.0, 1.0);
}
)";
    const std::string fragment = std::string("#version 330 core\n") + SOFT_SHADOW + R"(
uniform sampler2DShadow uMap;
uniform float uTexel;
out vec4 fragColor;
void main() {
    vec2 cell = gl_FragCoord.xy - 0.5;
    vec3 p = vec3(cell / 95.0 * 1.1 - 0.05, fract(cell.x * 0.37 + cell.y * 0.61));
    float nine = 0.0;
    for (int x = -1; x <= 1; ++x)
        for (int y = -1; y <= 1; ++y)
            nine += texture(uMap, vec3(p.xy + vec2(x, y) * uTexel, p.z));
    fragColor = vec4(softShadow(uMap, p, uTexel), nine / 9.0, 0.0, 1.0);
}
)";
    std::string log;
    GlProgram program = linkProgram(vertex, fragment, log);
    ASSERT_TRUE(program) << log;
    GlVertexArray triangle = makeVertexArray();
    glBindFramebuffer(GL_FRAMEBUFFER, context.framebuffer());
    glViewport(0, 0, GRID, GRID);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glUseProgram(program.get());
    glUniform1i(glGetUniformLocation(program.get(), "uMap"), 0);
    glUniform1f(glGetUniformLocation(program.get(), "uTexel"), 1.0f / MAP);
    glBindVertexArray(triangle.get());
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glBindVertexArray(0);
    glUseProgram(0);

    int worst = 0, partly = 0;
    for (int y = H - GRID; y < H; ++y) {  // rows top to bottom: the viewport is the lowest
        for (int x = 0; x < GRID; ++x) {
            const Rgb c = pixel(x, y);
            worst = std::max(worst, std::abs(c.r - c.g));
            partly += c.g > 0 && c.g < 255;
        }
    }
    EXPECT_LE(worst, 1);
    EXPECT_GT(partly, GRID * GRID / 2);  // filtered: mostly between dark and lit
}

TEST_F(GLRendererTest, DepthClearLetsAnOverlayDrawOnTop) {
    Engine::World world(*view.scene, materials, {});
    Engine::Map map;
    Engine::Part wall;
    wall.id = 1;
    wall.p = {0, 5, -5};
    wall.s = {40, 10, 1};
    wall.c = 0xd01012;
    map.parts = {wall};
    world.load(map, true);
    view.camera->position = {0, 5, 10};
    view.camera->lookAt({0, 5, 0});
    draw();
    Rgb behind = pixel(W / 2, H / 2);
    EXPECT_GT(behind.r, behind.g);  // the red wall

    // An overlay box behind the wall, drawn after clearing depth alone.
    Scene overlay;
    auto box = std::make_unique<Mesh>(boxGeometry(2, 2, 2), std::vector<std::shared_ptr<Material>>{unlitMaterial({0, 0, 1})});
    box->position = {0, 5, -20};
    overlay.add(std::move(box));
    renderer.autoClear = false;
    renderer.clearDepth();
    renderer.render(overlay, *view.camera);
    renderer.autoClear = true;
    pixels.clear();
    Rgb centre = pixel(W / 2, H / 2);
    EXPECT_EQ(centre.b, 255);
    EXPECT_EQ(centre.r, 0);
    Rgb edge = pixel(5, H / 2);  // the wall is kept where the overlay is not
    EXPECT_GT(edge.r, edge.b);
}

TEST_F(GLRendererTest, TexturedFacesShowOneTilePerStudAndTheMarkerBlends) {
    Engine::Registries withTile;
    // A 2 x 2 picture: white top row, dark bottom row.
    withTile.TEXTURES.set("tile", "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAD0lEQVR4nGP4DwYMDWAAAElPCPveuh0tAAAAAElFTkSuQmCC");
    Engine::World world(*view.scene, std::make_shared<Engine::PartMaterials>(withTile), {.showSpawn = true});
    Engine::Map map;
    map.spawn = {20, 0, 0};
    world.load(map, true);
    view.camera->position = {0, 8, 0.01f};
    view.camera->lookAt({0, 0, 0});
    view.followSun({0, 0, 0});
    draw();
    // Along one column the picture repeats every stud: a bright and a dark
    // band a stud, so five studs show ten changes (half or double the
    // density would show five or twenty).
    auto rowOf = [&](float z) { return int(std::lround((1 - view.camera->project({0, 0, z}).y) / 2 * H)); };
    int from = std::min(rowOf(-2.5f), rowOf(2.5f)), to = std::max(rowOf(-2.5f), rowOf(2.5f));
    ASSERT_GT(to - from, 40);
    int changes = 0;
    Rgb previous = pixel(W / 2, from);
    for (int y = from + 1; y <= to; ++y) {
        Rgb c = pixel(W / 2, y);
        if (std::abs(c.g - previous.g) > 20) ++changes;
        previous = c;
    }
    EXPECT_NEAR(changes, 10, 1);

    // The marker: translucent green over the plate.
    view.camera->position = {20, 6, 0.01f};
    view.camera->lookAt({20, 0, 0});
    view.followSun({20, 0, 0});
    draw();
    Rgb marker = pixel(W / 2, H / 2);
    EXPECT_GT(marker.g, marker.r + 60);
    world.marker->visible = false;
    draw();
    Rgb plate = pixel(W / 2, H / 2);
    EXPECT_NE(marker.g, plate.g);
    // Translucent: the plate shows through. The marker's own red is 0, so an
    // opaque marker would show none of the plate's red, and no marker all.
    EXPECT_GT(marker.r, 2);
    EXPECT_LT(marker.r, plate.r - 2);
}

// Parts of any size share their picture's one GL texture and draw in the
// same calls as parts of one size: each instance carries its own repeats.
TEST_F(GLRendererTest, PartsOfAnySizeShareTexturesAndDrawCalls) {
    Engine::Registries withTile;
    withTile.TEXTURES.set("tile", "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAD0lEQVR4nGP4DwYMDWAAAElPCPveuh0tAAAAAElFTkSuQmCC");
    auto drawCallsFor = [&](bool varied) {
        Engine::Render::Scene scene;
        Engine::World world(scene, std::make_shared<Engine::PartMaterials>(withTile), {});
        Engine::Map map;
        for (int i = 0; i < 60; ++i) {
            Engine::Part part;
            part.id = i + 1;
            part.t = "tile";
            part.c = 0xd01012;
            part.p = {double(i % 10) * 6 - 30, 1, double(i / 10) * 6 - 15};
            part.s = varied ? Engine::Vec3{1 + i * 0.137, 1.2 + i * 0.011, 2 + i * 0.071} : Engine::Vec3{4, 1.2, 2};
            map.parts.push_back(part);
        }
        world.load(map, true);
        Engine::Render::GLRenderer own;
        own.setSize(W, H);
        own.setFramebuffer(context.framebuffer());
        own.render(scene, *view.camera);
        EXPECT_EQ(own.textureCount(), 1u);  // the plate and every part: one picture
        return own.stats().drawCalls;
    };
    EXPECT_EQ(drawCallsFor(true), drawCallsFor(false));
}

TEST_F(GLRendererTest, LinesAndSpritesDrawInTheirOrder) {
    Scene scene;
    scene.hasBackground = true;
    scene.background = {0, 0, 0};
    auto edgesLook = std::make_shared<Material>();
    edgesLook->kind = Material::Kind::Line;
    edgesLook->color = {1, 1, 0};
    auto edges = std::make_unique<Lines>(boxEdgesGeometry(), edgesLook);
    edges->scale = {4, 4, 4};
    scene.add(std::move(edges));

    // A picture drawn by the caller, shown as a sprite over everything.
    auto picture = std::make_shared<Image>(Image{2, 2, std::vector<uint8_t>(16, 255)});
    auto spriteLook = std::make_shared<Material>();
    spriteLook->kind = Material::Kind::Sprite;
    spriteLook->map = std::make_shared<Texture>();
    spriteLook->map->image = picture;
    spriteLook->color = {0, 1, 0};
    spriteLook->transparent = true;
    spriteLook->depthTest = false;
    auto sprite = std::make_unique<Sprite>(spriteLook);
    sprite->position = {-3, 0, -30};  // behind the box, yet on top
    sprite->scale = {1, 1, 1};
    sprite->renderOrder = 10;
    scene.add(std::move(sprite));

    view.camera->position = {0, 0, 10};
    view.camera->lookAt({0, 0, 0});
    renderer.render(scene, *view.camera);
    pixels.clear();
    // The box's top edge crosses the centre column somewhere above the middle.
    bool yellow = false;
    for (int y = 0; y < H / 2; ++y) {
        Rgb c = pixel(W / 2, y);
        yellow = yellow || (c.r > 150 && c.g > 150 && c.b < 80);
    }
    EXPECT_TRUE(yellow);
    glm::vec3 ndc = view.camera->project({-3, 0, -30});
    Rgb s = pixel(int((ndc.x + 1) / 2 * W), int((1 - ndc.y) / 2 * H));
    EXPECT_GT(s.g, 200);
    EXPECT_LT(s.r, 60);
}

TEST_F(GLRendererTest, FarPartsFadeIntoTheFog) {
    Engine::World world(*view.scene, materials, {});
    Engine::Map map;
    Engine::Part far;
    far.id = 1;
    far.p = {0, 40, -400};
    far.s = {200, 80, 1};
    far.c = 0x2a2a2a;
    map.parts = {far};
    world.load(map, true);
    view.camera->far = 700;
    view.camera->updateProjectionMatrix();
    view.camera->position = {0, 40, 0};
    view.camera->lookAt({0, 40, -400});
    draw();
    Rgb c = pixel(W / 2, H / 2);  // 400 studs away: past the fog's end
    EXPECT_NEAR(c.r, 0x8f, 2);
    EXPECT_NEAR(c.g, 0xd3, 2);
    EXPECT_NEAR(c.b, 0xff, 2);
}

// Leaving out what is hidden changes no pixel: a dense cloud of turned,
// textured parts of every size, seen from inside it, from above and at a
// grazing angle, draws exactly the same picture (shadows included) with and
// without it, while most parts are left out of the picture and many out of
// the shadow map.
TEST_F(GLRendererTest, SkippingHiddenPartsKeepsThePictureExact) {
    Engine::Registries withTile;
    withTile.TEXTURES.set("tile", "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAD0lEQVR4nGP4DwYMDWAAAElPCPveuh0tAAAAAElFTkSuQmCC");
    Engine::World world(*view.scene, std::make_shared<Engine::PartMaterials>(withTile), {});
    Engine::Map map;
    std::mt19937 rng(26);
    auto uniform = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };
    for (int i = 0; i < 3000; ++i) {
        Engine::Part part;
        part.id = i + 1;
        part.p = {uniform(-60, 60), uniform(0.6, 30), uniform(-60, 60)};
        part.s = {uniform(1, 9), i % 3 ? 1.2 : uniform(0.2, 6), uniform(1, 9)};
        if (i % 5 == 0) part.r = {0, double(int(uniform(0, 8)) * 45), i % 10 ? 0.0 : 30.0};
        part.c = Engine::COLORS[size_t(i) % Engine::COLORS.size()].second;
        part.t = i % 2 ? "tile" : "";
        map.parts.push_back(part);
    }
    world.load(map, true);
    const std::pair<glm::vec3, glm::vec3> poses[] = {{{0, 15, 0}, {30, 10, -40}}, {{0, 120, 30}, {0, 0, 0}}, {{-90, 2, -5}, {60, 4, 0}}};
    const auto [mostHidden, shaded] = compareSkipping(poses);
    EXPECT_GT(mostHidden, 1500);
    EXPECT_GT(shaded, 300);
}

// A wall of bricks face to face, and rows of them with gaps from a tenth of
// a pixel to a few, in front of colourful bricks further back; a plate
// reaching past the far plane; a wall drawn without depth writes and a
// see-through roof that casts no shadow: left out only what no pixel shows.
TEST_F(GLRendererTest, SkippingKeepsEveryPixelAtSeamsGapsAndOddSurfaces) {
    Engine::World world(*view.scene, materials, {});
    Engine::Map map;
    auto add = [&](Engine::Vec3 p, Engine::Vec3 size, uint32_t colour) { addPart(map, p, size, colour); };
    for (int row = 0; row < 6; ++row)
        for (int k = 0; k < 24; ++k) {
            // Row 0 face to face; the others with gaps that grow row by row.
            const double gap = row == 0 ? 0 : 0.004 * std::pow(2.5, row);
            add({-24 + k * (2 + gap), 0.6 + 1.2 * row, 0}, {2, 1.2, 1}, Engine::COLORS[size_t(k + row) % Engine::COLORS.size()].second);
        }
    for (int i = 0; i < 200; ++i)
        add({-24 + (i % 40) * 1.3, 0.6 + 1.2 * (i / 40), -4.0 - (i % 3)}, {1.1, 1.2, 1.1}, Engine::COLORS[size_t(i) % 7].second);
    add({0, -0.5, -495}, {40, 0.4, 990}, 0x33aa55);  // from the wall back to 990 studs, past the far plane
    world.load(map, true);
    // Not a part's look: a wall that writes no depth, and a see-through roof.
    auto noDepth = std::make_shared<Material>();
    noDepth->depthWrite = false;
    noDepth->color = {0.9f, 0.2f, 0.2f};
    auto* wall = view.scene->add(std::make_unique<Mesh>(boxGeometry(12, 10, 0.5f), std::vector<std::shared_ptr<Material>>{noDepth}));
    wall->position = {8, 5, 3};
    auto clear = std::make_shared<Material>();
    clear->transparent = true;
    clear->opacity = 0.3f;
    auto* roof = static_cast<Mesh*>(view.scene->add(std::make_unique<Mesh>(boxGeometry(60, 0.5f, 30), std::vector<std::shared_ptr<Material>>{clear})));
    roof->position = {0, 12, -2};
    roof->castShadow = true;
    const std::pair<glm::vec3, glm::vec3> poses[] = {
        {{0.3f, 4, 30}, {0.3f, 3, 0}}, {{-3, 6, 18}, {2, 2, -3}}, {{10, 2, 12}, {-4, 4, -2}}, {{0, 3, 45}, {0, 3, -100}}};
    for (const auto& pose : poses) view.followSun(pose.second);
    const auto [mostHidden, shaded] = compareSkipping(poses);
    EXPECT_GT(mostHidden, 50);
}

// Slots of less than a pixel to a few between the parts of a wall, each
// with a box behind it that only the slot shows, the slots at every offset
// within a pixel: across and along the picture's rows. A box seen through a
// sliver of its slot is drawn.
TEST_F(GLRendererTest, SkippingKeepsWhatASliverShows) {
    Engine::World world(*view.scene, materials, {});
    Engine::Map map;
    auto add = [&](Engine::Vec3 p, Engine::Vec3 size, uint32_t colour) { addPart(map, p, size, colour); };
    // Seen from 20 studs: about 7 pixels a stud. Bands of 2 studs, one a
    // slot: upright slots (between walls side by side) in the lower half,
    // level ones (between walls one over the other) in the upper.
    for (int band = 0; band < 14; ++band) {
        const double slot = 0.03 + 0.011 * band;   // 0.2 to 1.2 pixels
        const double at = -6 + 0.37 * band;        // at every offset within a pixel
        if (band < 7) {
            const double y = -7 + 2 * band;
            add({(at - slot / 2 - 30) / 2, y, 0}, {30 + at - slot / 2, 2, 0.5}, 0x1e1e1e);  // from -30 to the slot
            add({(at + slot / 2 + 30) / 2, y, 0}, {30 - at - slot / 2, 2, 0.5}, 0x1e1e1e);  // from the slot to 30
            add({at, y, -1}, {0.6, 1, 0.5}, 0xffcd03);
        } else {
            const double x = -14 + 4 * (band - 7);
            const double y = 7 + 0.37 * (band - 7);
            add({x, y - slot / 2 - 1, 0}, {4, 2, 0.5}, 0x1e1e1e);
            add({x, y + slot / 2 + 1, 0}, {4, 2, 0.5}, 0x1e1e1e);
            add({x, y, -1}, {1, 0.6, 0.5}, 0xffcd03);
        }
    }
    world.load(map, true);
    view.followSun({0, 0, 0});
    // Shifted by about a fifth of a pixel at a time, the slots fall at every
    // offset within a cell.
    std::vector<std::pair<glm::vec3, glm::vec3>> poses;
    for (int k = 0; k < 6; ++k) {
        const glm::vec3 shift(0.029f * float(k), 0.017f * float(k), 0);
        poses.push_back({glm::vec3(0, 0, 20) + shift, shift});
    }
    const auto [mostHidden, shaded] = compareSkipping(poses);
    EXPECT_GT(mostHidden, 0);
}

// A see-through roof between the sun and the tower casts no shadow, so it
// hides no caster from the sun: the tower's shadow is drawn all the same.
TEST_F(GLRendererTest, ASeeThroughCasterHidesNoOtherCaster) {
    Engine::World world(*view.scene, materials, {});
    showTower(world);
    auto clear = std::make_shared<Material>();
    clear->transparent = true;
    clear->opacity = 0.3f;
    auto* roof = static_cast<Mesh*>(view.scene->add(std::make_unique<Mesh>(boxGeometry(60, 0.5f, 60), std::vector<std::shared_ptr<Material>>{clear})));
    roof->position = glm::vec3(0, 35, 0) + glm::normalize(glm::vec3(30, 60, 20)) * 5.0f;
    roof->castShadow = true;
    const std::pair<glm::vec3, glm::vec3> poses[] = {{{0, 60, 0.01f}, {0, 0, 0}}, {{20, 40, 30}, {0, 0, 0}}};
    for (const auto& pose : poses) compareSkipping(std::span(&pose, 1));
}

// Columns of bricks with narrow gaps, a few pixels a brick on the picture:
// they hide what is behind them only together, and the sight lines down the
// gaps show the bricks' sides.
TEST_F(GLRendererTest, SkippingHiddenBricksKeepsThePictureExact) {
    Engine::World world(*view.scene, materials, {});
    Engine::Map map;
    for (int i = 0; i < 2400; ++i) {
        const int k = i % 400;
        Engine::Part part;
        part.id = i + 1;
        part.p = {double(k % 20) * 1.5 - 14, 0.6 + 1.2 * double(i / 400), double(k / 20) * 1.5 - 14};
        part.s = {1.2, 1.2, 1.2};
        part.c = Engine::COLORS[size_t(k % 20) % Engine::COLORS.size()].second;
        map.parts.push_back(part);
    }
    world.load(map, true);
    const std::pair<glm::vec3, glm::vec3> poses[] = {
        {{0, 40, 90}, {0, 0, 0}}, {{35, 18, 30}, {0, 4, 0}}, {{-60, 30, -50}, {0, 3, 0}}, {{2, 70, 8}, {0, 0, 0}}};
    const auto [mostHidden, shaded] = compareSkipping(poses);
    EXPECT_GT(mostHidden, 1000);
    EXPECT_GT(shaded, 500);
}

}  // namespace
