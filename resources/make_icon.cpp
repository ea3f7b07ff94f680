// Draws the application icon and writes it as OUTPUT-DIRECTORY/<size>.png for
// every size given on the command line, or with --svg as one scalable file.
//
// Each size is drawn from the vector shapes rather than scaled down from the
// largest, so the small ones stay crisp; they also drop the detail that would
// only blur at a few pixels.

#include <cairo-svg.h>
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

namespace {

void RoundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
  cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

// All coordinates are on a 256 x 256 grid; the context is scaled to the size.
void Draw(cairo_t* cr, int size) {
  const bool small = size <= 32;
  cairo_scale(cr, size / 256.0, size / 256.0);

  // The tile: a deep indigo rounded square, lighter at the top.
  const double margin = small ? 4 : 12;
  RoundedRect(cr, margin, margin, 256 - 2 * margin, 256 - 2 * margin, small ? 40 : 52);
  cairo_pattern_t* fill = cairo_pattern_create_linear(0, 0, 0, 256);
  cairo_pattern_add_color_stop_rgb(fill, 0, 0.20, 0.25, 0.62);
  cairo_pattern_add_color_stop_rgb(fill, 1, 0.08, 0.10, 0.32);
  cairo_set_source(cr, fill);
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(fill);
  if (!small) {
    cairo_set_source_rgba(cr, 1, 1, 1, 0.18);
    cairo_set_line_width(cr, 4);
    cairo_stroke(cr);
  } else {
    cairo_new_path(cr);
  }

  // Lines of text, left-aligned, of uneven lengths.
  struct Bar {
    double y, length;
  };
  static constexpr Bar kDetailed[] = {{72, 112}, {116, 132}, {160, 96}, {204, 120}};
  static constexpr Bar kPlain[] = {{76, 120}, {144, 96}};
  // On the small sizes the bars sit on whole pixels, or they blur into the tile.
  const double pixel = 256.0 / size;
  auto snap = [&](double v) { return small ? std::round(v / pixel) * pixel : v; };
  const double thickness = small ? 36 : 20;
  cairo_set_source_rgb(cr, 0.91, 0.93, 1.0);
  for (const Bar& bar : small ? std::span<const Bar>(kPlain) : std::span<const Bar>(kDetailed)) {
    const double left = snap(44), top = snap(bar.y - thickness / 2);
    const double width = snap(44 + bar.length) - left, height = snap(bar.y + thickness / 2) - top;
    RoundedRect(cr, left, top, width, height, small ? height / 4 : height / 2);
    cairo_fill(cr);
  }

  // The flash: an amber bolt on the right, with a dark rim that keeps it apart
  // from the lines it overlaps.
  cairo_move_to(cr, 200, 30);
  cairo_line_to(cr, 146, 136);
  cairo_line_to(cr, 182, 136);
  cairo_line_to(cr, 160, 228);
  cairo_line_to(cr, 226, 108);
  cairo_line_to(cr, 190, 108);
  cairo_line_to(cr, 218, 30);
  cairo_close_path(cr);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_set_source_rgb(cr, 0.08, 0.10, 0.32);
  cairo_set_line_width(cr, small ? 20 : 14);
  cairo_stroke_preserve(cr);
  cairo_set_source_rgb(cr, 1.0, 0.76, 0.20);
  cairo_fill(cr);
}

bool WriteIcon(const std::string& dir, int size) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
  cairo_t* cr = cairo_create(surface);
  Draw(cr, size);
  cairo_status_t status = cairo_status(cr);
  cairo_destroy(cr);
  const std::string path = dir + "/" + std::to_string(size) + ".png";
  if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_write_to_png(surface, path.c_str());
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) {
    std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), cairo_status_to_string(status));
    return false;
  }
  return true;
}

// The detailed art on its 256 grid, for desktops that scale it themselves.
bool WriteSvgIcon(const char* path) {
  cairo_surface_t* surface = cairo_svg_surface_create(path, 256, 256);
  cairo_svg_surface_set_document_unit(surface, CAIRO_SVG_UNIT_PX);
  cairo_t* cr = cairo_create(surface);
  Draw(cr, 256);
  cairo_status_t status = cairo_status(cr);
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(surface);
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) {
    std::fprintf(stderr, "cannot write %s: %s\n", path, cairo_status_to_string(status));
    return false;
  }
  return true;
}

} // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--svg") return WriteSvgIcon(argv[2]) ? 0 : 1;
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s OUTPUT-DIRECTORY SIZE...\n       %s --svg FILE\n", argv[0],
                 argv[0]);
    return 2;
  }
  for (int i = 2; i < argc; ++i) {
    const int size = std::atoi(argv[i]);
    if (size < 1 || size > 1024) {
      std::fprintf(stderr, "bad size: %s\n", argv[i]);
      return 2;
    }
    if (!WriteIcon(argv[1], size)) return 1;
  }
  return 0;
}
