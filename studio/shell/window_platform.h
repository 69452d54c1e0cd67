// Which Qt platform plugin the studio and `tamberly play` run on. Looking
// around in the 3D view needs a pointer that can be held in place (pointer
// lock); on X11 that is done by re-centring the cursor, which Wayland does
// not allow. So in a Wayland session that offers XWayland (DISPLAY set), the
// programs run on the X11 plugin; a platform chosen with QT_QPA_PLATFORM is
// always kept.
#pragma once

#include <QByteArray>

#include <functional>
#include <optional>

namespace Studio {

// The platform to ask for, or nothing to leave Qt's choice; `env` reads an
// environment variable (empty when unset).
std::optional<QByteArray> preferredPlatform(const std::function<QByteArray(const char*)>& env);

// Sets QT_QPA_PLATFORM from preferredPlatform; call before the application
// object is made.
void choosePlatform();

}  // namespace Studio
