/*
 * Keeps one map of timed records under three kinds of key: an address, an account name, and a pair
 * of both that has logged in before. Failures raise counts that set a blocked-until time, which
 * wait turns into the delay left. A success erases both counts and stores the pair, after which
 * the account's delay and count are skipped for that address. The caller supplies the time.
 */
#include "net/server/login_throttle.h"

#include <algorithm>
#include <vector>

namespace GameServer {

namespace {

constexpr int64_t FORGET_MS = 3600 * 1000;

// The prefixes keep an address and an equal account name apart, and prune reads them to choose a
// lifetime.
std::string addressKey(const std::string& address) { return "a:" + address; }
std::string accountKey(const std::string& name) { return "n:" + name; }
std::string knownKey(const std::string& address, const std::string& name) { return "k:" + address + "|" + name; }
constexpr int64_t KNOWN_MS = 30LL * 24 * 3600 * 1000;

}  // namespace

int64_t LoginThrottle::waitFor(const std::string& key, int64_t nowMs) const {
    auto it = records_.find(key);
    return it == records_.end() ? 0 : std::max<int64_t>(0, it->second.until - nowMs);
}

bool LoginThrottle::known(const std::string& address, const std::string& name) const {
    return records_.count(knownKey(address, name)) != 0;
}

int64_t LoginThrottle::wait(const std::string& address, const std::string& name, int64_t nowMs) const {
    const int64_t own = waitFor(addressKey(address), nowMs);
    return known(address, name) ? own : std::max(own, waitFor(accountKey(name), nowMs));
}

void LoginThrottle::fail(const std::string& key, int free, int64_t maxMs, int64_t nowMs) {
    Record& r = records_[key];
    // A key quiet for over an hour starts again with its free failures.
    if (nowMs - r.last > FORGET_MS) r = {};
    ++r.failures;
    r.last = nowMs;
    if (r.failures > free) {
        // With 3 free failures and a 2000 ms first delay, the fourth failure waits 2000 ms, the
        // sixth 8000, and the eighth 20000, cut from 32000. The limit of 30 keeps the shift within
        // 64 bits.
        const int doublings = std::min(r.failures - free - 1, 30);
        r.until = nowMs + std::min(maxMs, limits_.firstDelayMs << doublings);
    }
}

void LoginThrottle::failed(const std::string& address, const std::string& name, int64_t nowMs) {
    if (records_.size() >= limits_.maxKeys) prune(nowMs);
    fail(addressKey(address), limits_.addressFree, limits_.addressMaxMs, nowMs);
    if (!known(address, name)) fail(accountKey(name), limits_.accountFree, limits_.accountMaxMs, nowMs);
}

void LoginThrottle::succeeded(const std::string& address, const std::string& name, int64_t nowMs) {
    records_.erase(addressKey(address));
    records_.erase(accountKey(name));
    if (records_.size() >= limits_.maxKeys) prune(nowMs);
    records_[knownKey(address, name)] = Record{0, 0, nowMs};
}

void LoginThrottle::prune(int64_t nowMs) {
    std::erase_if(records_, [&](const auto& entry) {
        const bool knownAddress = entry.first.starts_with("k:");
        // A record still holding back a login survives this first pass whatever its age.
        return nowMs - entry.second.last > (knownAddress ? KNOWN_MS : FORGET_MS) && entry.second.until <= nowMs;
    });
    if (records_.size() < limits_.maxKeys) return;
    // Still full: the oldest half goes.
    std::vector<int64_t> times;
    times.reserve(records_.size());
    for (const auto& [key, r] : records_) times.push_back(r.last);
    auto middle = times.begin() + std::ptrdiff_t(times.size() / 2);
    std::nth_element(times.begin(), middle, times.end());
    const int64_t cut = *middle;
    std::erase_if(records_, [&](const auto& entry) { return entry.second.last < cut; });
}

}  // namespace GameServer
