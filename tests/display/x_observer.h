// The observer of an X display: the X server's own view of its windows
// (x_window.h) on the display $DISPLAY names, which the session makes
// current, and input through XTEST.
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
};

} // namespace harness
