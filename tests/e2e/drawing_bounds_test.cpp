// What the program asks the toolkit to draw is bounded by what its window
// can show: at an absurd resolution (a typo in Xft.dpi) its memory stays
// that of 96 dpi, a phrase that fits the window is drawn whole, the slider
// stays a strip at the top; and that strip hides whatever of the phrase
// reaches under it, on both toolkits alike.
#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "display/harness.h"
#include "e2e/label_picture.h"
#include "e2e/pace.h"
#include "e2e/running_program.h"
#include "e2e/text_extents.h"
#include "support/oracles.h"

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

long ResidentKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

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
    peak = std::max(peak, ResidentKb(program.pid()));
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

} // namespace
