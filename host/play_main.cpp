// tamberly-play MAP: plays a map in a window with the engine alone (what
// `tamberly play` runs, so that the command line itself needs no Qt).
#include "host/cli_input.h"
#include "host/host_config.h"
#include "host/shipped_registries.h"
#include "studio/play_view.h"
#include "studio/view3d.h"
#include "studio/window_platform.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tamberly play MAP\n");
        return 2;
    }
    std::optional<Engine::Map> map = Host::readMapInput("play", argv[1]);
    if (!map) return 1;
    Studio::useViewSurfaceFormat();
    Studio::choosePlatform();

    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QApplication app(qtArgc, qtArgv);
    Engine::Registries registries = Host::shippedRegistries();
    const Engine::Map& game = *map;
    Studio::PlayView view(registries, game);
    view.setWindowTitle(QString::fromStdString(game.name) + " - " + Host::hostConfig().productName);
    view.resize(1280, 800);
    view.show();
    return app.exec();
}
