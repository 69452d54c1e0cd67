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
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

constexpr const char* USAGE = "usage: tamberly play MAP\n       tamberly play --server URL --game SLUG [--ca-cert FILE]\n";

int usage() {
    std::fprintf(stderr, "%s", USAGE);
    return 2;
}

int help() {
    std::printf("%s\n"
                "Plays a map, or a game file saved by the studio (.tamberly), in a window:\n"
                "W A S D to walk, Space to jump, right mouse to look, Shift to lock the pointer.\n"
                "With --server and --game, plays a published game with everyone else in it; the login\n"
                "comes from TAMBERLY_TOKEN or from a name and password read from standard input.\n"
                "--ca-cert FILE trusts the server's own certificate (PEM) besides the system's.\n",
                USAGE);
    return 0;
}

// While the application is made, what Qt says about the window system is
// held back: when no display can be opened, one line says so instead of
// Qt's many; otherwise it is said after all.
QStringList heldBack;
void startupMessages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type != QtFatalMsg) {
        heldBack.push_back(qFormatLogMessage(type, context, message));
        return;
    }
    std::fprintf(stderr, "tamberly play: needs a display to open its window, and none could be opened "
                         "(is DISPLAY set?)\n");
    std::fflush(stderr);
    std::_Exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0) return help();
    Studio::useViewSurfaceFormat();
    Studio::choosePlatform();
    qInstallMessageHandler(startupMessages);
    QApplication app(argc, argv);
    qInstallMessageHandler(nullptr);
    for (const QString& line : std::exchange(heldBack, {})) std::fprintf(stderr, "%s\n", qPrintable(line));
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
