// Start-up of the studio program: the order in which the host builds its
// configuration, application, bridge and window, and how a failure on the way
// ends the program (exit code 101, "the studio could not start: ..." on the
// error output).
#pragma once

namespace Host {

constexpr int STARTUP_FAILURE_EXIT_CODE = 101;

int runStudio(int argc, char** argv);

}  // namespace Host
