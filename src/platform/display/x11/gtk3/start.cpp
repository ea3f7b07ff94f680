#include "platform/display/x11/x11.h"

#include <optional>

namespace platform::display::x11 {

bool StartToolkit() {
  // An X11 program: keep-above, exact placement and the monitor rectangles
  // all rest on X; under Wayland it runs through XWayland. GDK tries the
  // backends GDK_BACKEND names before the allowed ones, and opens nothing
  // when that names only wayland; it is set aside while the display opens,
  // and put back before anything is started, so that the player gets the
  // environment the program got.
  std::optional<std::string> chosen;
  if (const char* value = g_getenv("GDK_BACKEND")) chosen = value;
  if (chosen) g_unsetenv("GDK_BACKEND");
  gdk_set_allowed_backends("x11");
  const bool opened = gtk_init_check(nullptr, nullptr);
  if (chosen) g_setenv("GDK_BACKEND", chosen->c_str(), TRUE);
  return opened;
}

} // namespace platform::display::x11
