// Draws the application icon and writes it as OUTPUT-DIRECTORY/<size>.png for
// every size given on the command line; with --pixels FILE it also writes
// every size, in the order given, as ready RGBA pixel rows that a program can
// hand to the toolkit without decoding anything at start-up. With --svg FILE
// it writes the art once, as one scalable file. With --error-pixels FILE SIZE
// it writes only the error dialog's icon, as pixel rows.
//
// Each size is drawn from the vector shapes rather than scaled down from the
// largest, so the small ones stay crisp; they also drop the detail that would
// only blur at a few pixels.

#include <cairo-svg.h>
#include <cairo.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

namespace {

void RoundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
  cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

struct Rgb {
  double red, green, blue;
};

// Fills the current path, keeping it, with a vertical gradient from `top`
// to `bottom`.
void FillDownwards(cairo_t* cr, double top, Rgb from, double bottom, Rgb to) {
  cairo_pattern_t* fill = cairo_pattern_create_linear(0, top, 0, bottom);
  cairo_pattern_add_color_stop_rgb(fill, 0, from.red, from.green, from.blue);
  cairo_pattern_add_color_stop_rgb(fill, 1, to.red, to.green, to.blue);
  cairo_set_source(cr, fill);
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(fill);
}

// All coordinates are on a 256 x 256 grid; the context is scaled to the size.
void Draw(cairo_t* cr, int size) {
  const bool small = size <= 32;
  cairo_scale(cr, size / 256.0, size / 256.0);

  // The tile: a deep indigo rounded square, lighter at the top.
  const double margin = small ? 4 : 12;
  RoundedRect(cr, margin, margin, 256 - 2 * margin, 256 - 2 * margin, small ? 40 : 52);
  FillDownwards(cr, 0, {0.20, 0.25, 0.62}, 256, {0.08, 0.10, 0.32});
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

// The error dialog's icon: a white cross on a red disc. The program carries
// it as pixels because the theme's icon may need an image loader (an SVG
// one, perhaps run in a sandbox) that a system lacks or cannot start.
void DrawError(cairo_t* cr, int size) {
  cairo_scale(cr, size / 48.0, size / 48.0);
  cairo_arc(cr, 24, 24, 21, 0, 2 * M_PI);
  FillDownwards(cr, 3, {0.93, 0.21, 0.18}, 45, {0.72, 0.05, 0.05});
  cairo_set_source_rgb(cr, 0.55, 0.02, 0.02);
  cairo_set_line_width(cr, 1.5);
  cairo_stroke(cr);
  cairo_move_to(cr, 16, 16);
  cairo_line_to(cr, 32, 32);
  cairo_move_to(cr, 32, 16);
  cairo_line_to(cr, 16, 32);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_width(cr, 5.5);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_stroke(cr);
}

// The image as unpremultiplied RGBA bytes, row by row without padding: what
// gdk_pixbuf_new_from_data takes, and what decoding the PNG gives back.
std::vector<unsigned char> Rgba(cairo_surface_t* surface, int size) {
  cairo_surface_flush(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  std::vector<unsigned char> rgba;
  rgba.reserve(std::size_t(size) * size * 4);
  for (int y = 0; y < size; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + y * stride);
    for (int x = 0; x < size; ++x) {
      const std::uint32_t argb = row[x];
      const unsigned alpha = argb >> 24;
      // Undone the way cairo's PNG writer undoes it, so both agree byte for byte.
      auto channel = [&](int shift) -> unsigned char {
        const unsigned c = (argb >> shift) & 0xff;
        return alpha == 0 ? 0 : static_cast<unsigned char>((c * 255 + alpha / 2) / alpha);
      };
      rgba.push_back(channel(16));
      rgba.push_back(channel(8));
      rgba.push_back(channel(0));
      rgba.push_back(static_cast<unsigned char>(alpha));
    }
  }
  return rgba;
}

// Valid as C and as C++, so that any program can include it.
void WritePixels(std::FILE* out, const char* name, int size,
                 const std::vector<unsigned char>& rgba) {
  std::fprintf(out, "static const unsigned char %s%d[%zu] = {", name, size, rgba.size());
  for (std::size_t i = 0; i < rgba.size(); ++i)
    std::fprintf(out, "%s%u,", i % 24 == 0 ? "\n" : "", rgba[i]);
  std::fprintf(out, "\n};\n");
}

bool WriteIcon(const std::string& dir, int size, std::FILE* pixels) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
  cairo_t* cr = cairo_create(surface);
  Draw(cr, size);
  cairo_status_t status = cairo_status(cr);
  cairo_destroy(cr);
  const std::string path = dir + "/" + std::to_string(size) + ".png";
  if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_write_to_png(surface, path.c_str());
  if (status == CAIRO_STATUS_SUCCESS && pixels)
    WritePixels(pixels, "kIconPixels", size, Rgba(surface, size));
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

bool WriteErrorPixels(const char* path, int size) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
  cairo_t* cr = cairo_create(surface);
  DrawError(cr, size);
  bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
  cairo_destroy(cr);
  std::FILE* out = ok ? std::fopen(path, "w") : nullptr;
  if (out) {
    std::fprintf(out, "/* Generated by make_icon: the error icon, unpremultiplied RGBA. */\n");
    WritePixels(out, "kErrorIconPixels", size, Rgba(surface, size));
    std::fprintf(out, "static const int kErrorIconSize = %d;\n", size);
    ok = std::fclose(out) == 0;
  } else {
    ok = false;
  }
  cairo_surface_destroy(surface);
  if (!ok) std::fprintf(stderr, "cannot write %s\n", path);
  return ok;
}

} // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--svg") == 0) return WriteSvgIcon(argv[2]) ? 0 : 1;
  if (argc == 4 && std::strcmp(argv[1], "--error-pixels") == 0) {
    const int size = std::atoi(argv[3]);
    return size >= 1 && size <= 1024 && WriteErrorPixels(argv[2], size) ? 0 : 1;
  }
  const char* pixels_path = nullptr;
  int first = 1;
  if (argc > 2 && std::strcmp(argv[1], "--pixels") == 0) {
    pixels_path = argv[2];
    first = 3;
  }
  if (argc < first + 2) {
    std::fprintf(stderr,
                 "usage: %s [--pixels FILE] OUTPUT-DIRECTORY SIZE...\n       %s --svg FILE\n"
                 "       %s --error-pixels FILE SIZE\n",
                 argv[0], argv[0], argv[0]);
    return 2;
  }
  std::vector<int> sizes;
  for (int i = first + 1; i < argc; ++i) {
    const int size = std::atoi(argv[i]);
    if (size < 1 || size > 1024) {
      std::fprintf(stderr, "bad size: %s\n", argv[i]);
      return 2;
    }
    sizes.push_back(size);
  }
  std::FILE* pixels = nullptr;
  if (pixels_path) {
    pixels = std::fopen(pixels_path, "w");
    if (!pixels) {
      std::fprintf(stderr, "cannot write %s\n", pixels_path);
      return 1;
    }
    std::fprintf(pixels,
                 "/* Generated by make_icon: the application icon, unpremultiplied RGBA. */\n");
  }
  bool ok = true;
  for (int size : sizes) ok = ok && WriteIcon(argv[first], size, pixels);
  if (pixels) {
    // The sizes in the order given, for a table of images.
    std::fprintf(
        pixels,
        "static const struct {\n  int size;\n  const unsigned char* rgba;\n} kIconImages[] = {\n");
    for (int size : sizes) std::fprintf(pixels, "    {%d, kIconPixels%d},\n", size, size);
    std::fprintf(pixels, "};\n");
    ok = std::fclose(pixels) == 0 && ok;
  }
  return ok ? 0 : 1;
}
