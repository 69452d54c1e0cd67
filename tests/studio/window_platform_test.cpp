#include "studio/shell/window_platform.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

// Wayland sessions with XWayland run on X11 (for pointer lock); a platform
// the user chose is kept; without Wayland Qt chooses.
TEST(WindowPlatform, X11UnderWaylandUnlessChosen) {
    using Env = std::map<std::string, QByteArray>;
    const std::pair<Env, std::optional<QByteArray>> cases[] = {
        {{{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}}, QByteArray("xcb")},
        {{{"XDG_SESSION_TYPE", "wayland"}, {"DISPLAY", ":1"}}, QByteArray("xcb")},
        {{{"WAYLAND_DISPLAY", "wayland-0"}}, std::nullopt},  // no XWayland: stay on Wayland
        {{{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}, {"QT_QPA_PLATFORM", "wayland"}}, std::nullopt},
        {{{"DISPLAY", ":0"}}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& [env, expected] : cases) {
        auto read = [&](const char* name) {
            auto it = env.find(name);
            return it == env.end() ? QByteArray() : it->second;
        };
        EXPECT_EQ(Studio::preferredPlatform(read), expected) << env.size();
    }
}

}  // namespace
