// epoxy's GL header must come before any Qt OpenGL header.
#include "engine/render/gl_renderer.h"

#include "host/startup.h"

#include "host/file_commands.h"
#include "host/host_bridge.h"
#include "host/host_config.h"
#include "host/main_window.h"
#include "assets/shipped_registries.h"
#include "host/single_instance.h"
#include "host/update/updater.h"
#include "net/server_link.h"
#include "studio/common/local_store.h"
#include "studio/shell/studio.h"

#include "studio/editor/view3d.h"
#include "studio/shell/window_platform.h"

#include <QApplication>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>

#include <cstdio>
#include <string_view>
#include <exception>
#include <memory>

namespace Host {

namespace {

[[noreturn]] void failStartup(const QString& error) {
    std::fprintf(stderr, "the studio could not start: %s\n", qPrintable(error));
    std::fflush(stderr);
    std::_Exit(STARTUP_FAILURE_EXIT_CODE);
}

// While the application is built, a fatal Qt message (for instance no usable
// window system) ends the program as a start-up failure instead of aborting.
void startupMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtFatalMsg) failStartup(message);
    qt_message_output(type, context, message);
}

}  // namespace

int runStudio(int argc, char** argv, const StartupHooks& hooks) {
    const HostConfig config = hostConfig();
    // Answered before any window system is needed.
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--version") {
            std::printf("tamberly-studio (%s) %s\n", config.productName, config.version);
            return 0;
        }
        if (arg == "--help") {
            std::printf("usage: tamberly-studio [--help] [--version]\n\n"
                        "Tamberly Studio: build small 3D games from bricks, play-test them and publish them.\n\n"
                        "  --help        show this help\n"
                        "  --version     show the version\n");
            return 0;
        }
    }
    qInstallMessageHandler(startupMessageHandler);

    QApplication::setApplicationName(QString::fromUtf8(config.productName));
    QApplication::setApplicationVersion(QString::fromUtf8(config.version));
    QApplication::setOrganizationDomain(QStringLiteral("tamberly.com"));
    QApplication::setDesktopFileName(QString::fromUtf8(config.identifier));

    // The 3D view wants OpenGL 3.3 core with depth, stencil and 4x
    // antialiasing, and a platform where the pointer can be held (X11).
    Studio::useViewSurfaceFormat();
    Studio::choosePlatform();

    std::unique_ptr<QApplication> app;
    try {
        // The arguments stay with the application, unread, for the installer
        // of a later update.
        app = std::make_unique<QApplication>(argc, argv);
    } catch (const std::exception& e) {
        failStartup(QString::fromUtf8(e.what()));
    }
    qInstallMessageHandler(nullptr);
    // Qt's offscreen and minimal platforms have no OpenGL widgets: the 3D
    // view would bring the window down at its first frame.
    const QString platform = QGuiApplication::platformName();
    if (platform == "offscreen" || platform == "minimal")
        failStartup("the " + platform + " platform cannot show the 3D view; the studio needs a display (X11 or Wayland)");

    // One studio per store: two would each save over what the other deleted.
    // A second start asks the first to come forward and leaves the store
    // untouched.
    const QString storePath = QString::fromStdString(Studio::LocalStore::defaultPath());
    SingleInstance instance(storePath);
    const SingleInstance::Hold hold = instance.acquire();
    if (hold == SingleInstance::Hold::TakenByAnother) {
        instance.askFirstToComeForward();
        std::fprintf(stderr, "Tamberly Studio is already running.\n");
        return 0;
    }
    // A folder the studio cannot write in holds no store it could keep: the
    // studio starts with its store closed and says why, as for a store that
    // cannot be opened.
    if (hold == SingleInstance::Hold::Failed)
        std::fprintf(stderr, "Tamberly Studio cannot keep your games: %s.\n", qPrintable(instance.failure()));

    // The update state, empty until a check finds an update; the check runs
    // on a pool of its own that the exit does not wait for.
    PendingUpdate pendingUpdate;
    QThreadPool updatePool;
    auto abandonCheck = std::make_shared<std::atomic_bool>(false);

    HostBridge bridge{CommandDispatcher(fileCommands())};
    QThreadPool commandLineRead;
    Studio::LocalStore store = hold == SingleInstance::Hold::Held
                                   ? Studio::LocalStore(storePath.toStdString())
                                   : Studio::LocalStore(storePath.toStdString(), {instance.failure().toStdString()});
    Net::ServerLink link;
    std::unique_ptr<MainWindow> window;
    Studio::Studio* studio = nullptr;

    // The window is made once the event loop runs.
    QTimer::singleShot(0, [&] {
        try {
            studio = new Studio::Studio(bridge, link, Assets::shippedRegistries(), store);
            window = std::make_unique<MainWindow>(config.window, studio);
            window->mayClose = [studio](std::function<void()> closeLater) { return studio->mayClose(std::move(closeLater)); };
            bridge.setWindow(window.get());
            window->show();
            // Once the window is up, the update check (a build without an
            // update key has none).
            UpdaterConfig updater = hooks.updater ? hooks.updater() : updaterConfig();
            if (!updater.pubkey.empty()) startUpdateCheck(std::move(updater), pendingUpdate, updatePool, abandonCheck);
            if (hooks.windowUp) hooks.windowUp(*window, pendingUpdate);
            // A game file given on the command line (the desktop's "open
            // with") opens as if chosen through "Open file…": named by the
            // bytes the system gave, read away from the UI thread.
            for (int i = 1; i < argc; ++i) {
                if (argv[i][0] == '-') continue;
                QPointer<Studio::Studio> target(studio);
                commandLineRead.start([target, path = std::string(argv[i])] {
                    CommandAnswer read = readGameText(path);
                    QMetaObject::invokeMethod(qApp, [target, read] {
                        if (!target) return;
                        if (read.error) target->toast(QString::fromStdString("Could not open: " + *read.error));
                        else target->projects().openFileText(read.value.asArray()[1].asString(), read.value.asArray()[0].asString());
                    }, Qt::QueuedConnection);
                });
                break;
            }
            instance.listen([&] {
                window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
                window->raise();
                window->activateWindow();
                studio->toast("Tamberly Studio is already running");
            });
        } catch (const std::exception& e) {
            std::fprintf(stderr, "Failed to setup app: %s\n", e.what());
            QCoreApplication::exit(STARTUP_FAILURE_EXIT_CODE);
        }
    });
    int code = app->exec();
    Engine::Render::keepDriverModulesLoaded();
    // The window is gone: what waits to be saved is written, and the store
    // is free for a new start at once, whatever is still running here.
    window.reset();
    instance.release();
    // The exit: a verified update is started, and the program ends with 0.
    abandonCheck->store(true);
    updatePool.waitForDone();
    if (installPendingUpdate(pendingUpdate, *systemLauncher(), app->arguments().mid(1))) code = 0;
    // A file command that blocks (a dialog still open, a file on a stalled
    // mount) does not keep the program alive: nothing of the user's waits
    // on it any more.
    if (bridge.busy() || commandLineRead.activeThreadCount() > 0) {
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(code);
    }
    return code;
}

}  // namespace Host
