// The link to the game server: finding its address (a local server on
// ws://localhost:3000 first, else the "server" field of the website host's
// /server.json) and one-shot requests over WebSocket, one connection per
// request. Every failure reaches the caller as the one message
// "The server is offline right now".
#pragma once

#include "engine/game_session.h"
#include "engine/json.h"

#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>
#include <string>
#include <variant>

class QNetworkAccessManager;

namespace Net {

inline constexpr const char* OFFLINE = Engine::SERVER_OFFLINE;

struct LinkSettings {
    QString localServer = "ws://localhost:3000";
    // The website host is a build-time setting (TAMBERLY_WEBSITE_HOST).
    QUrl configUrl = QUrl(QStringLiteral("https://" TAMBERLY_WEBSITE_HOST "/server.json"));
    int probeMs = 1000;
    int requestMs = 8000;
    bool local = false;                        // the studio served from this computer (never inside the host)
    QList<QSslCertificate> extraCertificates;  // trusted besides the system's (tests)
};

// A reply object, or the failure text.
using TalkResult = std::variant<Engine::Json, std::string>;

class ServerLink : public QObject {
    Q_OBJECT
public:
    explicit ServerLink(LinkSettings settings = {}, QObject* parent = nullptr);
    ~ServerLink() override;

    void localServer(std::function<void(bool)> done);
    void serverUrl(std::function<void(std::optional<QString>)> done);
    void talk(const Engine::Json& msg, std::function<void(TalkResult)> done);

    std::optional<QString> serverCache;
    // Why the last request failed when the one failure text hides a reason a
    // user can act on (an untrusted certificate); empty otherwise.
    QString failureDetail;
    const LinkSettings& settings() const { return settings_; }
    int configFetches() const { return configFetches_; }  // how often /server.json was asked for

private:
    void fetchConfig(std::function<void(std::optional<QString>)> done);

    LinkSettings settings_;
    QNetworkAccessManager* network_;
    int configFetches_ = 0;
};

}  // namespace Net
