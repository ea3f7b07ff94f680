#include "platform/toolkit/toolkit.h"

namespace platform::toolkit {

PangoFontDescription* StyleFont(GtkWidget* widget) {
  return pango_font_description_copy(gtk_widget_get_style(widget)->font_desc);
}

// The colour the toolkit's own label painting uses: the style's foreground
// for the widget's state.
Colour TextColour(GtkWidget* widget) {
  const GdkColor& fg = gtk_widget_get_style(widget)->fg[gtk_widget_get_state(widget)];
  return {fg.red / 65535.0, fg.green / 65535.0, fg.blue / 65535.0};
}

} // namespace platform::toolkit
