#include "platform/core/geometry.h"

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

// What the label's box shows of the window, and the exposed part of a box:
// rectangles that only touch share nothing.
TEST(Intersection, IsWhatBothCoverAndEmptyWhereTheyOnlyTouch) {
  struct Case {
    Bounds a, b, expected;
  };
  const Case cases[] = {
      {{0, 0, 100, 50}, {60, 20, 100, 100}, {60, 20, 40, 30}},
      {{-30, -10, 400, 300}, {0, 0, 320, 240}, {0, 0, 320, 240}},
      {{0, 0, 100, 50}, {100, 0, 10, 50}, {}},
      {{0, 0, 100, 50}, {0, 50, 100, 10}, {}},
      {{0, 0, 100, 50}, {200, 200, 5, 5}, {}},
      {{10, 10, 0, 40}, {0, 0, 100, 100}, {}},
  };
  for (const Case& c : cases) {
    const Bounds got = platform::Intersection(c.a, c.b);
    EXPECT_EQ(got, c.expected) << c.a.left << "," << c.a.top << " " << c.a.width << "x"
                               << c.a.height << " and " << c.b.left << "," << c.b.top << " "
                               << c.b.width << "x" << c.b.height << ": " << got.left << ","
                               << got.top << " " << got.width << "x" << got.height;
    EXPECT_EQ(platform::Intersection(c.b, c.a), got);
  }
}

} // namespace
