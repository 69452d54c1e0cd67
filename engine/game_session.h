// The client's side of a play session, without a socket: what it says to
// the game server and what it makes of the answers. It logs in with the
// player's token, joins the game by its name, reports the own player about
// twenty times a second and shows every other player of the same game as a
// character figure with a floating name tag, gliding from one reported
// position to the next. Chat and the roster go to the game through hooks.
//
// On a course the finished run's steps go to the server, which replays them
// and keeps the best times; the client asks for the game's best times and
// for the record's run to race as a ghost.
//
// The platform owns the connection and tells this class when it opens
// (`connected`), what arrives (`received`) and when it ends (`lost`); it
// sends through `SessionLink::send`. `tamberly play` does that with Qt's
// WebSocket (net/multiplayer.h), the page with the browser's. Every text
// from the server is cleaned to one line before a hook sees it.
#pragma once

#include "engine/figure.h"
#include "engine/json.h"
#include "engine/render/texture.h"
#include "engine/run.h"

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <glm/glm.hpp>

namespace Engine {

class Player;

enum class SessionStatus { Connecting, Online, Offline };
// "connecting", "online", "offline"
const char* statusName(SessionStatus status);

struct OtherPlayer {
    glm::dvec3 pos{0.0};
    glm::dvec3 target{0.0};
    double facing = 0;
    double targetFacing = 0;
    std::optional<Figure> fig;
    double walk = 0;
    bool moving = false;
    bool air = false;
    std::string name;  // as the server gave it, cleaned
};

struct SessionMe {
    Json id;
    std::string name;
};

// What `send` reads of the own player.
struct PlayerState {
    glm::dvec3 pos{0.0};
    double facing = 0;
    bool moving = false;
    bool onGround = true;
    // While a run is under way: the steps in its log, and which run it is
    // (one more at each restart). The server holds a finished run to these.
    std::optional<int64_t> step;
    int64_t run = 0;
};

// One line of a game's best times.
struct BestTime {
    std::string name;
    double time = 0;
};

// The record's run, to race.
struct GhostRun {
    std::string name;
    double time = 0;
    std::vector<RunFrame> frames;
    int64_t clock = 0;  // the world clock at its first step, in steps
};

// What the platform gives a session.
struct SessionLink {
    std::function<bool()> open;                                 // the connection is up
    std::function<void(const std::string& text)> send;         // one text message on it
    std::function<void(int ms, std::function<void()>)> later;  // a task on this thread after `ms`
    Post post;                                                 // where figures finish loading
    std::function<Render::Image(const std::string& name)> tagPicture;  // a name tag's picture
    std::function<int64_t()> clock;                            // milliseconds of a monotonic clock
};

// The text shown when a finished run waits for a connection.
inline constexpr const char* SERVER_OFFLINE = "The server is offline right now";

class GameSession {
public:
    GameSession(Render::Scene& scene, std::string game, std::optional<std::string> token, const Registries& registries,
                SessionLink link, int finishRetryMs = 3000);
    virtual ~GameSession();
    GameSession(const GameSession&) = delete;
    GameSession& operator=(const GameSession&) = delete;

    std::optional<std::string> token;
    bool guest = false;  // without a token: plays as a guest, where the server lets guests play
    Render::Scene& scene;
    const std::string game;
    // Keyed by the id's JSON text, so that ids of any JSON kind compare.
    std::map<std::string, OtherPlayer> others;
    SessionStatus status = SessionStatus::Connecting;
    std::optional<SessionMe> me;
    int64_t lastSend = 0;

    std::function<void(SessionStatus, size_t)> onChange;
    std::function<void(std::optional<std::string> error)> onNeedLogin;
    std::function<void(bool)> onAuth;
    std::function<void(const Json& msg)> onChat;
    std::function<void(const Json& list)> onRoster;
    // The game's best times, best first (on joining and after each record).
    std::function<void(const std::vector<BestTime>&)> onTimes;
    // The verdict on a finished run: its time and whether it is the
    // player's best, or what was wrong.
    std::function<void(std::optional<double> time, bool best, const std::string& error)> onFinished;
    // A finished run waits: the server could not take it now (busy, or
    // another run of the player's is being checked) or the connection is
    // down. It is kept and sent again until a verdict comes.
    std::function<void(const std::string& why)> onFinishWaiting;
    std::function<void(std::optional<GhostRun> ghost, const std::string& error)> onGhost;
    // The game's record run, asked for quietly on joining and after each new
    // best of the player's, for its splits (set it before the connection
    // opens). It is not shown as a ghost.
    std::function<void(const GhostRun& record)> onRecord;
    // The game session's world clock, in steps, as the server tells it on
    // joining and every few seconds: moving parts keep time by it.
    std::function<void(int64_t steps)> onClock;

    // The connection opened: logs in with the token (or as a guest), or asks
    // for a login.
    void connected();
    // One message from the server.
    void received(std::string_view text);
    // The connection ended: the others go, and a new one needs a new login.
    void lost();

    void handleAuth(const Json& msg);
    void sendChat(const std::string& text);
    // A finished run on the map with digest `map` (engine/run.h mapDigest),
    // played in fixed steps (RUN_STEP each, one input a step), kept until the
    // server's verdict on it (a newer one replaces it).
    // `clock`: the world clock at the first step (none sent when 0).
    void sendFinish(const std::string& map, double time, const std::vector<RunFrame>& steps, int64_t clock = 0);
    bool finishPending() const { return pendingFinish_.has_value(); }
    void requestTimes();
    void requestGhost();
    void requestRecord();
    void setStatus(SessionStatus s);
    void send(const Player& player, std::optional<int64_t> step = std::nullopt, int64_t run = 0);
    void send(const PlayerState& player);
    void updateOthers(const Json::Array& list);
    void remove(const std::string& id);
    // Glides the others toward where they were last reported.
    void update(double dt);

private:
    bool linkOpen() const { return link_.open && link_.open(); }
    void sendJson(const Json& msg);
    void sendPendingFinish();
    void retryFinishLater();

    const Registries& registries_;
    SessionLink link_;
    int finishRetryMs_;
    std::optional<Json> pendingFinish_;
    int64_t retryGeneration_ = 0;  // a retry of an earlier generation does nothing
    bool retrying_ = false;
    // The ghosts asked for on this connection, oldest first: true for a
    // quiet ask for the record. The server answers them in order.
    std::deque<bool> ghostAsks_;
    static constexpr size_t GHOST_ASKS = 4;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace Engine
