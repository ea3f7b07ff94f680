#include "platform/geometry.h"

#include <gtest/gtest.h>

using platform::Bounds;

namespace {

// X pixels to the toolkit's: exact where the edges are multiples of the
// scale, otherwise the smallest rectangle that still covers the X pixels.
TEST(ToToolkitPixels, CoversTheRectangleInWholeToolkitPixels) {
  struct Case {
    Bounds x_pixels;
    int scale;
    Bounds expected;
  };
  const Case cases[] = {
      {{1920, 0, 1280, 1024}, 1, {1920, 0, 1280, 1024}},
      {{1920, 0, 1280, 1024}, 2, {960, 0, 640, 512}},
      {{0, 0, 1920, 1080}, 3, {0, 0, 640, 360}},
      // 1920..3200 by 0..1024 in thirds: 640..1067 by 0..342.
      {{1920, 0, 1280, 1024}, 3, {640, 0, 427, 342}},
      {{-1, -3, 2, 1}, 2, {-1, -2, 2, 1}},
      {{16, 3, 0, 0}, 2, {8, 1, 0, 0}},
  };
  for (const Case& c : cases) {
    const Bounds got = platform::ToToolkitPixels(c.x_pixels, c.scale);
    EXPECT_EQ(got, c.expected) << c.x_pixels.left << "," << c.x_pixels.top << " "
                               << c.x_pixels.width << "x" << c.x_pixels.height << " at scale "
                               << c.scale << ": " << got.left << "," << got.top << " " << got.width
                               << "x" << got.height;
  }
}

} // namespace
