#include "studio/common/local_store.h"

#include <QDir>
#include <QStandardPaths>

#include <sqlite3.h>

#include <string_view>

namespace Studio {

namespace {

// Pages are read through a memory map rather than a read call each: a large
// game's text takes thousands of pages, which its save walks to free them
// and its open to read it.
constexpr const char* READ_THROUGH_MEMORY_MAP = "PRAGMA mmap_size=1073741824";

// A statement that finalizes itself.
struct Statement {
    sqlite3_stmt* s = nullptr;
    Statement(sqlite3* db, const char* sql) {
        if (db) sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
    }
    ~Statement() { sqlite3_finalize(s); }
    explicit operator bool() const { return s != nullptr; }
};

}  // namespace

std::string LocalStore::defaultPath() {
    QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(dir);
    return QDir(dir).filePath("studio.sqlite").toStdString();
}

LocalStore::LocalStore(const std::string& path, int maxPages) : path_(path) {
    // A file that is there but cannot be read as a database is left exactly
    // as it is: the store stays closed before anything could write to it.
    auto refuse = [&] {
        error_ = db_ ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        db_ = nullptr;
    };
    if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) {
        refuse();
        return;
    }
    sqlite3_busy_timeout(db_, 2000);
    if (sqlite3_exec(db_, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) != SQLITE_OK) {
        refuse();
        return;
    }
    // Every page is looked at once: damage past the first page would
    // otherwise read as "nothing stored" later, and the games would vanish.
    std::string damage;
    const int checked = sqlite3_exec(
        db_, "PRAGMA quick_check(1)",
        [](void* out, int, char** values, char**) {
            if (values[0] && std::string_view(values[0]) != "ok") *static_cast<std::string*>(out) = values[0];
            return 0;
        },
        &damage, nullptr);
    if (checked != SQLITE_OK || !damage.empty()) {
        const std::string why = checked != SQLITE_OK ? sqlite3_errmsg(db_) : damage;
        sqlite3_close(db_);
        db_ = nullptr;
        error_ = "the file is damaged (" + why + ")";
        return;
    }
    sqlite3_exec(db_, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    sqlite3_exec(db_, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
    sqlite3_exec(db_, READ_THROUGH_MEMORY_MAP, nullptr, nullptr, nullptr);
    sqlite3_exec(db_, "CREATE TABLE IF NOT EXISTS kv (key TEXT PRIMARY KEY, value TEXT NOT NULL)", nullptr, nullptr,
                 nullptr);
    if (maxPages > 0) {
        std::string pragma = "PRAGMA max_page_count=" + std::to_string(maxPages);
        sqlite3_exec(db_, pragma.c_str(), nullptr, nullptr, nullptr);
    }
}

LocalStore::LocalStore(const std::string& path, Unusable unusable) : path_(path), error_(std::move(unusable.why)) {}

LocalStore::~LocalStore() { sqlite3_close(db_); }

Engine::Json LocalStore::get(const std::string& key, const Engine::Json& fallback) const {
    Statement st(db_, "SELECT value FROM kv WHERE key = ?1");
    if (!st) return fallback;
    sqlite3_bind_text(st.s, 1, key.data(), int(key.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(st.s) != SQLITE_ROW) return fallback;
    const char* text = reinterpret_cast<const char*>(sqlite3_column_text(st.s, 0));
    int size = sqlite3_column_bytes(st.s, 0);
    auto parsed = Engine::parseJson(std::string_view(text ? text : "", size_t(size)));
    if (auto* value = std::get_if<Engine::Json>(&parsed)) return std::move(*value);
    return fallback;
}

namespace {

std::optional<std::string> readText(sqlite3* db, const std::string& key) {
    Statement st(db, "SELECT value FROM kv WHERE key = ?1");
    if (!st) return std::nullopt;
    sqlite3_bind_text(st.s, 1, key.data(), int(key.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(st.s) != SQLITE_ROW) return std::nullopt;
    const char* text = reinterpret_cast<const char*>(sqlite3_column_text(st.s, 0));
    return std::string(text ? text : "", size_t(sqlite3_column_bytes(st.s, 0)));
}

}  // namespace

std::optional<std::string> LocalStore::getText(const std::string& key) const { return readText(db_, key); }

std::optional<size_t> LocalStore::textSize(const std::string& key) const {
    Statement st(db_, "SELECT rowid FROM kv WHERE key = ?1");
    if (!st) return std::nullopt;
    sqlite3_bind_text(st.s, 1, key.data(), int(key.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(st.s) != SQLITE_ROW) return std::nullopt;
    sqlite3_blob* blob = nullptr;
    std::optional<size_t> size;
    if (sqlite3_blob_open(db_, "main", "kv", "value", sqlite3_column_int64(st.s, 0), 0, &blob) == SQLITE_OK)
        size = size_t(sqlite3_blob_bytes(blob));
    sqlite3_blob_close(blob);
    return size;
}

std::function<std::optional<std::string>()> LocalStore::textReader(const std::string& key) const {
    if (!db_) return [] { return std::optional<std::string>(); };
    return [path = path_, key] {
        sqlite3* db = nullptr;
        std::optional<std::string> text;
        if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_busy_timeout(db, 2000);
            sqlite3_exec(db, READ_THROUGH_MEMORY_MAP, nullptr, nullptr, nullptr);
            text = readText(db, key);
        }
        sqlite3_close(db);
        return text;
    };
}

bool LocalStore::setText(const std::string& key, const std::string& json) {
    Statement st(db_, "INSERT INTO kv (key, value) VALUES (?1, ?2) ON CONFLICT(key) DO UPDATE SET value = excluded.value");
    bool ok = false;
    if (st) {
        sqlite3_bind_text(st.s, 1, key.data(), int(key.size()), SQLITE_TRANSIENT);
        // (Not copied: the text outlives the statement's one step.)
        sqlite3_bind_text(st.s, 2, json.data(), int(json.size()), SQLITE_STATIC);
        ok = sqlite3_step(st.s) == SQLITE_DONE;
    }
    if (!ok && onRefused) onRefused();
    return ok;
}

bool LocalStore::set(const std::string& key, const Engine::Json& value) { return setText(key, Engine::writeJson(value)); }

void LocalStore::del(const std::string& key) {
    Statement st(db_, "DELETE FROM kv WHERE key = ?1");
    if (!st) return;
    sqlite3_bind_text(st.s, 1, key.data(), int(key.size()), SQLITE_TRANSIENT);
    sqlite3_step(st.s);  // a failed removal is ignored
}

}  // namespace Studio
