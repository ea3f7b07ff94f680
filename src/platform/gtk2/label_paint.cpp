#include "platform/label.h"
#include "platform/toolkit.h"

namespace platform {

// GTK 2 paints on expose, into the parent's window, and restyles on
// style-set.
class TLabel::Painter : public TComponent {
public:
  Painter(TComponent* owner, TLabel& label) : TComponent(owner), label_(label) {
    label.signals_.Connect<sig::ExposeEvent, &Painter::OnExpose>(label.Widget(), this);
    label.signals_.Connect<sig::StyleSet, &Painter::OnStyleSet>(label.Widget(), this);
  }

private:
  gboolean OnExpose(GdkEventExpose* event);
  void OnStyleSet(GtkStyle*) { label_.StyleChanged(); }

  TLabel& label_;
};

void TLabel::ConnectPainter() { Make<Painter>(*this); }

gboolean TLabel::Painter::OnExpose(GdkEventExpose* event) {
  // Windowless: the label draws into its parent's window, in that window's
  // coordinates.
  GtkWidget* widget = label_.Widget();
  GtkAllocation box;
  gtk_widget_get_allocation(widget, &box);
  // The toolkit allocates at least one pixel; a box of 0 shows nothing.
  box.width = label_.Width();
  box.height = label_.Height();
  GdkRectangle area;
  if (box.width <= 0 || box.height <= 0 || label_.caption_.empty()) return TRUE;
  if (!gdk_rectangle_intersect(&event->area, &box, &area)) return TRUE;
  // The colour the toolkit's own label painting uses: the style's
  // foreground for the widget's state.
  const GdkColor& fg = gtk_widget_get_style(widget)->fg[gtk_widget_get_state(widget)];
  cairo_t* cr = gdk_cairo_create(gtk_widget_get_window(widget));
  label_.PaintCaption(cr, {fg.red / 65535.0, fg.green / 65535.0, fg.blue / 65535.0}, box, area);
  cairo_destroy(cr);
  return TRUE;
}

PangoFontDescription* toolkit::StyleFont(GtkWidget* widget) {
  return pango_font_description_copy(gtk_widget_get_style(widget)->font_desc);
}

} // namespace platform
