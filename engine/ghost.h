// A recorded run raced beside the player: a character of its own, seen
// through, that replays the run's frames so that its clock keeps step with
// the live run's (`follow`). It collides with the world only, never with the
// player; its run's rules apply to it as they did when it was recorded, so
// a kill or a checkpoint sends it where it went then.
#pragma once

#include "engine/run.h"

namespace Engine {

class Ghost {
public:
    // `start`: the world clock at the run's first frame, as its log says.
    Ghost(Render::Scene& scene, World& world, const Registries& registries, const Post& post,
          std::vector<RunFrame> frames, double height, WorldClock start = {});

    // Steps through the frames whose recorded time falls within `clock` (the
    // live run's; where parts move, one standing frame a call until it runs).
    void follow(double clock);
    // Back to the spawn, at the run's start.
    void reset();
    const glm::dvec3& position() const { return player_.pos; }
    double time() const { return time_; }  // the recorded time reached
    bool done() const { return next_ >= frames_.size(); }

private:
    void seeThrough();

    Player player_;
    Run run_;
    std::vector<RunFrame> frames_;
    size_t next_ = 0;
    double time_ = 0;
    double height_;
    WorldClock start_;
    const Render::Object3D* faded_ = nullptr;  // the figure made see-through
};

}  // namespace Engine
