// What the studio's widget tests share: a real studio with its store in a
// temporary folder, a host bridge whose file dialogs answer with paths the
// test chose, and a link that points nowhere; pictures kept when
// TAMBERLY_SCREENSHOT_DIR is set; a window brought to the front.
#pragma once

#include "host/file_commands.h"
#include "host/host_bridge.h"
#include "assets/shipped_registries.h"
#include "net/server_link.h"
#include "studio/shell/studio.h"

#include <QTest>

#include <atomic>
#include <memory>

namespace StudioTest {

// File dialogs that answer with the test's paths (nothing: cancelled) and
// remember the names they were offered.
struct ChosenPaths : Host::FileDialogs {
    std::optional<std::string> save, open;
    std::vector<std::string> offered;
    std::vector<std::string> folders;  // where each dialog was to start
    std::atomic<size_t> openAsked = 0;
    std::optional<std::string> chooseSavePath(const std::string& defaultName, const std::string& folder) override {
        offered.push_back(defaultName);
        folders.push_back(folder);
        return save;
    }
    std::optional<std::string> chooseOpenPath(const std::string& folder) override {
        folders.push_back(folder);
        ++openAsked;
        return open;
    }
};

struct StudioFixture {
    // `maxPages` bounds the store (pages of 4 KiB), so a test can fill it.
    explicit StudioFixture(const QString& storePath, int maxPages = 0) : store(storePath.toStdString(), maxPages) {
        studio = std::make_unique<::Studio::Studio>(bridge, link, Assets::shippedRegistries(), store);
        bridge.setWindow(studio.get());
        studio->resize(1200, 760);
        studio->show();
        exposed = QTest::qWaitForWindowExposed(studio.get());
    }
    ::Studio::EditorDocument& doc() { return studio->document(); }

    std::shared_ptr<ChosenPaths> dialogs = std::make_shared<ChosenPaths>();
    Host::HostBridge bridge{Host::CommandDispatcher(Host::fileCommands(dialogs))};
    // Nothing here talks to a server; the link points nowhere.
    Net::ServerLink link{{.localServer = "ws://127.0.0.1:1", .configUrl = QUrl("https://127.0.0.1:1/server.json")}};
    ::Studio::LocalStore store;
    std::unique_ptr<::Studio::Studio> studio;
    bool exposed = false;
};

inline void keepPicture(QWidget& w, const QString& name) {
    QByteArray out = qgetenv("TAMBERLY_SCREENSHOT_DIR");
    if (!out.isEmpty()) w.grab().save(QString::fromUtf8(out) + "/" + name);
}

// Without a window manager the X server may miss a first request for the
// focus; ask again until the window has it.
inline bool activate(QWidget& window) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        window.activateWindow();
        if (QTest::qWaitForWindowActive(&window, 2000)) return true;
    }
    return false;
}

}  // namespace StudioTest
