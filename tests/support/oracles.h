// What the program must show, worked out from its rules here rather than
// taken from the program: the tests compare the program against these.
#pragma once

#include <algorithm>
#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>

namespace harness {

// The phrase label as it is fitted to a window for a caption: the font is
// the window's width over half the caption's bytes (at least 1) points, the
// box twice that high, as wide as the window from the designed x of 16, its
// top half a font size above the window's middle. An empty caption is fitted
// as one blank. The box's height and top are in pixels at 96 dpi, and grow
// with the resolution `dpi` (the size, rounded down, in pixels at 96 dpi).
struct LabelFit {
  int size = 0, left = 0, top = 0, width = 0, height = 0;
  friend bool operator==(const LabelFit&, const LabelFit&) = default;
};

inline LabelFit FittedLabel(std::size_t caption_bytes, int window_width, int window_height,
                            int dpi = 96) {
  const int half =
      static_cast<int>(std::max<std::size_t>(std::max<std::size_t>(caption_bytes, 1) / 2, 1));
  const int size = window_width / half;
  const int scaled = size * dpi / 96;
  return {size, 16, window_height / 2 - scaled / 2, window_width, 2 * scaled};
}

inline std::ostream& operator<<(std::ostream& os, const LabelFit& f) {
  return os << "size " << f.size << ", box " << f.left << "," << f.top << " " << f.width << "x"
            << f.height;
}

// The error dialog's texts, word for word, for the failures the tests
// provoke: the message ended by a full stop, then the two answers explained.
inline constexpr std::string_view kPlayerNotFoundText =
    "Executable not found: \"mpg123\".\r\rPress OK to ignore and risk data corruption.\rPress "
    "Cancel to kill the program.";
inline constexpr std::string_view kForkFailedText =
    "Failed to Fork process.\r\rPress OK to ignore and risk data corruption.\rPress Cancel to kill "
    "the program.";

} // namespace harness
