// Input as a user gives it on kwin, through org_kde_kwin_fake_input: its
// seat has no devices otherwise. kwin takes the requests of any client once
// it runs with KWIN_WAYLAND_NO_PERMISSION_CHECKS=1.
#pragma once

#include <string>

#include "display/wayland/connection.h"

struct org_kde_kwin_fake_input;

namespace harness {

class FakeInput {
public:
  // Connects to the compositor at `socket` (an absolute path). Throws when
  // it offers no fake input of version 4 (keys came with it).
  explicit FakeInput(const std::string& socket);
  FakeInput(const FakeInput&) = delete;
  FakeInput& operator=(const FakeInput&) = delete;

  // Each returns once the compositor has handled the request.
  void MoveTo(int x, int y); // in the layout's coordinates
  void Click(int button);    // X's numbers: 1 left, 2 middle, 3 right
  // xdotool's names, '+' between the keys held together: "Escape", "Down",
  // "ctrl+q". Throws on a name it does not know.
  void KeyTap(const std::string& keys);

private:
  WaylandConnection connection_;
  // The protocol has no destructor request: the connection's end removes
  // the device.
  Proxy<org_kde_kwin_fake_input> input_;
};

} // namespace harness
