// The one main window: titled, maximized at start, 1400 x 860 logical pixels
// when restored, placed by the system. It holds the studio and adds no menus
// of its own. Closing it ends the program, whatever other windows (a file
// dialog) are open.
#pragma once

#include "host/host_config.h"

#include <QWidget>

namespace Host {

class MainWindow : public QWidget {
    Q_OBJECT
public:
    MainWindow(const WindowConfig& config, QWidget* content);

protected:
    void closeEvent(QCloseEvent* event) override;
};

}  // namespace Host
