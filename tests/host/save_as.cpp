// Saves a game file through the host's file command and says how it went:
//   save_as PATH CONTENTS   (prints "ok" or the error; exit 0 or 1)
// The host tests run it as another user, so that the checks of permissions
// hold even when the tests themselves run as root.
#include "host/file_commands.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    Host::CommandAnswer a = Host::saveFile(argv[1], argv[2]);
    std::printf("%s\n", a.error ? a.error->c_str() : "ok");
    return a.error ? 1 : 0;
}
