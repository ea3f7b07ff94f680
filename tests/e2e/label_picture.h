// Telling from a screenshot which caption the running program shows.
//
// The fitting makes the font size depend on the caption's byte length, so
// captions of different lengths put their ink into different rows of the
// window. The rows a caption must cover are those of its expected ink
// (display/phrase_ink.h, at the session's 96 dpi); the rows it does cover are
// read from the screen. Test phrases are chosen so that their rows differ by
// far more than the tolerance.
#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>

#include "display/harness.h"
#include "display/phrase_ink.h"

namespace e2e {

using namespace std::chrono_literals;

// The window covers the first monitor of the test session.
inline constexpr int kScreenWidth = 1920;
inline constexpr int kScreenHeight = 1080;
// The slider strip along the window's top edge is drawn over the label.
inline constexpr int kSliderHeight = 38;
// The part of the window where only the phrase label draws.
inline constexpr harness::Rect kPhraseArea{0, kSliderHeight, kScreenWidth,
                                           kScreenHeight - kSliderHeight};

// Rows [top, bottom) in window coordinates.
struct Rows {
  int top = 0, bottom = 0;
  friend bool operator==(const Rows&, const Rows&) = default;
};

inline std::ostream& operator<<(std::ostream& os, const Rows& r) {
  return os << "rows [" << r.top << ", " << r.bottom << ")";
}

// Anti-aliased glyph edges and hinting differ by a pixel or two.
inline bool Near(const Rows& a, const Rows& b, int tolerance = 3) {
  return std::abs(a.top - b.top) <= tolerance && std::abs(a.bottom - b.bottom) <= tolerance;
}

// The rows that `caption` fitted to the whole screen inks, clipped to the
// phrase area; nullopt when nothing of it is visible there.
inline std::optional<Rows> ExpectedRows(std::string_view caption) {
  static std::map<std::string, std::optional<Rows>, std::less<>> known;
  if (const auto it = known.find(caption); it != known.end()) return it->second;
  const harness::Rect ink = harness::ExpectedInk(caption, kScreenWidth, kScreenHeight).box;
  std::optional<Rows> rows;
  const Rows visible{std::max(ink.y, kPhraseArea.y),
                     std::min(ink.y + ink.height, kPhraseArea.y + kPhraseArea.height)};
  if (ink.height > 0 && visible.top < visible.bottom) rows = visible;
  return known.emplace(std::string(caption), rows).first->second;
}

// A pair of lines of clearly different lengths, so of clearly different
// font sizes (384 pt and 96 pt): a program that read the wrong file shows
// the wrong size.
inline const std::string kReal(10, 'H');
inline const std::string kOther(40, 'H');

// Whether the screen can tell the pair from each other and from "none".
inline bool Distinct() {
  const auto real = ExpectedRows(kReal), other = ExpectedRows(kOther), none = ExpectedRows("none");
  return real && other && none && !Near(*real, *other, 20) && !Near(*real, *none, 20) &&
         !Near(*other, *none, 20);
}

// Text is drawn in the theme's dark text colour on its light background.
inline bool Dark(const std::array<std::uint8_t, 3>& c) { return c[0] + c[1] + c[2] < 3 * 100; }

// The rows of the phrase area of a whole-screen shot that hold dark pixels;
// nullopt when there are none.
inline std::optional<Rows> InkRows(const harness::Image& shot) {
  std::optional<Rows> rows;
  const int bottom = std::min(kPhraseArea.y + kPhraseArea.height, shot.height);
  for (int y = kPhraseArea.y; y < bottom; ++y) {
    bool dark = false;
    for (int x = 0; x < shot.width && !dark; ++x) dark = Dark(shot.At(x, y));
    if (!dark) continue;
    if (!rows) rows = Rows{y, y + 1};
    rows->bottom = y + 1;
  }
  return rows;
}

// Whether the window in `shot` has been drawn: until then it shows only its
// background, also where the slider's trough and thumb belong.
inline bool Painted(const harness::Image& shot) {
  std::size_t outline = 0;
  for (int y = 0; y < kSliderHeight; ++y)
    for (int x = 0; x < shot.width; ++x) {
      const auto c = shot.At(x, y);
      outline += c[0] + c[1] + c[2] < 3 * 160;
    }
  return outline >= 500;
}

// Whether `shot` shows `caption` as fitted.
inline bool Shows(const harness::Image& shot, std::string_view caption) {
  if (!Painted(shot)) return false;
  const auto expected = ExpectedRows(caption);
  const auto seen = InkRows(shot);
  if (!expected || !seen) return !expected && !seen;
  return Near(*seen, *expected);
}

inline harness::Image ShootScreen() { return harness::Screenshot(); }

// Waits until the screen shows `caption` as fitted.
inline bool WaitUntilShown(std::string_view caption, std::chrono::milliseconds timeout = 10s) {
  return harness::WaitFor([&] { return Shows(ShootScreen(), caption); }, timeout, 50ms);
}

// What the screen shows, for failure messages.
inline std::string Describe(const harness::Image& shot) {
  if (!Painted(shot)) return "the window not drawn";
  const auto rows = InkRows(shot);
  if (!rows) return "no ink in the phrase area";
  std::ostringstream s;
  s << "ink in " << *rows;
  return s.str();
}

inline std::string DescribeScreen() { return Describe(ShootScreen()); }

// The box around the dark pixels of `shot` in rows [from_row, below), in the
// picture's coordinates; none when there are none.
inline std::optional<harness::Rect> InkBox(const harness::Image& shot, int from_row, int below) {
  int left = shot.width, right = -1, top = shot.height, bottom = -1;
  for (int y = from_row; y < std::min(below, shot.height); ++y)
    for (int x = 0; x < shot.width; ++x) {
      const auto c = shot.At(x, y);
      if (c[0] + c[1] + c[2] >= 3 * 100) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  if (right < 0) return std::nullopt;
  return harness::Rect{left, top, right - left + 1, bottom - top + 1};
}

} // namespace e2e
