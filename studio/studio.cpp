#include "engine/render/gl_renderer.h"

#include "studio/studio.h"

#include "engine/camera_pose.h"
#include "host/host_bridge.h"
#include "studio/view3d.h"

#include <QVBoxLayout>

namespace Studio {

Studio::Studio(Host::HostBridge& bridge, Engine::Registries registries, QWidget* parent)
    : QWidget(parent), bridge_(bridge), registries_(std::move(registries)) {
    setObjectName("studio");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    view3d_ = new View3D(registries_, this);
    layout->addWidget(view3d_);

    // Until projects open in the editor, the view shows the demo map from
    // the start pose.
    const Engine::Json* demo = registries_.MAPS.find("demo");
    view3d_->world().load(demo ? *demo : Engine::Json());
    Engine::applyPose(view3d_->view(), Engine::studioStartPose());
}

}  // namespace Studio
