#include "platform/display/wayland/wayland.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

#include <gdk/gdkwayland.h>

#include "platform/display/wayland/toplevel.h"

namespace platform::display::wayland {

namespace {

class WaylandBackend final : public Backend {
public:
  bool Start() override;

  std::string NoDisplayText() const override {
    const char* name = std::getenv("WAYLAND_DISPLAY");
    return std::string("cannot open the Wayland display \"") + (name ? name : "") + "\"";
  }

  std::vector<Bounds> Monitors() const override;

  // The compositor's layout is in logical pixels, which are GTK's: each
  // output's own scale reaches only the buffers GTK draws, so the text is
  // drawn at the output's resolution while the form and its label are
  // fitted to the surface's logical size, as on an X screen of scale 1.
  int Scale() const override { return 1; }

  std::unique_ptr<Toplevel> Adopt(GtkWindow* window) override {
    return std::make_unique<LayerToplevel>(window);
  }

  void AdoptDialog(GtkWindow* dialog, GtkWindow* parent) override { AdoptOver(dialog, parent); }

  void PopupMenu(GtkMenu* menu, const GdkEvent* trigger) override;
};

bool WaylandBackend::Start() {
  // As on X11: GDK_BACKEND is set aside while the display opens, so that
  // only Wayland's is tried, and put back before anything is started, so
  // that the player gets the environment the program got.
  std::optional<std::string> chosen;
  if (const char* value = g_getenv("GDK_BACKEND")) chosen = value;
  if (chosen) g_unsetenv("GDK_BACKEND");
  gdk_set_allowed_backends("wayland");
  const bool opened = gtk_init_check(nullptr, nullptr);
  if (chosen) g_setenv("GDK_BACKEND", chosen->c_str(), TRUE);
  return opened;
}

// GDK lists the outputs in the order the compositor announced them, and
// keeps the list as outputs come and go; numbered as on X11.
std::vector<Bounds> WaylandBackend::Monitors() const {
  std::vector<Bounds> monitors;
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_WAYLAND_DISPLAY(display)) return monitors;
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
    GdkRectangle g;
    gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &g);
    monitors.push_back({g.x, g.y, g.width, g.height});
  }
  std::stable_sort(monitors.begin(), monitors.end(), NumberedBefore);
  return monitors;
}

// An xdg popup of the surface, placed relative to it: Wayland has no root
// coordinates. The menu's corner under the pointer, as on X11.
void WaylandBackend::PopupMenu(GtkMenu* menu, const GdkEvent* trigger) {
  GdkWindow* window = nullptr;
  GdkRectangle at{0, 0, 1, 1};
  if (trigger && trigger->type == GDK_BUTTON_PRESS && trigger->button.window) {
    window = trigger->button.window;
    at.x = static_cast<int>(trigger->button.x);
    at.y = static_cast<int>(trigger->button.y);
  } else if (GtkWidget* attached = gtk_menu_get_attach_widget(menu)) {
    window = gtk_widget_get_window(gtk_widget_get_toplevel(attached));
    GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
    if (window && seat && gdk_seat_get_pointer(seat))
      gdk_window_get_device_position(window, gdk_seat_get_pointer(seat), &at.x, &at.y, nullptr);
  }
  if (!window) return; // nothing shown to open it from
  g_object_set(menu, "anchor-hints", GDK_ANCHOR_FLIP | GDK_ANCHOR_SLIDE | GDK_ANCHOR_RESIZE,
               nullptr);
  gtk_menu_popup_at_rect(menu, window, &at, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST,
                         trigger);
}

} // namespace

Backend& Instance() {
  static WaylandBackend backend;
  return backend;
}

} // namespace platform::display::wayland
