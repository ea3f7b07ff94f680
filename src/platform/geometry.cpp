/*
 * Stores a component's bounds in X pixels and converts them to toolkit pixels on demand.
 */
#include "platform/geometry.h"

#include <algorithm>

#include "platform/toolkit.h"

namespace platform {

namespace {

int FloorDiv(int a, int b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }

} // namespace

// Rounds the edges outwards, not the size: left 3, width 4 at scale 2 gives edges 1 and 4, so
// width 3.
Bounds ToToolkitPixels(const Bounds& b, int scale) {
  if (scale <= 1) return b;
  const int left = FloorDiv(b.left, scale), top = FloorDiv(b.top, scale);
  const int right = -FloorDiv(-(b.left + b.width), scale);
  const int bottom = -FloorDiv(-(b.top + b.height), scale);
  // What has no size keeps none: it shows nothing.
  return {left, top, b.width > 0 ? right - left : 0, b.height > 0 ? bottom - top : 0};
}

Bounds TPlacedComponent::ToolkitBounds() const {
  return ToToolkitPixels(bounds_, toolkit::WindowScale());
}

void TPlacedComponent::SetBounds(Bounds bounds) {
  bounds.width = std::max(bounds.width, 0);
  bounds.height = std::max(bounds.height, 0);
  // Compared after clamping, so a negative width on an empty component is no change.
  if (bounds == bounds_ && !Displaced()) return;
  const bool resized = bounds.width != bounds_.width || bounds.height != bounds_.height;
  // Stored first, because ApplyBounds reads them back.
  bounds_ = bounds;
  ApplyBounds(resized);
}

} // namespace platform
