#include "platform/toolkit.h"

namespace platform::toolkit {

// GTK 2 lists the monitors sorted already.
int MonitorCount() { return gdk_screen_get_n_monitors(gdk_screen_get_default()); }

GdkRectangle MonitorGeometry(int index) {
  GdkRectangle rect{0, 0, 0, 0};
  if (index >= 0 && index < MonitorCount())
    gdk_screen_get_monitor_geometry(gdk_screen_get_default(), index, &rect);
  return rect;
}

} // namespace platform::toolkit
