// tamberly-play: plays a map in a window with the engine alone (what
// `tamberly play` runs, so that the command line itself needs no Qt).
//   tamberly-play MAP
//   tamberly-play --server URL --game SLUG [--ca-cert FILE]
// Qt's own options (-qwindowgeometry and the like) are taken as well.
#include "host/cli_input.h"
#include "host/host_config.h"
#include "host/play_online.h"
#include "assets/shipped_registries.h"
#include "studio/editor/view3d.h"
#include "studio/play/play_view.h"
#include "studio/shell/window_platform.h"

#include <QApplication>

#include <cstdio>

namespace {

int usage() {
    std::fprintf(stderr, "usage: tamberly play MAP\n       tamberly play --server URL --game SLUG [--ca-cert FILE]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    Studio::useViewSurfaceFormat();
    Studio::choosePlatform();
    QApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);

    Host::OnlineOptions online;
    QString mapPath;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == "--server" && hasValue) online.server = args[++i];
        else if (a == "--game" && hasValue) online.game = args[++i].toStdString();
        else if (a == "--ca-cert" && hasValue) online.caCert = args[++i];
        else if (mapPath.isEmpty() && (a == "-" || !a.startsWith("--"))) mapPath = a;
        else return usage();
    }
    const bool isOnline = !online.server.isEmpty() || !online.game.empty();
    if (isOnline == !mapPath.isEmpty()) return usage();

    Engine::Registries registries = Assets::shippedRegistries();
    if (isOnline) return Host::runOnlinePlay(online, registries);

    std::optional<Engine::Map> map = Host::readMapInput("play", mapPath.toLocal8Bit().constData());
    if (!map) return 1;
    const Engine::Map& game = *map;
    Studio::PlayView view(registries, game);
    view.setWindowTitle(QString::fromStdString(game.name) + " - " + Host::hostConfig().productName);
    view.resize(1280, 800);
    view.show();
    return app.exec();
}
