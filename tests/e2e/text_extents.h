// What Pango makes of a text in "Sans" at `dpi`: the same measure the program
// draws with, taken without the program.
#pragma once

#include <pango/pangocairo.h>

#include <string_view>

namespace e2e {

struct TextExtents {
  PangoRectangle ink, logical;
};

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

} // namespace e2e
