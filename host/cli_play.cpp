// tamberly play MAP: plays a map in a window with the engine alone.
#include "host/cli_commands.h"
#include "host/cli_input.h"
#include "host/host_config.h"
#include "host/shipped_registries.h"
#include "studio/play_view.h"

#include <QApplication>
#include "studio/view3d.h"


#include <cstdio>

namespace Host {

int runPlayCommand(std::span<char* const> args) {
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: tamberly play MAP\n");
        return 2;
    }
    std::optional<Engine::Map> map = readMapInput("play", args[0]);
    if (!map) return 1;
    Studio::useViewSurfaceFormat();

    int argc = 1;
    char name[] = "tamberly";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    Engine::Registries registries = shippedRegistries();
    const Engine::Map& game = *map;
    Studio::PlayView view(registries, game);
    view.setWindowTitle(QString::fromStdString(game.name) + " - " + hostConfig().productName);
    view.resize(1280, 800);
    view.show();
    return app.exec();
}

}  // namespace Host
