// Server limits for tests: every rate, budget and time limit far beyond what
// a test can reach on any machine, busy or fast, so that a test meets only
// the limit it sets on purpose on top of these. Caps on counts (connections,
// sizes) stay as shipped: they do not depend on the machine's speed.
#pragma once

#include "net/server/game_server.h"

inline GameServer::ServerLimits roomyLimits() {
    GameServer::ServerLimits l;
    constexpr int TEN_MINUTES = 10 * 60 * 1000;
    l.messageMs = l.idleMs = l.handshakeMs = l.sessionIdleMs = l.stallMs = TEN_MINUTES;
    l.requestRate = l.sessionRate = 1e6;
    l.replyBytesPerMinute = l.replyBurst = 1e15;
    l.finishesPerMinute = 1e6;
    // Runs need not come in real time nor be reported live: the tests of
    // those rules set them.
    l.runs.slack = 1e9;
    l.runs.live = false;
    l.login.addressFree = l.login.accountFree = 1000000;
    l.session.statePerSecond = l.session.stateBurst = 1e6;
    l.session.chatPerSecond = l.session.chatBurst = 1e6;
    l.session.joinPerSecond = l.session.joinBurst = 1e6;
    return l;
}

// The same with the limits a test is about changed on top.
template <class Change>
GameServer::ServerLimits roomyLimits(Change change) {
    GameServer::ServerLimits l = roomyLimits();
    change(l);
    return l;
}
