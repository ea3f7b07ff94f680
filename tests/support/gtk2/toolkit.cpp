/*
 * Gives the tests one way to ask GTK 2 for monitor geometry, immediate drawing, input dispatch, a
 * background colour and a menu at the pointer.
 */
#include "support/toolkit.h"

#include "support/main_loop.h"

namespace harness {

std::vector<Rect> ToolkitMonitors(GdkScreen* screen) {
  std::vector<Rect> monitors;
  for (int i = 0; i < gdk_screen_get_n_monitors(screen); ++i) {
    GdkRectangle r;
    gdk_screen_get_monitor_geometry(screen, i, &r);
    monitors.push_back({r.x, r.y, r.width, r.height});
  }
  return monitors;
}

void DrawPending(GtkWidget*) {
  gdk_window_process_all_updates();
  // Waits until the X server has handled the drawing requests just sent.
  gdk_display_sync(gdk_display_get_default());
}

void DispatchInput() { RunPending(); }

void SetBackground(GtkWidget* window, double red, double green, double blue) {
  // Channels run from 0 to 1, so 0.5 becomes 32767.
  GdkColor colour = {0, static_cast<guint16>(red * 0xffff), static_cast<guint16>(green * 0xffff),
                     static_cast<guint16>(blue * 0xffff)};
  gtk_widget_modify_bg(window, GTK_STATE_NORMAL, &colour);
}

void PopupAtPointer(GtkMenu* menu) {
  gtk_menu_popup(menu, nullptr, nullptr, nullptr, nullptr, 3, GDK_CURRENT_TIME);
}

} // namespace harness
