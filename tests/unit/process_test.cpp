#include "platform/process/process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <glib.h>
#include <grp.h>
#include <sys/resource.h>
#include <unistd.h>

#include "support/main_loop.h"
#include "support/scoped.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::EProcess;
using platform::FindInPath;
using platform::SplitCommandLine;
using platform::TProcess;

namespace {

struct SplitCase {
  const char* line;
  std::vector<std::string> words;
};

TEST(SplitCommandLine, Table) {
  const SplitCase cases[] = {
      {R"(mpg123 "./Velmarin.mp3")", {"mpg123", "./Velmarin.mp3"}},
      {R"(mpg123 "a b.mp3")", {"mpg123", "a b.mp3"}},
      {R"(mpg123 'a b.mp3')", {"mpg123", "a b.mp3"}},
      {R"(mpg123 "")", {"mpg123"}},
      {R"(mpg123 '')", {"mpg123"}},
      {R"(mpg123 " ")", {"mpg123", " "}},
      // The other kind of quote neither opens nor closes inside a stretch.
      {R"('it"s' "it's" "a' b")", {"it\"s", "it's", "a' b"}},
      // Only the outer pair goes.
      {R"("""")", {"\"\""}},
      // An open stretch runs to the end and keeps its quote.
      {R"(mpg123 "a b)", {"mpg123", "\"a b"}},
      {R"(mpg123 'a "b c)", {"mpg123", "'a \"b c"}},
      {R"(")", {"\""}},
      // Quotes inside a word protect blanks but stay.
      {R"(a"b c"d)", {"a\"b c\"d"}},
      {R"("a b"c)", {"\"a b\"c"}},
      {"  a   b  ", {"a", "b"}},
      {"a\tb\t \tc", {"a", "b", "c"}},
      {"a\nb", {"a\nb"}},
      {"", {}},
      {" \t ", {}},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(SplitCommandLine(c.line), c.words);
  }
}

using harness::ScopedCwd;
using harness::ScopedEnv;
using harness::TempDir;

void WriteFile(const fs::path& path, const std::string& text, fs::perms perms) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
  fs::permissions(path, perms);
}

struct FindCase {
  const char* name;
  const char* path_list; // '%' stands for the tree's root
  const char* found;     // nullptr: not found
};

std::string Expand(const char* text, const std::string& root) {
  std::string out;
  for (const char* p = text; *p; ++p) {
    if (*p == '%')
      out += root;
    else
      out += *p;
  }
  return out;
}

TEST(FindInPath, Table) {
  TempDir tree;
  const fs::path& root = tree.path();
  fs::create_directories(root / "a");
  WriteFile(root / "b/prog", "", fs::perms::owner_read | fs::perms::owner_write);
  WriteFile(root / "c/prog", "", fs::perms::owner_all);
  WriteFile(root / "c/sub/tool", "", fs::perms::owner_all);
  fs::create_directories(root / "d");
  fs::create_symlink(root / "nowhere", root / "d/prog");
  WriteFile(root / "cwd/prog", "", fs::perms::owner_all);
  fs::create_directories(root / "e/prog");
  fs::create_directories(root / "f");
  fs::create_symlink(root / "e/prog", root / "f/prog");
  ScopedCwd cwd(root / "cwd");

  const FindCase cases[] = {
      {"prog", "%/a:%/b:%/c", "%/b/prog"}, // exists wins, executable or not
      {"prog", "%/a::%/c", "%/c/prog"},
      {"prog", ":", nullptr}, // an empty entry is not the working directory
      {"prog", "", nullptr},
      {"prog", "%/c/", "%/c/prog"},
      {"prog", "%/d:%/c", "%/c/prog"},     // a dangling link does not exist
      {"prog", "%/e:%/f:%/b", "%/b/prog"}, // a directory, or a link to one, is passed over
      {"prog", "%/a", nullptr},
      // A name with a slash is looked for along PATH like any other.
      {"./prog", "%/c", "%/c/./prog"},
      {"sub/tool", "%/a:%/c", "%/c/sub/tool"},
      {"sub/tool", "%/a", nullptr},
      {"", "%/c", nullptr},
  };
  for (const FindCase& c : cases) {
    const std::string path_list = Expand(c.path_list, root.string());
    SCOPED_TRACE(std::string(c.name) + " in " + path_list);
    const std::optional<std::string> found = FindInPath(c.name, path_list);
    if (c.found)
      EXPECT_EQ(found, Expand(c.found, root.string()));
    else
      EXPECT_EQ(found, std::nullopt);
  }
}

// Children of this process as (pid, state) pairs, read from /proc.
std::vector<std::pair<pid_t, char>> Children() {
  std::vector<std::pair<pid_t, char>> children;
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
    const std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "stat");
    std::string stat;
    if (!std::getline(in, stat)) continue; // gone meanwhile
    const auto paren = stat.rfind(')');
    if (paren == std::string::npos) continue;
    std::istringstream rest(stat.substr(paren + 1));
    char state = 0;
    pid_t ppid = 0;
    rest >> state >> ppid;
    if (ppid == getpid()) children.emplace_back(std::stoi(pid), state);
  }
  return children;
}

bool NoChildrenLeft() {
  return harness::PumpUntil([] { return Children().empty(); }, 10s);
}

void Start(const std::string& command_line) {
  TProcess process(nullptr);
  process.SetCommandLine(command_line);
  process.Execute();
}

// A PATH directory and a working directory in a fresh tree; the working
// directory is entered for the test.
class ExecuteTest : public ::testing::Test {
protected:
  void TearDown() override {
    EXPECT_TRUE(NoChildrenLeft()) << "children left: " << Children().size();
  }

  static fs::path Made(const fs::path& dir) {
    fs::create_directories(dir);
    return dir;
  }

  TempDir tree_;
  fs::path bin_ = Made(tree_.path() / "bin");
  fs::path work_ = Made(tree_.path() / "work");
  ScopedCwd cwd_{work_};
  ScopedEnv path_{"PATH", bin_.c_str()};
};

std::vector<std::string> Section(std::istream& in) {
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line) && line != "--";) lines.push_back(line);
  return lines;
}

// The player is perl under the player's name, so the "audio file" is the
// script it runs (perl, unlike the shells, keeps the signal mask it gets):
// it sees exactly the argument vector, descriptors, signal state and process
// group that the launcher gave the process.
TEST_F(ExecuteTest, ChildGetsArgumentsAndNothingElseOfOurs) {
  fs::create_symlink("/usr/bin/perl", bin_ / "mpg123");
  const fs::path out = tree_.path() / "probe";
  WriteFile(work_ / "Velmarin.mp3", R"(
my $r = '';
open(my $in, '<', '/proc/self/cmdline') or die;
{ local $/; $r .= join("\n", split(/\0/, <$in>)) . "\n--\n"; }
close $in;
opendir(my $dir, '/proc/self/fd') or die;
for my $fd (grep { /^\d+$/ && $_ != fileno($dir) } readdir $dir) {
  $r .= "$fd " . readlink("/proc/self/fd/$fd") . "\n";
}
closedir $dir;
$r .= "--\n";
open($in, '<', '/proc/self/status') or die;
$r .= join('', grep { /^Sig(Blk|Ign):/ } <$in>) . "--\n";
close $in;
$r .= getpgrp() . "\n";
open(my $out, '>', "$ENV{PROBE_OUT}.part") or die;
print $out $r;
close $out;
rename("$ENV{PROBE_OUT}.part", $ENV{PROBE_OUT}) or die;
)",
            fs::perms::owner_read | fs::perms::owner_write);
  ScopedEnv probe("PROBE_OUT", out.c_str());

  // Things a careless launcher would hand on: a descriptor without
  // close-on-exec, a blocked signal and an ignored one.
  const int stray = open("/dev/null", O_RDONLY);
  ASSERT_GE(stray, 3);
  sigset_t usr1, old_mask;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &usr1, &old_mask);
  struct sigaction ignore = {}, old_action;
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGUSR2, &ignore, &old_action);

  Start(R"(mpg123 "./Velmarin.mp3")");

  sigaction(SIGUSR2, &old_action, nullptr);
  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  close(stray);

  ASSERT_TRUE(harness::PumpUntil([&] { return fs::exists(out); }, 10s)) << "the player never ran";
  std::ifstream in(out);
  EXPECT_EQ(Section(in), (std::vector<std::string>{"mpg123", "./Velmarin.mp3"}));

  // The interpreter may keep its script open on a descriptor of its own.
  const std::string script = fs::canonical(work_ / "Velmarin.mp3").string();
  std::set<int> fds;
  for (const std::string& line : Section(in)) {
    const auto blank = line.find(' ');
    const int fd = std::stoi(line.substr(0, blank));
    if (line.substr(blank + 1) != script) fds.insert(fd);
  }
  EXPECT_EQ(fds, (std::set<int>{0, 1, 2}));

  const std::vector<std::string> signals = Section(in);
  ASSERT_EQ(signals.size(), 2u);
  EXPECT_EQ(signals[0], "SigBlk:\t0000000000000000");
  // perl ignores SIGFPE on its own.
  const unsigned long long ignored = std::stoull(signals[1].substr(7), nullptr, 16);
  EXPECT_EQ(ignored & ~(1ull << (SIGFPE - 1)), 0u) << signals[1];
  std::string pgrp;
  std::getline(in, pgrp);
  EXPECT_EQ(pgrp, std::to_string(getpgrp()));
}

TEST_F(ExecuteTest, NotFoundNamesTheProgram) {
  fs::create_directories(tree_.path() / "empty");
  struct Case {
    const char* line;
    std::optional<std::string> path; // nullopt: PATH unset
    const char* message;
  };
  const Case cases[] = {
      {R"(mpg123 "./Velmarin.mp3")",
       (tree_.path() / "empty").string() + "::", R"(Executable not found: "mpg123")"},
      {R"(mpg123 "./Velmarin.mp3")", std::nullopt, R"(Executable not found: "mpg123")"},
      {R"(./mpg123 x)", (tree_.path() / "empty").string(), R"(Executable not found: "./mpg123")"},
      {R"( "" )", bin_.string(), R"(Executable not found: "")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ScopedEnv path("PATH", c.path ? c.path->c_str() : nullptr);
    try {
      Start(c.line);
      ADD_FAILURE() << "started";
    } catch (const EProcess& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

TEST_F(ExecuteTest, FoundButNotRunnableIsNotReported) {
  WriteFile(bin_ / "mpg123", "#!/bin/sh\n", fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_NO_THROW(Start(R"(mpg123 "./Velmarin.mp3")"));
  // TearDown checks that the failed child was reaped.
}

TEST_F(ExecuteTest, FinishedChildrenAreReaped) {
  fs::create_symlink("/bin/true", bin_ / "mpg123");
  for (int i = 0; i < 50; ++i) Start(R"(mpg123 "./Velmarin.mp3")");
  ASSERT_TRUE(NoChildrenLeft());
  for (const auto& [pid, state] : Children()) EXPECT_NE(state, 'Z') << pid;
}

std::size_t OpenDescriptors() {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), {}));
}

// Players that never end cost no descriptor each: a descriptor limit cannot
// end the program however many of them pile up.
TEST_F(ExecuteTest, RunningChildrenHoldNoDescriptors) {
  WriteFile(bin_ / "mpg123", "#!/bin/sh\nexec /bin/sleep 600\n", fs::perms::owner_all);
  Start(R"(mpg123 "./Velmarin.mp3")");
  const std::size_t after_one = OpenDescriptors();
  for (int i = 0; i < 20; ++i) Start(R"(mpg123 "./Velmarin.mp3")");
  EXPECT_EQ(OpenDescriptors(), after_one);
  const auto children = Children();
  EXPECT_EQ(children.size(), 21u);
  for (const auto& [pid, state] : children) {
    EXPECT_NE(state, 'Z') << pid;
    kill(pid, SIGKILL);
  }
  // TearDown checks that each was reaped once it ended.
}

// Refused process creation, reached for real: an unprivileged user whose
// process limit is already used up. Runs in a fresh copy of this binary, so
// nothing else of the test run is limited.
[[noreturn]] void StartWithoutProcessesLeft() {
  if (geteuid() == 0) {
    const uid_t nobody = 65534;
    if (setgroups(0, nullptr) != 0 || setresgid(nobody, nobody, nobody) != 0 ||
        setresuid(nobody, nobody, nobody) != 0) {
      std::perror("dropping root");
      _exit(10);
    }
  }
  const rlimit none = {0, 0};
  if (setrlimit(RLIMIT_NPROC, &none) != 0) {
    std::perror("setrlimit");
    _exit(11);
  }
  setenv("PATH", "/usr/bin:/bin", 1);
  try {
    Start("true");
  } catch (const EProcess& e) {
    if (std::strcmp(e.what(), "Failed to Fork process") == 0) _exit(0);
    std::fprintf(stderr, "message: %s\n", e.what());
    _exit(12);
  }
  std::fprintf(stderr, "started\n");
  _exit(13);
}

TEST(ExecuteDeathTest, RefusedProcessFailsToFork) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(StartWithoutProcessesLeft(), ::testing::ExitedWithCode(0), "");
}

} // namespace
