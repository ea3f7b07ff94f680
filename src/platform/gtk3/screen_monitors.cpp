#include "platform/toolkit.h"

#include <algorithm>
#include <vector>

namespace platform::toolkit {

namespace {

// GTK 3 lists the monitors in the X server's order; GTK 2 sorted them, and
// the menu's "first" and "second" monitor keep meaning what they meant there.
std::vector<GdkRectangle> Monitors() {
  GdkDisplay* display = gdk_display_get_default();
  std::vector<GdkRectangle> monitors;
  const int count = display ? gdk_display_get_n_monitors(display) : 0;
  for (int i = 0; i < count; ++i) {
    GdkRectangle rect{0, 0, 0, 0};
    if (GdkMonitor* monitor = gdk_display_get_monitor(display, i))
      gdk_monitor_get_geometry(monitor, &rect);
    monitors.push_back(rect);
  }
  std::stable_sort(monitors.begin(), monitors.end(),
                   [](const GdkRectangle& a, const GdkRectangle& b) {
                     return a.x != b.x ? a.x < b.x : a.y < b.y;
                   });
  return monitors;
}

} // namespace

int MonitorCount() {
  GdkDisplay* display = gdk_display_get_default();
  return display ? gdk_display_get_n_monitors(display) : 0;
}

GdkRectangle MonitorGeometry(int index) {
  const std::vector<GdkRectangle> monitors = Monitors();
  if (index < 0 || index >= static_cast<int>(monitors.size())) return {0, 0, 0, 0};
  return monitors[static_cast<std::size_t>(index)];
}

} // namespace platform::toolkit
