// The local game server's storage: accounts (passwords hashed with Argon2id,
// never kept in the clear), login tokens (32 random bytes, kept only as
// their BLAKE2b hash, ending after 30 days without use) and published
// games, in one SQLite file.
#pragma once

#include "engine/json.h"

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

struct sqlite3;

namespace GameServer {

struct Account {
    int64_t id = 0;
    std::string name;
    bool creator = false;
};

// An account with its stored Argon2id string, for checking a password away
// from the store's thread.
struct PasswordRecord {
    Account account;
    std::string hash;
};

struct Game {
    std::string slug, title, description, map;  // map: JSON text
    int64_t owner = 0;
};

// A game without its map: what listing an account's games reads first.
struct GameSummary {
    std::string slug, title, description;
    int64_t mapBytes = 0;
};

class ServerStore {
public:
    explicit ServerStore(const std::string& path);
    ~ServerStore();
    ServerStore(const ServerStore&) = delete;
    ServerStore& operator=(const ServerStore&) = delete;

    bool ok() const { return db_ != nullptr; }
    const std::string& error() const { return error_; }

    // False when the name is taken or storing fails.
    bool addUser(const std::string& name, const std::string& password, bool creator);
    // The slow half of adding a user, safe on any thread: the password's
    // hash as stored (empty when hashing failed).
    static std::string passwordHash(const std::string& password);
    // Adds a user whose password was hashed already; false when the name is
    // taken or the store refuses.
    bool addHashedUser(const std::string& name, const std::string& hash, bool creator);
    // A new password for an existing account; its logins are withdrawn.
    // False when there is no such account or storing fails.
    bool setPassword(const std::string& name, const std::string& password);
    bool hasUsers() const;
    // The account when the password is right.
    std::optional<Account> checkPassword(const std::string& name, const std::string& password) const;
    std::optional<PasswordRecord> passwordRecord(const std::string& name) const;
    // A new login token for the account (the token itself is never stored).
    std::string newToken(int64_t account);
    // The token's account while the token is live (used within the last
    // 30 days); a use counts at most once an hour.
    std::optional<Account> accountForToken(const std::string& token) const;
    bool tokenHashValid(const std::string& hash) const;
    void dropToken(const std::string& token);
    // Removes every token unused for longer than its lifetime; how many.
    int64_t dropExpiredTokens();

    std::optional<Game> game(const std::string& slug) const;
    // Whether a game is published under `slug` (its map is not read).
    bool published(const std::string& slug) const;
    std::vector<Game> gamesOf(int64_t owner) const;
    // The owner's games, newest first, without reading their maps.
    std::vector<GameSummary> summariesOf(int64_t owner) const;
    bool saveGame(const Game& game);  // inserts or replaces by slug; a changed map drops the game's runs, all or nothing
    // The file grows to at most `pages` pages from now on (a quota for the
    // disk; past it, writes fail and change nothing).
    bool limitPages(int64_t pages);
    int64_t pageCount() const;
    // How many times games of this owner were saved through this store: a
    // reply built from an owner's games holds while this stays the same.
    uint64_t gamesSaved(int64_t owner) const;
    // A published game as the website lists it: no map read.
    struct Listing {
        std::string slug, title, description, creator;
        std::optional<double> record;  // the best time, when anyone has finished
    };
    // The newest `limit` published games, newest first.
    std::vector<Listing> listings(size_t limit) const;
    std::optional<Listing> listing(const std::string& slug) const;
    // Every published game's slug and title, by slug.
    std::vector<std::pair<std::string, std::string>> publishedGames() const;
    std::string newSlug(const std::string& title) const;

    // Best runs: each account's best time per game, with its input log.
    struct BestTime {
        std::string name;
        double time = 0;
    };
    // Keeps the run when it beats the account's best on the game (a tie
    // keeps the older); whether it did. `frames`: its steps at `rate` a
    // second as JSON text, or (rate 0) the frames of a run from before runs
    // came in steps; `digest` tells two equal runs apart from others.
    // `clock`: the world clock at its first step (0: none kept).
    bool recordRun(const std::string& slug, int64_t account, double time, const std::string& frames, int rate = 0,
                   const std::string& digest = {}, int64_t clock = 0);
    // Whether another account holds a run of the game with this digest.
    bool runOfAnother(const std::string& slug, int64_t account, const std::string& digest) const;
    std::vector<BestTime> bestTimes(const std::string& slug, size_t limit = 10) const;
    struct Record {
        BestTime best;
        std::string frames;  // JSON text: steps, or frames with dt when rate is 0
        int rate = 0;
        int64_t clock = 0;  // the world clock at its first step
    };
    std::optional<Record> record(const std::string& slug) const;

private:
    sqlite3* db_ = nullptr;
    std::string error_;
    std::unordered_map<int64_t, uint64_t> gamesSaved_;
};

// Whether the password matches the record; an unknown name (no record)
// costs the same hashing time. Touches no store: safe on any thread.
bool verifyPassword(const std::optional<PasswordRecord>& record, const std::string& password);

// Hashes for tokens: hex of BLAKE2b-256.
std::string tokenHash(const std::string& token);

inline constexpr int64_t TOKEN_LIFETIME_SECONDS = 30LL * 24 * 3600;

}  // namespace GameServer
