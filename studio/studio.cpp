#include "studio/studio.h"

#include "host/host_bridge.h"

#include <QPalette>

namespace Studio {

Studio::Studio(Host::HostBridge& bridge, QWidget* parent) : QWidget(parent), bridge_(bridge) {
    setObjectName("studio");
    // The view area shows the sky until the world is drawn into it.
    QPalette sky = palette();
    sky.setColor(QPalette::Window, QColor(0x8f, 0xd3, 0xff));
    setPalette(sky);
    setAutoFillBackground(true);
}

}  // namespace Studio
