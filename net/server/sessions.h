// Play sessions: players who logged in with a token, joined a game by its
// name and report where they are. Every player gets, twenty times a second,
// a `players` list of the others in the same game (never themselves and
// never anyone of another game); `leave` and `roster` go out when someone
// comes or goes, and chat lines are relayed with the sender's name.
//
// Nothing a client sends is trusted: fields are checked (finite numbers in
// the world's range, texts of bounded length), chat lose line breaks,
// control characters and direction overrides, and state, chat and join
// messages past a per-player rate are dropped. A state may carry the step
// of the player's run it was sent at ("k") and the run's number ("r", one
// more each time the run begins again): every LIVE_STRIDE steps one is
// kept, with its arrival time, so that a finished run can be held to what
// was played live. The class knows no sockets: it speaks
// through the `Send` function, so the server and tests drive it alike.
#pragma once

#include "engine/json.h"
#include "engine/run.h"
#include "net/server/rate_limit.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace GameServer {

// Where a player said they were at a step of their run, and when the server
// heard it.
struct LiveSample {
    int32_t step = 0;  // updates in the run's log when it was sent
    float x = 0, y = 0, z = 0;
    int64_t atMs = 0;
};
inline constexpr int32_t LIVE_STRIDE = 30;

struct SessionLimits {
    double statePerSecond = 25;  // state messages kept per second (the client sends at most 20)
    double stateBurst = 5;
    double chatPerSecond = 0.5;  // chat lines per second on average
    double chatBurst = 5;
    double joinPerSecond = 1;    // game changes (each tells two games who is there)
    double joinBurst = 5;
    size_t chatLength = 200;     // UTF-16 units kept of a chat line
    size_t gameLength = 100;     // UTF-16 units of a game name
    double coordinate = 100000;  // |x|, |z| and y up to this many studs
    double lowest = -1000;       // y from here
    double facing = 1000;        // |facing| in radians
};

class Sessions {
public:
    using ConnectionId = uint64_t;
    // Latest: a message that a newer one of its kind may replace while it
    // waits to go out (players lists); InOrder: everything else.
    enum class Delivery { InOrder, Latest };
    using Send = std::function<void(ConnectionId, const std::string& text, Delivery)>;

    explicit Sessions(Send send, SessionLimits limits = {});

    // A connection whose login was accepted; answers the player's id (one
    // per connection, so two windows of one account see each other).
    // `guest`: a visitor without an account, named "Guest N" (N its id),
    // who cannot chat.
    int64_t login(ConnectionId connection, const std::string& name, bool guest = false);
    std::string nameOf(ConnectionId connection) const;
    bool loggedIn(ConnectionId connection) const { return players_.count(connection) != 0; }
    // join, state and chat of a logged-in connection; anything else, and
    // anything from a connection that has not logged in, is ignored.
    // Whether the message was taken (valid and within its rate).
    bool message(ConnectionId connection, const Engine::Json& msg, int64_t nowMs);
    // The connection went: the others in its game hear `leave` and a roster.
    void drop(ConnectionId connection);
    // One `players` list to every player in a game (a player whose list is
    // empty and was empty last time too gets none), and every CLOCK_EVERY_MS
    // the world clock to each.
    void broadcast(int64_t nowMs);
    // The sessions' world clock, which moving parts keep time by: steps of
    // Engine::RUN_STEP since the server began. Each player hears it as
    // {"type": "clock", "steps": N} when joining and every CLOCK_EVERY_MS.
    int64_t worldSteps(int64_t nowMs) const { return nowMs * Engine::RUN_RATE / 1000; }
    static constexpr int64_t CLOCK_EVERY_MS = 5000;

    size_t playerCount() const { return players_.size(); }
    // The game a connection's player is in (empty: none, or no player).
    std::string gameOf(ConnectionId connection) const;
    // A message to everyone in a game.
    void tell(const std::string& game, const std::string& text) { sendToGame(game, text); }
    size_t joinedCount() const;
    // State messages taken since the start (after the checks and the rate).
    uint64_t statesAccepted() const { return statesAccepted_; }
    // What the player reported of their current run (since they joined, or
    // since the run began again), oldest first; and when they joined.
    std::vector<LiveSample> liveSamples(ConnectionId connection) const;
    int64_t joinedAt(ConnectionId connection) const;

private:
    struct Player {
        ConnectionId connection = 0;
        int64_t id = 0;
        std::string name;
        std::string game;  // empty until joined
        bool guest = false;
        bool hasState = false;
        std::array<double, 6> s{};
        RateLimit stateRate, chatRate, joinRate;
        bool sentEmpty = false;
        int64_t joinedMs = 0;
        int32_t lastStep = -1;            // the last step reported
        double run = -1;                  // the number the client gives its run
        std::vector<LiveSample> live;     // every LIVE_STRIDE steps of it
    };

    bool join(Player& p, const std::string& game, int64_t nowMs);
    void leaveGame(Player& p);
    void sendRoster(const std::string& game);
    bool state(Player& p, const Engine::Json& msg, int64_t nowMs);
    bool chat(Player& p, const Engine::Json& msg, int64_t nowMs);
    void sendToGame(const std::string& game, const std::string& text);
    void sendClock(const Player& p, int64_t nowMs);

    Send send_;
    SessionLimits limits_;
    int64_t nextId_ = 1;
    uint64_t statesAccepted_ = 0;
    int64_t clockSentMs_ = 0;
    std::unordered_map<ConnectionId, std::unique_ptr<Player>> players_;
    // Each game's players in the order they joined.
    std::unordered_map<std::string, std::vector<Player*>> games_;
};

}  // namespace GameServer
