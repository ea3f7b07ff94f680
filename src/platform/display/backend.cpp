#include "platform/display/backend.h"

#include "platform/display/x11/x11.h"
#ifdef ORVALEN_LAYER_SHELL
#include "platform/display/wayland/probe.h"
#include "platform/display/wayland/wayland.h"
#endif

namespace platform::display {

namespace {

#ifdef ORVALEN_LAYER_SHELL
// Long enough for a loaded compositor, short enough for a start that must
// not hang on one that never answers.
constexpr int kProbeTimeoutMs = 1000;
#endif

// A Wayland window where the compositor offers layer-shell, which places it
// on an output and keeps it above; X11 otherwise (through XWayland under a
// compositor without it), and where GDK_BACKEND asks for X11.
Backend& Choose() {
#ifdef ORVALEN_LAYER_SHELL
  if (const auto socket = wayland::CompositorSocket(wayland::ProcessEnvironment()))
    if (wayland::OffersLayerShell(*socket, kProbeTimeoutMs)) return wayland::Instance();
#endif
  return x11::Instance();
}

} // namespace

bool NumberedBefore(const Bounds& a, const Bounds& b) {
  if (a.left != b.left) return a.left < b.left;
  if (a.top != b.top) return a.top < b.top;
  if (a.height != b.height) return a.height > b.height;
  return a.width > b.width;
}

Backend& Chosen() {
  static Backend& chosen = Choose();
  return chosen;
}

} // namespace platform::display
