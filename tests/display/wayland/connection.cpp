/*
 * Keeps one client connection to a compositor and the table of globals it announced. The
 * constructor fills that table through OnGlobal during its first roundtrip; Offered and Bind then
 * search it by interface name, so neither waits for the compositor. Sync reports a lost connection
 * by throwing, while Flush reports nothing.
 */
#include "display/wayland/connection.h"

#include <wayland-client.h>

#include <chrono>
#include <stdexcept>
#include <utility>

namespace harness {

WaylandConnection::WaylandConnection(const std::string& socket, std::string who)
    : who_(std::move(who)) {
  display_ = wl_display_connect(socket.c_str());
  if (!display_) throw std::runtime_error(who_ + ": cannot connect to " + socket);
  // Static because libwayland keeps the pointer to the listener, not a copy of it.
  static const wl_registry_listener kListener = {OnGlobal, OnGlobalRemove};
  registry_ = wl_display_get_registry(display_);
  wl_registry_add_listener(registry_, &kListener, this);
  // OnGlobal runs inside this roundtrip. A throw here skips the destructor, so both objects are
  // released by hand.
  if (wl_display_roundtrip(display_) < 0) {
    wl_registry_destroy(registry_);
    wl_display_disconnect(display_);
    throw std::runtime_error(who_ + ": the compositor lists no globals");
  }
}

WaylandConnection::~WaylandConnection() {
  wl_registry_destroy(registry_);
  wl_display_disconnect(display_);
}

void WaylandConnection::OnGlobal(void* data, wl_registry*, uint32_t name, const char* interface,
                                 uint32_t version) {
  static_cast<WaylandConnection*>(data)->globals_.push_back({name, interface, version});
}

uint32_t WaylandConnection::Offered(const wl_interface& interface) const {
  for (const Global& g : globals_)
    if (g.interface == interface.name) return g.version;
  return 0;
}

void* WaylandConnection::Bind(const wl_interface& interface, uint32_t version) {
  // The first match decides. Binding above the version it offers would be a protocol error, hence
  // nullptr.
  for (const Global& g : globals_)
    if (g.interface == interface.name)
      return g.version >= version ? wl_registry_bind(registry_, g.name, &interface, version)
                                  : nullptr;
  return nullptr;
}

void WaylandConnection::Sync() {
  if (wl_display_roundtrip(display_) < 0)
    throw std::runtime_error(who_ + ": the compositor went away");
}

void WaylandConnection::Flush() { wl_display_flush(display_); }

void DropProxy::operator()(void* proxy) const {
  if (proxy) wl_proxy_destroy(static_cast<wl_proxy*>(proxy));
}

uint32_t InputTime() {
  // Keeps the low 32 bits, so the value wraps about every 49.7 days.
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

} // namespace harness
