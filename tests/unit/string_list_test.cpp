#include "platform/string_list.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/temp_dir.h"

using platform::TStringList;

namespace {

std::vector<std::string> Lines(const TStringList& list) {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < list.Count(); ++i) lines.emplace_back(list.Strings(i));
  return lines;
}

struct SplitCase {
  const char* what;
  std::string text;
  std::vector<std::string> lines;
};

class SplitTest : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitTest, GivesTheLinesOfTheText) {
  TStringList list;
  list.SetText(GetParam().text);
  EXPECT_EQ(Lines(list), GetParam().lines);
}

using namespace std::string_literals;

INSTANTIATE_TEST_SUITE_P(
    LineEnds, SplitTest,
    testing::Values(SplitCase{"lf", "a\nb\nc\n", {"a", "b", "c"}},
                    SplitCase{"crlf", "a\r\nb\r\nc\r\n", {"a", "b", "c"}},
                    SplitCase{"cr", "a\rb\rc", {"a", "b", "c"}},
                    SplitCase{"no_final_end", "a\nb\nc", {"a", "b", "c"}},
                    SplitCase{"lf_cr_is_two_ends", "a\n\rb", {"a", "", "b"}},
                    SplitCase{"cr_cr", "a\r\rb", {"a", "", "b"}},
                    SplitCase{"empty_lines_kept", "\n\na\n\n", {"", "", "a", ""}},
                    SplitCase{"empty_file", "", {}}, SplitCase{"one_line_end", "\n", {""}},
                    SplitCase{"one_cr_lf", "\r\n", {""}},
                    SplitCase{"byte_order_mark_kept", "\xEF\xBB\xBFhi\n", {"\xEF\xBB\xBFhi"}},
                    SplitCase{"tabs_and_blanks_kept", " a\tb  \n\t\n", {" a\tb  ", "\t"}},
                    SplitCase{"nul_and_binary_bytes", "a\0b\xFF\n"s, {"a\0b\xFF"s}},
                    SplitCase{"mixed", "a\r\nb\nc\rd", {"a", "b", "c", "d"}},
                    // Longer texts are scanned 16 bytes at a time: line ends
                    // at, across and just after those boundaries.
                    SplitCase{"crlf_across_blocks",
                              "fifteen bytes..\r\nsixteen bytes...\rnext\n\r\n",
                              {"fifteen bytes..", "sixteen bytes...", "next", ""}},
                    SplitCase{
                        "ends_in_every_block",
                        std::string(31, 'x') + "\n" + std::string(16, 'y') + "\r\r" +
                            std::string(20, 'z'),
                        {std::string(31, 'x'), std::string(16, 'y'), "", std::string(20, 'z')}}),
    [](const auto& info) { return info.param.what; });

class LoadTest : public testing::Test {
protected:
  harness::TempDir dir_{"orvalen-sl"};
  std::string Write(const std::string& name, const std::string& bytes) {
    return dir_.Write(name, bytes).string();
  }
};

TEST_F(LoadTest, ReadsTheFileAsItsBytes) {
  TStringList list;
  list.LoadFromFile(Write("ToRead.txt", "один\r\ntwo\n\xD0"));
  EXPECT_EQ(Lines(list), (std::vector<std::string>{"один", "two", "\xD0"}));
}

TEST_F(LoadTest, MissingFileFailsToOpenAndLeavesTheListAsItWas) {
  TStringList list;
  list.SetText("kept");
  EXPECT_THROW(list.LoadFromFile((dir_ / "absent.txt").string()), platform::EFOpenError);
  EXPECT_EQ(Lines(list), std::vector<std::string>{"kept"});
}

TEST_F(LoadTest, DirectoryGivesNoLines) {
  TStringList list;
  std::filesystem::create_directory(dir_ / "ToRead.txt");
  list.LoadFromFile((dir_ / "ToRead.txt").string());
  EXPECT_EQ(list.Count(), 0u);
}

TEST_F(LoadTest, FifoWithoutWriterDoesNotHang) {
  TStringList list;
  const std::string path = dir_ / "fifo";
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  list.LoadFromFile(path);
  EXPECT_EQ(list.Count(), 0u);
}

// A writer that stays open and says nothing more: the reading ends with what
// it gave, a few seconds after it fell silent.
TEST_F(LoadTest, SilentWriterEndsTheReadingWithWhatItGave) {
  const std::string path = dir_ / "fifo";
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  const int writer = open(path.c_str(), O_RDWR | O_CLOEXEC); // open at once, without a reader
  ASSERT_GE(writer, 0);
  ASSERT_EQ(write(writer, "a\nb\n", 4), 4);
  TStringList list;
  const auto start = std::chrono::steady_clock::now();
  auto loading = std::async(std::launch::async, [&] { list.LoadFromFile(path); });
  const bool ended = loading.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  const auto took = std::chrono::steady_clock::now() - start;
  close(writer); // lets a reading that hangs end, so that the test can
  loading.get();
  ASSERT_TRUE(ended) << "still reading 20 s after the writer fell silent";
  EXPECT_GE(took, std::chrono::seconds(2));
  EXPECT_EQ(Lines(list), (std::vector<std::string>{"a", "b"}));
}

TEST_F(LoadTest, LargeFileKeepsEveryLine) {
  std::string text;
  for (int i = 0; i < 200000; ++i) text += "line " + std::to_string(i) + (i % 3 ? "\n" : "\r\n");
  TStringList list;
  list.LoadFromFile(Write("big.txt", text));
  ASSERT_EQ(list.Count(), 200000u);
  EXPECT_EQ(list.Strings(0), "line 0");
  EXPECT_EQ(list.Strings(123456), "line 123456");
  EXPECT_EQ(list.Strings(199999), "line 199999");
}

[[maybe_unused]] long VirtualMemoryKb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmSize:", 0) == 0) return std::stol(line.substr(7));
  return -1;
}

#if !defined(__SANITIZE_ADDRESS__) // the sanitizer reserves more address space than any limit
// Loads `path` with room for some 40 MB more than the process holds; exits 0
// when a first part of the file was kept.
[[noreturn]] void LoadUnderMemoryLimit(const std::string& path) {
  const rlim_t limit = static_cast<rlim_t>(VirtualMemoryKb() + 40 * 1024) * 1024;
  const rlimit address_space{limit, limit};
  setrlimit(RLIMIT_AS, &address_space);
  TStringList list;
  list.LoadFromFile(path);
  const bool kept_a_part = list.Count() > 1000 && list.Strings(0) == "phrase number 0";
  std::_Exit(kept_a_part && list.Count() < 5'000'000 ? 0 : 1);
}

// An endless source under a memory limit: the reading stops at a cap that
// leaves room for two copies of the one line it gave (a tick copies it once,
// and the toolkit needs its share).
[[noreturn]] void LoadEndlessSourceUnderMemoryLimit() {
  const rlim_t limit = static_cast<rlim_t>(VirtualMemoryKb() + 200 * 1024) * 1024;
  const rlimit address_space{limit, limit};
  setrlimit(RLIMIT_AS, &address_space);
  TStringList list;
  list.LoadFromFile("/dev/zero");
  if (list.Count() != 1 || list.Strings(0).size() < (1u << 20)) std::_Exit(1);
  try {
    const std::string caption(list.Strings(0));
    const std::string another(list.Strings(0));
    std::_Exit(caption == another ? 0 : 2);
  } catch (const std::bad_alloc&) {
    std::_Exit(3);
  }
}

TEST_F(LoadTest, EndlessSourceStopsWithRoomLeft) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(LoadEndlessSourceUnderMemoryLimit(), testing::ExitedWithCode(0), "");
}

long ResidentKb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

// A file of nothing but line ends costs four bytes of offset per byte read:
// the offsets count against the reading's limit too (here a quarter of the
// 80 MB of room), so the list stays within it and keeps the first lines.
[[noreturn]] void LoadLineEndsUnderMemoryLimit(const std::string& path) {
  const rlim_t limit = static_cast<rlim_t>(VirtualMemoryKb() + 80 * 1024) * 1024;
  const rlimit address_space{limit, limit};
  setrlimit(RLIMIT_AS, &address_space);
  const long before = ResidentKb();
  TStringList list;
  list.LoadFromFile(path);
  const long grown = ResidentKb() - before;
  const bool kept_lines = list.Count() > 1'000'000 && list.Strings(0).empty();
  std::_Exit(!kept_lines ? 1 : grown > 24 * 1024 ? 2 : 0);
}

TEST_F(LoadTest, LineEndsOnlyStayWithinTheLimit) {
  const std::string path = Write("ends.txt", std::string(64u << 20, '\n'));
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(LoadLineEndsUnderMemoryLimit(path), testing::ExitedWithCode(0), "");
}

TEST_F(LoadTest, FileLargerThanMemoryKeepsTheLinesThatFit) {
  std::string text = "phrase number 0\n";
  while (text.size() < (96u << 20)) text += text;
  const std::string path = Write("huge.txt", text);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(LoadUnderMemoryLimit(path), testing::ExitedWithCode(0), "");
}
#endif

TEST(StringListTest, IndexOutsideTheListThrows) {
  TStringList list;
  list.SetText("a\nb");
  EXPECT_THROW(list.Strings(2), std::out_of_range);
}

} // namespace
