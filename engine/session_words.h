// What an online game says, in the words `tamberly play` and the page show:
// the connection's status, the verdict on a finished run, and the board of
// best times.
#pragma once

#include "engine/game_session.h"

#include <optional>
#include <string>
#include <vector>

namespace Engine {

// "Connecting…", "Online · 2 other players", "Offline · trying again…", …
std::string statusText(SessionStatus status, size_t others, bool retrying);
// "New best: 9.50 s", "Checked: 12.25 s" or "Run not counted: " and why.
std::string verdictText(std::optional<double> time, bool best, const std::string& error);
// A finished run that waits: "Your run waits to be checked: " the reason's
// first sentence (what follows it, "try again", is done for the player)
// ". It is sent again in a moment."
std::string waitingText(const std::string& why);
// "Best times" and a line a place ("1. ann  9.50 s"), or "No one has
// finished yet".
std::vector<std::string> boardLines(const std::vector<BestTime>& times);

}  // namespace Engine
