// The token buckets every peer's rates and reply bytes are counted in,
// driven with a clock of their own: one recorded sequence each.
#include "net/server/rate_limit.h"

#include <gtest/gtest.h>

using GameServer::RateLimit;

namespace {

struct Step {
    int64_t ms;
    double cost;  // < 0: take() one
    bool allowed;
    double left;  // tokens after the step
};

void play(RateLimit bucket, std::initializer_list<Step> steps) {
    for (const Step& s : steps) {
        const bool allowed = s.cost < 0 ? bucket.take(s.ms) : bucket.spend(s.ms, s.cost);
        EXPECT_EQ(allowed, s.allowed) << "at " << s.ms << " ms, cost " << s.cost;
        EXPECT_DOUBLE_EQ(bucket.tokens, s.left) << "at " << s.ms << " ms, cost " << s.cost;
    }
}

}  // namespace

TEST(RateLimit, TakesOneAtATimeAndRefillsUpToTheBurst) {
    play({.rate = 2, .burst = 2}, {
        {1000, -1, true, 1},
        {1000, -1, true, 0},
        {1000, -1, false, 0},
        {1250, -1, false, 0.5},
        {1500, -1, true, 0},
        {9000, -1, true, 1},  // refilled to the burst, not past it
    });
}

// A reply's bytes are known once it is chosen: the last one allowed may take
// the budget below zero, and nothing is allowed until it is above zero again.
TEST(RateLimit, SpendsBytesWhileAnyAreLeft) {
    play({.rate = 1000, .burst = 3000}, {
        {0, 1000, true, 2000},
        {0, 1500, true, 500},
        {0, 1000, true, -500},  // three replies in a burst of 3000 though they came to 3500
        {0, 1, false, -500},
        {0, 0, false, -500},
        {400, 1, false, -100},
        {500, 0, false, 0},
        {550, 70, true, -20},
        {60000, 0, true, 3000},
    });
}

TEST(RateLimit, IsFullOnlyOnceRefilled) {
    RateLimit bucket{.rate = 1000, .burst = 3000};
    EXPECT_TRUE(bucket.full(0));  // never used
    EXPECT_TRUE(bucket.spend(100, 2000));
    EXPECT_FALSE(bucket.full(100));
    EXPECT_FALSE(bucket.full(2099));
    EXPECT_TRUE(bucket.full(2100));
}
