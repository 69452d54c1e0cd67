#include "net/server/rate_limit.h"

#include <algorithm>

namespace GameServer {

void RateLimit::refill(int64_t nowMs) {
    if (!started) {
        started = true;
        tokens = burst;
        lastMs = nowMs;
    }
    if (nowMs > lastMs) {
        tokens = std::min(burst, tokens + double(nowMs - lastMs) * rate / 1000.0);
        lastMs = nowMs;
    }
}

bool RateLimit::take(int64_t nowMs) {
    refill(nowMs);
    if (tokens < 1) return false;
    tokens -= 1;
    return true;
}

bool RateLimit::spend(int64_t nowMs, double cost) {
    refill(nowMs);
    if (tokens <= 0) return false;
    tokens -= cost;
    return true;
}

bool RateLimit::full(int64_t nowMs) const {
    return !started || tokens + double(std::max<int64_t>(0, nowMs - lastMs)) * rate / 1000.0 >= burst;
}

}  // namespace GameServer
