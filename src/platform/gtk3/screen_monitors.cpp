#include "platform/toolkit.h"

#include <algorithm>
#include <vector>

#include <X11/extensions/Xrandr.h>
#include <gdk/gdkx.h>

namespace platform::toolkit {

namespace {

bool HasMonitorList(Display* x) {
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  return XRRQueryExtension(x, &event_base, &error_base) && XRRQueryVersion(x, &major, &minor) &&
         (major > 1 || (major == 1 && minor >= 5));
}

// GTK 3 lists only monitors that own an output of their own, keyed by that
// output, and in the server's order; GTK 2 lists every active monitor of
// the X server, sorted. This reads the server's list as GTK 2 does, so the
// first and second monitor mean the same on both.
std::vector<GdkRectangle> Monitors() {
  std::vector<GdkRectangle> monitors;
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return monitors;
  Display* x = GDK_DISPLAY_XDISPLAY(display);
  static const bool has_list = HasMonitorList(x);
  int count = 0;
  XRRMonitorInfo* info = has_list ? XRRGetMonitors(x, DefaultRootWindow(x), True, &count) : nullptr;
  for (int i = 0; i < count; ++i)
    monitors.push_back({info[i].x, info[i].y, info[i].width, info[i].height});
  if (info) XRRFreeMonitors(info);
  if (monitors.empty()) // no list from the server: the whole screen is one monitor
    monitors.push_back(
        {0, 0, DisplayWidth(x, DefaultScreen(x)), DisplayHeight(x, DefaultScreen(x))});
  // Leftmost, then topmost first; of two at one place, the taller, then the wider.
  std::stable_sort(monitors.begin(), monitors.end(),
                   [](const GdkRectangle& a, const GdkRectangle& b) {
                     if (a.x != b.x) return a.x < b.x;
                     if (a.y != b.y) return a.y < b.y;
                     if (a.height != b.height) return a.height > b.height;
                     return a.width > b.width;
                   });
  return monitors;
}

} // namespace

int MonitorCount() { return static_cast<int>(Monitors().size()); }

GdkRectangle MonitorGeometry(int index) {
  const std::vector<GdkRectangle> monitors = Monitors();
  if (index < 0 || index >= static_cast<int>(monitors.size())) return {0, 0, 0, 0};
  return monitors[static_cast<std::size_t>(index)];
}

} // namespace platform::toolkit
