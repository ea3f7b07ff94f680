/*
 * Drives a pointer on the compositor with requests sent over its own connection. Each action
 * closes with a frame, which marks its events as one group, and then a Sync() that waits for the
 * compositor.
 */
#include "display/wayland/virtual_pointer.h"

#include <linux/input-event-codes.h>
#include <wayland-client.h>

#include <stdexcept>

#include "virtual-pointer-client.h"

namespace harness {

VirtualPointer::VirtualPointer(const std::string& socket, int width, int height)
    : width_(width), height_(height), connection_(socket, "VirtualPointer"),
      manager_(connection_.Bind<zwlr_virtual_pointer_manager_v1>(
          zwlr_virtual_pointer_manager_v1_interface, 1)) {
  if (!manager_)
    throw std::runtime_error("VirtualPointer: the compositor offers no virtual pointer");
  // The null seat leaves the choice of seat to the compositor.
  pointer_.reset(zwlr_virtual_pointer_manager_v1_create_virtual_pointer(manager_.get(), nullptr));
  connection_.Sync();
}

void VirtualPointer::MoveTo(int x, int y) {
  // The position goes out as a fraction of the layout: x 960 with width_ 1920 is halfway across.
  // Neither coordinate may be negative, as the request takes unsigned values.
  zwlr_virtual_pointer_v1_motion_absolute(pointer_.get(), InputTime(), static_cast<uint32_t>(x),
                                          static_cast<uint32_t>(y), static_cast<uint32_t>(width_),
                                          static_cast<uint32_t>(height_));
  zwlr_virtual_pointer_v1_frame(pointer_.get());
  connection_.Sync();
}

void VirtualPointer::Click(int button) {
  // Numbers other than 2 and 3 press the left button.
  const uint32_t code = button == 3 ? BTN_RIGHT : button == 2 ? BTN_MIDDLE : BTN_LEFT;
  zwlr_virtual_pointer_v1_button(pointer_.get(), InputTime(), code,
                                 WL_POINTER_BUTTON_STATE_PRESSED);
  zwlr_virtual_pointer_v1_frame(pointer_.get());
  // The press is handled before the release is sent.
  connection_.Sync();
  zwlr_virtual_pointer_v1_button(pointer_.get(), InputTime(), code,
                                 WL_POINTER_BUTTON_STATE_RELEASED);
  zwlr_virtual_pointer_v1_frame(pointer_.get());
  connection_.Sync();
}

} // namespace harness
