/*
 * Takes the scale from the root window; without one, it is 1.
 */
#include "platform/display/x11/x11.h"

namespace platform::display::x11 {

int WindowScale() {
  GdkWindow* root = gdk_get_default_root_window();
  const int scale = root ? gdk_window_get_scale_factor(root) : 1;
  return scale > 0 ? scale : 1;
}

} // namespace platform::display::x11
