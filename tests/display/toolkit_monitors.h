// The monitors as GDK lists them, for comparing with what a test configured.
#pragma once

#include <gdk/gdk.h>

#include <vector>

#include "display/x_window.h"

namespace harness {

inline std::vector<Rect> ToolkitMonitors(GdkScreen* screen = gdk_screen_get_default()) {
  std::vector<Rect> monitors;
  for (int i = 0; i < gdk_screen_get_n_monitors(screen); ++i) {
    GdkRectangle r;
    gdk_screen_get_monitor_geometry(screen, i, &r);
    monitors.push_back({r.x, r.y, r.width, r.height});
  }
  return monitors;
}

} // namespace harness
