#include "platform/label.h"

#include <cmath>

namespace platform {

namespace {

// A widget without a window of its own that draws into its parent's, so that
// the form shows through around the text and later siblings draw over it.
GType LabelWidgetType() {
  static const GType type = g_type_register_static_simple(
      GTK_TYPE_WIDGET, "OrvalenLabel", sizeof(GtkWidgetClass), nullptr, sizeof(GtkWidget),
      [](GTypeInstance* instance, gpointer) {
        gtk_widget_set_has_window(GTK_WIDGET(instance), FALSE);
      },
      GTypeFlags(0));
  return type;
}

double ScreenDpi() {
  const double dpi = gdk_screen_get_resolution(gdk_screen_get_default());
  return dpi > 0 ? dpi : 96.0;
}

} // namespace

void TFont::SetName(std::string name) {
  name_ = std::move(name);
  Changed();
}

int TFont::Size() const {
  if (!by_height_) return size_;
  return static_cast<int>(std::lround(std::abs(height_) * 72.0 / ScreenDpi()));
}

void TFont::SetSize(int points) {
  if (!by_height_ && points == size_) return;
  by_height_ = false;
  size_ = points;
  Changed();
}

int TFont::Height() const {
  if (by_height_) return height_;
  return -static_cast<int>(std::lround(size_ * ScreenDpi() / 72.0));
}

void TFont::SetHeight(int height) {
  if (by_height_ && height == height_) return;
  by_height_ = true;
  height_ = height;
  Changed();
}

void TFont::ApplyTo(PangoFontDescription* description) const {
  pango_font_description_set_family(description, name_.c_str());
  // 0 keeps the toolkit's default size.
  if (by_height_ && height_ != 0)
    pango_font_description_set_absolute_size(description, std::abs(height_) * double(PANGO_SCALE));
  if (!by_height_ && size_ > 0) pango_font_description_set_size(description, size_ * PANGO_SCALE);
}

void TFont::Changed() {
  if (OnChange) OnChange();
}

TLabel::TLabel(TComponent* owner) : TControl(owner) {
  SetWidget(GTK_WIDGET(g_object_new(LabelWidgetType(), nullptr)));
  ConnectPaint();
  font_.OnChange = [this] { Invalidate(); };
}

TLabel::~TLabel() {
  if (text_layout_) g_object_unref(text_layout_);
}

void TLabel::SetCaption(std::string_view caption) {
  if (caption == caption_) return;
  caption_.assign(caption);
  Invalidate();
}

void TLabel::SetAlignment(TAlignment value) {
  alignment_ = value;
  Invalidate();
}

void TLabel::SetLayout(TTextLayout value) {
  layout_ = value;
  Invalidate();
}

void TLabel::SetShowAccelChar(bool value) {
  show_accel_char_ = value;
  Invalidate();
}

void TLabel::Invalidate() {
  if (text_layout_) {
    g_object_unref(text_layout_);
    text_layout_ = nullptr;
  }
  gtk_widget_queue_draw(Widget());
}

PangoLayout* TLabel::TextLayout() {
  if (text_layout_) return text_layout_;
  const DisplayText display = MakeDisplayText(caption_, show_accel_char_);
  PangoLayout* layout = gtk_widget_create_pango_layout(Widget(), nullptr);
  pango_layout_set_text(layout, display.text.data(), static_cast<int>(display.text.size()));
  // One line, whatever separators the phrase holds.
  pango_layout_set_single_paragraph_mode(layout, TRUE);
  PangoFontDescription* description = StyleFont();
  font_.ApplyTo(description);
  pango_layout_set_font_description(layout, description);
  pango_font_description_free(description);
  if (display.underline >= 0) {
    PangoAttrList* attributes = pango_attr_list_new();
    PangoAttribute* underline = pango_attr_underline_new(PANGO_UNDERLINE_LOW);
    underline->start_index = static_cast<guint>(display.underline);
    underline->end_index = static_cast<guint>(
        g_utf8_next_char(display.text.data() + display.underline) - display.text.data());
    pango_attr_list_insert(attributes, underline);
    pango_layout_set_attributes(layout, attributes);
    pango_attr_list_unref(attributes);
  }
  text_layout_ = layout;
  return text_layout_;
}

void TLabel::Paint(cairo_t* cr, const Colour& colour) {
  // The toolkit allocates at least one pixel; a box of 0 shows nothing.
  const int width = Width(), height = Height();
  if (width <= 0 || height <= 0 || caption_.empty()) return;
  PangoLayout* layout = TextLayout();
  int text_width = 0, text_height = 0;
  pango_layout_get_pixel_size(layout, &text_width, &text_height);
  int x = 0;
  // Rounded down also when the text is wider than its box.
  if (alignment_ == taCenter) x = static_cast<int>(std::floor((width - text_width) / 2.0));
  if (alignment_ == taRightJustify) x = width - text_width;
  int y = 0;
  if (layout_ == tlCenter) y = (height - text_height) / 2;
  if (layout_ == tlBottom) y = height - text_height;
  cairo_save(cr);
  cairo_rectangle(cr, 0, 0, width, height);
  cairo_clip(cr);
  cairo_set_source_rgba(cr, colour.red, colour.green, colour.blue, colour.alpha);
  cairo_move_to(cr, x, y);
  pango_cairo_show_layout(cr, layout);
  cairo_restore(cr);
}

TLabel::DisplayText TLabel::MakeDisplayText(std::string_view caption, bool show_accel_char) {
  DisplayText display;
  const std::string text = ValidUtf8(caption);
  if (!show_accel_char) {
    display.text = text;
    return display;
  }
  display.text.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '&') {
      display.text += text[i];
      continue;
    }
    if (i + 1 < text.size() && text[i + 1] == '&') { // "&&" draws one "&"
      display.text += '&';
      ++i;
    } else if (i + 1 < text.size() && display.underline < 0) {
      display.underline = static_cast<int>(display.text.size());
    }
  }
  return display;
}

std::string ValidUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  const char* p = bytes.data();
  const char* const end = p + bytes.size();
  while (p < end) {
    const gchar* valid_end = nullptr;
    g_utf8_validate(p, end - p, &valid_end);
    out.append(p, valid_end);
    p = valid_end;
    if (p < end) {
      out += "\xEF\xBF\xBD";
      ++p;
    }
  }
  return out;
}

} // namespace platform
