/*
 * Chooses the platform plugin from environment variables: an existing QT_QPA_PLATFORM ends the
 * choice, and a Wayland session with DISPLAY set yields xcb, which choosePlatform writes back for
 * Qt to read.
 */
#include "studio/shell/window_platform.h"

#include <QtGlobal>

namespace Studio {

std::optional<QByteArray> preferredPlatform(const std::function<QByteArray(const char*)>& env) {
    if (!env("QT_QPA_PLATFORM").isEmpty()) return std::nullopt;
    const bool wayland = !env("WAYLAND_DISPLAY").isEmpty() || env("XDG_SESSION_TYPE") == "wayland";
    if (wayland && !env("DISPLAY").isEmpty()) return QByteArray("xcb");
    return std::nullopt;
}

void choosePlatform() {
    auto platform = preferredPlatform([](const char* name) { return qgetenv(name); });
    if (platform) qputenv("QT_QPA_PLATFORM", *platform);
}

}  // namespace Studio
