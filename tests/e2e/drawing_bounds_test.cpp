// What the program asks the toolkit to draw is bounded by what its window
// can show: at an absurd resolution (a typo in Xft.dpi) its memory stays
// that of 96 dpi, a phrase that fits the window is drawn whole, the slider
// stays a strip at the top; and that strip hides whatever of the phrase
// reaches under it, on both toolkits alike.
#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>

#include "display/harness.h"
#include "e2e/label_picture.h"
#include "e2e/pace.h"
#include "e2e/running_program.h"

using namespace harness;
using namespace e2e;

namespace {

// A screen of its own at `dpi`, as Xft.dpi tells the toolkit; $DISPLAY
// while it lives.
struct DpiScreen {
  explicit DpiScreen(int dpi) {
    CommandOptions options;
    options.input = "Xft.dpi: " + std::to_string(dpi) + "\n";
    Capture({"xrdb", "-nocpp", "-merge"}, options);
  }
  XSession session;
};

std::string SamplePhrases() {
  return ReadFile(std::filesystem::path(ORVALEN_SOURCE_DIR) / "samples" / "ToRead.txt");
}

// The peak resident memory of the program showing the sample phrases at
// `dpi` for `span` at the start pace, from its first drawn picture on.
long PeakResidentKb(int dpi, Clock::duration span) {
  DpiScreen screen(dpi);
  Program program(WithPhrases(SamplePhrases()));
  const auto window = StartAndWait(program);
  EXPECT_TRUE(window) << "no window at " << dpi << " dpi; stderr: " << program.Stderr();
  if (!window) return -1;
  EXPECT_TRUE(WaitFor([] { return Painted(ShootScreen()); }, 10s)) << DescribeScreen();
  long peak = 0;
  // Sampled on the clock: the growth over the span is what is measured.
  for (const auto end = Clock::now() + span; Clock::now() < end && program.Running();) {
    peak = std::max(peak, StatusField(program.pid(), "VmRSS"));
    std::this_thread::sleep_for(250ms);
  }
  EXPECT_TRUE(program.Running()) << "ended at " << dpi << " dpi: " << program.Stderr();
  // Pango says so on stderr when it cannot make a font of the size asked.
  EXPECT_EQ(program.Stderr(), "") << "at " << dpi << " dpi";
  std::printf("%6d dpi: resident peak %ld kB\n", dpi, peak);
  std::fflush(stdout);
  return peak;
}

TEST(DrawingBounds, AnAbsurdResolutionTakesNoMoreMemoryThan96Dpi) {
  if (kSanitized)
    GTEST_SKIP() << "the sanitizers' shadow memory and quarantine swamp the comparison";
  constexpr auto kSpan = 15s; // some 30 phrases at the start pace
  const long base = PeakResidentKb(96, kSpan);
  for (const int dpi : {3000, 10000}) {
    const long peak = PeakResidentKb(dpi, kSpan);
    EXPECT_LE(peak, base + 100 * 1024) << dpi << " dpi against " << base << " kB at 96 dpi";
  }
}

// The resolution the toolkit takes from Xft.dpi: GTK 2's setting for it
// ends at 1024 dpi.
int ToolkitDpi(int dpi) { return GTK_MAJOR_VERSION == 2 ? std::min(dpi, 1024) : dpi; }

// The screen rows where `phrase` fitted to the screen at `dpi` inks. The text
// is far wider than the window and cut at its sides, so only its rows are
// known, and they are those of any of its glyphs: the phrase is one letter
// over and over.
Rows ExpectedInkRows(const std::string& phrase, int dpi) {
  const Rect ink = ExpectedInk(phrase, kScreenWidth, kScreenHeight, dpi).box;
  return {ink.y, ink.y + ink.height};
}

// The shortest such phrase whose glyphs, fitted at `dpi`, lie whole in the
// window below the slider's strip.
std::string PhraseThatFits(int dpi) {
  std::string phrase;
  for (int letters = 10; letters < 10000; letters += 10) {
    phrase.clear();
    for (int i = 0; i < letters; ++i) phrase += "Д";
    const Rows rows = ExpectedInkRows(phrase, dpi);
    if (rows.top >= kSliderHeight + 10 && rows.bottom <= kScreenHeight - 10) break;
  }
  return phrase;
}

TEST(DrawingBounds, AtAnAbsurdResolutionAPhraseThatFitsIsWholeBelowAStripOfSlider) {
  for (const int dpi : {3000, 10000}) {
    SCOPED_TRACE(std::to_string(dpi) + " dpi");
    DpiScreen screen(dpi);
    const std::string phrase = PhraseThatFits(ToolkitDpi(dpi));
    Program program(WithPhrases(phrase + "\n"));
    const auto window = StartAndWait(program);
    ASSERT_TRUE(window) << "no window; stderr: " << program.Stderr();
    const Rows expected = ExpectedInkRows(phrase, ToolkitDpi(dpi));
    std::optional<Rect> ink;
    EXPECT_TRUE(WaitFor(
        [&] {
          ink = InkBox(ShootScreen(), kSliderHeight, kScreenHeight);
          return ink && Near(Rows{ink->y, ink->y + ink->height}, expected, 4);
        },
        10s, 50ms))
        << phrase.size() << " bytes: ink " << (ink ? *ink : Rect{}) << ", fitted it lies in "
        << expected;
    // The slider is where a user reaches for it: its trough and its number
    // inside the strip at the window's top.
    const auto slider = WaitForValue([] { return ReadSlider(); }, 10s);
    EXPECT_TRUE(slider) << "no trough and number in the top " << kSliderHeight << " rows";
    ExpectRunningQuietly(program, *window);
  }
}

// A bar taller than the window, its top under the slider's strip: the strip
// shows exactly what it shows over a phrase far below it.
TEST(DrawingBounds, TheSlidersStripHidesAPhraseTallerThanTheWindow) {
  using Shown = bool (*)(const Image&);
  auto strip_over = [](std::optional<std::string> phrases, Shown shown) {
    Program program(WithPhrases(std::move(phrases)));
    const auto window = StartAndWait(program);
    EXPECT_TRUE(window) << "no window; stderr: " << program.Stderr();
    MouseMove(kScreenWidth - 1, kScreenHeight - 1); // away from the slider
    EXPECT_TRUE(WaitFor([&] { return shown(ShootScreen()); }, 10s)) << DescribeScreen();
    return Screenshot(Rect{0, 0, kScreenWidth, kSliderHeight});
  };
  // The bar's ink runs from the strip down to the window's bottom.
  const Image bar = strip_over("|\n", [](const Image& shot) {
    const auto rows = InkRows(shot);
    return Painted(shot) && rows && rows->top == kSliderHeight && rows->bottom == shot.height;
  });
  const Image none =
      strip_over(std::nullopt, [](const Image& shot) { return Shows(shot, "none"); });
  ASSERT_EQ(bar.rgb.size(), none.rgb.size());
  std::size_t differing = 0, dark_bar = 0, dark_none = 0;
  for (int y = 0; y < bar.height; ++y)
    for (int x = 0; x < bar.width; ++x) {
      differing += bar.At(x, y) != none.At(x, y);
      dark_bar += Dark(bar.At(x, y));
      dark_none += Dark(none.At(x, y));
    }
  EXPECT_EQ(differing, 0u) << "dark pixels in the strip: " << dark_bar << " over the bar, "
                           << dark_none << " over \"none\"";
}

} // namespace
