#include "display/x_observer.h"

#include <algorithm>
#include <vector>

#include "display/x_window.h"

namespace harness {
namespace {

bool Has(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

} // namespace

std::optional<WindowObserver::Id>
XObserver::WaitForWindow(pid_t pid, std::chrono::milliseconds timeout, std::string_view title) {
  return WaitForClientWindow(pid, timeout, title);
}

Rect XObserver::Geometry(Id w) { return harness::Geometry(w); }

// The X server's view, whatever the manager claims: the ancestor among the
// root's children.
Rect XObserver::Outer(Id w) { return TopLevelOf(w).geometry; }

std::optional<std::array<long, 4>> XObserver::FrameExtents(Id w) {
  return harness::FrameExtents(w);
}

bool XObserver::ShownAbove(Id w, Id other) {
  return TopLevelOf(w).stack_index > TopLevelOf(other).stack_index;
}

bool XObserver::KeptAbove(Id w) { return Has(NetWmState(w), "_NET_WM_STATE_ABOVE"); }

// X's own focus, not _NET_ACTIVE_WINDOW: a manager may call a window
// active before X has moved the focus to it (or to its frame).
bool XObserver::Focused(Id w) {
  const WindowId focus = FocusedWindow();
  return focus > 1 && TopLevelOf(focus).id == TopLevelOf(w).id;
}

bool XObserver::PopupMenuShown() {
  for (const PopupWindow& p : PopupWindows())
    if (Has(p.types, "_NET_WM_WINDOW_TYPE_POPUP_MENU")) return true;
  return false;
}

Image XObserver::Picture(Id w) { return WindowPicture(w); }

void XObserver::KeyTap(const std::string& keys) {
  input_ ? input_->KeyTap(keys) : harness::KeyTap(keys);
}
void XObserver::MouseMove(int x, int y) {
  input_ ? input_->MouseMove(x, y) : harness::MouseMove(x, y);
}
void XObserver::Click(int button) { input_ ? input_->Click(button) : harness::Click(button); }
void XObserver::Activate(Id w) { ActivateWindow(w); }

} // namespace harness
