// The host bridge: everything the studio may ask of the host. Commands run on
// the host's task pools and answer later on the UI thread; the window
// operations are reading and setting the main window's full-screen state.
// Nothing else is offered. Commands that wait for the user (file dialogs)
// have a pool of their own, so a save never waits behind a dialog.
#pragma once

#include "host/command_dispatcher.h"

#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <QWidget>

namespace Host {

class HostBridge : public QObject, public Studio::Bridge {
    Q_OBJECT
public:

    explicit HostBridge(CommandDispatcher dispatcher, QObject* parent = nullptr);
    ~HostBridge() override;

    // Runs a command; `answer` is called once, later, on this object's thread
    // (never during the call), with the result or the rejection.
    void invoke(const std::string& name, Engine::Json args, Answer answer) override;

    void setWindow(QWidget* window) { window_ = window; }
    bool isFullscreen() const override;
    void setFullscreen(bool on) override;
    // Whether a command is still running (a dialog open, a file blocking).
    bool busy() const;

private:
    void deliver(Answer answer, CommandAnswer result);

    CommandDispatcher dispatcher_;
    QPointer<QWidget> window_;
    QThreadPool files_, dialogs_;
};

}  // namespace Host
