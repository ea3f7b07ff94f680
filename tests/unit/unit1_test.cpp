/*
 * Checks five helpers by their results alone: directory extraction, bounded random numbers, the
 * program's own path, error wording and caption parsing. The tests share no fixture and need no
 * order among themselves. The random test sets its own seed before drawing, and the error and
 * caption tests loop over tables, tracing the input so that a failure names its row.
 */
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "platform/core/runtime.h"
#include "platform/widgets/application.h"
#include "platform/widgets/label.h"
#include "support/oracles.h"
#include "unit1.h"

namespace {

TEST(FileDirTest, KeepsThePathUpToItsLastSeparator) {
  EXPECT_EQ(FileDir("/opt/prog/orvalen"), "/opt/prog/");
  EXPECT_EQ(FileDir("orvalen"), "");
  EXPECT_EQ(FileDir("/orvalen"), "/");
  EXPECT_EQ(FileDir("C:\\prog\\orvalen.exe"), "C:\\prog\\");
  // Both slashes separate and the last of either kind wins, so the backslash stays inside the
  // result.
  EXPECT_EQ(FileDir("/a\\b/c"), "/a\\b/");
  EXPECT_EQ(FileDir("/opt/prog/"), "/opt/prog/");
  EXPECT_EQ(FileDir(""), "");
}

TEST(RandomTest, StaysWithinItsBoundAndReachesEveryValue) {
  platform::SetRandSeed(12345);
  std::map<std::int64_t, int> seen;
  for (int i = 0; i < 30000; ++i) ++seen[platform::Random(3)];
  ASSERT_EQ(seen.size(), 3u);
  for (const auto& [value, count] : seen) {
    EXPECT_GE(value, 0);
    EXPECT_LT(value, 3);
    // An even draw has a standard deviation of about 82 here, so 600 leaves over seven.
    EXPECT_NEAR(count, 10000, 600) << "value " << value;
  }
  for (std::int64_t bound : {0, -1, -1000}) EXPECT_EQ(platform::Random(bound), 0);
  EXPECT_EQ(platform::Random(1), 0);
}

TEST(ParamStr0Test, IsTheAbsolutePathOfThisExecutable) {
  const std::string path = platform::ParamStr0();
  // Stops here on an empty path, since front() on an empty string is undefined.
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path.front(), '/');
  EXPECT_EQ(path.substr(path.find_last_of('/') + 1), "unit_tests");
}

TEST(ErrorTextTest, AppendsAFullStopOnlyWhenMissing) {
  struct Case {
    std::string message;
    std::string_view text;
  };
  const Case cases[] = {
      {"Executable not found: \"mpg123\"", harness::kPlayerNotFoundText},
      {"Failed to Fork process", harness::kForkFailedText},
      {"Failed.",
       "Failed.\r\rPress OK to ignore and risk data corruption.\rPress Cancel to kill the "
       "program."},
      {"", ".\r\rPress OK to ignore and risk data corruption.\rPress Cancel to kill the program."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(platform::TApplication::ErrorText(c.message), c.text);
  }
}

TEST(DisplayTextTest, ResolvesAcceleratorMarksAndRepairsUtf8) {
  struct Case {
    std::string caption, text;
    int underline;
  };
  // In "a&&&b" the first two marks give a literal "&" and the third marks "b", at index 2 of
  // "a&b".
  const Case cases[] = {
      {"plain", "plain", -1},
      {"&File", "File", 0},
      {"Tom && Jerry", "Tom & Jerry", -1},
      {"a&&&b", "a&b", 2},
      {"end&", "end", -1},
      {"\xD0\x94\xD0", "\xD0\x94\xEF\xBF\xBD", -1}, // a cut-off Cyrillic letter
      {std::string("a\0b", 3),
       "a\xEF\xBF\xBD"
       "b",
       -1},
      {"\xFF\xFE", "\xEF\xBF\xBD\xEF\xBF\xBD", -1},
  };
  for (const Case& c : cases) {
    const auto display = platform::TLabel::MakeDisplayText(c.caption);
    EXPECT_EQ(display.text, c.text) << c.caption;
    EXPECT_EQ(display.underline, c.underline) << c.caption;
  }
}

} // namespace
