#include "engine/session_words.h"

#include "engine/run_words.h"

namespace Engine {

std::string statusText(SessionStatus status, size_t others, bool retrying) {
    switch (status) {
    case SessionStatus::Connecting: return "Connecting\u2026";
    case SessionStatus::Online:
        return "Online \u00B7 " + (others == 1 ? std::string("1 other player") : std::to_string(others) + " other players");
    case SessionStatus::Offline: return retrying ? "Offline \u00B7 trying again\u2026" : "Offline";
    }
    return {};
}

std::string verdictText(std::optional<double> time, bool best, const std::string& error) {
    if (!time) return "Run not counted: " + error;
    return (best ? "New best: " : "Checked: ") + secondsText(*time);
}

std::string waitingText(const std::string& why) {
    std::string reason = why.substr(0, why.find(". "));
    if (!reason.empty() && reason.back() == '.') reason.pop_back();
    return "Your run waits to be checked: " + reason + ". It is sent again in a moment.";
}

std::vector<std::string> boardLines(const std::vector<BestTime>& times) {
    std::vector<std::string> lines{"Best times"};
    for (size_t i = 0; i < times.size(); ++i)
        lines.push_back(std::to_string(i + 1) + ". " + times[i].name + "  " + secondsText(times[i].time));
    if (times.empty()) lines.push_back("No one has finished yet");
    return lines;
}

}  // namespace Engine
