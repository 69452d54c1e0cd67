// The reach guide: with a part selected in build mode, faint rings over it
// show where a character standing on its top can land with one jump, one
// ring a brick layer apart from level up to the highest top a jump reaches
// (the controller's own numbers, measured by running it: jump_reach.h).
// A part whose top lies inside the ring of its height can be reached. A
// moving part's rings go round everywhere it goes. The
// rings are lines in the overlay, rebuilt only when the part changes, and
// never part of the map.
#pragma once

#include "engine/jump_reach.h"
#include "engine/map.h"
#include "engine/render/object3d.h"

#include <optional>

namespace Studio {

class EditorDocument;

class ReachGuide {
public:
    ReachGuide(Engine::Render::Scene& overlay, Engine::JumpModel model);

    // Follows the document's selection: the last part chosen, when shown.
    void update(EditorDocument& doc, bool show);
    bool shown() const;
    // The rings' heights above the top and their reach past its edges.
    const std::vector<std::pair<double, double>>& rings() const { return rings_; }
    const Engine::Render::Lines& lines() const { return *lines_; }

private:
    void build(const Engine::Part& part);

    Engine::Render::Lines* lines_;
    Engine::JumpModel model_;
    std::optional<Engine::Part> drawnFor_;
    std::vector<std::pair<double, double>> rings_;
};

}  // namespace Studio
