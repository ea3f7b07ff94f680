#include "platform/display/x11/x11.h"

namespace platform::display::x11 {

void PopupAtPointer(GtkMenu* menu, const GdkEvent* trigger) {
  // gtk_menu_popup_at_pointer puts the menu beside the pointer, one pixel
  // off; GTK 2 puts its corner under the pointer, so that the pointer lies
  // on the menu.
  GdkWindow* window = nullptr;
  GdkRectangle at{0, 0, 1, 1};
  if (trigger && trigger->type == GDK_BUTTON_PRESS && trigger->button.window) {
    window = trigger->button.window;
    at.x = static_cast<int>(trigger->button.x);
    at.y = static_cast<int>(trigger->button.y);
  } else {
    GdkDisplay* display = gdk_display_get_default();
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    window = gdk_get_default_root_window();
    gdk_device_get_position(pointer, nullptr, &at.x, &at.y);
  }
  // GDK 3 keeps a menu inside the monitor it believes the pointer is on, and
  // misses monitors that own no output; where its monitor does not hold the
  // pointer, the menu opens where it is asked, unconstrained.
  int root_x = at.x, root_y = at.y;
  gdk_window_get_root_coords(window, at.x, at.y, &root_x, &root_y);
  GdkRectangle monitor{0, 0, 0, 0};
  if (GdkMonitor* m =
          gdk_display_get_monitor_at_point(gdk_window_get_display(window), root_x, root_y))
    gdk_monitor_get_geometry(m, &monitor);
  const GdkRectangle pointer{root_x, root_y, 1, 1};
  if (!gdk_rectangle_intersect(&monitor, &pointer, nullptr))
    g_object_set(menu, "anchor-hints", GdkAnchorHints(0), nullptr);
  else
    g_object_set(menu, "anchor-hints", GDK_ANCHOR_FLIP | GDK_ANCHOR_SLIDE | GDK_ANCHOR_RESIZE,
                 nullptr);
  gtk_menu_popup_at_rect(menu, window, &at, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST,
                         trigger);
}

} // namespace platform::display::x11
