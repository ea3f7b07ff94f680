#include "platform/display/x11/x11.h"

#include <gdk/gdkx.h>

namespace platform::display::x11 {

namespace {

guint32 Channel(double value, guint32 mask, int shift, int precision) {
  const double clamped = value < 0 ? 0 : value > 1 ? 1 : value;
  return (static_cast<guint32>(clamped * ((1u << precision) - 1) + 0.5) << shift) & mask;
}

// GTK 3 leaves the X window without a background, so a window that is
// mapped before its first frame shows black (or what lay beneath) until it
// is drawn; the X server fills it with the theme's colour instead.
void OnRealize(GtkWidget* widget, gpointer) {
  GdkWindow* window = gtk_widget_get_window(widget);
  if (!window || !GDK_IS_X11_WINDOW(window)) return;
  GdkRGBA* colour = nullptr;
  gtk_style_context_get(gtk_widget_get_style_context(widget), GTK_STATE_FLAG_NORMAL,
                        GTK_STYLE_PROPERTY_BACKGROUND_COLOR, &colour, nullptr);
  if (!colour) return;
  GdkVisual* visual = gdk_window_get_visual(window);
  guint32 masks[3];
  int shifts[3], precisions[3];
  gdk_visual_get_red_pixel_details(visual, &masks[0], &shifts[0], &precisions[0]);
  gdk_visual_get_green_pixel_details(visual, &masks[1], &shifts[1], &precisions[1]);
  gdk_visual_get_blue_pixel_details(visual, &masks[2], &shifts[2], &precisions[2]);
  const unsigned long pixel = Channel(colour->red, masks[0], shifts[0], precisions[0]) |
                              Channel(colour->green, masks[1], shifts[1], precisions[1]) |
                              Channel(colour->blue, masks[2], shifts[2], precisions[2]);
  gdk_rgba_free(colour);
  XSetWindowBackground(GDK_WINDOW_XDISPLAY(window), GDK_WINDOW_XID(window), pixel);
}

} // namespace

void FillBeforeFirstFrame(GtkWidget* window) {
  // A plain C handler: nothing in it throws. It goes with the window.
  g_signal_connect_after(window, "realize", G_CALLBACK(OnRealize), nullptr);
}

} // namespace platform::display::x11
