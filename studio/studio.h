// The studio: the editor that fills the main window. It reaches the host only
// through the bridge it is given.
#pragma once

#include <QWidget>

namespace Host {
class HostBridge;
}

namespace Studio {

class Studio : public QWidget {
    Q_OBJECT
public:
    explicit Studio(Host::HostBridge& bridge, QWidget* parent = nullptr);

private:
    Host::HostBridge& bridge_;
};

}  // namespace Studio
