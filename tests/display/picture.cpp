/*
 * Prints rectangles in X geometry style, and reads, compares and saves tightly packed 8-bit RGB
 * pixels; comparisons go through the bounds-checked At().
 */
#include "display/picture.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <stdexcept>
#include <string>

namespace harness {

std::ostream& operator<<(std::ostream& os, const Rect& r) {
  // A negative offset brings its own minus sign: {-5, 10, 640, 480} prints as 640x480-5+10.
  return os << r.width << "x" << r.height << (r.x < 0 ? "" : "+") << r.x << (r.y < 0 ? "" : "+")
            << r.y;
}

std::array<std::uint8_t, 3> Image::At(int x, int y) const {
  if (x < 0 || y < 0 || x >= width || y >= height) throw std::out_of_range("Image::At");
  // Widened before multiplying, so the product cannot overflow int; at width 100, pixel (2, 1)
  // starts at byte 306.
  size_t i = (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3;
  return {rgb[i], rgb[i + 1], rgb[i + 2]};
}

std::size_t Image::CountDiffering(const Rect& area, std::array<std::uint8_t, 3> colour) const {
  std::size_t n = 0;
  // Clipping keeps At() from throwing; an area wholly outside counts 0.
  int x0 = std::max(area.x, 0), y0 = std::max(area.y, 0);
  int x1 = std::min(area.x + area.width, width), y1 = std::min(area.y + area.height, height);
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) n += At(x, y) != colour;
  return n;
}

void Image::SavePng(const std::filesystem::path& path) const {
  // The pixbuf borrows rgb without copying it, and the null destroy callback leaves the buffer to
  // this Image.
  GdkPixbuf* pb = gdk_pixbuf_new_from_data(rgb.data(), GDK_COLORSPACE_RGB, FALSE, 8, width, height,
                                           width * 3, nullptr, nullptr);
  GError* error = nullptr;
  gboolean ok = gdk_pixbuf_save(pb, path.c_str(), "png", &error, nullptr);
  g_object_unref(pb);
  if (!ok) {
    // Copied before g_clear_error frees the message.
    std::string msg = error ? error->message : "unknown error";
    g_clear_error(&error);
    throw std::runtime_error("SavePng " + path.string() + ": " + msg);
  }
}

} // namespace harness
