#include "net/server/server_store.h"

#include <sodium.h>
#include <sqlite3.h>

#include <cctype>

namespace GameServer {

namespace {

// Owns one prepared statement and finalizes it when the scope ends. A failed prepare leaves s
// null; the text and integer binds then just get an error code from SQLite. Parameters count from
// 1, columns from 0.
struct Statement {
    sqlite3_stmt* s = nullptr;
    Statement(sqlite3* db, const char* sql) {
        if (db) sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
    }
    ~Statement() { sqlite3_finalize(s); }
    // SQLITE_TRANSIENT makes SQLite copy the text at once, so a temporary such as tokenHash(token)
    // may be gone before the step.
    void bind(int i, const std::string& v) { sqlite3_bind_text(s, i, v.data(), int(v.size()), SQLITE_TRANSIENT); }
    void bind(int i, int64_t v) { sqlite3_bind_int64(s, i, v); }
    // SQL NULL becomes an empty string. The text is fetched before its length because fetching may
    // convert the value.
    std::string text(int column) const {
        const char* t = reinterpret_cast<const char*>(sqlite3_column_text(s, column));
        return t ? std::string(t, size_t(sqlite3_column_bytes(s, column))) : std::string();
    }
};

std::string hex(const unsigned char* bytes, size_t n) {
    std::string out(n * 2 + 1, '\0');
    sodium_bin2hex(out.data(), out.size(), bytes, n);
    out.pop_back();
    return out;
}

}  // namespace

// No salt or key goes in, so the same token gives the same 64 characters, and queries can find its
// row by comparing hashes.
std::string tokenHash(const std::string& token) {
    unsigned char digest[32];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(token.data()), token.size(), nullptr, 0);
    return hex(digest, sizeof digest);
}

ServerStore::ServerStore(const std::string& path) {
    if (sodium_init() < 0) {
        error_ = "libsodium could not start";
        return;
    }
    if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) {
        error_ = std::string("cannot open ") + path + ": " + sqlite3_errmsg(db_);
        sqlite3_close(db_);
        db_ = nullptr;
        return;
    }
    sqlite3_busy_timeout(db_, 2000);
    const char* schema =
        "PRAGMA journal_mode=WAL;"
        "CREATE TABLE IF NOT EXISTS users (id INTEGER PRIMARY KEY, name TEXT UNIQUE NOT NULL, pass TEXT NOT NULL,"
        " creator INTEGER NOT NULL DEFAULT 0);"
        "CREATE TABLE IF NOT EXISTS tokens (hash TEXT PRIMARY KEY, user INTEGER NOT NULL, used INTEGER);"
        "CREATE TABLE IF NOT EXISTS games (slug TEXT PRIMARY KEY, owner INTEGER NOT NULL, title TEXT NOT NULL,"
        " description TEXT NOT NULL, map TEXT NOT NULL, updated INTEGER NOT NULL DEFAULT 0);"
        "CREATE TABLE IF NOT EXISTS runs (game TEXT NOT NULL, user INTEGER NOT NULL, time REAL NOT NULL,"
        " frames TEXT NOT NULL, at INTEGER NOT NULL, PRIMARY KEY (game, user));";
    char* message = nullptr;
    if (sqlite3_exec(db_, schema, nullptr, nullptr, &message) != SQLITE_OK) {
        error_ = message ? message : "cannot create the tables";
        sqlite3_free(message);
        sqlite3_close(db_);
        db_ = nullptr;
        return;
    }
    // Files from before tokens ended: their tokens count as used today.
    bool hasUsed = false;
    {
        Statement columns(db_, "PRAGMA table_info(tokens)");
        while (columns.s && sqlite3_step(columns.s) == SQLITE_ROW) hasUsed = hasUsed || columns.text(1) == "used";
    }
    if (!hasUsed) sqlite3_exec(db_, "ALTER TABLE tokens ADD COLUMN used INTEGER", nullptr, nullptr, nullptr);
    sqlite3_exec(db_, "UPDATE tokens SET used = strftime('%s','now') WHERE used IS NULL", nullptr, nullptr, nullptr);
    // Files from before runs came in fixed steps: their runs keep their
    // frames (rate null) and have no digest.
    bool hasRate = false;
    {
        Statement columns(db_, "PRAGMA table_info(runs)");
        while (columns.s && sqlite3_step(columns.s) == SQLITE_ROW) hasRate = hasRate || columns.text(1) == "rate";
    }
    if (!hasRate) {
        sqlite3_exec(db_, "ALTER TABLE runs ADD COLUMN rate INTEGER", nullptr, nullptr, nullptr);
        sqlite3_exec(db_, "ALTER TABLE runs ADD COLUMN digest TEXT", nullptr, nullptr, nullptr);
    }
    // Files from before parts moved: their runs start at clock 0 (null).
    bool hasClock = false;
    {
        Statement columns(db_, "PRAGMA table_info(runs)");
        while (columns.s && sqlite3_step(columns.s) == SQLITE_ROW) hasClock = hasClock || columns.text(1) == "clock";
    }
    if (!hasClock) sqlite3_exec(db_, "ALTER TABLE runs ADD COLUMN clock INTEGER", nullptr, nullptr, nullptr);
    sqlite3_exec(db_, "CREATE INDEX IF NOT EXISTS runs_digest ON runs (game, digest)", nullptr, nullptr, nullptr);
}

ServerStore::~ServerStore() { sqlite3_close(db_); }

std::string ServerStore::passwordHash(const std::string& password) {
    char hash[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(hash, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        return {};
    return hash;
}

bool ServerStore::addHashedUser(const std::string& name, const std::string& hash, bool creator) {
    if (hash.empty()) return false;
    Statement st(db_, "INSERT INTO users (name, pass, creator) VALUES (?1, ?2, ?3)");
    st.bind(1, name);
    st.bind(2, hash);
    st.bind(3, int64_t(creator));
    return st.s && sqlite3_step(st.s) == SQLITE_DONE;
}

bool ServerStore::addUser(const std::string& name, const std::string& password, bool creator) {
    return addHashedUser(name, passwordHash(password), creator);
}

bool ServerStore::hasUsers() const {
    Statement st(db_, "SELECT 1 FROM users LIMIT 1");
    return st.s && sqlite3_step(st.s) == SQLITE_ROW;
}

std::optional<PasswordRecord> ServerStore::passwordRecord(const std::string& name) const {
    Statement st(db_, "SELECT id, name, pass, creator FROM users WHERE name = ?1");
    st.bind(1, name);
    if (!st.s || sqlite3_step(st.s) != SQLITE_ROW) return std::nullopt;
    return PasswordRecord{{sqlite3_column_int64(st.s, 0), st.text(1), sqlite3_column_int64(st.s, 3) != 0}, st.text(2)};
}

// Keep the cost limits here equal to those in addUser and setPassword: a real check takes its cost
// from the stored string, and the times match only while the settings do.
bool verifyPassword(const std::optional<PasswordRecord>& record, const std::string& password) {
    if (!record) {
        // The same work as for a known name, so timing tells nothing.
        char dummy[crypto_pwhash_STRBYTES];
        [[maybe_unused]] int spent = crypto_pwhash_str(dummy, password.data(), password.size(),
                                                       crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE);
        return false;
    }
    return crypto_pwhash_str_verify(record->hash.c_str(), password.data(), password.size()) == 0;
}

std::optional<Account> ServerStore::checkPassword(const std::string& name, const std::string& password) const {
    auto record = passwordRecord(name);
    if (!verifyPassword(record, password)) return std::nullopt;
    return record->account;
}

// Changes the password and deletes the account's tokens in one transaction, so a failure in either
// undoes both. The slow hashing comes before BEGIN IMMEDIATE, which would keep other writers
// waiting.
bool ServerStore::setPassword(const std::string& name, const std::string& password) {
    char hash[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(hash, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        return false;
    if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) return false;
    Statement update(db_, "UPDATE users SET pass = ?1 WHERE name = ?2");
    update.bind(1, std::string(hash));
    update.bind(2, name);
    // An UPDATE that matches no row still ends in SQLITE_DONE; the change count is what reveals an
    // unknown name.
    bool ok = update.s && sqlite3_step(update.s) == SQLITE_DONE && sqlite3_changes(db_) == 1;
    if (ok) {
        Statement withdraw(db_, "DELETE FROM tokens WHERE user = (SELECT id FROM users WHERE name = ?1)");
        withdraw.bind(1, name);
        ok = withdraw.s && sqlite3_step(withdraw.s) == SQLITE_DONE;
    }
    sqlite3_exec(db_, ok ? "COMMIT" : "ROLLBACK", nullptr, nullptr, nullptr);
    return ok;
}

// The table gets just the hash, so the returned 64 hex characters cannot be fetched again later.
// An empty string means the row was not stored.
std::string ServerStore::newToken(int64_t account) {
    unsigned char bytes[32];
    randombytes_buf(bytes, sizeof bytes);
    std::string token = hex(bytes, sizeof bytes);
    Statement st(db_, "INSERT INTO tokens (hash, user, used) VALUES (?1, ?2, strftime('%s','now'))");
    st.bind(1, tokenHash(token));
    st.bind(2, account);
    if (!st.s || sqlite3_step(st.s) != SQLITE_DONE) return {};
    return token;
}

// Works out the idle time in SQLite and acts on it: at 100 seconds nothing is written, at 4000 the
// use time moves to now, and past 2592000 (30 days) the row is deleted and the token refused. A
// token without a user row is refused too, by the join.
std::optional<Account> ServerStore::accountForToken(const std::string& token) const {
    if (token.empty()) return std::nullopt;
    const std::string hash = tokenHash(token);
    std::optional<Account> account;
    int64_t idle = 0;
    {
        Statement st(db_, "SELECT users.id, users.name, users.creator, strftime('%s','now') - tokens.used"
                          " FROM tokens JOIN users ON users.id = tokens.user WHERE tokens.hash = ?1");
        st.bind(1, hash);
        if (!st.s || sqlite3_step(st.s) != SQLITE_ROW) return std::nullopt;
        account = Account{sqlite3_column_int64(st.s, 0), st.text(1), sqlite3_column_int64(st.s, 2) != 0};
        idle = sqlite3_column_int64(st.s, 3);
    }
    if (idle > TOKEN_LIFETIME_SECONDS) {
        Statement drop(db_, "DELETE FROM tokens WHERE hash = ?1");
        drop.bind(1, hash);
        if (drop.s) sqlite3_step(drop.s);
        return std::nullopt;
    }
    // Spares a write on most requests from a busy client; in return a token may end up to an hour
    // early, counted from its last use.
    if (idle > 3600) {
        Statement touch(db_, "UPDATE tokens SET used = strftime('%s','now') WHERE hash = ?1");
        touch.bind(1, hash);
        if (touch.s) sqlite3_step(touch.s);
    }
    return account;
}

// Takes the hash, not the token, with the same limit as accountForToken, but neither renews nor
// deletes the row.
bool ServerStore::tokenHashValid(const std::string& hash) const {
    Statement st(db_, "SELECT 1 FROM tokens WHERE hash = ?1 AND strftime('%s','now') - used <= ?2");
    st.bind(1, hash);
    st.bind(2, TOKEN_LIFETIME_SECONDS);
    return st.s && sqlite3_step(st.s) == SQLITE_ROW;
}

void ServerStore::dropToken(const std::string& token) {
    Statement st(db_, "DELETE FROM tokens WHERE hash = ?1");
    st.bind(1, tokenHash(token));
    if (st.s) sqlite3_step(st.s);
}

int64_t ServerStore::dropExpiredTokens() {
    Statement st(db_, "DELETE FROM tokens WHERE strftime('%s','now') - used > ?1");
    st.bind(1, TOKEN_LIFETIME_SECONDS);
    return st.s && sqlite3_step(st.s) == SQLITE_DONE ? sqlite3_changes64(db_) : 0;
}

std::optional<Game> ServerStore::game(const std::string& slug) const {
    Statement st(db_, "SELECT slug, title, description, map, owner FROM games WHERE slug = ?1");
    st.bind(1, slug);
    if (!st.s || sqlite3_step(st.s) != SQLITE_ROW) return std::nullopt;
    return Game{st.text(0), st.text(1), st.text(2), st.text(3), sqlite3_column_int64(st.s, 4)};
}

namespace {
constexpr const char* LISTING_COLUMNS =
    "SELECT games.slug, games.title, games.description, coalesce(users.name, ''),"
    " (SELECT min(runs.time) FROM runs WHERE runs.game = games.slug)"
    " FROM games LEFT JOIN users ON users.id = games.owner";
}

std::vector<ServerStore::Listing> ServerStore::listings(size_t limit) const {
    std::vector<Listing> out;
    Statement st(db_, (std::string(LISTING_COLUMNS) + " ORDER BY games.updated DESC, games.rowid DESC LIMIT ?1").c_str());
    st.bind(1, int64_t(limit));
    while (st.s && sqlite3_step(st.s) == SQLITE_ROW) {
        Listing l{st.text(0), st.text(1), st.text(2), st.text(3), std::nullopt};
        if (sqlite3_column_type(st.s, 4) != SQLITE_NULL) l.record = sqlite3_column_double(st.s, 4);
        out.push_back(std::move(l));
    }
    return out;
}

std::optional<ServerStore::Listing> ServerStore::listing(const std::string& slug) const {
    Statement st(db_, (std::string(LISTING_COLUMNS) + " WHERE games.slug = ?1").c_str());
    st.bind(1, slug);
    if (!st.s || sqlite3_step(st.s) != SQLITE_ROW) return std::nullopt;
    Listing l{st.text(0), st.text(1), st.text(2), st.text(3), std::nullopt};
    if (sqlite3_column_type(st.s, 4) != SQLITE_NULL) l.record = sqlite3_column_double(st.s, 4);
    return l;
}

bool ServerStore::published(const std::string& slug) const {
    Statement st(db_, "SELECT 1 FROM games WHERE slug = ?1");
    st.bind(1, slug);
    return st.s && sqlite3_step(st.s) == SQLITE_ROW;
}

// updated counts whole seconds, so games saved in the same second are ordered by rowid, the later
// inserted first.
std::vector<Game> ServerStore::gamesOf(int64_t owner) const {
    std::vector<Game> out;
    Statement st(db_, "SELECT slug, title, description, map, owner FROM games WHERE owner = ?1 ORDER BY updated DESC, rowid DESC");
    st.bind(1, owner);
    while (st.s && sqlite3_step(st.s) == SQLITE_ROW)
        out.push_back({st.text(0), st.text(1), st.text(2), st.text(3), sqlite3_column_int64(st.s, 4)});
    return out;
}

std::vector<GameSummary> ServerStore::summariesOf(int64_t owner) const {
    std::vector<GameSummary> out;
    Statement st(db_, "SELECT slug, title, description, length(CAST(map AS BLOB)) FROM games WHERE owner = ?1"
                      " ORDER BY updated DESC, rowid DESC");
    st.bind(1, owner);
    while (st.s && sqlite3_step(st.s) == SQLITE_ROW)
        out.push_back({st.text(0), st.text(1), st.text(2), sqlite3_column_int64(st.s, 3)});
    return out;
}

std::vector<std::pair<std::string, std::string>> ServerStore::publishedGames() const {
    std::vector<std::pair<std::string, std::string>> out;
    Statement st(db_, "SELECT slug, title FROM games ORDER BY slug");
    while (st.s && sqlite3_step(st.s) == SQLITE_ROW) out.push_back({st.text(0), st.text(1)});
    return out;
}

bool ServerStore::saveGame(const Game& g) {
    if (!db_) return false;
    // One transaction: a game that cannot be stored keeps its best times.
    if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) return false;
    auto old = game(g.slug);
    bool ok = true;
    // Best times belong to the map they were run on: a changed map starts
    // with none.
    if (old && old->map != g.map) {
        Statement drop(db_, "DELETE FROM runs WHERE game = ?1");
        drop.bind(1, g.slug);
        ok = drop.s && sqlite3_step(drop.s) == SQLITE_DONE;
    }
    if (ok) {
        Statement st(db_, "INSERT INTO games (slug, owner, title, description, map, updated) VALUES (?1, ?2, ?3, ?4, ?5,"
                          " strftime('%s','now')) ON CONFLICT(slug) DO UPDATE SET title = excluded.title,"
                          " description = excluded.description, map = excluded.map, updated = excluded.updated");
        st.bind(1, g.slug);
        st.bind(2, g.owner);
        st.bind(3, g.title);
        st.bind(4, g.description);
        st.bind(5, g.map);
        ok = st.s && sqlite3_step(st.s) == SQLITE_DONE;
    }
    ok = ok && sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    if (!ok) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        return false;
    }
    ++gamesSaved_[g.owner];
    if (old && old->owner != g.owner) ++gamesSaved_[old->owner];
    return true;
}

bool ServerStore::limitPages(int64_t pages) {
    const std::string sql = "PRAGMA max_page_count = " + std::to_string(pages);
    return db_ && sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

int64_t ServerStore::pageCount() const {
    Statement st(db_, "PRAGMA page_count");
    return st.s && sqlite3_step(st.s) == SQLITE_ROW ? sqlite3_column_int64(st.s, 0) : 0;
}

uint64_t ServerStore::gamesSaved(int64_t owner) const {
    auto it = gamesSaved_.find(owner);
    return it == gamesSaved_.end() ? 0 : it->second;
}

bool ServerStore::recordRun(const std::string& slug, int64_t account, double time, const std::string& frames, int rate,
                            const std::string& digest, int64_t clock) {
    Statement st(db_, "INSERT INTO runs (game, user, time, frames, at, rate, digest, clock)"
                      " VALUES (?1, ?2, ?3, ?4, strftime('%s','now'), ?5, ?6, ?7)"
                      " ON CONFLICT(game, user) DO UPDATE SET time = excluded.time, frames = excluded.frames, at = excluded.at,"
                      " rate = excluded.rate, digest = excluded.digest, clock = excluded.clock WHERE excluded.time < runs.time");
    st.bind(1, slug);
    st.bind(2, account);
    if (st.s) sqlite3_bind_double(st.s, 3, time);
    st.bind(4, frames);
    if (st.s && rate > 0) sqlite3_bind_int64(st.s, 5, rate);
    if (!digest.empty()) st.bind(6, digest);
    if (clock != 0) st.bind(7, clock);
    return st.s && sqlite3_step(st.s) == SQLITE_DONE && sqlite3_changes(db_) == 1;
}

std::vector<ServerStore::BestTime> ServerStore::bestTimes(const std::string& slug, size_t limit) const {
    std::vector<BestTime> out;
    Statement st(db_, "SELECT users.name, runs.time FROM runs JOIN users ON users.id = runs.user WHERE runs.game = ?1"
                      " ORDER BY runs.time, runs.at, runs.rowid LIMIT ?2");
    st.bind(1, slug);
    st.bind(2, int64_t(limit));
    while (st.s && sqlite3_step(st.s) == SQLITE_ROW) out.push_back({st.text(0), sqlite3_column_double(st.s, 1)});
    return out;
}

std::optional<ServerStore::Record> ServerStore::record(const std::string& slug) const {
    Statement st(db_, "SELECT users.name, runs.time, runs.frames, runs.rate, runs.clock FROM runs JOIN users ON users.id = runs.user"
                      " WHERE runs.game = ?1 ORDER BY runs.time, runs.at, runs.rowid LIMIT 1");
    st.bind(1, slug);
    if (!st.s || sqlite3_step(st.s) != SQLITE_ROW) return std::nullopt;
    return Record{{st.text(0), sqlite3_column_double(st.s, 1)}, st.text(2), int(sqlite3_column_int64(st.s, 3)),
                  sqlite3_column_int64(st.s, 4)};
}

bool ServerStore::runOfAnother(const std::string& slug, int64_t account, const std::string& digest) const {
    Statement st(db_, "SELECT 1 FROM runs WHERE game = ?1 AND digest = ?2 AND user != ?3 LIMIT 1");
    st.bind(1, slug);
    st.bind(2, digest);
    st.bind(3, account);
    return st.s && sqlite3_step(st.s) == SQLITE_ROW;
}

// "My Game!" gives the base "my-game", then a dash and six random characters. Nothing is stored
// here, so the slug is not taken until saveGame inserts it.
std::string ServerStore::newSlug(const std::string& title) const {
    // Lower-case letters and digits of the title joined by dashes, and a
    // random tail: URL-safe and unique.
    std::string base;
    for (char c : title) {
        unsigned char u = static_cast<unsigned char>(c);
        if (std::isalnum(u) && u < 128) base += char(std::tolower(u));
        else if (!base.empty() && base.back() != '-') base += '-';
        if (base.size() >= 24) break;
    }
    while (!base.empty() && base.back() == '-') base.pop_back();
    if (base.empty()) base = "game";
    static constexpr char DIGITS[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    for (;;) {
        std::string slug = base + "-";
        for (int i = 0; i < 6; ++i) slug += DIGITS[randombytes_uniform(36)];
        if (!game(slug)) return slug;
    }
}

}  // namespace GameServer
