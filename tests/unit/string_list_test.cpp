#include "platform/text/string_list.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <climits>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/load_text.h"
#include "support/process.h"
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
  harness::LoadText(list, GetParam().text);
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
  harness::LoadText(list, "kept");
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

// The file is split as it is read: a CR LF that one read ends between is
// still one line end. One straddles every power-of-two offset from 4 KiB.
TEST_F(LoadTest, CrLfBetweenTwoReadsIsOneLineEnd) {
  std::string text;
  std::vector<std::string> expected;
  for (std::size_t boundary = 4096; boundary <= (8u << 20); boundary *= 2) {
    const std::string line(boundary - 1 - text.size(), 'x');
    text += line + "\r\n";
    expected.push_back(line);
  }
  TStringList list;
  list.LoadFromFile(Write("crlf.txt", text));
  EXPECT_EQ(Lines(list), expected);
}

#if !defined(__SANITIZE_ADDRESS__) // the sanitizer reserves more address space than any limit
// Loads `path` with room for some 40 MB more than the process holds; exits 0
// when a first part of the file was kept.
[[noreturn]] void LoadUnderMemoryLimit(const std::string& path) {
  const rlim_t limit = static_cast<rlim_t>(harness::StatusField(0, "VmSize") + 40 * 1024) * 1024;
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
  const rlim_t limit = static_cast<rlim_t>(harness::StatusField(0, "VmSize") + 200 * 1024) * 1024;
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

// A file of nothing but line ends: the list, its line counts included,
// stays within the reading's limit (here a quarter of the 80 MB of room) and
// keeps the first lines.
[[noreturn]] void LoadLineEndsUnderMemoryLimit(const std::string& path) {
  const rlim_t limit = static_cast<rlim_t>(harness::StatusField(0, "VmSize") + 80 * 1024) * 1024;
  const rlimit address_space{limit, limit};
  setrlimit(RLIMIT_AS, &address_space);
  const long before = harness::StatusField(0, "VmRSS");
  TStringList list;
  list.LoadFromFile(path);
  const long grown = harness::StatusField(0, "VmRSS") - before;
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
  harness::LoadText(list, "a\nb");
  EXPECT_THROW(list.Strings(2), std::out_of_range);
}

} // namespace

namespace bounded {

// The bytes of `lines`, each ended by LF.
std::string Text(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + '\n';
  return text;
}

std::vector<std::string> Numbered(std::size_t bytes) {
  std::vector<std::string> lines;
  for (std::size_t size = 0; size < bytes; size += lines.back().size() + 1)
    lines.push_back("phrase " + std::to_string(lines.size()));
  return lines;
}

// Waits for the first read of the file at `path` and then resizes it, so
// that the file's size at open is the one it was written with.
class ResizeOnFirstRead {
public:
  ResizeOnFirstRead(const std::string& path, off_t size) : notify_(inotify_init1(IN_CLOEXEC)) {
    if (notify_ < 0 || inotify_add_watch(notify_, path.c_str(), IN_ACCESS) < 0) return;
    resizer_ = std::thread([this, path, size] {
      alignas(inotify_event) char event[sizeof(inotify_event) + NAME_MAX + 1];
      if (read(notify_, event, sizeof event) > 0) resized_ = truncate(path.c_str(), size) == 0;
    });
  }
  ~ResizeOnFirstRead() {
    if (resizer_.joinable()) resizer_.join();
    if (notify_ >= 0) close(notify_);
  }
  bool Watching() const { return resizer_.joinable(); }
  bool Resized() {
    if (resizer_.joinable()) resizer_.join();
    return resized_;
  }

private:
  int notify_;
  std::thread resizer_;
  bool resized_ = false;
};

// A file written to while it is read is read as it was at open: growing, it
// gives no byte more (here 64 MB of NULs on the last line); shrinking, the
// reading ends where the file now ends.
TEST_F(LoadTest, FileResizedWhileReadGivesWhatItHeldAtOpen) {
  const std::vector<std::string> lines = Numbered(8u << 20); // a few reads' worth
  const std::string text = Text(lines);
  for (const bool grow : {true, false}) {
    SCOPED_TRACE(grow ? "growing" : "shrinking");
    const std::string path = Write("ToRead.txt", text);
    const off_t to = grow ? off_t(text.size()) + (64 << 20) : off_t(text.size() / 2);
    ResizeOnFirstRead resize(path, to);
    ASSERT_TRUE(resize.Watching());
    TStringList list;
    list.LoadFromFile(path);
    ASSERT_TRUE(resize.Resized());
    const std::vector<std::string> read = Lines(list);
    if (grow) {
      EXPECT_EQ(read.size(), lines.size());
      EXPECT_TRUE(read == lines) << "the last line holds " << read.back().size() << " bytes";
    } else {
      ASSERT_LE(read.size(), lines.size());
      ASSERT_FALSE(read.empty());
      // Every whole line read is the file's; the last may be cut where the
      // file was cut.
      EXPECT_TRUE(std::equal(read.begin(), read.end() - 1, lines.begin()));
      EXPECT_EQ(lines[read.size() - 1].rfind(read.back(), 0), 0u);
    }
  }
}

// Writes `chunk` to a FIFO, `pause` apart, `count` times (0: until it is
// destroyed), and then closes its end.
class FifoWriter {
public:
  FifoWriter(const std::string& path, std::string chunk, std::chrono::milliseconds pause,
             std::size_t count = 0)
      : path_(path) {
    // Open at once, without a reader.
    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return;
    writer_ = std::thread([this, fd, chunk = std::move(chunk), pause, count] {
      for (std::size_t i = 0; !stop_ && (count == 0 || i < count); ++i) {
        for (std::size_t done = 0; done < chunk.size() && !stop_;) {
          const ssize_t n = write(fd, chunk.data() + done, chunk.size() - done);
          if (n > 0) done += std::size_t(n);
          if (n < 0 && errno != EINTR) break;
        }
        std::this_thread::sleep_for(pause);
      }
      close(fd);
      done_ = true;
    });
  }
  ~FifoWriter() {
    if (!writer_.joinable()) return;
    stop_ = true;
    // A writer held by a full pipe needs a reader to go on.
    const int drain = open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    char sink[65536];
    while (!done_ && drain >= 0)
      if (read(drain, sink, sizeof sink) <= 0) std::this_thread::yield();
    writer_.join();
    if (drain >= 0) close(drain);
  }
  bool Started() const { return writer_.joinable(); }

private:
  std::string path_;
  std::atomic<bool> stop_{false}, done_{false};
  std::thread writer_;
};

// Loads the FIFO at `path`; the time it took.
std::chrono::steady_clock::duration TimedLoad(TStringList& list, const std::string& path) {
  const auto start = std::chrono::steady_clock::now();
  list.LoadFromFile(path);
  return std::chrono::steady_clock::now() - start;
}

// A pipe of phrases as a program would send them, a few MB over a second
// and a half, is read whole.
TEST_F(LoadTest, PipeOfPhrasesIsReadWhole) {
  const std::string path = dir_ / "fifo";
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  const std::vector<std::string> lines = Numbered(256 << 10);
  std::vector<std::string> all;
  for (int i = 0; i < 16; ++i) all.insert(all.end(), lines.begin(), lines.end());
  FifoWriter writer(path, Text(lines), std::chrono::milliseconds(100), 16);
  ASSERT_TRUE(writer.Started());
  TStringList list;
  TimedLoad(list, path);
  EXPECT_TRUE(Lines(list) == all) << list.Count() << " of " << all.size() << " lines";
}

#if !defined(__SANITIZE_ADDRESS__)
// A writer that never stops, fast or slow: the reading ends within a few
// seconds in all, with a bounded part of what came. Run under an
// address-space limit with 1 GB of room, so that a reading bounded only by
// the memory cap ends too, above the source's own bound.
[[noreturn]] void LoadEndlessWriter(const std::string& path, std::chrono::milliseconds pause) {
  const rlim_t limit = static_cast<rlim_t>(harness::StatusField(0, "VmSize") + (1 << 20)) * 1024;
  const rlimit address_space{limit, limit};
  setrlimit(RLIMIT_AS, &address_space);
  FifoWriter writer(path, Text(Numbered(64 << 10)), pause);
  if (!writer.Started()) std::_Exit(1);
  TStringList list;
  const auto took = TimedLoad(list, path);
  const bool bounded = list.Count() > 0 && list.Strings(list.Count() - 1).size() < 64 &&
                       list.Count() * 8 < (64u << 20);
  std::_Exit(!bounded ? 2 : took > std::chrono::seconds(8) ? 3 : 0);
}

TEST_F(LoadTest, EndlessWriterEndsTheReadingSoonAndBounded) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string path = dir_ / "fifo";
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  for (const int pause_ms : {0, 200}) { // as fast as it can; never silent for long
    SCOPED_TRACE("a pause of " + std::to_string(pause_ms) + " ms between writes");
    EXPECT_EXIT(LoadEndlessWriter(path, std::chrono::milliseconds(pause_ms)),
                testing::ExitedWithCode(0), "");
  }
}
#endif

} // namespace bounded
