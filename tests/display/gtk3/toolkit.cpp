#include "display/toolkit.h"

#include <string>

#include <gdk/gdkx.h>

#include "support/main_loop.h"

namespace harness {

// In the toolkit's pixels, which are X pixels at the tests' window scale of 1.
std::vector<Rect> ToolkitMonitors(GdkScreen* screen) {
  GdkDisplay* display = gdk_screen_get_display(screen);
  std::vector<Rect> monitors;
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    GdkRectangle r;
    gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &r);
    monitors.push_back({r.x, r.y, r.width, r.height});
  }
  return monitors;
}

// The harness's first monitor takes over Xvfb's one output; the others have
// none, and GDK 3 leaves them out.
std::vector<Rect> ToolkitView(const std::vector<Rect>& set) {
  return set.empty() ? set : std::vector<Rect>{set.front()};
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
    PumpUntil([&] { return painted > 0; }, 5s);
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
  // The X window's own background as well, which the server fills in by
  // itself: under load, GTK 3 at times never draws a toplevel's first frame
  // (its frame clock never starts one), and what is tested with this colour
  // is the reading of pixels, not GTK's drawing.
  gtk_widget_realize(window);
  const GdkRGBA colour = {red, green, blue, 1};
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gdk_window_set_background_rgba(gtk_widget_get_window(window), &colour);
  G_GNUC_END_IGNORE_DEPRECATIONS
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

void CountPaints(GtkWidget* widget, int* count) {
  g_signal_connect_after(widget, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t*, int* n) {
                           ++*n;
                           return FALSE;
                         }),
                         count);
}

GdkPixbuf* RepaintAndRead(GtkWidget* widget, GdkWindow*, const GdkRectangle& box) {
  // GTK 3 paints a window now through an image, now straight onto the X
  // window, and the two rasterise glyph edges a little differently; the
  // whole window drawn into an image takes one way, every time. Its client
  // area lies at the window's origin.
  DrawPending(widget);
  GtkWidget* window = gtk_widget_get_toplevel(widget);
  cairo_surface_t* canvas =
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, gtk_widget_get_allocated_width(window),
                                 gtk_widget_get_allocated_height(window));
  cairo_t* cr = cairo_create(canvas);
  gtk_widget_draw(window, cr);
  cairo_destroy(cr);
  GdkPixbuf* shown = gdk_pixbuf_get_from_surface(canvas, box.x, box.y, box.width, box.height);
  cairo_surface_destroy(canvas);
  return shown;
}

PangoFontDescription* WidgetFont(GtkWidget* widget) {
  PangoFontDescription* font = nullptr;
  gtk_style_context_get(gtk_widget_get_style_context(widget), gtk_widget_get_state_flags(widget),
                        GTK_STYLE_PROPERTY_FONT, &font, nullptr);
  return font;
}

GdkPixbuf* ToolkitLabelPainting(GtkWidget* widget, GdkPixbuf* background, PangoLayout* layout,
                                int x, int y) {
  const int width = gdk_pixbuf_get_width(background), height = gdk_pixbuf_get_height(background);
  cairo_surface_t* canvas = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_t* cr = cairo_create(canvas);
  gdk_cairo_set_source_pixbuf(cr, background, 0, 0);
  cairo_paint(cr);
  gtk_render_layout(gtk_widget_get_style_context(widget), cr, x, y, layout);
  cairo_destroy(cr);
  GdkPixbuf* painted = gdk_pixbuf_get_from_surface(canvas, 0, 0, width, height);
  cairo_surface_destroy(canvas);
  return painted;
}

} // namespace harness
