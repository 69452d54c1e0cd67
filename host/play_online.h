// tamberly play --server URL --game SLUG: logs in (a token from
// TAMBERLY_TOKEN, or a name and password asked on the terminal), downloads
// the published game's map, and plays it with everyone else in its session.
#pragma once

#include "engine/registries.h"

#include <QString>

#include <string>

namespace Host {

struct OnlineOptions {
    QString server;  // ws://HOST:PORT or wss://HOST:PORT
    std::string game;
    QString caCert;  // a PEM file trusted besides the system's certificates
};

// Runs the game until its window closes; the process's exit code.
int runOnlinePlay(const OnlineOptions& options, const Engine::Registries& registries);

}  // namespace Host
