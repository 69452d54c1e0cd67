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
    CliInput input(args[0]);
    if (!input.ok()) {
        std::fprintf(stderr, "tamberly play: %s\n", input.error().c_str());
        return 1;
    }
    auto map = Engine::readMap(input.text());
    if (auto* bad = std::get_if<Engine::JsonError>(&map)) {
        std::fprintf(stderr, "tamberly play: %s is not JSON: %s\n", args[0], bad->message.c_str());
        return 1;
    }
    Studio::useViewSurfaceFormat();

    int argc = 1;
    char name[] = "tamberly";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    Engine::Registries registries = shippedRegistries();
    const Engine::Map& game = std::get<Engine::Map>(map);
    Studio::PlayView view(registries, game);
    view.setWindowTitle(QString::fromStdString(game.name) + " - " + hostConfig().productName);
    view.resize(1280, 800);
    view.show();
    return app.exec();
}

}  // namespace Host
