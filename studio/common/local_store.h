// The local store: every value that outlives a run (projects and their maps,
// the login, the theme, Step and Turn), as JSON text under string keys in
// one SQLite database in the user's data folder. Every `set` is durable when
// it returns (WAL, full sync). Callers never see a failure: a read falls back
// to its default, and a refused write (a full disk, say) is reported through
// `onRefused` and loses nothing stored before.
#pragma once

#include "engine/json.h"

#include <functional>
#include <optional>
#include <string>

struct sqlite3;

namespace Studio {

class LocalStore {
public:
    // Opens (and creates) the database file. `maxPages` limits its size in
    // pages of 4 KiB (0: no limit), so tests can fill it for real.
    explicit LocalStore(const std::string& path, int maxPages = 0);
    // A store that stays closed, for `why` (its folder cannot be used, say):
    // the file is not touched.
    struct Unusable {
        std::string why;
    };
    LocalStore(const std::string& path, Unusable unusable);
    ~LocalStore();
    LocalStore(const LocalStore&) = delete;
    LocalStore& operator=(const LocalStore&) = delete;

    // The value under `key`; `fallback` when nothing is stored, the stored
    // text is not JSON, or the store cannot be read. A stored null is null.
    Engine::Json get(const std::string& key, const Engine::Json& fallback) const;
    // The stored text under `key` as it is; none when nothing is stored or
    // the store cannot be read.
    std::optional<std::string> getText(const std::string& key) const;
    // The size in bytes of the text under `key`, found without reading it.
    std::optional<size_t> textSize(const std::string& key) const;
    // Reads the text under `key` as `getText` does, through a read-only
    // connection of its own to the same file: any thread may call it, while
    // this store goes on reading and writing.
    std::function<std::optional<std::string>()> textReader(const std::string& key) const;
    // Stores `value` as JSON text; false (and `onRefused`) when refused.
    bool set(const std::string& key, const Engine::Json& value);
    // Stores text that is already JSON (a map written by writeMap, say).
    bool setText(const std::string& key, const std::string& json);
    void del(const std::string& key);

    bool isOpen() const { return db_ != nullptr; }
    // Why the store could not be opened (SQLite's words), and its file.
    const std::string& error() const { return error_; }
    const std::string& path() const { return path_; }
    std::function<void()> onRefused;

    // The file the studio uses: "studio.sqlite" in the user's data folder.
    static std::string defaultPath();

private:
    std::string path_, error_;
    sqlite3* db_ = nullptr;
};

}  // namespace Studio
