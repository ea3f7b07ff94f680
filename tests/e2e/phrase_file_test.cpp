// Where the built program finds its phrase file, and what it makes of files
// and sources that hold no usable lines, never end or never deliver, odd
// bytes or a great many lines.
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "display/harness.h"
#include "e2e/label_picture.h"
#include "e2e/running_program.h"

using namespace harness;
using namespace e2e;
namespace fs = std::filesystem;

namespace {

// Watches the screen through three more phrase ticks (500 ms each) than what
// was seen first: every shot must show `caption`. A tick that changes nothing
// cannot be seen, but it wakes the program's main thread, which the scheduler
// counts; the watch lasts until it has woken three times and three ticks'
// time has passed, so that a starved program on a loaded host is watched for
// as long as it takes.
template <class Running> void ExpectShownThroughout(Running& program, std::string_view caption) {
  const long long woken = SchedStatOf(program.pid()).slices;
  ASSERT_GT(woken, 0) << "no scheduler statistics for the program";
  const auto least = Clock::now() + 1600ms, most = Clock::now() + 60s;
  while (Clock::now() < least || SchedStatOf(program.pid()).slices < woken + 3) {
    ASSERT_LT(Clock::now(), most) << "the program did not wake for three ticks";
    const Image shot = ShootScreen();
    ASSERT_TRUE(Shows(shot, caption)) << Describe(shot);
  }
}

// Through a symlink in another folder: the file beside the executable itself
// is read, not the one beside the link, nor the one in the working directory.
TEST(PhraseFile, IsReadBesideTheExecutableWhenStartedThroughASymlink) {
  ASSERT_TRUE(Distinct());
  ProgramOptions options = WithPhrases(kReal + "\n");
  options.through_symlink = true;
  Program program(options);
  program.root().Write("link/ToRead.txt", kOther + "\n");
  program.root().Write("work/ToRead.txt", kOther + "\n");
  const auto window = StartAndWait(program);
  ASSERT_TRUE(window);
  ASSERT_TRUE(WaitUntilShown(kReal)) << DescribeScreen();
  ExpectShownThroughout(program, kReal);
  ExpectRunningQuietly(program, *window);
}

// Without /proc the link to the running executable cannot be read: a private
// mount namespace in which /proc is unmounted (the pid stays the same through
// unshare and sh, which exec).
const char* const kWithoutProc = "umount -l /proc && exec \"$0\" \"$@\"";

// A sanitized build's run time cannot read /proc either and says so
// ("==PID==WARNING: ..." and its follow-up lines); nothing of the program's.
std::string WithoutSanitizerNotes(const std::string& text) {
  std::istringstream in(text);
  std::string kept;
  for (std::string line; std::getline(in, line);) {
    const bool note = (line.starts_with("==") && line.find("==WARNING: ") != std::string::npos) ||
                      line == "False positive error reports may follow" ||
                      line.starts_with("For details see ");
    if (!note) kept += line + "\n";
  }
  return kept;
}

TEST(PhraseFile, IsReadFromTheWorkingDirectoryWhenTheExecutablesPathIsUnknown) {
  if (!RunCommand({"unshare", "--mount", "true"}).ok())
    GTEST_SKIP() << "no private mount namespace here (needs CAP_SYS_ADMIN)";
  const auto probe =
      RunCommand({"unshare", "--mount", "sh", "-c", kWithoutProc, "readlink", "/proc/self/exe"});
  ASSERT_FALSE(probe.ok()) << "/proc/self/exe still readable: " << probe.Describe();

  TempDir root("orvalen-noproc");
  root.MakeDir("app");
  fs::copy_file(BuiltProgram(), root / "app" / "orvalen");
  root.Write("app/ToRead.txt", kOther + "\n");
  root.Write("work/ToRead.txt", kReal + "\n");
  // Not the harness's stand-in: it needs /proc to know what it is.
  root.Write("bin/mpg123", "#!/bin/sh\nexit 0\n", 0755);
  ByHand program(
      {"unshare", "--mount", "sh", "-c", kWithoutProc, (root / "app" / "orvalen").string()},
      root / "work", {"PATH=" + (root / "bin").string() + ":/usr/bin:/bin"});
  const auto window = WaitForClientWindow(program.pid(), 20s, "Form1");
  ASSERT_TRUE(window) << program.Stderr();
  ASSERT_TRUE(WaitUntilShown(kReal)) << DescribeScreen();
  ExpectShownThroughout(program, kReal);
  EXPECT_TRUE(program.Running());
  EXPECT_EQ(ClientWindows(program.pid()), std::vector<WindowId>{*window});
  EXPECT_EQ(WithoutSanitizerNotes(program.Stderr()), "");
}

// The whole path of the executable counts, however long: a cut after 255
// bytes would point into an ancestor folder (given a file of its own here).
TEST(PhraseFile, IsFoundBesideAnExecutableWhosePathIsLongerThan255Bytes) {
  TempDir root("orvalen-long");
  fs::path dir = root.path();
  for (char c : std::string("abcde")) dir /= std::string(60, c);
  fs::create_directories(dir);
  const fs::path exe = dir / "orvalen";
  fs::copy_file(BuiltProgram(), exe);
  ASSERT_GT(exe.string().size(), 255u);
  const std::string cut = exe.string().substr(0, 255);
  const fs::path cut_dir = cut.substr(0, cut.rfind('/') + 1);
  ASSERT_NE(cut_dir, dir / "");
  {
    std::ofstream(cut_dir / "ToRead.txt") << kOther << "\n";
    std::ofstream(dir / "ToRead.txt") << kReal << "\n";
  }
  StandInPlayer player;
  ByHand program({exe.string()}, root.path(), {"PATH=" + player.Path()});
  const auto window = WaitForClientWindow(program.pid(), 20s, "Form1");
  ASSERT_TRUE(window) << program.Stderr();
  ASSERT_TRUE(WaitUntilShown(kReal)) << DescribeScreen();
  ExpectRunningQuietly(program, *window);
}

// What stands where the phrase file belongs while one case runs: laid out
// before the start, fed (by a thread of its own) for as long as it lives.
class Source {
public:
  virtual ~Source() = default;
  // What the case checks of the source itself once the program runs.
  virtual void Verify() {}
};

// Runs `step` on a thread of its own until destroyed or `step` says false.
class Writer {
public:
  template <class Step>
  explicit Writer(Step step)
      : thread_([this, step]() mutable {
          while (!stop_ && step()) {
          }
        }) {}
  ~Writer() {
    stop_ = true;
    thread_.join();
  }

private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) close(fd);
  }
};

// A regular file that grows while it is read (by 64 MB every millisecond, as
// holes that read as NULs, from the program's first read on).
class GrowingFile : public Source {
public:
  explicit GrowingFile(const fs::path& path) {
    std::string text;
    while (text.size() < (8 << 20)) text += kReal + "\n";
    std::ofstream(path, std::ios::binary) << text;
    file_.fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    reads_.fd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (file_.fd < 0 || reads_.fd < 0 || inotify_add_watch(reads_.fd, path.c_str(), IN_ACCESS) < 0)
      throw std::runtime_error("cannot watch " + path.string());
    size_ = static_cast<off_t>(text.size());
    grower_.emplace([this] {
      if (!read_from_) { // the size at open stays the one written
        pollfd ready{reads_.fd, POLLIN, 0};
        read_from_ = poll(&ready, 1, 100) == 1;
        return true;
      }
      size_ += 64 << 20;
      if (ftruncate(file_.fd, size_) != 0 || size_ > (off_t{64} << 30)) return false;
      usleep(1000);
      return true;
    });
  }
  void Verify() override { EXPECT_TRUE(read_from_) << "the program never read the file"; }

private:
  Descriptor file_{-1}, reads_{-1};
  off_t size_ = 0;
  std::atomic<bool> read_from_{false};
  std::optional<Writer> grower_; // last: stops before the descriptors close
};

// A FIFO, opened for reading and writing here so that the program's open
// does not wait for a writer, and the writer stays.
class Fifo : public Source {
protected:
  explicit Fifo(const fs::path& path, int flags = 0) {
    if (mkfifo(path.c_str(), 0644) != 0) throw std::runtime_error("mkfifo " + path.string());
    writer_.fd = open(path.c_str(), O_RDWR | O_CLOEXEC | flags);
    if (writer_.fd < 0) throw std::runtime_error("cannot open " + path.string());
  }
  Descriptor writer_{-1};
};

// Fed whole chunks of whole lines as fast as a writer can, for as long as
// the case runs; a full pipe waits a moment.
class FastFifo : public Fifo {
public:
  explicit FastFifo(const fs::path& path) : Fifo(path, O_NONBLOCK) {
    while (chunk_.size() < (64 << 10)) chunk_ += kReal + "\n";
    feeder_.emplace([this] {
      if (write(writer_.fd, chunk_.data(), chunk_.size()) < 0 && errno == EAGAIN) usleep(100);
      return true;
    });
  }

private:
  std::string chunk_;
  std::optional<Writer> feeder_;
};

// Given one phrase, then silent for as long as it lives.
class SilentFifo : public Fifo {
public:
  explicit SilentFifo(const fs::path& path) : Fifo(path) {
    const std::string line = kReal + "\n";
    if (write(writer_.fd, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
      throw std::runtime_error("cannot write " + path.string());
  }
};

// A plain layout, laid out once: nothing to feed.
using Layout = void (*)(Program&);

struct SourceCase {
  std::string name{};
  // Lays out the phrase file of `program`: one of the two.
  Layout layout = nullptr;
  std::unique_ptr<Source> (*feed)(const fs::path& phrase_file) = nullptr;
  // What the label shows after a few ticks; nullopt: not read.
  std::optional<std::string> shown{};
  bool as_nobody = false;
  // Shown at every tick for three ticks more.
  bool throughout = false;
  // An address-space limit the program starts with, without the sanitizers
  // (they reserve more than any limit); 0: none.
  rlim_t address_space = 0;
  // The case is the limit itself: skipped with the sanitizers.
  bool needs_the_limit = false;
  std::chrono::milliseconds start_timeout = 20s;
  // The window within this; zero: not timed.
  Clock::duration starts_within{};
  // The most the program may ever hold, in MiB (with and without the
  // sanitizers); zero: not read.
  long peak_mib = 0, sanitized_peak_mib = 0;
  // Still running this long after its window came; zero: not watched.
  std::chrono::milliseconds runs_on{};
};

std::ostream& operator<<(std::ostream& os, const SourceCase& c) { return os << c.name; }

void WriteFile(Program& p, const std::string& content, mode_t mode = 0644) {
  p.root().Write("app/ToRead.txt", content, mode);
}

const std::vector<SourceCase>& SourceCases() {
  static const std::vector<SourceCase> cases = [] {
    std::vector<SourceCase> c;
    // Files that give no lines leave "none" up, and ticks change nothing;
    // lines shorter than two bytes are fitted like two bytes. None of it
    // says a word.
    c.push_back(
        {.name = "Missing", .layout = [](Program&) {}, .shown = "none", .throughout = true});
    c.push_back({.name = "Empty",
                 .layout = [](Program& p) { WriteFile(p, ""); },
                 .shown = "none",
                 .throughout = true});
    c.push_back({.name = "Directory",
                 .layout = [](Program& p) { p.root().MakeDir("app/ToRead.txt"); },
                 .shown = "none",
                 .throughout = true});
    c.push_back({.name = "UnreadableToItsUserNobody",
                 .layout = [](Program& p) { WriteFile(p, kReal + "\n", 0600); },
                 .shown = "none",
                 .as_nobody = true,
                 .throughout = true});
    // The control of the one before.
    c.push_back({.name = "ReadableToNobody",
                 .layout = [](Program& p) { WriteFile(p, kReal + "\n"); },
                 .shown = kReal,
                 .as_nobody = true,
                 .throughout = true});
    c.push_back({.name = "OneLineOfOneByte",
                 .layout = [](Program& p) { WriteFile(p, "H\n"); },
                 .shown = "H",
                 .throughout = true});
    c.push_back({.name = "OneEmptyLine",
                 .layout = [](Program& p) { WriteFile(p, "\n"); },
                 .shown = "",
                 .throughout = true});
    // Sources that outrun the reader: the window comes within a few seconds,
    // with a phrase, and the program holds far less than the writer offered:
    // some 20 MB for the program and its toolkit, 64 MiB for a pipe's text
    // and its offsets. The limit keeps a reading that follows the writer
    // from taking half of the machine's memory.
    c.push_back({.name = "GrowingFileIsReadAsItWasAtOpen",
                 .feed = [](const fs::path& f) -> std::unique_ptr<Source> {
                   return std::make_unique<GrowingFile>(f);
                 },
                 .shown = kReal,
                 .address_space = rlim_t{4} << 30,
                 .starts_within = 10s,
                 .peak_mib = 200,
                 .sanitized_peak_mib = 600});
    c.push_back({.name = "FifoFedAsFastAsAWriterCanIsCut",
                 .feed = [](const fs::path& f) -> std::unique_ptr<Source> {
                   return std::make_unique<FastFifo>(f);
                 },
                 .shown = kReal,
                 .address_space = rlim_t{4} << 30,
                 .starts_within = 10s,
                 .peak_mib = 200,
                 .sanitized_peak_mib = 600});
    // The silent writer does not hold the start-up.
    c.push_back({.name = "SilentWriterOfAFifo",
                 .feed = [](const fs::path& f) -> std::unique_ptr<Source> {
                   return std::make_unique<SilentFifo>(f);
                 },
                 .shown = kReal,
                 .start_timeout = 15s});
    // An endless source under a limit on the address space: the reading
    // stops with room left, and the ticks that copy the one enormous line
    // it gave (the first copies it, the later ones find it shown) neither
    // fail nor report.
    c.push_back({.name = "EndlessSourceUnderAMemoryLimit",
                 .layout = [](Program& p) { fs::create_symlink("/dev/zero", p.phrase_file()); },
                 .address_space = rlim_t{2} << 30,
                 .needs_the_limit = true,
                 .runs_on = 2s});
    return c;
  }();
  return cases;
}

class PhraseSource : public testing::TestWithParam<SourceCase> {};

TEST_P(PhraseSource, GivesAWorkingWindowWithoutAMessage) {
  const SourceCase& c = GetParam();
  if (c.needs_the_limit && kSanitized)
    GTEST_SKIP() << "the sanitizer reserves more address space than any limit";
  ProgramOptions options = WithPhrases(std::nullopt);
  options.as_nobody = c.as_nobody;
  if (c.address_space && !kSanitized) options.limits = {{RLIMIT_AS, c.address_space}};
  Program program(options);
  if (c.layout) c.layout(program);
  std::unique_ptr<Source> source;
  if (c.feed) {
    ASSERT_NO_THROW(source = c.feed(program.phrase_file()));
  }

  Clock::duration took{};
  const auto window = StartAndWait(program, &took, c.start_timeout);
  ASSERT_TRUE(window) << "no window; stderr: " << program.Stderr();
  if (c.starts_within > Clock::duration::zero()) {
    EXPECT_LT(took, c.starts_within) << Ms(took) << " ms";
  }
  if (c.shown) {
    ASSERT_TRUE(WaitUntilShown(*c.shown)) << DescribeScreen();
    if (c.throughout) ExpectShownThroughout(program, *c.shown);
  }
  if (c.peak_mib) {
    EXPECT_LT(StatusField(program.pid(), "VmHWM"),
              (kSanitized ? c.sanitized_peak_mib : c.peak_mib) * 1024)
        << "kB at the most";
  }
  if (c.runs_on > 0ms) {
    EXPECT_FALSE(program.WaitExit(c.runs_on)) << program.Stderr();
  }
  ExpectRunningQuietly(program, *window);
  if (c.as_nobody) { // the player it started tells whose it was
    ASSERT_TRUE(program.player().WaitForStarts(1, 5s));
    EXPECT_EQ(program.player().Starts()[0].uid, ::getpwnam("nobody")->pw_uid);
  }
  if (source) source->Verify();
}

INSTANTIATE_TEST_SUITE_P(Sources, PhraseSource, testing::ValuesIn(SourceCases()),
                         [](const testing::TestParamInfo<SourceCase>& info) {
                           return info.param.name;
                         });

// Every line can come up, the last one included.
TEST(PhraseFile, BothLinesOfATwoLineFileAreShown) {
  ASSERT_TRUE(Distinct());
  Program program(WithPhrases(kReal + "\n" + kOther + "\n"));
  const auto window = StartAndWait(program);
  ASSERT_TRUE(window);
  bool real = false, other = false;
  // 30 ticks: one line missing all along is a chance of 2 in a billion.
  WaitFor(
      [&] {
        const Image shot = ShootScreen();
        real = real || Shows(shot, kReal);
        other = other || Shows(shot, kOther);
        return real && other;
      },
      15s, 50ms);
  EXPECT_TRUE(real);
  EXPECT_TRUE(other);
  ExpectRunningQuietly(program, *window);
}

// Random bytes: NULs, bytes that are no UTF-8, lines of all lengths. They are
// drawn tick after tick, and the toolkit has nothing to warn about.
TEST(PhraseFile, BinaryFileIsShownWithoutWarnings) {
  std::mt19937 random(1220);
  std::string bytes(256 * 1024, '\0');
  for (char& b : bytes) b = static_cast<char>(random() & 0xff);
  ASSERT_NE(bytes.find('\0'), std::string::npos);
  Program program(WithPhrases(bytes));
  const auto window = StartAndWait(program);
  ASSERT_TRUE(window);

  std::set<std::vector<std::uint8_t>> pictures;
  const bool drawn = WaitFor(
      [&] {
        pictures.insert(ShootScreen().rgb);
        return pictures.size() >= 4;
      },
      15s, 50ms);
  EXPECT_TRUE(drawn) << "only " << pictures.size() << " different pictures";
  ExpectRunningQuietly(program, *window);
}

// 200 MB of lines: read whole at start-up, shown at the first tick.
TEST(PhraseFile, LargeFileIsLoadedAtStartUp) {
  const std::string line(100, 'H');
  Program small(WithPhrases(line + "\n"));
  Clock::duration small_took{};
  ASSERT_TRUE(StartAndWait(small, &small_took));
  small.Kill();

  Program program(WithPhrases(std::nullopt));
  {
    std::string block;
    for (int i = 0; i < 10000; ++i) block += line + "\n";
    std::ofstream file(program.phrase_file(), std::ios::binary);
    for (int i = 0; i < 200; ++i) file << block; // 202 MB
    ASSERT_TRUE(file);
  }
  ASSERT_GE(fs::file_size(program.phrase_file()), 200u * 1000 * 1000);
  Clock::duration took{};
  const auto started = Clock::now();
  const auto window = StartAndWait(program, &took, 60s);
  ASSERT_TRUE(window) << program.Stderr();
  ASSERT_TRUE(WaitUntilShown(line)) << DescribeScreen();
  const auto shown = Clock::now() - started;
  std::cout << "start-up to mapped window: " << Ms(small_took) << " ms with one line, " << Ms(took)
            << " ms with 202 MB (phrase shown after " << Ms(shown) << " ms)\n";
  // Reading and splitting 202 MB takes a fraction of a second here; ten
  // seconds leave room for a loaded machine and still catch a loader that
  // reads in small pieces or does work quadratic in the lines.
  EXPECT_LT(took, 10s);
  ExpectRunningQuietly(program, *window);
}

} // namespace
