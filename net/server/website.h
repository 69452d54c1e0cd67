// The website, served on the game server's own port: "/" lists the
// published games (title, creator, description, record time), "/games/SLUG"
// shows one with its ten best times and the line that plays it, and
// "/static/" holds the style sheet under a name that carries a hash of its
// bytes. With the browser build's page files (`useSite`), "/play/SLUG"
// plays the game in the page, online, and "/maps/SLUG.json" gives its map. Nothing
// else is there: any other path is 404, and there is no listing of folders.
//
// Every text from a user (titles, descriptions, names) is escaped where a
// page shows it. Pages go out with a strict Content-Security-Policy (no
// inline script or style; script only on /play/, and only this server's),
// are never cached, and static files
// are cached for a year; both are Brotli-compressed for a browser that
// accepts it. A page is built at most once every two seconds: the store is
// asked again only after that.
#pragma once

#include "net/server/server_store.h"
#include "net/server/ws_connection.h"

#include <QByteArray>
#include <QElapsedTimer>

#include <optional>
#include <string>
#include <unordered_map>

namespace GameServer {

class Website {
public:
    static constexpr size_t LISTED = 100;     // games on the front page, newest first
    static constexpr qint64 KEPT_MS = 2000;  // how long a built page is served as it is
    static constexpr size_t PAGES_KEPT = 256;

    explicit Website(const ServerStore& store);

    // The whole HTTP response to a plain request.
    QByteArray respond(const HttpRequest& request);
    // The style sheet's path, "/static/site.<hash>.css".
    const std::string& styleSheetPath() const { return cssPath_; }
    // Serves the browser build's page files from `folder` (its web/ folder:
    // viewer_app.js and .wasm, viewer.js, online.js, viewer.css), read once, under
    // names with their hashes; what is wrong when they cannot be.
    std::optional<std::string> useSite(const std::string& folder);
    bool hasSite() const { return !site_.empty(); }
    // What the player's page offers besides logging in: signing up and
    // playing as a guest, as the server takes them.
    struct Visitors {
        bool signup = false, guests = false;
    };
    void setVisitors(Visitors visitors) {
        visitors_ = visitors;
        pages_.clear();
    }

    static constexpr qint64 SITE_BYTES = 32 * 1024 * 1024;  // the page files together, at most

private:
    struct Body {
        QByteArray type, cache, plain, brotli;
        int status = 200;
        const char* policy = nullptr;  // the Content-Security-Policy, when not the pages'
    };
    static QByteArray answer(const Body& body, bool head, bool brotli);
    Body playPage(const std::string& slug) const;
    // `server`: the address the play line names ("wss://host:port").
    const Body* page(const std::string& path, const std::string& server);
    Body build(const std::string& path, const std::string& server) const;

    const ServerStore& store_;
    std::string cssPath_;
    Body css_;
    QByteArray mapResponse(const std::string& slug, bool head, bool brotli);
    // The page files by their served path, and the path of each by its file name.
    std::unordered_map<std::string, Body> site_;
    std::unordered_map<std::string, std::string> sitePath_;
    struct Kept {
        Body body;
        qint64 at = 0;
    };
    std::unordered_map<std::string, Kept> pages_;
    Visitors visitors_;
    QElapsedTimer clock_;
};

// Text made safe to stand in HTML, between tags or in a quoted attribute.
std::string htmlEscaped(std::string_view text);

}  // namespace GameServer
