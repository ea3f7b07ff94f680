// Whether the session's Wayland compositor can show the window as the
// program promises it: asked before the toolkit opens a display, over a
// connection of its own, closed again.
#pragma once

#include <optional>
#include <string>

namespace platform::display::wayland {

// The variables that decide whether GDK would open a Wayland display.
struct SessionEnvironment {
  const char* gdk_backend = nullptr;     // GDK_BACKEND
  const char* wayland_display = nullptr; // WAYLAND_DISPLAY
  const char* wayland_socket = nullptr;  // WAYLAND_SOCKET
  const char* runtime_dir = nullptr;     // XDG_RUNTIME_DIR
};

SessionEnvironment ProcessEnvironment();

// The compositor's socket when the session is Wayland and nothing rules
// GDK's Wayland backend out; none otherwise.
std::optional<std::string> CompositorSocket(const SessionEnvironment& environment);

enum class LayerShell { kNoAnswer, kNotOffered, kOffered };

// Whether the compositor at `socket` lists zwlr_layer_shell_v1 among its
// globals, within `timeout_ms`; no answer where nobody listens there or the
// listing does not come in time.
LayerShell ProbeLayerShell(const std::string& socket, int timeout_ms);

} // namespace platform::display::wayland
