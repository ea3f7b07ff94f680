// Places and sizes: one rectangle for the definitions, the monitors, the
// form and its controls.
#pragma once

namespace platform {

struct Bounds {
  int left = 0, top = 0, width = 0, height = 0;
  bool operator==(const Bounds&) const = default;
  bool Empty() const { return width <= 0 || height <= 0; }
};

// What `a` and `b` share; an empty rectangle where they do not overlap.
Bounds Intersection(const Bounds& a, const Bounds& b);

// Bounds in X pixels as the toolkit's pixels of `scale` X pixels each: the
// smallest such rectangle that covers them (the same where the edges are
// multiples of the scale); no width or height stays none.
Bounds ToToolkitPixels(const Bounds& x_pixels, int scale);

} // namespace platform
