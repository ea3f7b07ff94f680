// Where the phrase's ink must lie in a window, from the fitting rule
// (FittedLabel) and the font's own metrics as Pango gives them, taken
// without the program: the one oracle the screen-reading tests compare with.
#pragma once

#include <pango/pangocairo.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "display/x_window.h"
#include "support/oracles.h"

namespace harness {

struct TextExtents {
  PangoRectangle ink, logical;
};

// What Pango makes of `text` in "Sans" at `points` and `dpi`: the same
// measure the program draws with.
inline TextExtents MeasureSans(std::string_view text, int points, int dpi = 96) {
  PangoFontMap* map = pango_cairo_font_map_new();
  pango_cairo_font_map_set_resolution(PANGO_CAIRO_FONT_MAP(map), dpi);
  PangoContext* context = pango_font_map_create_context(map);
  PangoLayout* layout = pango_layout_new(context);
  pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
  PangoFontDescription* font = pango_font_description_from_string("Sans");
  pango_font_description_set_size(font, points * PANGO_SCALE);
  pango_layout_set_font_description(layout, font);
  TextExtents extents;
  pango_layout_get_pixel_extents(layout, &extents.ink, &extents.logical);
  pango_font_description_free(font);
  g_object_unref(layout);
  g_object_unref(context);
  g_object_unref(map);
  return extents;
}

struct PhraseInk {
  Rect box;               // window coordinates; empty when nothing is drawn
  bool rows_only = false; // wider than the label: cut at both sides
};

// Where `caption` fitted to a window of `width` x `height` at `dpi` inks: the
// text centred in the label's box, its top at the box's top. A text wider
// than its box is cut at both sides, where its strokes happen to lie: then
// only its rows are known. An empty caption is fitted as one blank, and a
// font of no size draws nothing.
inline PhraseInk ExpectedInk(std::string_view caption, int width, int height, int dpi = 96) {
  const std::string text = caption.empty() ? std::string(" ") : std::string(caption);
  const LabelFit fit = FittedLabel(text.size(), width, height, dpi);
  if (fit.size <= 0) return {};
  const auto [ink, logical] = MeasureSans(text, fit.size, dpi);
  const int left = fit.left + (fit.width - logical.width) / 2;
  const Rect box{left + ink.x, fit.top + ink.y, ink.width, ink.height};
  return {box, box.x < fit.left || box.x + box.width > std::min(fit.left + fit.width, width)};
}

} // namespace harness
