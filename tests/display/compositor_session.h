// A Wayland compositor the tests run, whichever it is: the socket and the
// environment its clients get, its outputs, and what is read and done there.
// One class per compositor, as each starts, lays out its outputs and is read
// in its own way: WaylandSession (wayland_session.h) runs sway, KWinSession
// (kwin_session.h) kwin_wayland.
#pragma once

#include <sys/types.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "display/desktops.h"
#include "display/observer.h"

namespace harness {

// An output as the compositor reports it.
struct Output {
  std::string name;
  Rect rect;
};

// Leftmost first, then topmost: the order the tests give their outputs in,
// whatever order the compositor lists them in (sway 1.10 lists its last
// headless output first).
inline std::vector<Output> InLayoutOrder(std::vector<Output> outputs) {
  std::stable_sort(outputs.begin(), outputs.end(), [](const Output& a, const Output& b) {
    return a.rect.x != b.rect.x ? a.rect.x < b.rect.x : a.rect.y < b.rect.y;
  });
  return outputs;
}

class CompositorSession {
public:
  virtual ~CompositorSession() = default;

  struct SkipReason : std::runtime_error {
    using std::runtime_error::runtime_error;
  };

  virtual const Desktop& desktop() const = 0;
  virtual const std::string& socket() const = 0;  // absolute path
  virtual const std::string& display() const = 0; // ":N" of its XWayland; empty without
  virtual pid_t compositor_pid() const = 0;
  // What a client started as a user starts it gets over its environment.
  virtual std::vector<std::string> ClientEnv() const = 0;
  // What tests read of the compositor's surfaces, and input there.
  virtual WindowObserver& observer() = 0;
  // Its outputs in its layout, as it shows them, in layout order.
  virtual std::vector<Output> Outputs() const = 0;
  // Has a window opened from now on open over the output at `output` (one
  // of Outputs()), as a user working there would have it.
  virtual void SendNewWindowsTo(const Rect& output) = 0;
  virtual std::string Log() const = 0;
};

// Runs the compositor of the row named `desktop` with `outputs` laid out
// side by side (as near as it can: kwin's virtual outputs all take the
// first one's size). Throws CompositorSession::SkipReason where this
// machine cannot run it.
std::unique_ptr<CompositorSession> StartCompositor(const std::string& desktop,
                                                   const std::vector<Rect>& outputs);

} // namespace harness
