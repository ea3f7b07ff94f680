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
  GtkWidget* widget = Widget();
  // Windowless: the event is in the parent window's coordinates.
  GtkAllocation box;
  gtk_widget_get_allocation(widget, &box);
  const GdkColor fg = gtk_widget_get_style(widget)->fg[gtk_widget_get_state(widget)];
  cairo_t* cr = gdk_cairo_create(event->window);
  gdk_cairo_region(cr, event->region);
  cairo_clip(cr);
  cairo_translate(cr, box.x, box.y);
  Paint(cr, {fg.red / 65535.0, fg.green / 65535.0, fg.blue / 65535.0, 1.0});
  cairo_destroy(cr);
  return TRUE;
}

} // namespace platform
