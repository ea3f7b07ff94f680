/*
 * Gives the display tests their toolkit-dependent steps in GTK 2 terms: reading monitors, flushing
 * paints and input, and capturing pixels. Pending exposes are processed on request, so no frame
 * clock has to be waited for. The pixbufs and the font description returned belong to the caller.
 */
#include "display/toolkit.h"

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

// Keeps the whole set, where the GTK 3 build keeps the first monitor only.
std::vector<Rect> ToolkitView(const std::vector<Rect>& set) { return set; }

void DrawPending(GtkWidget*) {
  gdk_window_process_all_updates();
  gdk_display_sync(gdk_display_get_default());
}

void DispatchInput() { RunPending(); }

void SetBackground(GtkWidget* window, double red, double green, double blue) {
  // Channels run from 0 to 1 and are truncated to 16 bits: 0.5 * 65535 gives 32767.
  GdkColor colour = {0, static_cast<guint16>(red * 0xffff), static_cast<guint16>(green * 0xffff),
                     static_cast<guint16>(blue * 0xffff)};
  gtk_widget_modify_bg(window, GTK_STATE_NORMAL, &colour);
}

void PopupAtPointer(GtkMenu* menu) {
  gtk_menu_popup(menu, nullptr, nullptr, nullptr, nullptr, 3, GDK_CURRENT_TIME);
}

void CountPaints(GtkWidget* widget, int* count) {
  // The connection keeps the bare pointer, so `count` must outlive it; FALSE lets the expose go on
  // to other handlers.
  g_signal_connect_after(widget, "expose-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, int* n) {
                           ++*n;
                           return FALSE;
                         }),
                         count);
}

GdkPixbuf* RepaintAndRead(GtkWidget*, GdkWindow* window, const GdkRectangle& box) {
  // TRUE takes child windows along, here and in the update, which repaints at once instead of when
  // the loop is idle.
  gdk_window_invalidate_rect(window, &box, TRUE);
  gdk_window_process_updates(window, TRUE);
  gdk_display_sync(gdk_display_get_default());
  return gdk_pixbuf_get_from_drawable(nullptr, window, nullptr, box.x, box.y, 0, 0, box.width,
                                      box.height);
}

PangoFontDescription* WidgetFont(GtkWidget* widget) {
  // The style owns its description, so the caller gets a copy to free.
  return pango_font_description_copy(gtk_widget_get_style(widget)->font_desc);
}

GdkPixbuf* ToolkitLabelPainting(GtkWidget* widget, GdkPixbuf* background, PangoLayout* layout,
                                int x, int y) {
  const int width = gdk_pixbuf_get_width(background), height = gdk_pixbuf_get_height(background);
  // Depth -1 takes the depth of the widget's window, so the widget must be realized first.
  GdkPixmap* canvas = gdk_pixmap_new(gtk_widget_get_window(widget), width, height, -1);
  gdk_draw_pixbuf(canvas, nullptr, background, 0, 0, 0, 0, -1, -1, GDK_RGB_DITHER_NONE, 0, 0);
  GdkRectangle area{0, 0, width, height};
  gtk_paint_layout(gtk_widget_get_style(widget), canvas, gtk_widget_get_state(widget), FALSE, &area,
                   widget, "label", x, y, layout);
  GdkPixbuf* painted =
      gdk_pixbuf_get_from_drawable(nullptr, canvas, nullptr, 0, 0, 0, 0, width, height);
  g_object_unref(canvas);
  return painted;
}

} // namespace harness
