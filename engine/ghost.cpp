#include "engine/ghost.h"

namespace Engine {

namespace {

constexpr float GHOST_OPACITY = 0.4f;

void fade(Render::Object3D& object) {
    if (object.kind == Render::Object3D::Kind::Mesh) {
        auto& mesh = static_cast<Render::Mesh&>(object);
        for (auto& material : mesh.materials) {
            // Fades a copy, since a material may be shared with other meshes that must stay solid.
            auto faded = std::make_shared<Render::Material>(*material);
            faded->opacity = GHOST_OPACITY;
            faded->transparent = true;
            faded->depthWrite = false;
            faded->batch = nullptr;
            material = std::move(faded);
        }
        mesh.castShadow = false;
    }
    for (const auto& child : object.children()) fade(*child);
}

}  // namespace

Ghost::Ghost(Render::Scene& scene, World& world, const Registries& registries, const Post& post,
             std::vector<RunFrame> frames, double height, WorldClock start)
    : player_(scene, world, registries, post), run_(world), frames_(std::move(frames)),
      height_(height), start_(start) {
    reset();
}

void Ghost::reset() {
    run_.restart(player_);
    player_.clock = start_;
    player_.h = height_;
    next_ = 0;
    time_ = 0;
    seeThrough();
}

void Ghost::seeThrough() {
    // Remembers the root already faded, so materials are copied once per figure rather than on
    // each call.
    if (faded_ == player_.fig.root) return;
    faded_ = player_.fig.root;
    fade(*player_.fig.root);
}

void Ghost::follow(double clock) {
    seeThrough();  // a custom figure may have arrived
    player_.h = height_;
    // The recorded run's first frames stand at the spawn and take no time on
    // its clock: replayed at once, as the live character stands there too.
    // Where parts move, standing is no standing still (a lift carries): one
    // a live update, then, while the live run stands too.
    const bool moving = !player_.world.movers().empty();
    if (moving && clock <= 0) {
        if (next_ < frames_.size() && !run_.started() && !frames_[next_].moves()) {
            const RunFrame& f = frames_[next_++];
            player_.update(f.dt, f.move, f.jump);
            run_.afterUpdate(player_, f);
        }
        return;
    }
    while (next_ < frames_.size() && !run_.started() && !frames_[next_].moves()) {
        const RunFrame& f = frames_[next_++];
        player_.update(f.dt, f.move, f.jump);
        run_.afterUpdate(player_, f);
    }
    while (next_ < frames_.size() && clock > 0 && time_ + frames_[next_].dt <= clock + 1e-12) {
        const RunFrame& f = frames_[next_++];
        player_.update(f.dt, f.move, f.jump);
        run_.afterUpdate(player_, f);
        time_ = run_.clock();
    }
}

}  // namespace Engine
