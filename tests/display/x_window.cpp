/*
 * Reads the state of windows on the X display $DISPLAY names, and drives its pointer and keyboard.
 * A query opens a short-lived XConn, reads attributes or properties (GetProperty, then Longs,
 * Atoms or Text to give them a type) and closes it, so two queries in a row may see different
 * moments. Input goes through the xdotool program instead. Between calls only the error handler
 * and the set of own connections persist, both under handler_mutex. Most property queries answer a
 * vanished window as they do a missing property, with something empty.
 */
#include "display/x_window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <set>
#include <stdexcept>

#include "support/process.h"
#include "support/wait.h"

namespace harness {
namespace {

// The handler in force for the harness's own connections: a window may vanish
// between two of our requests, so their errors are swallowed. Errors of any
// other connection (GDK's, whose handler aborts outside its traps) go to the
// handler that was there before. It is installed once and stays: connections
// are opened from more than one thread, and swapping handlers per connection
// would race.
std::mutex handler_mutex;
// Guarded by handler_mutex, as is other_handler. A connection is listed from just after it opens
// until just before it closes.
std::set<Display*> own_displays;
XErrorHandler other_handler = nullptr;

int Swallow(Display* display, XErrorEvent* error) {
  XErrorHandler other = nullptr;
  {
    std::lock_guard<std::mutex> lock(handler_mutex);
    if (own_displays.count(display)) return 0;
    other = other_handler;
  }
  // Called with the lock released: the mutex is not recursive, so a handler that came back here or
  // opened an XConn would otherwise deadlock.
  return other ? other(display, error) : 0;
}

// A private connection per query.
class XConn {
public:
  XConn() {
    std::lock_guard<std::mutex> lock(handler_mutex);
    // GDK may have put its own handler in ours' place since the last query.
    if (XErrorHandler previous = XSetErrorHandler(&Swallow); previous != &Swallow)
      other_handler = previous;
    display_ = XOpenDisplay(nullptr);
    // A throw from here leaves nothing behind: the connection was never listed, the lock is
    // released on unwinding, and the destructor does not run.
    if (!display_) {
      const char* name = std::getenv("DISPLAY");
      throw std::runtime_error("cannot open X display " + std::string(name ? name : "(unset)"));
    }
    own_displays.insert(display_);
  }
  XConn(const XConn&) = delete;
  XConn& operator=(const XConn&) = delete;
  ~XConn() {
    // Must run without the lock: an error delivered during XSync calls Swallow, which takes
    // handler_mutex itself.
    XSync(display_, False); // the last errors arrive while still ours
    {
      std::lock_guard<std::mutex> lock(handler_mutex);
      // Taken off the list before the close: afterwards a new connection of someone else may get
      // the same address, and its errors would be swallowed.
      own_displays.erase(display_);
    }
    XCloseDisplay(display_);
  }
  Display* get() const { return display_; }
  Window root() const { return DefaultRootWindow(display_); }
  // With False the atom is created if the server does not know it yet, so looking up an unknown
  // property name simply finds no property.
  Atom atom(const char* name) const { return XInternAtom(display_, name, False); }
  std::string name(Atom a) const {
    char* n = XGetAtomName(display_, a);
    std::string s = n ? n : "";
    if (n) XFree(n);
    return s;
  }

private:
  Display* display_ = nullptr;
};

// One property value, copied out of Xlib's memory. `items` counts elements of `format` bits, not
// bytes.
struct Property {
  Atom type = None;
  int format = 0;
  std::vector<unsigned char> bytes; // format 32 items are longs here, as Xlib hands them out
  unsigned long items = 0;
};

// Gives nullopt both when the request fails (the window is gone) and when the window lacks the
// property, which Xlib reports as success with type None. The length, counted in 32-bit units, is
// large enough to fetch the whole value in one request.
std::optional<Property> GetProperty(const XConn& x, Window w, const char* name) {
  Atom actual = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(x.get(), w, x.atom(name), 0, LONG_MAX / 4, False, AnyPropertyType, &actual,
                         &format, &items, &after, &data) != Success)
    return std::nullopt;
  if (actual == None) {
    if (data) XFree(data);
    return std::nullopt;
  }
  Property p;
  p.type = actual;
  p.format = format;
  p.items = items;
  // Xlib widens 32-bit items to long. Where a long has 8 bytes, four frame extents take 4 * 8 = 32
  // bytes, and counting 4 bytes each would cut the value in half.
  size_t unit = format == 32 ? sizeof(long) : static_cast<size_t>(format / 8);
  p.bytes.assign(data, data + items * unit);
  XFree(data);
  return p;
}

// A missing property, an empty one and one of another format all come out as an empty list, so
// callers need only check the size before indexing.
std::vector<long> Longs(const std::optional<Property>& p) {
  if (!p || p->format != 32) return {};
  std::vector<long> v(p->items);
  std::copy_n(reinterpret_cast<const long*>(p->bytes.data()), p->items, v.data());
  return v;
}

// The property's type is not checked, so this also reads lists of windows such as
// _NET_CLIENT_LIST.
std::vector<long> Cardinals(const XConn& x, Window w, const char* name) {
  return Longs(GetProperty(x, w, name));
}

std::vector<std::string> Atoms(const XConn& x, Window w, const char* name) {
  std::vector<std::string> names;
  for (long a : Longs(GetProperty(x, w, name))) names.push_back(x.name(static_cast<Atom>(a)));
  return names;
}

// Returns the bytes as stored, whatever 8-bit type they were declared with; nothing is converted.
std::optional<std::string> Text(const XConn& x, Window w, const char* name) {
  auto p = GetProperty(x, w, name);
  if (!p || p->format != 8) return std::nullopt;
  return std::string(p->bytes.begin(), p->bytes.end());
}

// IsViewable requires the ancestors to be mapped too, so a mapped client inside an unmapped frame
// does not count.
bool ViewableOn(const XConn& x, Window w) {
  XWindowAttributes a;
  return XGetWindowAttributes(x.get(), w, &a) && a.map_state == IsViewable;
}

void Xdotool(std::vector<std::string> args) {
  args.insert(args.begin(), "xdotool");
  Capture(args);
}

} // namespace

WindowId Root() { return XConn().root(); }

// Relies on the manager's client list and on the _NET_WM_PID clients set themselves: without a
// manager the result is empty, and a window that names no pid is passed over.
std::vector<WindowId> ClientWindows(pid_t pid) {
  XConn x;
  std::vector<WindowId> found;
  for (long w : Cardinals(x, x.root(), "_NET_CLIENT_LIST")) {
    auto p = Cardinals(x, static_cast<Window>(w), "_NET_WM_PID");
    if (!p.empty() && p[0] == pid) found.push_back(static_cast<WindowId>(w));
  }
  return found;
}

// Returns the first match in the manager's list order. The title must match exactly, and an empty
// one accepts any window. Every try uses fresh connections, so a window that vanishes between the
// checks just fails to match and the search goes on.
std::optional<WindowId> WaitForClientWindow(pid_t pid, std::chrono::milliseconds timeout,
                                            std::string_view title) {
  return WaitForValue(
      [&]() -> std::optional<WindowId> {
        for (WindowId w : ClientWindows(pid))
          if (Viewable(w) && (title.empty() || Title(w) == title)) return w;
        return std::nullopt;
      },
      timeout);
}

bool Viewable(WindowId w) {
  XConn x;
  return ViewableOn(x, w);
}

// True for unmapped windows as well, unlike Viewable.
bool Exists(WindowId w) {
  XConn x;
  XWindowAttributes a;
  return XGetWindowAttributes(x.get(), w, &a) != 0;
}

Rect Geometry(WindowId w) {
  XConn x;
  XWindowAttributes a;
  if (!XGetWindowAttributes(x.get(), w, &a))
    throw std::runtime_error("Geometry: no window " + std::to_string(w));
  int rx = 0, ry = 0;
  Window child;
  // The attributes give a position relative to the parent, which is the frame once a manager has
  // reparented the window. A client at 1,24 inside a borderless frame at 100,50 is thus reported
  // at 101,74.
  XTranslateCoordinates(x.get(), w, x.root(), 0, 0, &rx, &ry, &child);
  return {rx, ry, a.width, a.height};
}

// May also return 0 (no focus) or 1 (focus follows the pointer's root), which are not windows;
// callers must rule these out before using the id, as XObserver::Focused does.
WindowId FocusedWindow() {
  XConn x;
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(x.get(), &focus, &revert);
  return focus;
}

// Climbs from `w` to the ancestor that is a direct child of the root, usually the manager's frame,
// or `w` itself if it was not reparented.
TopLevel TopLevelOf(WindowId w) {
  XConn x;
  Window child = w, root = 0, parent = 0, *children = nullptr;
  unsigned n = 0;
  while (XQueryTree(x.get(), child, &root, &parent, &children, &n)) {
    if (children) XFree(children);
    children = nullptr;
    // The parent is 0 only when `w` is the root itself.
    if (parent == root || parent == 0) break;
    child = parent;
  }
  TopLevel top;
  top.id = child;
  XWindowAttributes a;
  // X sizes leave out the border, which lies on both sides: 800x600 with a border of 2 covers
  // 804x604.
  if (XGetWindowAttributes(x.get(), child, &a))
    top.geometry = {a.x, a.y, a.width + 2 * a.border_width, a.height + 2 * a.border_width};
  // XQueryTree lists children from bottom to top, so a higher index means nearer the viewer;
  // ShownAbove compares these.
  if (XQueryTree(x.get(), x.root(), &root, &parent, &children, &n)) {
    for (unsigned i = 0; i < n; ++i)
      if (children[i] == child) top.stack_index = static_cast<int>(i);
    if (children) XFree(children);
  }
  return top;
}

// The values are in the order left, right, top, bottom. Any other count than four is treated as
// not set.
std::optional<std::array<long, 4>> FrameExtents(WindowId w) {
  XConn x;
  auto v = Cardinals(x, w, "_NET_FRAME_EXTENTS");
  if (v.size() != 4) return std::nullopt;
  return std::array<long, 4>{v[0], v[1], v[2], v[3]};
}

std::vector<std::string> NetWmState(WindowId w) {
  XConn x;
  return Atoms(x, w, "_NET_WM_STATE");
}

std::vector<std::string> WindowTypes(WindowId w) {
  XConn x;
  return Atoms(x, w, "_NET_WM_WINDOW_TYPE");
}

// A _NET_WM_NAME that is present but empty still wins over WM_NAME.
std::string Title(WindowId w) {
  XConn x;
  if (auto t = Text(x, w, "_NET_WM_NAME")) return *t;
  return Text(x, w, "WM_NAME").value_or("");
}

// The property holds icons back to back, each as width, height and then width * height pixels.
// With a 16x16 icon first, the next header is at 2 + 256 = 258.
std::vector<std::pair<int, int>> IconSizes(WindowId w) {
  XConn x;
  auto v = Cardinals(x, w, "_NET_WM_ICON");
  std::vector<std::pair<int, int>> sizes;
  for (size_t i = 0; i + 2 <= v.size();) {
    long width = v[i], height = v[i + 1];
    // A negative size could move the index backwards, so the walk ends at the first size that is
    // not positive.
    if (width <= 0 || height <= 0) break;
    sizes.emplace_back(static_cast<int>(width), static_cast<int>(height));
    i += 2 + static_cast<size_t>(width * height);
  }
  return sizes;
}

bool FixedSize(WindowId w) {
  XConn x;
  XSizeHints hints{};
  long supplied = 0;
  if (!XGetWMNormalHints(x.get(), w, &hints, &supplied)) return false;
  // Both flags are needed: hints that were not supplied may hold zeros, which would compare as
  // equal.
  return (hints.flags & PMinSize) && (hints.flags & PMaxSize) &&
         hints.min_width == hints.max_width && hints.min_height == hints.max_height;
}

std::vector<long> CardinalProperty(WindowId w, const std::string& name) {
  XConn x;
  return Cardinals(x, w, name.c_str());
}

std::vector<std::string> AtomProperty(WindowId w, const std::string& name) {
  XConn x;
  return Atoms(x, w, name.c_str());
}

std::optional<std::string> StringProperty(WindowId w, const std::string& name) {
  XConn x;
  return Text(x, w, name.c_str());
}

// What the manager claims is active, which can differ from FocusedWindow() for a while. A manager
// writes 0 when no window is active.
std::optional<WindowId> ActiveWindow() {
  XConn x;
  auto v = Cardinals(x, x.root(), "_NET_ACTIVE_WINDOW");
  if (v.empty() || v[0] == 0) return std::nullopt;
  return static_cast<WindowId>(v[0]);
}

// Empty means no live manager, and "?" one that gives no name, so callers can test empty() to wait
// for a manager.
std::string WindowManagerName() {
  XConn x;
  auto check = Cardinals(x, x.root(), "_NET_SUPPORTING_WM_CHECK");
  if (check.empty()) return {};
  Window c = static_cast<Window>(check[0]);
  // A stale property of a dead manager points at a window that is gone or
  // no longer points at itself.
  auto self = Cardinals(x, c, "_NET_SUPPORTING_WM_CHECK");
  if (self.empty() || self[0] != check[0]) return {};
  return Text(x, c, "_NET_WM_NAME").value_or("?");
}

// The visible root children that bypass the window manager, such as menus and tooltips, from
// bottom to top. One that vanishes during the loop fails the attribute request and is skipped.
std::vector<PopupWindow> PopupWindows() {
  XConn x;
  Window root_return, parent;
  Window* children = nullptr;
  unsigned int n = 0;
  std::vector<PopupWindow> popups;
  if (!XQueryTree(x.get(), x.root(), &root_return, &parent, &children, &n)) return popups;
  XWindowAttributes ra;
  XGetWindowAttributes(x.get(), x.root(), &ra);
  for (unsigned int i = 0; i < n; ++i) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(x.get(), children[i], &a) || !a.override_redirect ||
        a.map_state != IsViewable)
      continue;
    // Toolkits and window managers park helper windows off the screen.
    if (a.x + a.width <= 0 || a.y + a.height <= 0 || a.x >= ra.width || a.y >= ra.height) continue;
    popups.push_back(
        {children[i], {a.x, a.y, a.width, a.height}, Atoms(x, children[i], "_NET_WM_WINDOW_TYPE")});
  }
  if (children) XFree(children);
  return popups;
}

std::optional<PopupWindow> WaitForPopupMenu(std::chrono::milliseconds timeout) {
  return WaitForValue(
      []() -> std::optional<PopupWindow> {
        auto popups = PopupWindows();
        // Searched from the top down, so that an open submenu is found before the menu beneath it.
        for (auto it = popups.rbegin(); it != popups.rend(); ++it)
          if (std::count(it->types.begin(), it->types.end(), "_NET_WM_WINDOW_TYPE_POPUP_MENU"))
            return *it;
        return std::nullopt;
      },
      timeout);
}

void KeyTap(const std::string& keys) { Xdotool({"key", keys}); }
// The keys stay down until a matching KeyUp.
void KeyDown(const std::string& keys) { Xdotool({"keydown", keys}); }
void KeyUp(const std::string& keys) { Xdotool({"keyup", keys}); }

void MouseMove(int x, int y) {
  if (MouseLocation() == std::make_pair(x, y))
    return; // xdotool --sync would wait for a motion that never comes
  // --sync returns only after the pointer has moved, so a Click that follows lands at the new
  // place.
  Xdotool({"mousemove", "--sync", std::to_string(x), std::to_string(y)});
}

std::pair<int, int> MouseLocation() {
  XConn x;
  Window root, child;
  int rx = 0, ry = 0, wx = 0, wy = 0;
  unsigned int mask = 0;
  XQueryPointer(x.get(), x.root(), &root, &child, &rx, &ry, &wx, &wy, &mask);
  return {rx, ry};
}

// Clicks wherever the pointer is; move it first.
void Click(int button) { Xdotool({"click", std::to_string(button)}); }
void ButtonDown(int button) { Xdotool({"mousedown", std::to_string(button)}); }
void ButtonUp(int button) { Xdotool({"mouseup", std::to_string(button)}); }

// X reports the wheel as buttons, 4 for up and 5 for down: Wheel(-3) clicks button 5 three times,
// 10 ms apart.
void Wheel(int clicks) {
  if (clicks == 0) return;
  Xdotool({"click", "--repeat", std::to_string(std::abs(clicks)), "--delay", "10",
           clicks > 0 ? "4" : "5"});
}

void ActivateWindow(WindowId w) { Xdotool({"windowactivate", "--sync", std::to_string(w)}); }

Image Screenshot(std::optional<Rect> area) { return WindowPicture(Root(), area); }

// A given `area` is in the window's own coordinates and is used unclipped. Without one, the
// picture covers just the part of the window on the screen, so it can be smaller than the window.
Image WindowPicture(WindowId w, std::optional<Rect> area) {
  XConn x;
  XWindowAttributes ra, root;
  XGetWindowAttributes(x.get(), w, &ra);
  XGetWindowAttributes(x.get(), x.root(), &root);
  Rect r = area.value_or(Rect{0, 0, ra.width, ra.height});
  if (!area && w != x.root()) {
    // Only the part on the screen has contents to give.
    int rx = 0, ry = 0;
    Window child;
    XTranslateCoordinates(x.get(), w, x.root(), 0, 0, &rx, &ry, &child);
    // For a window 800 wide at x = -100 on a screen 1920 wide, this starts at 100 and takes
    // min(800, 2020) - 100 = 700 columns. At x = 1800 it starts at 0 and takes 120. The outer max
    // keeps a size from going negative, which the cast to unsigned would turn into a huge one.
    r.x = std::max(0, -rx);
    r.y = std::max(0, -ry);
    r.width = std::max(0, std::min(ra.width, root.width - rx) - r.x);
    r.height = std::max(0, std::min(ra.height, root.height - ry) - r.y);
  }
  XImage* xi = XGetImage(x.get(), w, r.x, r.y, static_cast<unsigned>(r.width),
                         static_cast<unsigned>(r.height), AllPlanes, ZPixmap);
  // The X error itself is swallowed, so the null image is the only sign of failure, for example
  // for an area that reaches off the screen.
  if (!xi) throw std::runtime_error("Screenshot: XGetImage failed");
  // The position of the mask's lowest set bit: 0xff0000 gives 16. An empty mask gives 0.
  auto shift = [](unsigned long mask) {
    int s = 0;
    while (mask && !(mask & 1)) {
      mask >>= 1;
      ++s;
    }
    return s;
  };
  int rs = shift(xi->red_mask), gs = shift(xi->green_mask), bs = shift(xi->blue_mask);
  Image img;
  img.width = r.width;
  img.height = r.height;
  img.rgb.resize(static_cast<size_t>(r.width) * static_cast<size_t>(r.height) * 3);
  auto out = img.rgb.begin();
  for (int y = 0; y < r.height; ++y)
    for (int px = 0; px < r.width; ++px) {
      // XGetPixel takes care of the image's byte order and row padding. With a green mask of
      // 0xff00, the pixel 0x123456 gives 0x3400 >> 8 = 0x34.
      unsigned long p = XGetPixel(xi, px, y);
      *out++ = static_cast<std::uint8_t>((p & xi->red_mask) >> rs);
      *out++ = static_cast<std::uint8_t>((p & xi->green_mask) >> gs);
      *out++ = static_cast<std::uint8_t>((p & xi->blue_mask) >> bs);
    }
  XDestroyImage(xi);
  return img;
}

} // namespace harness
