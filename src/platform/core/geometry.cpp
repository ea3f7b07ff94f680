/*
 * Rectangle arithmetic done on edges, with sizes derived from them last.
 */
#include "platform/core/geometry.h"

#include <algorithm>

namespace platform {

namespace {

// Rounds down where C++ division truncates: -3 / 2 is -1, less 1 for the remainder, gives -2.
int FloorDiv(int a, int b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }

} // namespace

Bounds Intersection(const Bounds& a, const Bounds& b) {
  const int left = std::max(a.left, b.left), top = std::max(a.top, b.top);
  const int right = std::min(a.left + a.width, b.left + b.width);
  const int bottom = std::min(a.top + a.height, b.top + b.height);
  // Rectangles that only touch share nothing.
  if (right <= left || bottom <= top) return {};
  return {left, top, right - left, bottom - top};
}

Bounds ToToolkitPixels(const Bounds& b, int scale) {
  if (scale <= 1) return b;
  const int left = FloorDiv(b.left, scale), top = FloorDiv(b.top, scale);
  // Negating twice makes the floor a ceiling: a right edge of 5 at scale 2 becomes 3.
  const int right = -FloorDiv(-(b.left + b.width), scale);
  const int bottom = -FloorDiv(-(b.top + b.height), scale);
  // What has no size keeps none: it shows nothing.
  return {left, top, b.width > 0 ? right - left : 0, b.height > 0 ? bottom - top : 0};
}

} // namespace platform
