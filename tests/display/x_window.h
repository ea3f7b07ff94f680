// What an outside observer sees on the X display named by $DISPLAY, and the
// input a user gives there. Reads go through a short-lived Xlib connection of
// their own (so they also work in a process that runs GTK); input goes
// through xdotool (XTEST), so it is real input, not synthetic events.
#pragma once

#include <sys/types.h>

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "display/picture.h"

namespace harness {

using namespace std::chrono_literals;

using WindowId = unsigned long; // an X window id

// -- Windows -----------------------------------------------------------------

WindowId Root();
// Top-level windows the window manager manages (_NET_CLIENT_LIST) whose
// _NET_WM_PID is `pid`, in the manager's order.
std::vector<WindowId> ClientWindows(pid_t pid);
// The first managed window of `pid` that is viewable (and has `title`, when
// one is given), once there is one.
std::optional<WindowId> WaitForClientWindow(pid_t pid, std::chrono::milliseconds timeout,
                                            std::string_view title = {});
bool Viewable(WindowId w);
bool Exists(WindowId w);
// The client area in root coordinates: the window's place and size as the
// window manager has set them.
Rect Geometry(WindowId w);
// The X server's own view, whatever the manager claims: the window's ancestor
// among the root's children (its frame, or the window itself), that
// ancestor's outer rectangle, and its place in the stacking order (bottom 0).
struct TopLevel {
  WindowId id = 0;
  Rect geometry;
  int stack_index = -1;
};
TopLevel TopLevelOf(WindowId w);
// The window that has the keyboard focus (X's own, not _NET_ACTIVE_WINDOW);
// 0 or 1 (None, PointerRoot) when no window has it.
WindowId FocusedWindow();
// _NET_FRAME_EXTENTS as {left, right, top, bottom}; nullopt when unset.
std::optional<std::array<long, 4>> FrameExtents(WindowId w);
// Atom names of _NET_WM_STATE, e.g. "_NET_WM_STATE_ABOVE".
std::vector<std::string> NetWmState(WindowId w);
// Atom names of _NET_WM_WINDOW_TYPE.
std::vector<std::string> WindowTypes(WindowId w);
// _NET_WM_NAME, else WM_NAME; empty when neither is set.
std::string Title(WindowId w);
// Width and height of every image in _NET_WM_ICON.
std::vector<std::pair<int, int>> IconSizes(WindowId w);
// Whether the window manager lets the user resize it: the WM_NORMAL_HINTS
// minimum and maximum sizes are equal.
bool FixedSize(WindowId w);
// Raw property access; empty / nullopt when unset.
std::vector<long> CardinalProperty(WindowId w, const std::string& name);
std::vector<std::string> AtomProperty(WindowId w, const std::string& name);
std::optional<std::string> StringProperty(WindowId w, const std::string& name);

// _NET_ACTIVE_WINDOW of the root; nullopt when none.
std::optional<WindowId> ActiveWindow();
// Name of the running EWMH window manager (via _NET_SUPPORTING_WM_CHECK);
// empty when none runs.
std::string WindowManagerName();

// Viewable override-redirect windows (menus, tooltips) on the screen, bottom
// to top; helper windows parked off the screen are left out.
struct PopupWindow {
  WindowId id = 0;
  Rect geometry;
  std::vector<std::string> types; // _NET_WM_WINDOW_TYPE
};
std::vector<PopupWindow> PopupWindows();
// The topmost open pop-up menu (_NET_WM_WINDOW_TYPE_POPUP_MENU), once one is shown.
std::optional<PopupWindow> WaitForPopupMenu(std::chrono::milliseconds timeout);

// -- Input (xdotool) ---------------------------------------------------------

// xdotool key names: "Escape", "shift+Escape", "ctrl+Escape", "Right", "a".
void KeyTap(const std::string& keys);
void KeyDown(const std::string& keys);
void KeyUp(const std::string& keys);
void MouseMove(int x, int y); // absolute, returns once the pointer is there
std::pair<int, int> MouseLocation();
void Click(int button = 1);
void ButtonDown(int button = 1);
void ButtonUp(int button = 1);
// Wheel clicks over the pointer: positive scrolls up (button 4), negative down (5).
void Wheel(int clicks);
// Raises and focuses `w` through the window manager, waiting until it is active.
void ActivateWindow(WindowId w);

// -- Pictures ----------------------------------------------------------------

// The screen's contents (of `area` when given), as a client would see them.
Image Screenshot(std::optional<Rect> area = std::nullopt);
// What window `w` shows (of `area`, in its own coordinates, when given;
// else the part of it on the screen). The only picture XWayland gives: its
// root window holds no contents.
Image WindowPicture(WindowId w, std::optional<Rect> area = std::nullopt);

} // namespace harness
