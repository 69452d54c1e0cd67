// The one main window: titled, maximized at start, 1400 x 860 logical pixels
// when restored, placed by the system. It holds the studio and adds no menus
// of its own. Closing it ends the program, whatever other windows (a file
// dialog) are open.
#pragma once

#include "host/host_config.h"

#include <QWidget>

#include <functional>

namespace Host {

class MainWindow : public QWidget {
    Q_OBJECT
public:
    MainWindow(const WindowConfig& config, QWidget* content);

    // Asked before the window closes: true to close now; false to stay, and
    // then the hook calls back when the window may close after all.
    std::function<bool(std::function<void()> closeLater)> mayClose;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    bool leaving_ = false;  // the close was asked about and answered
};

}  // namespace Host
