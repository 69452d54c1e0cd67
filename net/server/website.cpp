#include "net/server/website.h"

#include "engine/clean_text.h"

#include <brotli/encode.h>

#include <QCryptographicHash>
#include <QFile>

#include <cstdio>

namespace GameServer {

namespace {

constexpr char STYLE[] = R"(body{margin:0;font:16px/1.45 system-ui,sans-serif;color:#1d2329;background:#f4f6f3}
header{background:#2f7d46;color:#fff;padding:18px 24px}header h1{margin:0;font-size:24px}
header a{color:#fff;text-decoration:none}main{max-width:820px;margin:0 auto;padding:18px 24px}
ul.games{list-style:none;margin:0;padding:0}ul.games li{background:#fff;border-radius:8px;margin:0 0 12px;
padding:14px 16px;box-shadow:0 1px 2px rgba(0,0,0,.08)}ul.games a{font-size:19px;font-weight:600;color:#1c5e33}
.by,.record{color:#5b6670;font-size:14px;margin-right:14px}p{margin:6px 0 0}
ol.times{background:#fff;border-radius:8px;padding:12px 12px 12px 44px}ol.times li{padding:2px 0}
code{display:block;background:#1d2329;color:#e8ece9;padding:10px 12px;border-radius:6px;overflow-x:auto}
.empty{color:#5b6670}
)";

constexpr char POLICY[] =
    "default-src 'none'; style-src 'self'; img-src 'self'; connect-src 'self'; base-uri 'none'; "
    "form-action 'none'; frame-ancestors 'none'";
// The player's page runs the program and compiles its WebAssembly, from
// this server alone.
constexpr char PLAY_POLICY[] =
    "default-src 'none'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self'; img-src 'self'; connect-src 'self'; "
    "base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

QByteArray compressed(const QByteArray& bytes) {
    size_t size = BrotliEncoderMaxCompressedSize(size_t(bytes.size()));
    QByteArray out(qsizetype(size), '\0');
    if (!BrotliEncoderCompress(9, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, size_t(bytes.size()),
                               reinterpret_cast<const uint8_t*>(bytes.constData()), &size,
                               reinterpret_cast<uint8_t*>(out.data())))
        return {};
    out.resize(qsizetype(size));
    return out;
}

std::string seconds(double time) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", time);
    return text;
}

// A slug as the server makes them: lower-case letters, digits and dashes.
bool plainSlug(std::string_view slug) {
    if (slug.empty() || slug.size() > 80) return false;
    for (char c : slug)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
    return true;
}

const char* reason(int status) {
    switch (status) {
    case 200: return "OK";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    default: return "Error";
    }
}

}  // namespace

std::string htmlEscaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

Website::Website(const ServerStore& store) : store_(store) {
    const QByteArray css(STYLE);
    cssPath_ = "/static/site." + QCryptographicHash::hash(css, QCryptographicHash::Sha256).toHex().left(12).toStdString() + ".css";
    css_ = {"text/css; charset=utf-8", "public, max-age=31536000, immutable", css, compressed(css)};
    clock_.start();
}

Website::Body Website::build(const std::string& path, const std::string& server) const {
    auto document = [this](const std::string& title, const std::string& main) {
        std::string html = "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\">"
                           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"><title>" +
                           htmlEscaped(title) + "</title><link rel=\"stylesheet\" href=\"" + cssPath_ +
                           "\"></head><body><header><h1><a href=\"/\">Tamberly games</a></h1></header><main>" + main +
                           "</main></body></html>\n";
        return Body{"text/html; charset=utf-8", "no-store", QByteArray::fromStdString(html), {}};
    };
    auto line = [](std::string_view text) { return htmlEscaped(Engine::cleanLine(std::string(text))); };
    if (path == "/") {
        std::string main = "<ul class=\"games\">";
        const auto games = store_.listings(LISTED);
        for (const ServerStore::Listing& g : games) {
            main += "<li><a href=\"/games/" + htmlEscaped(g.slug) + "\">" + line(g.title) + "</a><div>";
            if (!g.creator.empty()) main += "<span class=\"by\">by " + line(g.creator) + "</span>";
            if (g.record) main += "<span class=\"record\">record " + seconds(*g.record) + "</span>";
            main += "</div>";
            if (!g.description.empty()) main += "<p>" + line(g.description) + "</p>";
            main += "</li>";
        }
        main += "</ul>";
        if (games.empty()) main = "<p class=\"empty\">No games are published yet.</p>";
        return document("Tamberly games", main);
    }
    const std::string slug = path.substr(std::string("/games/").size());
    const auto game = plainSlug(slug) ? store_.listing(slug) : std::nullopt;
    if (!game) {
        Body missing = document("Not found", "<p class=\"empty\">There is no such page here.</p>");
        missing.status = 404;
        return missing;
    }
    std::string main = "<h2>" + line(game->title) + "</h2>";
    if (!game->creator.empty()) main += "<div><span class=\"by\">by " + line(game->creator) + "</span></div>";
    if (!game->description.empty()) main += "<p>" + line(game->description) + "</p>";
    main += "<h3>Best times</h3>";
    const auto times = store_.bestTimes(slug, 10);
    if (times.empty()) {
        main += "<p class=\"empty\">No one has finished it yet.</p>";
    } else {
        main += "<ol class=\"times\">";
        for (const ServerStore::BestTime& t : times) main += "<li>" + line(t.name) + " \u2013 " + seconds(t.time) + "</li>";
        main += "</ol>";
    }
    main += "<h3>Play it</h3>";
    if (!site_.empty()) main += "<p><a class=\"play\" href=\"/play/" + htmlEscaped(slug) + "\">See it in the browser</a></p>";
    main += "<p>With Tamberly Studio's player, from the folder it was built in:</p><code>build/host/tamberly "
            "play --server " + htmlEscaped(server) + " --game " + htmlEscaped(slug) + "</code>";
    return document(game->title, main);
}

// The page that plays a game: the canvas, the game's name, the map's
// address and the program's, what visitors may do besides logging in, and
// the scripts.
Website::Body Website::playPage(const std::string& slug) const {
    const auto game = plainSlug(slug) && !site_.empty() ? store_.listing(slug) : std::nullopt;
    if (!game) return {"text/plain; charset=utf-8", "no-store", "Not found\n", {}, 404};
    const std::string html =
        "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>" +
        htmlEscaped(Engine::cleanLine(game->title)) + "</title><link rel=\"stylesheet\" href=\"" +
        sitePath_.at("viewer.css") + "\"></head><body data-play=\"1\" data-slug=\"" + slug + "\" data-map=\"/maps/" + slug + ".json\" data-wasm=\"" +
        sitePath_.at("viewer_app.wasm") + "\"" + (visitors_.signup ? " data-signup=\"1\"" : "") +
        (visitors_.guests ? " data-guests=\"1\"" : "") + "><canvas id=\"view\"></canvas><script src=\"" +
        sitePath_.at("viewer.js") + "\"></script><script src=\"" + sitePath_.at("online.js") + "\"></script><script src=\"" +
        sitePath_.at("viewer_app.js") + "\"></script></body></html>\n";
    Body body{"text/html; charset=utf-8", "no-store", QByteArray::fromStdString(html), {}};
    body.policy = PLAY_POLICY;
    return body;
}

std::optional<std::string> Website::useSite(const std::string& folder) {
    static constexpr std::pair<const char*, const char*> FILES[] = {{"viewer_app.js", "text/javascript; charset=utf-8"},
                                                                     {"viewer_app.wasm", "application/wasm"},
                                                                     {"viewer.js", "text/javascript; charset=utf-8"},
                                                                     {"online.js", "text/javascript; charset=utf-8"},
                                                                     {"viewer.css", "text/css; charset=utf-8"}};
    std::unordered_map<std::string, Body> files;
    std::unordered_map<std::string, std::string> paths;
    qint64 total = 0;
    for (const auto& [name, type] : FILES) {
        QFile file(QString::fromStdString(folder + "/" + name));
        if (!file.open(QIODevice::ReadOnly)) return "the page file " + file.fileName().toStdString() + " is missing";
        if (file.size() > SITE_BYTES - total) return "the page files take more than 32 MiB";
        const QByteArray bytes = file.readAll();
        total += bytes.size();
        const std::string stem(name, std::string_view(name).rfind('.'));
        const std::string path = "/static/" + stem + "." +
                                 QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().left(12).toStdString() +
                                 std::string(std::string_view(name).substr(stem.size()));
        paths[name] = path;
        files[path] = Body{type, "public, max-age=31536000, immutable", bytes, compressed(bytes)};
    }
    site_ = std::move(files);
    sitePath_ = std::move(paths);
    pages_.clear();
    return std::nullopt;
}

// A game's map as stored, for the page to draw: read for each request (it
// may be large; what it costs comes out of the address's budget), and not
// kept.
QByteArray Website::mapResponse(const std::string& slug, bool head, bool brotli) {
    const auto game = plainSlug(slug) ? store_.game(slug) : std::nullopt;
    if (!game) return {};
    Body body{"application/json", "no-store", QByteArray::fromStdString(game->map), {}};
    if (brotli) {
        // Quick to make: a map can be megabytes.
        size_t size = BrotliEncoderMaxCompressedSize(size_t(body.plain.size()));
        body.brotli = QByteArray(qsizetype(size), '\0');
        if (BrotliEncoderCompress(1, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, size_t(body.plain.size()),
                                  reinterpret_cast<const uint8_t*>(body.plain.constData()), &size,
                                  reinterpret_cast<uint8_t*>(body.brotli.data())))
            body.brotli.resize(qsizetype(size));
        else
            body.brotli.clear();
    }
    return answer(body, head, brotli && !body.brotli.isEmpty());
}

const Website::Body* Website::page(const std::string& path, const std::string& server) {
    if (path == cssPath_) return &css_;
    if (auto file = site_.find(path); file != site_.end()) return &file->second;
    if (path != "/" && !path.starts_with("/games/") && !path.starts_with("/play/")) return nullptr;
    const qint64 now = clock_.elapsed();
    const std::string key = path + '\n' + server;
    auto kept = pages_.find(key);
    if (kept == pages_.end() || now - kept->second.at > KEPT_MS) {
        if (pages_.size() >= PAGES_KEPT) pages_.clear();
        Body body = path.starts_with("/play/") ? playPage(path.substr(6)) : build(path, server);
        body.brotli = compressed(body.plain);
        kept = pages_.insert_or_assign(key, Kept{std::move(body), now}).first;
    }
    return &kept->second.body;
}

QByteArray Website::answer(const Body& body, bool head, bool brotli) {
    QByteArray out = "HTTP/1.1 " + QByteArray::number(body.status) + " " + reason(body.status) + "\r\n";
    out += "Connection: close\r\nX-Content-Type-Options: nosniff\r\nReferrer-Policy: no-referrer\r\n";
    out += QByteArray("Content-Security-Policy: ") + (body.policy ? body.policy : POLICY) + "\r\n";
    if (body.status == 405) out += "Allow: GET, HEAD\r\n";
    const QByteArray& bytes = brotli ? body.brotli : body.plain;
    if (!body.type.isEmpty()) {
        out += "Content-Type: " + body.type + "\r\nCache-Control: " + body.cache + "\r\nVary: Accept-Encoding\r\n";
        if (brotli) out += "Content-Encoding: br\r\n";
    }
    out += "Content-Length: " + QByteArray::number(bytes.size()) + "\r\n\r\n";
    if (!head) out += bytes;
    return out;
}

QByteArray Website::respond(const HttpRequest& request) {
    const bool head = request.method == "HEAD";
    if (request.method != "GET" && !head) return answer(Body{{}, {}, {}, {}, 405}, false, false);
    // The path alone: no query, no fragment, and nothing decoded (no page
    // has a name that needs it).
    QByteArray target = request.target;
    if (const qsizetype cut = target.indexOf('?'); cut >= 0) target.truncate(cut);
    bool acceptsBrotli = false;
    for (const QByteArray& coding : request.header("accept-encoding").split(','))
        if (coding.trimmed().split(';').value(0).trimmed() == "br") acceptsBrotli = true;
    const std::string path = target.toStdString();
    if (path.starts_with("/maps/") && path.ends_with(".json") && !site_.empty()) {
        QByteArray map = mapResponse(path.substr(6, path.size() - 6 - 5), head, acceptsBrotli);
        if (!map.isEmpty()) return map;
    }
    // The address the visitor reached, for the line that plays a game: a
    // host name or address and a port, or a stand-in for anything else.
    std::string host = request.header("host").toStdString();
    const bool plainHost = !host.empty() && host.size() <= 255 &&
                           host.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-:[]") ==
                               std::string::npos;
    const std::string server = plainHost ? (request.secure ? "wss://" : "ws://") + host : "SERVER";
    const Body* body = page(path, server);
    static const Body missing{"text/plain; charset=utf-8", "no-store", "Not found\n", compressed("Not found\n"), 404};
    if (!body) body = &missing;
    return answer(*body, head, acceptsBrotli && !body->brotli.isEmpty());
}

}  // namespace GameServer
