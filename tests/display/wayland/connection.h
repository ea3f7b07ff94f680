// The client connection each of the harness's input devices makes to a
// compositor: its globals listed once, a global bound by its interface,
// and a roundtrip after each request, so that a request has been handled
// when its call returns.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct wl_display;
struct wl_interface;
struct wl_registry;

namespace harness {

// Drops a proxy on the client's side only: the objects here go with the
// connection on the compositor's (those that have a destructor request
// send it first).
struct DropProxy {
  void operator()(void* proxy) const;
};
template <typename T> using Proxy = std::unique_ptr<T, DropProxy>;

class WaylandConnection {
public:
  // Connects to the compositor at `socket` (an absolute path) and lists its
  // globals. `who` names the device in what is thrown.
  WaylandConnection(const std::string& socket, std::string who);
  WaylandConnection(const WaylandConnection&) = delete;
  WaylandConnection& operator=(const WaylandConnection&) = delete;
  ~WaylandConnection();

  // The version the compositor offers `interface` at; 0 where it offers none.
  uint32_t Offered(const wl_interface& interface) const;
  // The first global of `interface`, bound at `version`; nullptr where it
  // is not offered at that version.
  void* Bind(const wl_interface& interface, uint32_t version);
  template <typename T> Proxy<T> Bind(const wl_interface& interface, uint32_t version) {
    return Proxy<T>(static_cast<T*>(Bind(interface, version)));
  }
  // Returns once the compositor has handled every request sent; throws
  // once it has gone away.
  void Sync();
  // Sends what is queued without waiting (a device's last request).
  void Flush();

  const std::string& who() const { return who_; }

private:
  struct Global {
    uint32_t name;
    std::string interface;
    uint32_t version;
  };
  static void OnGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface,
                       uint32_t version);
  static void OnGlobalRemove(void*, wl_registry*, uint32_t) {}

  std::string who_;
  wl_display* display_ = nullptr;
  wl_registry* registry_ = nullptr;
  std::vector<Global> globals_;
};

// A timestamp in milliseconds, as input events carry.
uint32_t InputTime();

} // namespace harness
