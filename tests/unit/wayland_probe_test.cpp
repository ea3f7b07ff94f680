// The choice of the Wayland backend before any display is opened: which
// environments let GDK open a Wayland display, and the registry's listing
// over a connection of its own, against small compositors of the test's.
#include "platform/display/wayland/probe.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>
#include <wayland-server.h>

#include "support/temp_dir.h"
#include "support/wait.h"

namespace {

using platform::display::wayland::CompositorSocket;
using platform::display::wayland::LayerShell;
using platform::display::wayland::ProbeLayerShell;
using platform::display::wayland::SessionEnvironment;
using namespace std::chrono_literals;

TEST(CompositorSocket, IsWhatGdkWouldOpenUnlessX11IsAskedFor) {
  struct Case {
    SessionEnvironment environment;
    const char* expected; // null: no Wayland
  };
  const char* dir = "/run/user/1000";
  const Case cases[] = {
      {{nullptr, "wayland-1", nullptr, dir}, "/run/user/1000/wayland-1"},
      {{"", "wayland-1", nullptr, dir}, "/run/user/1000/wayland-1"},
      {{nullptr, "/tmp/sway/wayland-1", nullptr, dir}, "/tmp/sway/wayland-1"},
      // GDK_BACKEND: its first backend of the two wins; "*" is any.
      {{"wayland", "wayland-1", nullptr, dir}, "/run/user/1000/wayland-1"},
      {{"*", "wayland-1", nullptr, dir}, "/run/user/1000/wayland-1"},
      {{"wayland,x11", "wayland-1", nullptr, dir}, "/run/user/1000/wayland-1"},
      {{"broadway,wayland", "wayland-1", nullptr, dir}, "/run/user/1000/wayland-1"},
      {{"x11", "wayland-1", nullptr, dir}, nullptr},
      {{"x11,wayland", "wayland-1", nullptr, dir}, nullptr},
      {{"x11,*", "wayland-1", nullptr, dir}, nullptr},
      {{"broadway", "wayland-1", nullptr, dir}, nullptr},
      // No session, or one GDK would not open.
      {{nullptr, nullptr, nullptr, dir}, nullptr},
      {{nullptr, "", nullptr, dir}, nullptr},
      {{nullptr, "wayland-1", nullptr, nullptr}, nullptr},
      {{nullptr, "/tmp/sway/wayland-1", nullptr, ""}, nullptr},
      // A handed-over connection serves one client: GDK's.
      {{nullptr, "wayland-1", "7", dir}, nullptr},
  };
  for (const Case& c : cases) {
    const auto got = CompositorSocket(c.environment);
    const auto show = [](const char* s) { return s ? '"' + std::string(s) + '"' : "unset"; };
    const std::string what = "GDK_BACKEND " + show(c.environment.gdk_backend) +
                             ", WAYLAND_DISPLAY " + show(c.environment.wayland_display) +
                             ", WAYLAND_SOCKET " + show(c.environment.wayland_socket) +
                             ", XDG_RUNTIME_DIR " + show(c.environment.runtime_dir);
    if (c.expected) {
      EXPECT_EQ(got.value_or("none"), c.expected) << what;
    } else {
      EXPECT_FALSE(got) << what << ": " << *got;
    }
  }
}

int OpenDescriptors() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    ++count;
  return count;
}

// A socket that takes connections and never reads them: a compositor that
// hangs.
int Listen(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 8) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// A compositor that announces `globals` (names only; nothing is bound), run
// on a thread of its own.
class Compositor {
public:
  Compositor(const std::filesystem::path& path, std::vector<const char*> names)
      : display_(wl_display_create()) {
    for (const char* name : names) interfaces_.push_back({name, 1, 0, nullptr, 0, nullptr});
    for (const wl_interface& interface : interfaces_)
      wl_global_create(display_, &interface, 1, const_cast<wl_interface*>(&interface), &Bind);
    const int fd = Listen(path);
    ok_ = fd >= 0 && wl_display_add_socket_fd(display_, fd) == 0;
    if (ok_) thread_ = std::thread([this] { wl_display_run(display_); });
  }
  ~Compositor() {
    wl_display_terminate(display_);
    if (thread_.joinable()) thread_.join();
    wl_display_destroy(display_);
  }
  bool ok() const { return ok_; }

private:
  static void Bind(wl_client* client, void* interface, uint32_t version, uint32_t id) {
    wl_resource_create(client, static_cast<const wl_interface*>(interface),
                       static_cast<int>(version), id);
  }

  wl_display* display_;
  std::vector<wl_interface> interfaces_;
  bool ok_ = false;
  std::thread thread_;
};

TEST(ProbeLayerShell, ListsTheRegistryOfAConnectionOfItsOwnAndClosesIt) {
  harness::TempDir dir;
  {
    Compositor with(dir / "with", {"wl_compositor", "zwlr_layer_shell_v1", "wl_seat"});
    Compositor without(dir / "without", {"wl_compositor", "xdg_wm_base", "wl_seat"});
    ASSERT_TRUE(with.ok() && without.ok());
    const int before = OpenDescriptors();
    for (int i = 0; i < 3; ++i) { // nothing kept from one to the next
      EXPECT_EQ(ProbeLayerShell(dir / "with", 1000), LayerShell::kOffered);
      EXPECT_EQ(ProbeLayerShell(dir / "without", 1000), LayerShell::kNotOffered);
    }
    // The compositors run in this process: each closes its end of a
    // connection once its thread has seen the probe hang up.
    EXPECT_TRUE(harness::WaitFor([&] { return OpenDescriptors() == before; }, 5s))
        << "a connection left open: " << OpenDescriptors() << " descriptors, " << before
        << " before";
  }
  // Nobody listens there any more.
  EXPECT_EQ(ProbeLayerShell(dir / "with", 1000), LayerShell::kNoAnswer);
  EXPECT_EQ(ProbeLayerShell(dir / "never-was", 1000), LayerShell::kNoAnswer);
}

TEST(ProbeLayerShell, GivesUpOnACompositorThatNeverAnswers) {
  harness::TempDir dir;
  const int listening = Listen(dir / "silent");
  ASSERT_GE(listening, 0);
  const int before = OpenDescriptors();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ProbeLayerShell(dir / "silent", 300), LayerShell::kNoAnswer);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, 300ms);
  EXPECT_LT(took, 2s) << "the wait is not bounded by the timeout";
  EXPECT_EQ(OpenDescriptors(), before) << "a connection left open";
  close(listening);
}

} // namespace
