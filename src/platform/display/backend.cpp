#include "platform/display/backend.h"

#include "platform/display/x11/x11.h"

namespace platform::display {

namespace {

// X11 is the one display protocol spoken so far; under Wayland the program
// runs through XWayland.
Backend& Choose() { return x11::Instance(); }

} // namespace

Backend& Chosen() {
  static Backend& chosen = Choose();
  return chosen;
}

} // namespace platform::display
