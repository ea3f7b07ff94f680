#include "platform/display/x11/x11.h"

#include <algorithm>
#include <cstdlib>

#include <X11/extensions/Xrandr.h>
#include <gdk/gdkx.h>

#include "platform/display/x11/toplevel.h"

namespace platform::display::x11 {

namespace {

bool HasMonitorList(Display* x) {
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  return XRRQueryExtension(x, &event_base, &error_base) && XRRQueryVersion(x, &major, &minor) &&
         (major > 1 || (major == 1 && minor >= 5));
}

class X11Backend final : public Backend {
public:
  bool Start() override { return StartToolkit(); }

  std::string NoDisplayText() const override {
    const char* display = std::getenv("DISPLAY");
    if (display && *display)
      return std::string("cannot open the X display \"") + display +
             "\": it needs an X display (or XWayland)";
    return "no X display (DISPLAY is not set): it needs an X display (or XWayland)";
  }

  std::vector<Bounds> Monitors() const override;

  int Scale() const override { return WindowScale(); }

  std::unique_ptr<Toplevel> Adopt(GtkWindow* window) override {
    FillBeforeFirstFrame(GTK_WIDGET(window));
    return std::make_unique<X11Toplevel>(window);
  }

  // The window manager keeps a transient dialog over its parent.
  void AdoptDialog(GtkWindow*, GtkWindow*) override {}

  void PopupMenu(GtkMenu* menu, const GdkEvent* trigger) override { PopupAtPointer(menu, trigger); }
};

// Read from the X server at every call, on both toolkits: GDK 2 keeps the
// list it took until the primary output changes, so a monitor removed or
// moved meanwhile would still be offered where it was; GDK 3 lists only
// monitors that own an output of their own, in the server's order. The
// order is GDK 2's.
std::vector<Bounds> X11Backend::Monitors() const {
  std::vector<Bounds> monitors;
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return monitors;
#ifdef GDK_IS_X11_DISPLAY
  // GDK 3 may have opened another display than this backend's start does.
  if (!GDK_IS_X11_DISPLAY(display)) return monitors;
#endif
  Display* x = gdk_x11_display_get_xdisplay(display);
  static const bool has_list = HasMonitorList(x);
  int count = 0;
  XRRMonitorInfo* info = has_list ? XRRGetMonitors(x, DefaultRootWindow(x), True, &count) : nullptr;
  for (int i = 0; i < count; ++i)
    monitors.push_back({info[i].x, info[i].y, info[i].width, info[i].height});
  if (info) XRRFreeMonitors(info);
  if (monitors.empty()) // no list from the server: the whole screen is one monitor
    monitors.push_back(
        {0, 0, DisplayWidth(x, DefaultScreen(x)), DisplayHeight(x, DefaultScreen(x))});
  std::stable_sort(monitors.begin(), monitors.end(), NumberedBefore);
  return monitors;
}

} // namespace

Backend& Instance() {
  static X11Backend backend;
  return backend;
}

} // namespace platform::display::x11
