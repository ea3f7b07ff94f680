#include "support/toolkit.h"

#include <string>

#include <X11/extensions/Xrandr.h>
#include <gdk/gdkx.h>

#include "support/main_loop.h"

namespace harness {

// GDK 3 sees only monitors with an output of their own, which rules out
// those the harness adds; the layer reads the X server's list on GTK 3, and
// so does this, in the server's order.
std::vector<Rect> ToolkitMonitors(GdkScreen* screen) {
  Display* x = GDK_DISPLAY_XDISPLAY(gdk_screen_get_display(screen));
  std::vector<Rect> monitors;
  int count = 0;
  XRRMonitorInfo* info = XRRGetMonitors(x, DefaultRootWindow(x), True, &count);
  for (int i = 0; i < count; ++i)
    monitors.push_back({info[i].x, info[i].y, info[i].width, info[i].height});
  if (info) XRRFreeMonitors(info);
  return monitors;
}

void DrawPending(GtkWidget* widget) {
  // GTK 3 paints on the frame clock's cycle only: ask for one and wait for
  // its end.
  GdkFrameClock* clock = gtk_widget_get_frame_clock(gtk_widget_get_toplevel(widget));
  if (clock) {
    int painted = 0;
    const gulong id = g_signal_connect_swapped(clock, "after-paint",
                                               G_CALLBACK(+[](int* count) { ++*count; }), &painted);
    gdk_frame_clock_request_phase(clock, GDK_FRAME_CLOCK_PHASE_PAINT);
    RunLoopUntil([&] { return painted > 0; }, 5s);
    g_signal_handler_disconnect(clock, id);
  }
  gdk_display_sync(gdk_display_get_default());
}

void DispatchInput() {
  // An event read while a frame is being painted waits for the frame after
  // it: two frames deliver everything that had reached the process.
  for (int frame = 0; frame < 2; ++frame) {
    RunPending();
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w; w = w->next)
      if (gtk_widget_get_mapped(GTK_WIDGET(w->data))) DrawPending(GTK_WIDGET(w->data));
    g_list_free(windows);
  }
  RunPending();
}

void SetBackground(GtkWidget* window, double red, double green, double blue) {
  auto channel = [](double c) { return std::to_string(static_cast<int>(c * 255 + 0.5)); };
  const std::string css =
      "* { background: rgb(" + channel(red) + "," + channel(green) + "," + channel(blue) + "); }";
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, css.c_str(), -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(provider),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(provider);
}

void PopupAtPointer(GtkMenu* menu) {
  // With its corner at the pointer, as GTK 2 opens it.
  GdkDevice* pointer =
      gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
  GdkRectangle at{0, 0, 1, 1};
  gdk_device_get_position(pointer, nullptr, &at.x, &at.y);
  gtk_menu_popup_at_rect(menu, gdk_get_default_root_window(), &at, GDK_GRAVITY_NORTH_WEST,
                         GDK_GRAVITY_NORTH_WEST, nullptr);
}

} // namespace harness
