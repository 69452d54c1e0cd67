// Helper for the kill test: a real studio process that makes one edit,
// says so on standard output, says so again once the autosave has run (it
// writes on this thread, so by then the store holds the edit), and keeps
// running until it is killed.
#include "host/file_commands.h"
#include "host/host_bridge.h"
#include "assets/shipped_registries.h"
#include "net/server_link.h"
#include "studio/shell/studio.h"

#include <QApplication>
#include "studio/editor/view3d.h"

#include <QTimer>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    Studio::useViewSurfaceFormat();
    QApplication app(argc, argv);
    Host::HostBridge bridge{Host::CommandDispatcher(Host::fileCommands())};
    Studio::LocalStore store(argv[1]);
    Net::ServerLink link{{.localServer = "ws://127.0.0.1:1", .configUrl = QUrl("https://127.0.0.1:1/server.json")}};
    Studio::Studio studio(bridge, link, Assets::shippedRegistries(), store);
    studio.show();
    QTimer::singleShot(100, [&] {
        studio.projects().newGame();
        Studio::EditorDocument& doc = studio.document();
        doc.change([&] {
            Engine::Part part;
            part.id = doc.nextId();
            part.n = "Saved before the kill";
            doc.addPart(part);
        });
        std::printf("edited\n");
        std::fflush(stdout);
        auto* poll = new QTimer(&app);
        QObject::connect(poll, &QTimer::timeout, [&studio, poll] {
            if (studio.document().savePending()) return;
            poll->stop();
            std::printf("saved\n");
            std::fflush(stdout);
        });
        poll->start(10);
    });
    return app.exec();
}
