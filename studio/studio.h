// The studio: the editor that fills the main window. It reaches the host only
// through the bridge it is given, and reads shipped content through the
// registries it is given.
#pragma once

#include "engine/registries.h"

#include <QWidget>

namespace Host {
class HostBridge;
}

namespace Studio {

class View3D;

class Studio : public QWidget {
    Q_OBJECT
public:
    Studio(Host::HostBridge& bridge, Engine::Registries registries, QWidget* parent = nullptr);

    View3D& view3d() { return *view3d_; }

private:
    Host::HostBridge& bridge_;
    Engine::Registries registries_;
    View3D* view3d_;
};

}  // namespace Studio
