#include "display/wayland/virtual_pointer.h"

#include <linux/input-event-codes.h>
#include <wayland-client.h>

#include <chrono>
#include <cstring>
#include <stdexcept>

#include "virtual-pointer-client.h"

namespace harness {
namespace {

void Global(void* data, wl_registry* registry, uint32_t name, const char* interface,
            uint32_t /*version*/) {
  if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
    *static_cast<zwlr_virtual_pointer_manager_v1**>(data) =
        static_cast<zwlr_virtual_pointer_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
}
void GlobalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kRegistry = {Global, GlobalRemove};

uint32_t Now() {
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

} // namespace

VirtualPointer::VirtualPointer(const std::string& socket, int width, int height)
    : width_(width), height_(height) {
  display_ = wl_display_connect(socket.c_str());
  if (!display_) throw std::runtime_error("VirtualPointer: cannot connect to " + socket);
  registry_ = wl_display_get_registry(display_);
  wl_registry_add_listener(registry_, &kRegistry, &manager_);
  wl_display_roundtrip(display_);
  if (!manager_) {
    this->~VirtualPointer();
    throw std::runtime_error("VirtualPointer: the compositor offers no virtual pointer");
  }
  pointer_ = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(manager_, nullptr);
  Sync();
}

VirtualPointer::~VirtualPointer() {
  // The protocol's version 1 destroys nothing by request: the connection's
  // end removes the device.
  if (pointer_) wl_proxy_destroy(reinterpret_cast<wl_proxy*>(pointer_));
  if (manager_) wl_proxy_destroy(reinterpret_cast<wl_proxy*>(manager_));
  if (registry_) wl_registry_destroy(registry_);
  if (display_) wl_display_disconnect(display_);
  pointer_ = nullptr;
  manager_ = nullptr;
  registry_ = nullptr;
  display_ = nullptr;
}

void VirtualPointer::Sync() {
  if (wl_display_roundtrip(display_) < 0)
    throw std::runtime_error("VirtualPointer: the compositor went away");
}

void VirtualPointer::MoveTo(int x, int y) {
  zwlr_virtual_pointer_v1_motion_absolute(pointer_, Now(), static_cast<uint32_t>(x),
                                          static_cast<uint32_t>(y), static_cast<uint32_t>(width_),
                                          static_cast<uint32_t>(height_));
  zwlr_virtual_pointer_v1_frame(pointer_);
  Sync();
}

void VirtualPointer::Click(int button) {
  const uint32_t code = button == 3 ? BTN_RIGHT : button == 2 ? BTN_MIDDLE : BTN_LEFT;
  zwlr_virtual_pointer_v1_button(pointer_, Now(), code, WL_POINTER_BUTTON_STATE_PRESSED);
  zwlr_virtual_pointer_v1_frame(pointer_);
  Sync();
  zwlr_virtual_pointer_v1_button(pointer_, Now(), code, WL_POINTER_BUTTON_STATE_RELEASED);
  zwlr_virtual_pointer_v1_frame(pointer_);
  Sync();
}

} // namespace harness
