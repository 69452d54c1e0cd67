// Token buckets: how often a peer may do a thing, and how many bytes it may
// make the server send. Both refill with the clock the caller passes in
// (milliseconds, never going back), so tests drive them without waiting.
#pragma once

#include <cstdint>

namespace GameServer {

// Up to `burst` at once, refilled at `rate` per second; full at first.
struct RateLimit {
    double rate = 1, burst = 1;
    double tokens = 0;
    int64_t lastMs = 0;
    bool started = false;
    // Takes one when one is there.
    bool take(int64_t nowMs);
    // Takes `cost` while anything is left: what a reply costs is known only
    // once it is chosen, so the last one allowed may take the bucket below
    // zero, and nothing more is allowed until it has refilled past zero.
    // A burst of N × S therefore lets N replies of size S through at once.
    bool spend(int64_t nowMs, double cost);
    // Whether it would be full again by now (a bucket nobody uses can go).
    bool full(int64_t nowMs) const;

private:
    void refill(int64_t nowMs);
};

}  // namespace GameServer
