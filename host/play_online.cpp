#include "host/play_online.h"

#include "engine/clean_text.h"
#include "engine/map.h"
#include "engine/run.h"
#include "engine/session_words.h"
#include "engine/value_rules.h"
#include "host/host_config.h"
#include "net/multiplayer.h"
#include "net/server_link.h"
#include "studio/play/play_overlay.h"
#include "studio/play/play_view.h"
#include "studio/play/run_words.h"
#include "studio/common/overlays.h"

#include <QApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QHostAddress>
#include <QSslCertificate>
#include <QUrl>

#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <optional>

namespace Host {

namespace {

// Flushed line by line, since standard output into a pipe is otherwise held back until a buffer
// fills.
void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

void complain(const std::string& line) { std::fprintf(stderr, "tamberly play: %s\n", line.c_str()); }

// One request, waited for; the reply or the failure text.
Net::TalkResult talkNow(Net::ServerLink& link, const Engine::Json& msg) {
    // Stays empty until the callback has run, which is how the code below knows whether it must
    // wait.
    std::optional<Net::TalkResult> result;
    QEventLoop loop;
    link.talk(msg, [&](Net::TalkResult r) {
        result = std::move(r);
        loop.quit();
    });
    // The callback may run before talk() returns. Its quit() would then have reached a loop not
    // yet started, and exec() would wait for ever.
    if (!result) loop.exec();
    return std::move(*result);
}

// A line from standard input. On a terminal the prompt comes first and a
// hidden line is not echoed. From a pipe or a file the line is read first
// and the prompt follows it, so that an empty input shows no prompt.
std::optional<std::string> readLine(const char* prompt, bool hidden) {
    auto prompted = [&] {
        std::fprintf(stderr, "%s", prompt);
        std::fflush(stderr);
    };
    auto unterminated = [](std::string& line) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return line;
    };
    std::string line;
    if (!::isatty(STDIN_FILENO)) {
        if (!std::getline(std::cin, line)) return std::nullopt;
        prompted();
        return unterminated(line);
    }
    prompted();
    termios saved{};
    const bool quiet = hidden && ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (quiet) {
        termios noEcho = saved;
        noEcho.c_lflag &= ~tcflag_t(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &noEcho);
    }
    const bool got = bool(std::getline(std::cin, line));
    if (quiet) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    if (quiet || !got) std::fprintf(stderr, "\n");  // the prompt's line ends
    if (!got) return std::nullopt;
    return unterminated(line);
}

// Null both for a missing key and for a value of another type. The pointer reaches into the reply
// and must not outlive it.
const std::string* text(const Engine::Json& reply, const char* key) {
    const Engine::Json* v = reply.find(key);
    return v && v->isString() ? &v->asString() : nullptr;
}

// A missing or non-boolean "ok" counts as a refusal.
bool ok(const Engine::Json& reply) {
    const Engine::Json* v = reply.find("ok");
    return v && v->isBool() && v->asBool();
}

std::string errorOf(const Engine::Json& reply) {
    const std::string* e = text(reply, "error");
    return e ? Engine::cleanLine(*e) : std::string("The server refused.");
}

// A failed request's words: the one failure text, or what the user can do
// something about.
std::string failureOf(const Net::ServerLink& link, const std::string& failed) {
    return link.failureDetail.isEmpty() ? failed : Engine::cleanLine(link.failureDetail.toStdString());
}

// A login token: the environment's when the server still takes it, else
// from a name and password (three tries on a terminal).
std::optional<std::string> logIn(Net::ServerLink& link) {
    const QByteArray fromEnvironment = qgetenv("TAMBERLY_TOKEN");
    if (!fromEnvironment.isEmpty()) {
        std::string token = fromEnvironment.toStdString();
        Net::TalkResult reply = talkNow(link, Engine::Json(Engine::Json::Object{{"type", Engine::Json("me")}, {"token", Engine::Json(token)}}));
        if (auto* failed = std::get_if<std::string>(&reply)) {
            complain(failureOf(link, *failed));
            return std::nullopt;
        }
        if (ok(std::get<Engine::Json>(reply))) return token;
        complain("the login in TAMBERLY_TOKEN was refused: " + errorOf(std::get<Engine::Json>(reply)));
    }
    const int tries = ::isatty(STDIN_FILENO) ? 3 : 1;
    const char* needed = "playing online needs a login: a name and password typed when asked, "
                         "or a login token in TAMBERLY_TOKEN";
    for (int i = 0; i < tries; ++i) {
        auto name = readLine("Name: ", false);
        auto password = name ? readLine("Password: ", true) : std::nullopt;
        if (!password) {
            if (i == 0) complain(needed);
            return std::nullopt;
        }
        std::string trimmed(Engine::trimSpace(*name));
        Net::TalkResult reply = talkNow(link, Engine::Json(Engine::Json::Object{
            {"type", Engine::Json("login")},
            {"name", Engine::Json(std::string(Engine::cutUtf16(trimmed, 16)))},
            {"pass", Engine::Json(std::string(Engine::cutUtf16(*password, 64)))}}));
        if (auto* failed = std::get_if<std::string>(&reply)) {
            complain(failureOf(link, *failed));
            return std::nullopt;
        }
        const Engine::Json& answer = std::get<Engine::Json>(reply);
        const std::string* token = text(answer, "token");
        if (ok(answer) && token) return *token;
        complain(errorOf(answer));
    }
    return std::nullopt;
}

}  // namespace

int runOnlinePlay(const OnlineOptions& options, const Engine::Registries& registries) {
    const QUrl address(options.server);
    if (!address.isValid() || address.host().isEmpty() || (address.scheme() != "ws" && address.scheme() != "wss")) {
        complain("--server needs an address like ws://HOST:PORT or wss://HOST:PORT");
        return 2;
    }
    if (options.game.empty()) {
        complain("--game needs the published game's name");
        return 2;
    }
    QList<QSslCertificate> trusted;
    if (!options.caCert.isEmpty()) {
        if (!QFileInfo::exists(options.caCert)) {
            complain("the certificate file " + options.caCert.toStdString() + " is missing");
            return 1;
        }
        trusted = QSslCertificate::fromPath(options.caCert, QSsl::Pem);
        if (trusted.isEmpty()) {
            complain("no certificate could be read from " + options.caCert.toStdString());
            return 1;
        }
    }
    if (address.scheme() == "ws" && !QHostAddress(address.host()).isLoopback() && address.host() != "localhost")
        complain("warning: ws:// sends the login in the clear; ask for a wss:// address when playing over a network");

    // The address is given: requests go straight to it, without discovery.
    Net::ServerLink link({.localServer = options.server, .probeMs = 1000, .requestMs = 8000, .local = true,
                          .extraCertificates = trusted});
    std::optional<std::string> token = logIn(link);
    if (!token) return 1;

    Net::TalkResult reply = talkNow(link, Engine::Json(Engine::Json::Object{{"type", Engine::Json("game")}, {"slug", Engine::Json(options.game)}}));
    if (auto* failed = std::get_if<std::string>(&reply)) {
        complain(failureOf(link, *failed));
        return 1;
    }
    const Engine::Json& game = std::get<Engine::Json>(reply);
    if (!ok(game)) {
        complain(errorOf(game));
        return 1;
    }
    const Engine::Json* mapValue = game.find("map");
    Engine::Map map = Engine::normalizeMap(mapValue ? *mapValue : Engine::Json());
    const std::string* title = text(game, "title");

    Studio::PlayView view(registries, map);
    view.setWindowTitle(QString::fromStdString(Engine::cleanLine(title ? *title : map.name)) + " - " + hostConfig().productName);
    Net::Multiplayer session(*view.view().scene, options.game, options.server, token, registries,
                             {.reconnectMs = 3000, .clock = {}, .extraCertificates = trusted});
    Studio::PlayOverlay overlay(view, session);

    // The terminal hears what the overlay shows.
    QString lastStatus;
    session.onChange = [&](Net::Status status, size_t others) {
        overlay.setStatus(status, others);
        QString now = Studio::statusText(status, others, session.token.has_value());
        if (now != lastStatus) say(now.toStdString());
        lastStatus = now;
    };
    session.onAuth = [&](bool) { say("Logged in as " + (session.me ? session.me->name : std::string())); };
    session.onNeedLogin = [&](std::optional<std::string> error) {
        QString notice = QStringLiteral("Please log in again");
        if (error && !error->empty()) notice += QStringLiteral(": ") + QString::fromStdString(*error);
        overlay.setNotice(notice);
        say(notice.toStdString());
    };
    session.onChat = [&](const Engine::Json& msg) {
        const std::string* name = text(msg, "name");
        const std::string* line = text(msg, "text");
        if (!line) return;
        std::string who = name && !name->empty() ? *name : std::string("Player");
        overlay.addChat(QString::fromStdString(who), QString::fromStdString(*line));
        say(who + ": " + *line);
    };
    session.onRoster = [&](const Engine::Json& list) {
        QStringList names;
        if (list.isArray())
            for (const Engine::Json& n : list.asArray())
                if (n.isString()) names << QString::fromStdString(n.asString());
        overlay.setRoster(names);
        say(("Here: " + names.join(", ")).toStdString());
    };
    // A course: finished runs go to the server to be replayed and kept, the
    // best times show down the left, and G races the record's ghost.
    const std::string digest = Engine::mapDigest(map);
    view.onFinish = [&](double time, const std::vector<Engine::RunFrame>& frames, const Engine::WorldClock& clock) {
        say("Finished in " + Studio::secondsText(time).toStdString());
        session.sendFinish(digest, time, frames, clock.steps);
    };
    session.onFinished = [&](std::optional<double> time, bool best, const std::string& error) {
        const std::string line = Engine::verdictText(time, best, error);
        view.toast().showMessage(QString::fromStdString(line));
        say(line);
    };
    // Never lost without a word: a run the server cannot take now waits.
    session.onFinishWaiting = [&](const std::string& why) {
        const std::string line = Engine::waitingText(why);
        view.toast().showMessage(QString::fromStdString(line));
        say(line);
    };
    session.onTimes = [&](const std::vector<Net::BestTime>& times) {
        QStringList lines;
        for (const std::string& line : Engine::boardLines(times)) lines << QString::fromStdString(line);
        view.setBoard(lines.join('\n'));
        say(lines.join(QStringLiteral(" | ")).toStdString());
    };
    if (view.run()) {
        view.setGhostWanted([&] { session.requestGhost(); });
        // Splits are held against the game's record run.
        session.onRecord = [&](const Net::GhostRun& record) { view.setRecord(record.frames, {record.clock, 0}); };
    }
    session.onGhost = [&](std::optional<Net::GhostRun> ghost, const std::string& error) {
        if (!ghost) {
            view.toast().showMessage(QString::fromStdString(error));
            return;
        }
        view.setRecord(ghost->frames, {ghost->clock, 0});
        const int64_t clock = ghost->clock;
        view.setGhost(std::move(ghost->frames),
                      QString::fromStdString(ghost->name) + " " + Studio::secondsText(ghost->time), {clock, 0});
        say("Racing the ghost of " + ghost->name + " (" + Studio::secondsText(ghost->time).toStdString() + ")");
    };
    session.onClock = [&](int64_t steps) { view.followClock(steps); };
    QObject::connect(&view, &Studio::PlayView::stepped, &session, [&](double dt) {
        session.send(view.player(), view.liveStep(), view.runNumber());
        session.update(dt);
    });

    view.resize(1280, 800);
    view.show();
    return QApplication::exec();
}

}  // namespace Host
