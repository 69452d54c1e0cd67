// The game in the page, online: the session's rules (engine/game_session.h)
// over the browser's WebSocket, which the page's script (online.js) holds.
// The script says when the socket opens, what arrives and when it ends;
// the program sends through the script and tells it what to show: the
// status, who is here, chat, the best times and toasts (all texts cleaned
// by the session). Other players are figures with name tags in the world,
// drawn by the page with the canvas's own text. On a course the run's splits
// are held against the game's record run.
#include "web/page.h"

#include "engine/clean_text.h"
#include "engine/name_tag.h"
#include "engine/run.h"
#include "engine/run_words.h"
#include "engine/session_words.h"

#include <emscripten/emscripten.h>
#include <emscripten/eventloop.h>

#include <cstring>

namespace Page {

namespace {

EM_JS(void, page_send, (const char* text), { Module.tamberlySend(UTF8ToString(text)); });
EM_JS(int, page_open, (), { return Module.tamberlyOpen() ? 1 : 0; });

// A name tag's picture: the name in white, outlined in dark, on clear,
// centred on the picture.
EM_JS(void, page_tag_picture, (const char* name, uint8_t* rgba, int width, int height), {
    var canvas = document.createElement('canvas');
    canvas.width = width;
    canvas.height = height;
    var c = canvas.getContext('2d');
    c.font = 'bold 56px sans-serif';
    c.textAlign = 'center';
    c.textBaseline = 'middle';
    c.lineJoin = 'miter';
    c.lineWidth = 10;
    c.strokeStyle = 'rgba(0, 0, 0, 0.8)';
    var text = UTF8ToString(name) || 'Player';
    c.strokeText(text, width / 2, height / 2);
    c.fillStyle = '#ffffff';
    c.fillText(text, width / 2, height / 2);
    HEAPU8.set(c.getImageData(0, 0, width, height).data, rgba);
});

// A task after `ms`, run only while the session that asked for it is the
// page's session (a new login makes a new one).
void later(int64_t session, int ms, std::function<void()> task) {
    auto* held = new std::function<void()>([session, task = std::move(task)] {
        if (viewer().session && viewer().sessionSerial == session) task();
    });
    emscripten_set_timeout([](void* data) {
        auto* task = static_cast<std::function<void()>*>(data);
        (*task)();
        delete task;
    }, ms, held);
}

Engine::Render::Image tagPicture(const std::string& name) {
    Engine::Render::Image image;
    image.width = Engine::NAME_TAG_WIDTH;
    image.height = Engine::NAME_TAG_HEIGHT;
    image.rgba.resize(size_t(image.width) * size_t(image.height) * 4);
    page_tag_picture(name.c_str(), image.rgba.data(), image.width, image.height);
    return image;
}

std::string jsonList(const std::vector<std::string>& lines) {
    std::string out = "[";
    for (const std::string& line : lines) out += (out.size() > 1 ? "," : "") + jsonText(line);
    return out + "]";
}

void hook(Viewer& v) {
    Engine::GameSession& s = *v.session;
    s.onChange = [&s](Engine::SessionStatus status, size_t others) {
        tellPage("status", jsonText(Engine::statusText(status, others, s.token.has_value() || s.guest)));
    };
    s.onAuth = [&s](bool) { tellPage("me", jsonText(s.me ? s.me->name : std::string())); };
    s.onNeedLogin = [](std::optional<std::string> error) { tellPage("login", jsonText(error.value_or(""))); };
    s.onChat = [](const Engine::Json& msg) {
        const Engine::Json* name = msg.find("name");
        const Engine::Json* text = msg.find("text");
        if (!text || !text->isString()) return;
        const std::string who = name && name->isString() && !name->asString().empty() ? name->asString() : "Player";
        tellPage("chat", "{\"name\":" + jsonText(who) + ",\"text\":" + jsonText(text->asString()) + "}");
    };
    s.onRoster = [](const Engine::Json& list) {
        std::vector<std::string> names;
        if (list.isArray())
            for (const Engine::Json& n : list.asArray())
                if (n.isString()) names.push_back(n.asString());
        tellPage("roster", jsonList(names));
    };
    s.onTimes = [](const std::vector<Engine::BestTime>& times) { tellPage("board", jsonList(Engine::boardLines(times))); };
    s.onClock = [&v](int64_t steps) { v.game->followClock(steps); };
    s.onFinished = [](std::optional<double> time, bool best, const std::string& error) {
        tellPage("toast", jsonText(Engine::verdictText(time, best, error)));
    };
    s.onFinishWaiting = [](const std::string& why) { tellPage("toast", jsonText(Engine::waitingText(why))); };
    s.onGhost = [&v](std::optional<Engine::GhostRun> ghost, const std::string& error) {
        if (!ghost) return tellPage("toast", jsonText(error));
        v.game->setRecord(ghost->frames, {ghost->clock, 0});
        v.game->setGhost(std::move(ghost->frames), ghost->name + " " + Engine::secondsText(ghost->time), {ghost->clock, 0});
    };
    // A course: finished runs go to the server to be replayed and kept, and
    // G races the record's ghost.
    if (v.game->run()) {
        const std::string digest = Engine::mapDigest(v.map);
        v.game->onFinish = [&s, digest](double time, const std::vector<Engine::RunFrame>& steps, const Engine::WorldClock& clock) {
            s.sendFinish(digest, time, steps, clock.steps);
        };
        v.game->onGhostWanted = [&s] { s.requestGhost(); };
        // Splits are held against the game's record run.
        s.onRecord = [&v](const Engine::GhostRun& record) { v.game->setRecord(record.frames, {record.clock, 0}); };
    }
}

}  // namespace

void sessionFrame(Viewer& v, double seconds) {
    if (!v.session) return;
    v.session->send(v.game->player(), v.game->liveStep(), v.game->runNumber());
    v.session->update(seconds);
}

}  // namespace Page

using Page::Viewer;
using Page::viewer;

extern "C" {

// Plays online in the game named `game`: with the login `token`, or as a
// guest when it is empty. The page's socket then says what happens
// (tamberly_connected, tamberly_received, tamberly_lost). 0 when begun, 1
// when nothing is being played.
EMSCRIPTEN_KEEPALIVE int tamberly_online(const char* game, const char* token) {
    Viewer& v = viewer();
    if (!v.game) return 1;
    std::optional<std::string> login = *token ? std::optional<std::string>(token) : std::nullopt;
    Engine::SessionLink link{
        .open = [] { return Page::page_open() != 0; },
        .send = [](const std::string& text) { Page::page_send(text.c_str()); },
        .later = [serial = v.sessionSerial + 1](int ms, std::function<void()> task) { Page::later(serial, ms, std::move(task)); },
        .post = [&v](std::function<void()> task) { v.posted.push_back(std::move(task)); },
        .tagPicture = Page::tagPicture,
        .clock = [] { return int64_t(emscripten_get_now()); },
    };
    v.game->onFinish = nullptr;
    v.game->onGhostWanted = nullptr;
    v.session = std::make_unique<Engine::GameSession>(*v.view.scene, game, login, v.registries, std::move(link));
    ++v.sessionSerial;
    v.session->guest = !login;
    Page::hook(v);
    v.session->setStatus(Engine::SessionStatus::Connecting);
    return 0;
}

EMSCRIPTEN_KEEPALIVE void tamberly_connected() {
    if (viewer().session) viewer().session->connected();
}

EMSCRIPTEN_KEEPALIVE void tamberly_received(const char* text) {
    if (viewer().session) viewer().session->received(text);
}

EMSCRIPTEN_KEEPALIVE void tamberly_lost() {
    if (viewer().session) viewer().session->lost();
}

EMSCRIPTEN_KEEPALIVE void tamberly_say(const char* text) {
    if (viewer().session) viewer().session->sendChat(text);
}

// `text` as one clean line, for what the page shows from the server
// outside the session (a login's answer).
EMSCRIPTEN_KEEPALIVE const char* tamberly_clean_line(const char* text) {
    static std::string line;
    line = Engine::cleanLine(text);
    return line.c_str();
}

// The other players as the page shows them: [{"name", "at": [x, y, z],
// "tag": whether its figure and name tag are in the world}, ...].
EMSCRIPTEN_KEEPALIVE const char* tamberly_others() {
    static std::string text;
    Viewer& v = viewer();
    text = "[";
    if (v.session)
        for (const auto& [id, other] : v.session->others) {
            if (text.size() > 1) text += ',';
            text += "{\"name\":" + Page::jsonText(other.name) + ",\"at\":" + Page::jsonPoint(other.pos);
            bool tagged = false;
            if (other.fig)
                for (const auto& part : other.fig->root->children()) tagged = tagged || part->name == "nameTag";
            text += std::string(",\"tag\":") + (tagged ? "true" : "false") + "}";
        }
    text += "]";
    return text.c_str();
}

}
