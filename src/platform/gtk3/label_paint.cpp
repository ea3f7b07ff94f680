#include "platform/label.h"

namespace platform {

void TLabel::ConnectPaint() {
  signals_.Connect<&TLabel::OnDraw>(Widget(), "draw", this);
  signals_.Connect<&TLabel::OnStyleUpdated>(Widget(), "style-updated", this);
}

PangoFontDescription* TLabel::StyleFont() const {
  PangoFontDescription* font = nullptr;
  gtk_style_context_get(gtk_widget_get_style_context(Widget()),
                        gtk_widget_get_state_flags(Widget()), GTK_STYLE_PROPERTY_FONT, &font,
                        nullptr);
  return font ? font : pango_font_description_new();
}

gboolean TLabel::OnDraw(cairo_t* cr) {
  // GTK 3 hands a context already placed at the label and clipped to what
  // needs drawing.
  GdkRGBA fg;
  gtk_style_context_get_color(gtk_widget_get_style_context(Widget()),
                              gtk_widget_get_state_flags(Widget()), &fg);
  Paint(cr, {fg.red, fg.green, fg.blue, fg.alpha});
  return TRUE;
}

} // namespace platform
