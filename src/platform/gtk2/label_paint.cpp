#include "platform/label.h"

namespace platform {

void TLabel::ConnectPaint() {
  signals_.Connect<sig::ExposeEvent, &TLabel::OnExpose>(Widget(), this);
  signals_.Connect<sig::StyleSet, &TLabel::OnStyleSet>(Widget(), this);
}

PangoFontDescription* TLabel::StyleFont() const {
  return pango_font_description_copy(gtk_widget_get_style(Widget())->font_desc);
}

gboolean TLabel::OnExpose(GdkEventExpose* event) {
  // Windowless: the label draws into its parent's window, in that window's
  // coordinates.
  GtkWidget* widget = Widget();
  GtkAllocation box;
  gtk_widget_get_allocation(widget, &box);
  // The toolkit allocates at least one pixel; a box of 0 shows nothing.
  box.width = Width();
  box.height = Height();
  GdkRectangle area;
  if (box.width <= 0 || box.height <= 0 || caption_.empty()) return TRUE;
  if (!gdk_rectangle_intersect(&event->area, &box, &area)) return TRUE;
  // The colour the toolkit's own label painting uses: the style's
  // foreground for the widget's state.
  const GdkColor& fg = gtk_widget_get_style(widget)->fg[gtk_widget_get_state(widget)];
  cairo_t* cr = gdk_cairo_create(gtk_widget_get_window(widget));
  PaintCaption(cr, {fg.red / 65535.0, fg.green / 65535.0, fg.blue / 65535.0}, box, area);
  cairo_destroy(cr);
  return TRUE;
}

} // namespace platform
