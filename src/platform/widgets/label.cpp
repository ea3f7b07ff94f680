#include "platform/widgets/label.h"

#include <algorithm>
#include <cmath>

#include <pango/pangocairo.h>

#include "platform/display/screen.h"
#include "platform/toolkit/toolkit.h"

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

// Glyphs larger than this many pixels to the em are filled as outlines:
// cairo keeps an image of every glyph it shows, up to megabytes apiece at
// window-sized glyphs, in caches bounded by their count, not their bytes.
constexpr double kLargestGlyphImage = 256;

// The size the layout's font is drawn at, in pixels to the em, and the
// size it has at 96 dpi.
struct PixelSizes {
  double asked = 0, at_96_dpi = 0;
};
PixelSizes PixelSize(PangoLayout* layout) {
  const PangoFontDescription* font = pango_layout_get_font_description(layout);
  if (!font) return {};
  const double size = pango_font_description_get_size(font) / double(PANGO_SCALE);
  if (pango_font_description_get_size_is_absolute(font)) return {size, size};
  const double dpi = pango_cairo_context_get_resolution(pango_layout_get_context(layout));
  return {size * (dpi > 0 ? dpi : 96.0) / 72.0, size * 96.0 / 72.0};
}

void SetPixelSize(PangoLayout* layout, double pixels) {
  const PangoFontDescription* font = pango_layout_get_font_description(layout);
  PangoFontDescription* sized =
      font ? pango_font_description_copy(font) : pango_font_description_new();
  pango_font_description_set_absolute_size(sized, pixels * PANGO_SCALE);
  pango_layout_set_font_description(layout, sized);
  pango_font_description_free(sized);
}

// Makes the layout's font no larger than the window can show: the glyphs'
// ink no taller than `shown` (what the window shows of the box), the em no
// wider than the window, and a size Pango can measure at all; but no
// smaller than at 96 dpi, whose picture is the fitting's own. Pango is
// never asked for a font larger than the window or than that, where it may
// fail to make one. Returns the size in pixels, 0 when nothing can be
// drawn; `ink` and `logical` are the layout's extents at that size.
double FitToWindow(PangoLayout* layout, const PixelSizes& sizes, const Bounds& shown,
                   int window_width, int window_height, PangoRectangle* ink,
                   PangoRectangle* logical) {
  const double least = sizes.at_96_dpi;
  double size =
      std::min(sizes.asked, std::max(least, double(std::max(window_width, window_height))));
  if (size < sizes.asked) SetPixelSize(layout, size);
  for (int tries = 0;; ++tries) {
    pango_layout_get_pixel_extents(layout, ink, logical);
    const bool measured = logical->height > 0; // else the font could not be made
    const bool fits = ink->height <= shown.height && size <= window_width;
    if (measured && (fits || size <= least)) return size;
    if (tries == 16) return 0;
    double next =
        measured && ink->height > 0
            ? std::max(least, std::min(size * shown.height / ink->height, double(window_width)))
            : size / 2;
    next = std::min(std::floor(next), size - 1);
    if (next < 1) return 0;
    size = next;
    SetPixelSize(layout, size);
  }
}

} // namespace

void TFont::SetName(std::string name) {
  name_ = std::move(name);
  Changed();
}

int TFont::Size() const {
  if (!by_height_) return size_;
  return static_cast<int>(std::lround(std::abs(height_) * 72.0 / ToolkitPixelsPerInch()));
}

void TFont::SetSize(int points) {
  if (!by_height_ && points == size_) return;
  by_height_ = false;
  size_ = points;
  Changed();
}

int TFont::Height() const {
  if (by_height_) return height_;
  return -static_cast<int>(std::lround(size_ * ToolkitPixelsPerInch() / 72.0));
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
  toolkit::ConnectDrawing(
      *this, signals_, Widget(),
      {.bounds = [this] { return caption_.empty() ? Bounds{} : ToolkitBounds(); },
       .draw = [this](cairo_t* cr, const Bounds& box,
                      const Bounds& clip) { PaintCaption(cr, box, clip); },
       .restyled = [this] { StyleChanged(); }});
  font_.OnChange = [this] {
    font_changed_ = true;
    gtk_widget_queue_draw(Widget());
  };
}

TLabel::~TLabel() {
  if (text_layout_) g_object_unref(text_layout_);
}

void TLabel::SetCaption(SharedText caption) {
  if (caption.SameAs(caption_)) return;
  caption_ = std::move(caption);
  TextChanged();
}

void TLabel::SetCaption(std::string_view caption) {
  // Copied anyway, so equal bytes may as well spare the redraw.
  if (caption == caption_) return;
  SetCaption(SharedText::Copy(caption));
}

void TLabel::SetAlignment(TAlignment value) {
  alignment_ = value;
  gtk_widget_queue_draw(Widget());
}

void TLabel::TextChanged() {
  text_changed_ = true;
  gtk_widget_queue_draw(Widget());
}

void TLabel::StyleChanged() {
  // A new style may bring another font and another context: start afresh.
  if (text_layout_) {
    g_object_unref(text_layout_);
    text_layout_ = nullptr;
  }
  gtk_widget_queue_draw(Widget());
}

// One layout for the label's life: a tick changes only its text, so Pango
// keeps its font and context.
PangoLayout* TLabel::TextLayout() {
  if (!text_layout_) {
    text_layout_ = gtk_widget_create_pango_layout(Widget(), nullptr);
    // One line, whatever separators the phrase holds.
    pango_layout_set_single_paragraph_mode(text_layout_, TRUE);
    text_changed_ = font_changed_ = true;
  }
  if (font_changed_) {
    PangoFontDescription* description = toolkit::StyleFont(Widget());
    font_.ApplyTo(description);
    pango_layout_set_font_description(text_layout_, description);
    pango_font_description_free(description);
    font_changed_ = false;
  }
  if (text_changed_) {
    SetLayoutText();
    text_changed_ = false;
  }
  return text_layout_;
}

void TLabel::SetLayoutText() {
  const bool plain =
      caption_.find('&') == std::string_view::npos &&
      g_utf8_validate(caption_.data(), static_cast<gssize>(caption_.size()), nullptr);
  if (plain) { // the common case: drawn as it is, without a copy
    pango_layout_set_text(text_layout_, caption_.data(), static_cast<int>(caption_.size()));
    pango_layout_set_attributes(text_layout_, nullptr);
    return;
  }
  const DisplayText display = MakeDisplayText(caption_);
  pango_layout_set_text(text_layout_, display.text.data(), static_cast<int>(display.text.size()));
  PangoAttrList* attributes = nullptr;
  if (display.underline >= 0) {
    attributes = pango_attr_list_new();
    PangoAttribute* underline = pango_attr_underline_new(PANGO_UNDERLINE_LOW);
    underline->start_index = static_cast<guint>(display.underline);
    underline->end_index = static_cast<guint>(
        g_utf8_next_char(display.text.data() + display.underline) - display.text.data());
    pango_attr_list_insert(attributes, underline);
  }
  pango_layout_set_attributes(text_layout_, attributes);
  if (attributes) pango_attr_list_unref(attributes);
}

void TLabel::PaintCaption(cairo_t* cr, const Bounds& box, const Bounds& clip) {
  PangoLayout* layout = TextLayout();
  // The window in the box's coordinates: the form's client area, of which
  // the label's box may hold far more than it shows.
  const Bounds place = ToolkitBounds();
  Bounds window{box.left - place.left, box.top - place.top, 0, 0};
  if (GtkWidget* parent = gtk_widget_get_parent(Widget())) {
    GtkAllocation area;
    gtk_widget_get_allocation(parent, &area);
    window.width = area.width;
    window.height = area.height;
  }
  const Bounds shown = Intersection(box, window);
  if (shown.Empty()) return;
  const PixelSizes sizes = PixelSize(layout);
  PangoRectangle ink, logical;
  const double size =
      FitToWindow(layout, sizes, shown, window.width, window.height, &ink, &logical);
  const bool shrunk = size < sizes.asked;
  if (shrunk) font_changed_ = true; // the label's own font again at the next use
  if (size <= 0) return;
  int x = box.left;
  // Rounded down also when the text is wider than its box.
  if (alignment_ == taCenter) x += static_cast<int>(std::floor((box.width - logical.width) / 2.0));
  int y = box.top; // the text's top at the box's top
  // Glyphs made smaller than asked go where the window shows them whole,
  // or from its top where even the least size does not fit.
  if (shrunk)
    y = std::max(std::min(y + ink.y, shown.top + shown.height - ink.height), shown.top) - ink.y;
  cairo_rectangle(cr, clip.left, clip.top, clip.width, clip.height);
  cairo_clip(cr);
  const toolkit::Colour colour = toolkit::TextColour(Widget());
  cairo_set_source_rgb(cr, colour.red, colour.green, colour.blue);
  cairo_move_to(cr, x, y);
  if (size > kLargestGlyphImage) {
    pango_cairo_layout_path(cr, layout);
    cairo_fill(cr);
  } else {
    pango_cairo_show_layout(cr, layout);
  }
}

TLabel::DisplayText TLabel::MakeDisplayText(std::string_view caption) {
  DisplayText display;
  const std::string text = ValidUtf8(caption);
  display.text.reserve(text.size());
  std::size_t from = 0;
  for (std::size_t amp; (amp = text.find('&', from)) != std::string::npos; from = amp + 1) {
    display.text.append(text, from, amp - from);
    if (amp + 1 < text.size() && text[amp + 1] == '&') { // "&&" draws one "&"
      display.text += '&';
      ++amp;
    } else if (amp + 1 < text.size() && display.underline < 0) {
      display.underline = static_cast<int>(display.text.size());
    }
  }
  display.text.append(text, from);
  return display;
}

std::string ValidUtf8(std::string_view bytes) {
  if (bytes.empty()) return {};
  // GLib replaces each bad byte, a NUL included, by one U+FFFD.
  gchar* valid = g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size()));
  std::string out(valid);
  g_free(valid);
  return out;
}

} // namespace platform
