#include "platform/display/wayland/probe.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <wayland-client.h>

namespace platform::display::wayland {

namespace {

// GDK tries the backends GDK_BACKEND lists in their order ("*" for any) and
// none that it does not list; of those this program speaks, the first one
// listed wins. Where it names neither, the X11 backend sets it aside.
bool WaylandAllowed(const char* gdk_backend) {
  if (!gdk_backend || !*gdk_backend) return true;
  std::string_view rest = gdk_backend;
  while (!rest.empty()) {
    const std::size_t comma = rest.find(',');
    const std::string_view name = rest.substr(0, comma);
    if (name == "wayland" || name == "*") return true;
    if (name == "x11") return false;
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
  }
  return false;
}

// Connected without blocking: a compositor whose queue of connections is
// full gets no wait.
int Connect(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return -1;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

struct Listing {
  bool layer_shell = false;
  bool done = false;
};

void OnGlobal(void* data, wl_registry*, uint32_t, const char* interface, uint32_t) {
  if (std::strcmp(interface, "zwlr_layer_shell_v1") == 0)
    static_cast<Listing*>(data)->layer_shell = true;
}

void OnGlobalRemove(void*, wl_registry*, uint32_t) {}

void OnDone(void* data, wl_callback*, uint32_t) { static_cast<Listing*>(data)->done = true; }

const wl_registry_listener registry_listener = {OnGlobal, OnGlobalRemove};
const wl_callback_listener done_listener = {OnDone};

// wl_display_roundtrip, with a deadline: the globals come before the
// answer to the sync that follows the registry's request.
bool ListUntilDone(wl_display* display, Listing& listing, int timeout_ms) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  const int fd = wl_display_get_fd(display);
  while (!listing.done) {
    while (wl_display_prepare_read(display) != 0)
      if (wl_display_dispatch_pending(display) < 0) return false;
    if (listing.done) {
      wl_display_cancel_read(display);
      break;
    }
    if (wl_display_flush(display) < 0 && errno != EAGAIN) {
      wl_display_cancel_read(display);
      return false;
    }
    // Rounded up: poll would otherwise wake just before the deadline.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd readable{fd, POLLIN, 0};
    const int ready = left > 0 ? poll(&readable, 1, static_cast<int>(left)) : 0;
    if (ready < 0 && errno == EINTR) {
      wl_display_cancel_read(display);
      continue;
    }
    if (ready <= 0) {
      wl_display_cancel_read(display);
      return false;
    }
    if (wl_display_read_events(display) < 0) return false;
    if (wl_display_dispatch_pending(display) < 0) return false;
  }
  return true;
}

} // namespace

SessionEnvironment ProcessEnvironment() {
  return {std::getenv("GDK_BACKEND"), std::getenv("WAYLAND_DISPLAY"), std::getenv("WAYLAND_SOCKET"),
          std::getenv("XDG_RUNTIME_DIR")};
}

std::optional<std::string> CompositorSocket(const SessionEnvironment& environment) {
  if (!WaylandAllowed(environment.gdk_backend)) return std::nullopt;
  // A socket handed over by the compositor serves one connection, which the
  // probe would take from GDK.
  if (environment.wayland_socket && *environment.wayland_socket) return std::nullopt;
  const char* name = environment.wayland_display;
  if (!name || !*name) return std::nullopt;
  // GDK opens no Wayland display without a runtime folder, even for a
  // socket named by its path.
  const char* dir = environment.runtime_dir;
  if (!dir || !*dir) return std::nullopt;
  if (name[0] == '/') return std::string(name);
  return std::string(dir) + '/' + name;
}

LayerShell ProbeLayerShell(const std::string& socket, int timeout_ms) {
  const int fd = Connect(socket);
  if (fd < 0) return LayerShell::kNoAnswer;
  wl_display* display = wl_display_connect_to_fd(fd); // closes fd, also on failure
  if (!display) return LayerShell::kNoAnswer;
  Listing listing;
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &registry_listener, &listing);
  wl_callback* sync = wl_display_sync(display);
  wl_callback_add_listener(sync, &done_listener, &listing);
  const bool answered = ListUntilDone(display, listing, timeout_ms);
  wl_callback_destroy(sync);
  wl_registry_destroy(registry);
  wl_display_disconnect(display);
  if (!answered) return LayerShell::kNoAnswer;
  return listing.layer_shell ? LayerShell::kOffered : LayerShell::kNotOffered;
}

} // namespace platform::display::wayland
