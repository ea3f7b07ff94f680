// Where the built program finds its phrase file, and what it makes of files
// that hold no usable lines, odd bytes or a great many lines.
#include <pwd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <set>
#include <sstream>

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

enum class Layout { kMissing, kFile, kUnreadable, kDirectory };

struct FileCase {
  const char* name;
  Layout layout;
  std::string content;
  bool as_nobody;
  std::string shown; // what the label shows after a few ticks
};

// Files that give no lines leave "none" up, and ticks change nothing; lines
// shorter than two bytes are fitted like two bytes. None of it says a word.
TEST(PhraseFile, FilesWithoutUsableLinesGiveAWorkingWindowWithoutAMessage) {
  const FileCase cases[] = {
      {"missing", Layout::kMissing, "", false, "none"},
      {"empty", Layout::kFile, "", false, "none"},
      {"a directory", Layout::kDirectory, "", false, "none"},
      {"unreadable to its user, nobody", Layout::kUnreadable, kReal + "\n", true, "none"},
      {"readable to nobody (the control)", Layout::kFile, kReal + "\n", true, kReal},
      {"one line of one byte", Layout::kFile, "H\n", false, "H"},
      {"one empty line", Layout::kFile, "\n", false, ""},
  };
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramOptions options;
    options.as_nobody = c.as_nobody;
    Program program(options);
    if (c.layout == Layout::kDirectory) program.root().MakeDir("app/ToRead.txt");
    if (c.layout == Layout::kFile || c.layout == Layout::kUnreadable)
      program.root().Write("app/ToRead.txt", c.content,
                           c.layout == Layout::kUnreadable ? 0600 : 0644);
    const auto window = StartAndWait(program);
    ASSERT_TRUE(window) << program.Stderr();
    ASSERT_TRUE(WaitUntilShown(c.shown)) << DescribeScreen();
    ExpectShownThroughout(program, c.shown);
    ExpectRunningQuietly(program, *window);
    if (c.as_nobody) { // the player it started tells whose it was
      ASSERT_TRUE(program.player().WaitForStarts(1, 5s));
      EXPECT_EQ(program.player().Starts()[0].uid, ::getpwnam("nobody")->pw_uid);
    }
  }
}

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
