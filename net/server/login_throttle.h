// Failed logins slow down further tries: per address and per account name
// (known or not, so the answer tells nothing of which names exist). A few
// failures are free; after those each failure makes the next try wait
// twice as long as the last, up to a cap. A success clears both records and
// makes the address known for that account: guesses at an account from
// elsewhere then never lock out the one who logged in from there before
// (the address's own delay still applies to it).
// Records of keys that stopped failing are forgotten after an hour, and at
// most `maxKeys` are kept (the oldest go first), so no flood of made-up
// names can grow it without bound.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

namespace GameServer {

struct LoginLimits {
    int addressFree = 5;           // failures from one address before delays begin
    int accountFree = 3;           // failures at one account before delays begin
    int64_t firstDelayMs = 2000;   // the first delay; each further failure doubles it
    int64_t addressMaxMs = 60000;  // at most this long from one address
    int64_t accountMaxMs = 20000;  // at most this long at one account: a few guesses a minute
    size_t maxKeys = 20000;
};

class LoginThrottle {
public:
    explicit LoginThrottle(LoginLimits limits = {}) : limits_(limits) {}
    // Milliseconds until a login from `address` for `name` may be checked; 0 for now.
    int64_t wait(const std::string& address, const std::string& name, int64_t nowMs) const;
    void failed(const std::string& address, const std::string& name, int64_t nowMs);
    void succeeded(const std::string& address, const std::string& name, int64_t nowMs);
    size_t size() const { return records_.size(); }

private:
    struct Record {
        int failures = 0;
        int64_t until = 0;  // no try before this
        int64_t last = 0;   // last failure
    };
    void fail(const std::string& key, int free, int64_t maxMs, int64_t nowMs);
    bool known(const std::string& address, const std::string& name) const;
    int64_t waitFor(const std::string& key, int64_t nowMs) const;
    void prune(int64_t nowMs);

    LoginLimits limits_;
    std::unordered_map<std::string, Record> records_;
};

}  // namespace GameServer
