// What a test reads of a window on a desktop (its place, frame, stacking,
// focus, pixels) and the input it gives there, whatever shows the window. A
// session hands out the one for its display: on an X display (an X server's
// or a compositor's XWayland) the X11 one, which reads the X server itself
// (x_observer.h); a compositor showing Wayland clients would bring one that
// reads the compositor's own interfaces.
#pragma once

#include <sys/types.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "display/picture.h"

namespace harness {

class WindowObserver {
public:
  // The display's own id of a top-level window (an X window id on X11).
  using Id = std::uint64_t;

  virtual ~WindowObserver() = default;

  // -- Windows -----------------------------------------------------------------

  // The first shown top-level window of `pid` (with `title`, when one is
  // given), once there is one.
  virtual std::optional<Id> WaitForWindow(pid_t pid, std::chrono::milliseconds timeout,
                                          std::string_view title = {}) = 0;
  // The window's own area in the desktop's coordinates, as the desktop has
  // placed and sized it.
  virtual Rect Geometry(Id w) = 0;
  // What the desktop shows of it: its frame's rectangle, or the window's
  // own when it has none.
  virtual Rect Outer(Id w) = 0;
  // The frame the desktop says it draws, as {left, right, top, bottom};
  // nullopt when it says nothing.
  virtual std::optional<std::array<long, 4>> FrameExtents(Id w) = 0;
  // Whether `w` is shown above `other`.
  virtual bool ShownAbove(Id w, Id other) = 0;
  // Whether the desktop holds `w` above other windows, as asked.
  virtual bool KeptAbove(Id w) = 0;
  // Whether the keyboard goes to `w`.
  virtual bool Focused(Id w) = 0;
  // Whether a pop-up menu is open.
  virtual bool PopupMenuShown() = 0;
  // What `w` shows of itself, in its own coordinates.
  virtual Image Picture(Id w) = 0;
  // The windows the desktop lists, one line each, for a failure's message;
  // empty where it lists none of its own.
  virtual std::string Listed() { return {}; }

  // -- Input, as a user gives it -----------------------------------------------

  // xdotool's key names: "Escape", "Down", "Return".
  virtual void KeyTap(const std::string& keys) = 0;
  // To a place in the desktop's coordinates; returns once the pointer is there.
  virtual void MouseMove(int x, int y) = 0;
  virtual void Click(int button) = 0;
  // Raises `w` and gives it the keyboard, as the user's click would.
  virtual void Activate(Id w) = 0;
  // Picks item `index` (from 0) of the open pop-up menu, by keys.
  virtual void PickMenuItem(int index) {
    for (int i = 0; i <= index; ++i) KeyTap("Down");
    KeyTap("Return");
  }
  // A layer surface of the same client shown over the layer surface `w` (a
  // dialog over the window), once there is one; none where the display has
  // no layer surfaces.
  virtual std::optional<Id> WaitForSurfaceOver(Id /*w*/, std::chrono::milliseconds /*timeout*/) {
    return std::nullopt;
  }
};

} // namespace harness
