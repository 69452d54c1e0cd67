// tamberly-server: a local game server for development and tests.
//   tamberly-server [--port N] [--db FILE] [--listen ADDRESS] [--tls-cert FILE --tls-key FILE] [--insecure]
//                   [--signup] [--guests]
//   tamberly-server add-user NAME [--creator] [--db FILE]   (password on standard input)
//   tamberly-server passwd NAME [--db FILE]                 (new password on standard input)
//   tamberly-server has-users [--db FILE]                   (exit 0 when there is an account)
//   tamberly-server games [--db FILE]                       (the published games: slug, title, record)
#include "engine/clean_text.h"
#include "engine/value_rules.h"
#include "assets/shipped_registries.h"
#include "net/server/game_server.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QStandardPaths>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <iostream>
#include <string>
#include <variant>

namespace {

// Call this only after the application name is set, since Qt builds the AppDataLocation path from
// it. Qt merely names that directory, so mkpath creates it before a database file can be placed
// there.
std::string defaultDatabase() {
    QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(dir);
    return QDir(dir).filePath("server.sqlite").toStdString();
}

// As many connections as the descriptor limit allows with room to spare for
// the database and the listener, and no more than the server's own cap: a
// server that runs out of descriptors can neither accept nor refuse.
int connectionCap() {
    rlimit limit{};
    // A process may move its soft limit anywhere up to the hard one without privileges, so the
    // target is the hard limit or 4096, whichever is smaller.
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 4096);
        setrlimit(RLIMIT_NOFILE, &limit);
        // The limit is read back because setrlimit can fail; the sum below then works from what is
        // really in force.
        getrlimit(RLIMIT_NOFILE, &limit);
    }
    const int defaultCap = GameServer::ServerLimits{}.maxConnections;
    if (limit.rlim_cur == RLIM_INFINITY) return defaultCap;
    // 32 descriptors stay reserved. A limit of 256 gives 224 connections, 1024 gives 992 and is
    // cut to the default 256, and 20 would give -12 and is raised to 1. The inner minimum keeps a
    // huge limit within int before the conversion.
    return std::clamp(int(std::min<rlim_t>(limit.rlim_cur, 1 << 20)) - 32, 1, defaultCap);
}

constexpr const char* USAGE =
    "usage: tamberly-server [--port N] [--db FILE] [--listen ADDRESS] [--tls-cert FILE --tls-key FILE]\n"
    "                       [--insecure] [--per-address N] [--creator-games N] [--creator-mb N]\n"
    "                       [--signup] [--guests] [--site DIR]\n"
    "       tamberly-server add-user NAME [--creator] [--db FILE]   (reads the password from standard input)\n"
    "       tamberly-server passwd NAME [--db FILE]                 (reads the new password from standard input)\n"
    "       tamberly-server has-users [--db FILE]\n"
    "       tamberly-server games [--db FILE]\n";

// Status 2 stands for a wrong command line; failures while carrying out a valid one return 1.
int usage() {
    std::fprintf(stderr, "%s", USAGE);
    return 2;
}

// An option's value that is not a whole number from `low` to `high`: named,
// with what the option takes.
int badNumber(const QString& option, const QString& value, long long low, long long high) {
    std::fprintf(stderr, "tamberly-server: %s needs a whole number from %lld to %lld, not \"%s\"\n", qPrintable(option), low,
                 high, Engine::cleanLine(value.toStdString()).c_str());
    return 2;
}

// The whole number in `value` when it lies from `low` to `high`.
std::optional<long long> numberIn(const QString& value, long long low, long long high) {
    bool ok = false;
    const long long n = value.toLongLong(&ok);
    if (!ok || n < low || n > high) return std::nullopt;
    return n;
}

// The certificate chain and key for wss://, or an error.
std::variant<QSslConfiguration, std::string> tlsConfiguration(const QString& certFile, const QString& keyFile) {
    if (!QFileInfo::exists(certFile)) return "the certificate file " + certFile.toStdString() + " is missing";
    if (!QFileInfo::exists(keyFile)) return "the key file " + keyFile.toStdString() + " is missing";
    QList<QSslCertificate> chain = QSslCertificate::fromPath(certFile, QSsl::Pem);
    if (chain.isEmpty()) return "no certificate could be read from " + certFile.toStdString();
    QFile file(keyFile);
    if (!file.open(QIODevice::ReadOnly)) return "cannot read " + keyFile.toStdString() + ": " + file.errorString().toStdString();
    QByteArray pem = file.readAll();
    QSslKey key(pem, QSsl::Rsa, QSsl::Pem);
    if (key.isNull()) key = QSslKey(pem, QSsl::Ec, QSsl::Pem);
    if (key.isNull()) return "no private key could be read from " + keyFile.toStdString();
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificateChain(chain);
    config.setPrivateKey(key);
    config.setPeerVerifyMode(QSslSocket::VerifyNone);  // clients log in with tokens, not certificates
    return config;
}

int help() {
    std::printf("%s\n"
                "A local game server for Tamberly Studio: accounts, logins, published games and play sessions.\n\n"
                "  --port N      listen on port N (default 3000)\n"
                "  --db FILE     keep accounts and games in FILE\n"
                "  --listen ADDRESS\n"
                "                listen on this address (default 127.0.0.1, this computer only);\n"
                "                0.0.0.0 opens the server to the network\n"
                "  --tls-cert FILE, --tls-key FILE\n"
                "                serve wss:// with this certificate chain and private key (PEM),\n"
                "                so that passwords never cross the network in the clear\n"
                "  --insecure    allow --listen beyond this computer without TLS (logins then\n"
                "                cross the network in the clear)\n"
                "  --per-address N\n"
                "                at most N connections from one address at a time (default 16;\n"
                "                raise it for many players behind one router); the games sent\n"
                "                to one address at once grow with it (N times 8 MiB, then\n"
                "                32 MiB a minute)\n"
                "  --creator-games N, --creator-mb N\n"
                "                how many games one account may publish (default 100) and how\n"
                "                many megabytes their maps may take together (default 256)\n"
                "  --signup      visitors may make accounts (not creators; 3 an hour from one\n"
                "                address), with add-user's rules for names and passwords\n"
                "  --guests      visitors may play under a guest name without an account;\n"
                "                their times are not kept and they cannot chat\n"
                "  --site DIR    the browser build's page files (build-web/web): the website\n"
                "                then draws each game in the page at /play/SLUG\n"
                "  --creator     with add-user: the account may publish games\n"
                "  --help        show this help\n"
                "  --version     show the version\n",
                USAGE);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("Tamberly Server");
    QStringList args = app.arguments().mid(1);
    std::optional<std::string> db;
    int port = 3000;
    int perAddress = GameServer::ServerLimits{}.maxPerAddress;
    GameServer::RequestLimits quotas;
    bool creator = false;
    QString addUser;
    bool adding = false, checking = false, listing = false, changing = false, insecure = false, signup = false,
         guests = false;
    QString site;
    QString listenAddress, certFile, keyFile;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == "--help") return help();
        if (a == "--version") {
            std::printf("tamberly-server (Tamberly Studio) %s\n", TAMBERLY_VERSION);
            return 0;
        }
        if (a == "--db" && i + 1 < args.size()) {
            db = args[++i].toStdString();
            if (db->empty()) {
                std::fprintf(stderr, "tamberly-server: --db needs a file name\n");
                return 2;
            }
        }
        else if (a == "--port" && i + 1 < args.size()) {
            auto n = numberIn(args[++i], 0, 65535);
            if (!n) return badNumber(a, args[i], 0, 65535);
            port = int(*n);
        } else if (a == "--per-address" && i + 1 < args.size()) {
            auto n = numberIn(args[++i], 1, 1 << 20);
            if (!n) return badNumber(a, args[i], 1, 1 << 20);
            perAddress = int(*n);
        } else if (a == "--creator-games" && i + 1 < args.size()) {
            auto n = numberIn(args[++i], 0, 1 << 30);
            if (!n) return badNumber(a, args[i], 0, 1 << 30);
            quotas.creatorGames = size_t(*n);
        } else if (a == "--creator-mb" && i + 1 < args.size()) {
            auto n = numberIn(args[++i], 1, 1024 * 1024);
            if (!n) return badNumber(a, args[i], 1, 1024 * 1024);
            quotas.creatorBytes = int64_t(*n) * 1024 * 1024;
        } else if (a == "--listen" && i + 1 < args.size()) {
            listenAddress = args[++i];
        } else if (a == "--tls-cert" && i + 1 < args.size()) {
            certFile = args[++i];
        } else if (a == "--tls-key" && i + 1 < args.size()) {
            keyFile = args[++i];
        } else if (a == "--creator") creator = true;
        else if (a == "--insecure") insecure = true;
        else if (a == "--signup") signup = true;
        else if (a == "--site" && i + 1 < args.size()) site = args[++i];
        else if (a == "--guests") guests = true;
        else if (a == "add-user" && i + 1 < args.size() && !adding && !changing) {
            adding = true;
            addUser = args[++i];
        } else if (a == "passwd" && i + 1 < args.size() && !adding && !changing) {
            changing = true;
            addUser = args[++i];
        } else if (a == "has-users" && !adding && !changing) {
            checking = true;
        } else if (a == "games" && !adding && !checking && !changing) {
            listing = true;
        } else return usage();
    }
    if (certFile.isEmpty() != keyFile.isEmpty()) {
        std::fprintf(stderr, "tamberly-server: --tls-cert and --tls-key go together\n");
        return 2;
    }
    QHostAddress address(QHostAddress::LocalHost);
    if (!listenAddress.isEmpty() && !address.setAddress(listenAddress)) {
        std::fprintf(stderr, "tamberly-server: --listen needs an IP address, not %s\n", qPrintable(listenAddress));
        return 2;
    }
    std::optional<QSslConfiguration> tls;
    if (!certFile.isEmpty()) {
        auto made = tlsConfiguration(certFile, keyFile);
        if (auto* error = std::get_if<std::string>(&made)) {
            std::fprintf(stderr, "tamberly-server: %s\n", error->c_str());
            return 1;
        }
        tls = std::get<QSslConfiguration>(made);
    }
    if (!db) db = defaultDatabase();
    GameServer::ServerStore store(*db);
    if (!store.ok()) {
        std::fprintf(stderr, "tamberly-server: %s\n", store.error().c_str());
        return 1;
    }

    if (checking) return store.hasUsers() ? 0 : 1;
    if (listing) {
        // One line a game: what `tamberly play --game` takes, the title, and
        // its record when someone has finished it.
        for (const auto& [slug, title] : store.publishedGames()) {
            std::string line = slug + "\t" + Engine::cleanLine(title);
            if (auto record = store.record(slug)) {
                char time[32];
                std::snprintf(time, sizeof time, "%.2f s", record->best.time);
                line += "\trecord " + std::string(time) + " by " + Engine::cleanLine(record->best.name);
            }
            std::printf("%s\n", line.c_str());
        }
        return 0;
    }

    if (changing && !store.passwordRecord(addUser.toStdString())) {
        // Said before a password is asked for that could not be used.
        std::fprintf(stderr, "tamberly-server: there is no user named %s\n", Engine::cleanLine(addUser.toStdString()).c_str());
        return 1;
    }
    if (adding || changing) {
        std::string password;
        std::getline(std::cin, password);
        if (!password.empty() && password.back() == '\r') password.pop_back();
        const std::string name = addUser.toStdString();
        const std::string shown = Engine::cleanLine(name);
        if (adding && (name.empty() || Engine::utf16Length(name) > GameServer::NAME_LIMIT)) {
            std::fprintf(stderr, "tamberly-server: a user name has 1 to 16 characters\n");
            return 1;
        }
        if (adding && Engine::unfitForName(name)) {
            std::fprintf(stderr, "tamberly-server: a user name may not hold control, invisible or direction characters, "
                                 "other spaces than a plain one, or spaces at either end\n");
            return 1;
        }
        const size_t length = Engine::utf16Length(password);
        if (length < GameServer::PASSWORD_MINIMUM || length > GameServer::PASSWORD_LIMIT) {
            std::fprintf(stderr, "tamberly-server: a password has 8 to 64 characters\n");
            return 1;
        }
        if (changing) {
            if (!store.setPassword(name, password)) {
                std::fprintf(stderr, "tamberly-server: could not change the password of %s (is there such a user?)\n", shown.c_str());
                return 1;
            }
            std::fprintf(stderr, "tamberly-server: changed the password of %s; its logins are withdrawn\n", shown.c_str());
            return 0;
        }
        if (!store.addUser(name, password, creator)) {
            std::fprintf(stderr, "tamberly-server: could not add %s (is the name taken?)\n", shown.c_str());
            return 1;
        }
        std::fprintf(stderr, "tamberly-server: added %s%s\n", shown.c_str(), creator ? " (creator)" : "");
        return 0;
    }
    if (!tls && !address.isLoopback() && !insecure) {
        std::fprintf(stderr, "tamberly-server: listening beyond this computer needs TLS (--tls-cert and --tls-key), "
                             "so that passwords and logins never cross the network in the clear; "
                             "--insecure allows it without\n");
        return 2;
    }

    GameServer::ServerLimits limits;
    limits.maxConnections = connectionCap();
    limits.maxPerAddress = perAddress;
    limits.requests = quotas;
    limits.requests.signup = signup;
    limits.guests = guests;
    // Runs are replayed with the character the players have.
    GameServer::Server server(store, limits, tls ? &*tls : nullptr, nullptr, Assets::shippedRegistries());
    if (!site.isEmpty()) {
        if (auto problem = server.website().useSite(site.toStdString())) {
            std::fprintf(stderr, "tamberly-server: --site: %s\n", problem->c_str());
            return 1;
        }
    }
    const QString shown = address.protocol() == QAbstractSocket::IPv6Protocol ? "[" + address.toString() + "]" : address.toString();
    if (!server.listen(quint16(port), address)) {
        std::fprintf(stderr, "tamberly-server: cannot listen on %s:%d: %s\n", qPrintable(shown), port, qPrintable(server.errorString()));
        return 1;
    }
    std::fprintf(stderr, "tamberly-server: listening on %s://%s:%u\n", tls ? "wss" : "ws", qPrintable(shown), unsigned(server.port()));
    if (!tls && !address.isLoopback())
        std::fprintf(stderr, "tamberly-server: warning: --insecure: listening beyond this computer without TLS; passwords "
                             "and login tokens cross the network in the clear\n");
    return app.exec();
}
