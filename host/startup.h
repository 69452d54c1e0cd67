// Start-up of the studio program: the order in which the host builds its
// configuration, application, bridge and window, and how a failure on the way
// ends the program (exit code 101, "the studio could not start: ..." on the
// error output). A game file named on the command line is opened once the
// window is up. A second start (also with a file) brings the running studio
// forward and opens nothing itself.
#pragma once

#include "host/update/updater.h"

#include <functional>

class QWidget;

namespace Host {

constexpr int STARTUP_FAILURE_EXIT_CODE = 101;

// What a scripted run may change: the updater's settings (made once the
// application exists), and a look at the window and the update state once
// the window is up. The product uses neither.
struct StartupHooks {
    std::function<UpdaterConfig()> updater;
    std::function<void(QWidget& window, PendingUpdate& pending)> windowUp;
};

int runStudio(int argc, char** argv, const StartupHooks& hooks = {});

}  // namespace Host
