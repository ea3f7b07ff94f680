#include "platform/label.h"

namespace platform {

// The signals GTK 3 draws and restyles with; GTK 2 has neither.
namespace sig {
struct Draw {
  static constexpr const char* kName = "draw";
  using Handler = gboolean(GtkWidget*, cairo_t*);
};
struct StyleUpdated {
  static constexpr const char* kName = "style-updated";
  using Handler = void(GtkWidget*);
};
} // namespace sig

void TLabel::ConnectPaint() {
  signals_.Connect<sig::Draw, &TLabel::OnDraw>(Widget(), this);
  signals_.Connect<sig::StyleUpdated, &TLabel::OnStyleUpdated>(Widget(), this);
}

PangoFontDescription* TLabel::StyleFont() const {
  PangoFontDescription* font = nullptr;
  gtk_style_context_get(gtk_widget_get_style_context(Widget()),
                        gtk_widget_get_state_flags(Widget()), GTK_STYLE_PROPERTY_FONT, &font,
                        nullptr);
  return font ? font : pango_font_description_new();
}

gboolean TLabel::OnDraw(cairo_t* cr) {
  // GTK 3 hands a context already placed at the label's corner and clipped
  // to what needs drawing, in its own pixels.
  const Bounds size = ToolkitBounds();
  const GdkRectangle box{0, 0, size.width, size.height};
  // The toolkit allocates at least one pixel; a box of 0 shows nothing.
  if (box.width <= 0 || box.height <= 0 || caption_.empty()) return TRUE;
  GdkRGBA fg;
  gtk_style_context_get_color(gtk_widget_get_style_context(Widget()),
                              gtk_widget_get_state_flags(Widget()), &fg);
  PaintCaption(cr, {fg.red, fg.green, fg.blue}, box, box);
  return TRUE;
}

} // namespace platform
