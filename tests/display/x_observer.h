// The observer of an X display: the X server's own view of its windows
// (x_window.h) on the display $DISPLAY names, which the session makes
// current, and input through XTEST; on the XWayland of a compositor that
// gives the tests input devices of its own, input through those, as a
// user's reaches an X client there.
#pragma once

#include "display/observer.h"

namespace harness {

class XObserver : public WindowObserver {
public:
  std::optional<Id> WaitForWindow(pid_t pid, std::chrono::milliseconds timeout,
                                  std::string_view title = {}) override;
  Rect Geometry(Id w) override;
  Rect Outer(Id w) override;
  std::optional<std::array<long, 4>> FrameExtents(Id w) override;
  bool ShownAbove(Id w, Id other) override;
  bool KeptAbove(Id w) override;
  bool Focused(Id w) override;
  bool PopupMenuShown() override;
  Image Picture(Id w) override;
  void KeyTap(const std::string& keys) override;
  void MouseMove(int x, int y) override;
  void Click(int button) override;
  void Activate(Id w) override;

  // From now on the pointer and the keys go through `compositor`'s input,
  // whose layout the X screen spans from 0,0.
  void InputThrough(WindowObserver* compositor) { input_ = compositor; }

private:
  WindowObserver* input_ = nullptr;
};

} // namespace harness
