// The multiplayer session client: connects to the game server with the
// player's login token, joins the game by its name, reports the own player
// about twenty times a second and shows every other player of the same game
// as a character figure with a floating name tag, gliding from one reported
// position to the next. Chat and the roster go to the game through hooks.
//
// On a course the finished run's input log goes to the server, which
// replays it and keeps the best times; the client asks for the game's best
// times and for the record's run to race as a ghost.
//
// The game makes one client, sets its hooks, and calls `send` and `update`
// on every frame. Everything runs on the thread that made the client.
#pragma once

#include "engine/figure.h"
#include "engine/json.h"
#include "engine/run.h"

#include <QObject>
#include <QList>
#include <QPointer>
#include <QTimer>
#include <QSslCertificate>
#include <QString>

#include <functional>
#include <map>
#include <set>
#include <optional>
#include <string>

#include <glm/glm.hpp>

class QWebSocket;

namespace Engine {
class Player;
namespace Render {
class Scene;
}
}  // namespace Engine

namespace Net {

enum class Status { Connecting, Online, Offline };
// "connecting", "online", "offline"
const char* statusName(Status status);

struct OtherPlayer {
    glm::dvec3 pos{0.0};
    glm::dvec3 target{0.0};
    double facing = 0;
    double targetFacing = 0;
    std::optional<Engine::Figure> fig;
    double walk = 0;
    bool moving = false;
    bool air = false;
};

struct Me {
    Engine::Json id;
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
    std::vector<Engine::RunFrame> frames;
};

// What a server may send at most in one message (a ghost's log is the largest).
inline constexpr qint64 MAX_INCOMING = 8 * 1024 * 1024;

struct MultiplayerOptions {
    int reconnectMs = 3000;
    int finishRetryMs = 3000;  // a finished run the server could not take now is sent again after this
    // Milliseconds of a monotonic clock; the client's own when empty.
    std::function<int64_t()> clock;
    // Trusted for wss:// besides the system's certificates.
    QList<QSslCertificate> extraCertificates;
};

class Multiplayer : public QObject {
    Q_OBJECT
public:
    // Connects at once (the connection's events come on later turns, so
    // hooks set right after this are in place).
    Multiplayer(Engine::Render::Scene& scene, std::string game, QString url, std::optional<std::string> token,
                const Engine::Registries& registries, MultiplayerOptions options = {}, QObject* parent = nullptr);
    ~Multiplayer() override;

    std::optional<std::string> token;
    Engine::Render::Scene& scene;
    const std::string game;
    const QString url;
    // Keyed by the id's JSON text, so that ids of any JSON kind compare.
    std::map<std::string, OtherPlayer> others;
    Status status = Status::Connecting;
    std::optional<Me> me;
    int64_t lastSend = 0;

    std::function<void(Status, size_t)> onChange;
    std::function<void(std::optional<std::string> error)> onNeedLogin;
    std::function<void(bool)> onAuth;
    std::function<void(const Engine::Json& msg)> onChat;
    std::function<void(const Engine::Json& list)> onRoster;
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

    void connect();
    void handleAuth(const Engine::Json& msg);
    void sendChat(const std::string& text);
    // A finished run on the map with digest `map` (engine/run.h mapDigest),
    // played in fixed steps (RUN_STEP each, one input a step), kept until the
    // server's verdict on it (a newer one replaces it).
    void sendFinish(const std::string& map, double time, const std::vector<Engine::RunFrame>& steps);
    bool finishPending() const { return pendingFinish_.has_value(); }
    void requestTimes();
    void requestGhost();
    void setStatus(Status s);
    void send(const Engine::Player& player, std::optional<int64_t> step = std::nullopt, int64_t run = 0);
    void send(const PlayerState& player);
    void updateOthers(const Engine::Json::Array& list);
    void remove(const std::string& id);
    void update(double dt);

    bool open() const;

private:
    void received(const QString& text);
    void closed(QWebSocket* socket);
    int64_t now() const;
    void sendJson(const Engine::Json& msg);

    void sendPendingFinish();

    const Engine::Registries& registries_;
    MultiplayerOptions options_;
    QPointer<QWebSocket> socket_;
    std::optional<Engine::Json> pendingFinish_;
    QTimer finishRetry_;
};

}  // namespace Net
