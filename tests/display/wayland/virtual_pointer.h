// A pointer device of the harness's own on a wlroots compositor, through
// zwlr_virtual_pointer_v1: the seat there has no pointer otherwise (sway's
// `seat cursor` commands do nothing without one).
#pragma once

#include <string>

#include "display/wayland/connection.h"

struct zwlr_virtual_pointer_manager_v1;
struct zwlr_virtual_pointer_v1;

namespace harness {

class VirtualPointer {
public:
  // Connects to the compositor at `socket` (an absolute path); the layout
  // spans `width` x `height` from 0,0. Throws when it offers no virtual
  // pointers.
  VirtualPointer(const std::string& socket, int width, int height);
  VirtualPointer(const VirtualPointer&) = delete;
  VirtualPointer& operator=(const VirtualPointer&) = delete;

  // Each returns once the compositor has handled the request.
  void MoveTo(int x, int y);
  void Click(int button); // X's numbers: 1 left, 2 middle, 3 right

private:
  int width_, height_;
  WaylandConnection connection_;
  // Version 1 destroys nothing by request: the connection's end removes
  // the device.
  Proxy<zwlr_virtual_pointer_manager_v1> manager_;
  Proxy<zwlr_virtual_pointer_v1> pointer_;
};

} // namespace harness
