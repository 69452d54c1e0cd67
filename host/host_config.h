// The host's fixed configuration: application identity and the main window.
// There are no configuration files, environment variables or options of the
// program's own; everything here is decided at build time.
#pragma once

namespace Host {

struct WindowConfig {
    const char* label = "main";
    const char* title = "Tamberly Studio";
    int width = 1400;          // logical pixels when not maximized
    int height = 860;
    bool maximized = true;     // at start
    bool resizable = true;
};

struct HostConfig {
    const char* productName = "Tamberly Studio";
    const char* version = "0.1.2";
    const char* identifier = "com.tamberly.studio";
    WindowConfig window;
};

inline HostConfig hostConfig() { return {}; }

}  // namespace Host
