#include "engine/diagnostics.h"
#include "engine/figure.h"
#include "engine/render/bounds.h"
#include "assets/shipped_registries.h"

#include <gtest/gtest.h>

#include <deque>
#include <numbers>

using namespace Engine;

namespace {

// A stand-in event loop: posted tasks run when the test says so.
struct Loop {
    std::deque<std::function<void()>> tasks;
    Post post() {
        return [this](std::function<void()> task) { tasks.push_back(std::move(task)); };
    }
    void run() {
        while (!tasks.empty()) {
            auto task = std::move(tasks.front());
            tasks.pop_front();
            task();
        }
    }
};

glm::vec3 worldOf(Render::Object3D* o) { return o->worldPosition(); }

void expectAt(Render::Object3D* o, glm::vec3 p) {
    glm::vec3 w = worldOf(o);
    EXPECT_NEAR(w.x, p.x, 1e-5);
    EXPECT_NEAR(w.y, p.y, 1e-5);
    EXPECT_NEAR(w.z, p.z, 1e-5);
}

bool holdsNamed(Render::Object3D* parent, const std::string& name) {
    for (const auto& c : parent->children())
        if (c->name == name) return true;
    return false;
}

TEST(CustomFigure, TheShippedCharacterArrivesLaterWithItsJoints) {
    Registries registries = Assets::shippedRegistries();
    Loop loop;
    std::optional<Figure> figure;
    bool answered = false;
    loadCustomFigure(registries, loop.post(), [&](std::optional<Figure> f) {
        answered = true;
        figure = std::move(f);
    });
    EXPECT_FALSE(answered);  // never during the call
    loop.run();
    ASSERT_TRUE(answered);
    ASSERT_TRUE(figure);
    ASSERT_TRUE(figure->height);
    EXPECT_NEAR(*figure->height, 5.21875, 1e-6);
    figure->root->updateMatrixWorld();
    expectAt(figure->legL, {-0.5f, 2, 0});
    expectAt(figure->legR, {0.5f, 2, 0});
    expectAt(figure->armL, {-1.5f, 4, 0});
    expectAt(figure->armR, {1.5f, 4, 0});
    EXPECT_TRUE(holdsNamed(figure->armL, "LeftHand"));
    EXPECT_TRUE(holdsNamed(figure->armR, "RightHand"));
    EXPECT_TRUE(holdsNamed(figure->armL, "LeftArm"));
    // Moving into the joints kept every piece where it was.
    Render::Box3 bounds = Render::worldBounds(*figure->root);
    EXPECT_NEAR(bounds.min.y, 0, 1e-5);
    EXPECT_NEAR(bounds.min.x, -2, 1e-5);
    EXPECT_NEAR(bounds.max.x, 2, 1e-5);
}

// A model scene of named boxes, each a unit box at the given place.
std::unique_ptr<Render::Group> sceneOf(std::initializer_list<std::pair<const char*, glm::vec3>> nodes) {
    auto scene = std::make_unique<Render::Group>();
    for (const auto& [name, position] : nodes) {
        auto node = std::make_unique<Render::Group>();
        node->name = name;
        node->position = position;
        node->add(std::make_unique<Render::Mesh>(Render::boxGeometry(1, 1, 1),
                                                 std::vector<std::shared_ptr<Render::Material>>{Render::lambertMaterial({1, 1, 1})}));
        scene->add(std::move(node));
    }
    return scene;
}

TEST(CustomFigure, NodesAreSortedIntoLimbsByNamePrefix) {
    auto built = buildFigure(sceneOf({{"Right Foot", {0.5f, 0.5f, 0}},
                                      {"ArmLeft", {-3, 3, 0}},
                                      {"left_arm", {-1.5f, 3, 0}},
                                      {"LEFTARMLower2", {-1.5f, 1, 0}},
                                      {"Torso", {0, 3, 0}}}));
    ASSERT_TRUE(std::holds_alternative<Figure>(built));
    Figure& f = std::get<Figure>(built);
    f.root->updateMatrixWorld();
    // "RightFoot" alone makes the right leg; its joint sits at the foot's top.
    expectAt(f.legR, {0.5f, 1, 0});
    EXPECT_TRUE(holdsNamed(f.legR, "Right Foot"));
    // The first main node fixes the joint; both left-arm nodes swing with it.
    expectAt(f.armL, {-1.5f, 3.5f, 0});
    EXPECT_TRUE(holdsNamed(f.armL, "left_arm"));
    EXPECT_TRUE(holdsNamed(f.armL, "LEFTARMLower2"));
    // "ArmLeft" does not begin with a limb prefix: body.
    Render::Object3D* inner = f.root->children().front().get();
    EXPECT_TRUE(holdsNamed(inner, "ArmLeft"));
    EXPECT_TRUE(holdsNamed(inner, "Torso"));
    // Missing limbs share one empty group outside any scene.
    EXPECT_EQ(f.legL, f.armR);
    EXPECT_EQ(f.legL, f.spareLimb.get());
    EXPECT_NEAR(*f.height, 3.5, 1e-6);
    // Pieces stay where they were in the world.
    for (const auto& c : f.armL->children())
        if (c->name == "LEFTARMLower2") expectAt(c.get(), {-1.5f, 1, 0});
}

TEST(CustomFigure, MissingOrBrokenModelsGiveTheBuiltInFigure) {
    std::vector<std::string> warnings;
    setDiagnosticSink([&](std::string_view w) { warnings.emplace_back(w); });
    Loop loop;

    Registries none;
    std::optional<Figure> nothing = Figure{};
    loadCustomFigure(none, loop.post(), [&](std::optional<Figure> f) { nothing = std::move(f); });
    loop.run();
    EXPECT_FALSE(nothing);
    EXPECT_TRUE(warnings.empty());

    Registries broken;
    broken.MODELS.set("character", Json(Json::Object{{"asset", Json("not a glTF asset")}}));
    std::optional<Figure> figure;
    newFigure(broken, loop.post(), [&](Figure f) { figure = std::move(f); });
    EXPECT_FALSE(figure);
    loop.run();
    ASSERT_TRUE(figure);
    EXPECT_FALSE(figure->height);  // the built-in figure carries none
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_TRUE(warnings[0].starts_with("Could not load the character model: ")) << warnings[0];
    setDiagnosticSink(nullptr);
}

TEST(BuiltInFigure, StandsFromTheSolesToTheHeadStud) {
    Figure f = makeFigure();
    f.root->updateMatrixWorld();
    Render::Box3 b = Render::worldBounds(*f.root);
    EXPECT_NEAR(b.min.y, 0, 1e-5);
    EXPECT_NEAR(b.max.y, 4.675, 1e-5);
    EXPECT_NEAR(b.max.z, 0.6, 1e-5);  // the eyes stand out on the +z face
    expectAt(f.armR, {1.25f, 3.25f, 0});
}

TEST(AnimateFigure, SwingsByStateAndPhase) {
    Figure f = makeFigure();
    // The swing of a pivot: where its downward direction has turned about x.
    auto swing = [](Render::Object3D* p) {
        glm::vec3 down = glm::mat3_cast(p->quaternion) * glm::vec3(0, -1, 0);
        return std::atan2(-down.z, -down.y);
    };
    struct Case {
        bool moving, onGround;
        double walk;
        float legL, legR, armL, armR;
    } cases[] = {
        {true, true, std::numbers::pi / 2, 0.75f, -0.75f, -0.75f, 0.75f},
        {false, true, std::numbers::pi / 2, 0, 0, 0, 0},
        {true, false, 1.0, 0.5f, -0.3f, -2.6f, -2.6f},
        {false, false, 0.0, 0.5f, -0.3f, -2.6f, -2.6f},
    };
    for (const Case& c : cases) {
        animateFigure(f, c.moving, c.onGround, c.walk);
        EXPECT_NEAR(swing(f.legL), c.legL, 1e-5);
        EXPECT_NEAR(swing(f.legR), c.legR, 1e-5);
        EXPECT_NEAR(swing(f.armL), c.armL, 1e-5);
        EXPECT_NEAR(swing(f.armR), c.armR, 1e-5);
    }
}

}  // namespace
