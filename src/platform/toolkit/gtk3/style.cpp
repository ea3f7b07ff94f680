/*
 * Reads a widget's font and text colour from its GTK 3 style context, for the state flags it has
 * at the call.
 */
#include "platform/toolkit/toolkit.h"

namespace platform::toolkit {

PangoFontDescription* StyleFont(GtkWidget* widget) {
  PangoFontDescription* font = nullptr;
  gtk_style_context_get(gtk_widget_get_style_context(widget), gtk_widget_get_state_flags(widget),
                        GTK_STYLE_PROPERTY_FONT, &font, nullptr);
  // Never null: without a theme font the caller gets an empty description to free.
  return font ? font : pango_font_description_new();
}

Colour TextColour(GtkWidget* widget) {
  GdkRGBA fg;
  gtk_style_context_get_color(gtk_widget_get_style_context(widget),
                              gtk_widget_get_state_flags(widget), &fg);
  return {fg.red, fg.green, fg.blue};
}

} // namespace platform::toolkit
