// Character figures: a root at the character's feet, turned to its facing
// (0 faces +z), and four limb pivots that swing about their own x axes.
//
// makeFigure builds the built-in figure of simple shapes; buildFigure makes
// a custom figure from a model scene, sorting its top-level nodes into body
// and limbs by name. loadCustomFigure and newFigure answer later, through
// the `post` function the caller gives (its event loop), never during the
// call.
#pragma once

#include "engine/registries.h"
#include "engine/render/object3d.h"

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace Engine {

// The turn about y applied to the whole model inside the root.
inline constexpr double CHARACTER_TURN = 0;

enum class Limb { LeftArm, RightArm, LeftLeg, RightLeg };

struct LimbPrefix {
    std::string_view prefix;
    Limb limb;
    bool main;  // the limb's own name (hands and feet are extra pieces)
};
inline constexpr std::array<LimbPrefix, 8> LIMB_OF{{
    {"leftarm", Limb::LeftArm, true},
    {"lefthand", Limb::LeftArm, false},
    {"rightarm", Limb::RightArm, true},
    {"righthand", Limb::RightArm, false},
    {"leftleg", Limb::LeftLeg, true},
    {"leftfoot", Limb::LeftLeg, false},
    {"rightleg", Limb::RightLeg, true},
    {"rightfoot", Limb::RightLeg, false},
}};

struct Figure {
    // The root is owned here while it is in no scene; whoever puts it into a
    // scene moves it out of `owned` (and back when taking it out).
    std::unique_ptr<Render::Object3D> owned;
    Render::Object3D* root = nullptr;
    Render::Object3D* legL = nullptr;
    Render::Object3D* legR = nullptr;
    Render::Object3D* armL = nullptr;
    Render::Object3D* armR = nullptr;
    std::optional<double> height;  // custom figures: the top above the feet, at rest
    // The one empty group that missing limbs share; in no scene.
    std::unique_ptr<Render::Object3D> spareLimb;
};

Figure makeFigure();

// A custom figure from a model scene (top-level children of `scene`), or an
// error text. The scene's nodes move into the figure.
std::variant<Figure, std::string> buildFigure(std::unique_ptr<Render::Group> scene);

// Runs a task later on the caller's thread (its event loop).
using Post = std::function<void(std::function<void()>)>;

// Later: the custom figure from MODELS["character"], or nothing (no entry;
// or a model that fails, with "Could not load the character model:" and the
// error in the diagnostic log).
void loadCustomFigure(const Registries& registries, const Post& post,
                      std::function<void(std::optional<Figure>)> done);
// Later: a custom figure, else a built-in one.
void newFigure(const Registries& registries, const Post& post, std::function<void(Figure)> done);

// Sets the limb swings from the character's state; `walk` is the walk phase.
void animateFigure(Figure& figure, bool moving, bool onGround, double walk);

}  // namespace Engine
