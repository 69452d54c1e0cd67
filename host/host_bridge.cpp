#include "host/host_bridge.h"

#include <QMetaObject>

namespace Host {

HostBridge::HostBridge(CommandDispatcher dispatcher, QObject* parent)
    : QObject(parent), dispatcher_(std::move(dispatcher)) {
    files_.setMaxThreadCount(2);
    dialogs_.setMaxThreadCount(4);
}

// The program's exit does not come here while a command runs (see
// runStudio); tests wait for theirs.
HostBridge::~HostBridge() {
    dialogs_.waitForDone();
    files_.waitForDone();
}

bool HostBridge::busy() const { return files_.activeThreadCount() > 0 || dialogs_.activeThreadCount() > 0; }

void HostBridge::deliver(Answer answer, CommandAnswer result) {
    QMetaObject::invokeMethod(
        this, [answer = std::move(answer), result = std::move(result)] { answer(result); }, Qt::QueuedConnection);
}

void HostBridge::invoke(const std::string& name, Engine::Json args, Answer answer) {
    auto resolved = dispatcher_.resolve(name, args);
    if (auto* rejection = std::get_if<std::string>(&resolved)) {
        deliver(std::move(answer), CommandAnswer::fail(*rejection));
        return;
    }
    const CommandSpec* command = std::get<const CommandSpec*>(resolved);
    (command->asksUser ? dialogs_ : files_).start([this, command, args = std::move(args), answer = std::move(answer)]() mutable {
        deliver(std::move(answer), command->run(args));
    });
}

bool HostBridge::isFullscreen() const { return window_ && window_->isFullScreen(); }

void HostBridge::setFullscreen(bool on) {
    if (!window_ || window_->isFullScreen() == on) return;
    // Toggling only the full-screen flag keeps the maximized state to return to.
    window_->setWindowState(window_->windowState() ^ Qt::WindowFullScreen);
}

}  // namespace Host
