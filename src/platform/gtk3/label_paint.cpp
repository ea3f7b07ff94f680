#include "platform/label.h"
#include "platform/toolkit.h"

namespace platform {

// The signals GTK 3 draws and restyles with; GTK 2 has neither.
namespace sig {
using Draw = Signal<"draw", gboolean(GtkWidget*, cairo_t*)>;
using StyleUpdated = Signal<"style-updated", void(GtkWidget*)>;
} // namespace sig

class TLabel::Painter : public TComponent {
public:
  Painter(TComponent* owner, TLabel& label) : TComponent(owner), label_(label) {
    label.signals_.Connect<sig::Draw, &Painter::OnDraw>(label.Widget(), this);
    label.signals_.Connect<sig::StyleUpdated, &Painter::OnStyleUpdated>(label.Widget(), this);
  }

private:
  gboolean OnDraw(cairo_t* cr);
  void OnStyleUpdated() { label_.StyleChanged(); }

  TLabel& label_;
};

void TLabel::ConnectPainter() { Make<Painter>(*this); }

gboolean TLabel::Painter::OnDraw(cairo_t* cr) {
  // GTK 3 hands a context already placed at the label's corner and clipped
  // to what needs drawing, in its own pixels.
  const Bounds size = label_.ToolkitBounds();
  const GdkRectangle box{0, 0, size.width, size.height};
  // The toolkit allocates at least one pixel; a box of 0 shows nothing.
  if (box.width <= 0 || box.height <= 0 || label_.caption_.empty()) return TRUE;
  GtkWidget* widget = label_.Widget();
  GdkRGBA fg;
  gtk_style_context_get_color(gtk_widget_get_style_context(widget),
                              gtk_widget_get_state_flags(widget), &fg);
  label_.PaintCaption(cr, {fg.red, fg.green, fg.blue}, box, box);
  return TRUE;
}

PangoFontDescription* toolkit::StyleFont(GtkWidget* widget) {
  PangoFontDescription* font = nullptr;
  gtk_style_context_get(gtk_widget_get_style_context(widget), gtk_widget_get_state_flags(widget),
                        GTK_STYLE_PROPERTY_FONT, &font, nullptr);
  return font ? font : pango_font_description_new();
}

} // namespace platform
