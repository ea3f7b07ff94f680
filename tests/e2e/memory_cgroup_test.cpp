// The built program started inside a memory cgroup far smaller than its
// phrase file: it keeps to the room the cgroup leaves, shows its window and
// ends on Esc, rather than being ended by the kernel's OOM killer. The cgroup
// is made under the test's own, on whichever hierarchy holds the memory
// controller (v1, or v2 where it has it).
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "display/harness.h"
#include "e2e/label_picture.h"
#include "e2e/running_program.h"

using namespace harness;
using namespace e2e;
namespace fs = std::filesystem;

namespace {

constexpr std::uintmax_t kMiB = 1024 * 1024;
constexpr std::uintmax_t kLimit = 300 * kMiB;
constexpr std::uintmax_t kFileSize = 1000 * 1000 * 1000;
const std::string kPhrase(40, 'H'); // lines of 41 bytes

std::vector<std::string> Split(const std::string& text, char by) {
  std::vector<std::string> parts;
  std::istringstream in(text);
  for (std::string part; std::getline(in, part, by);) parts.push_back(part);
  return parts;
}

// Whether `name` is in a list of names such as "rw,memory" or "cpu io memory".
bool Lists(const std::string& list, const std::string& name, char by = ',') {
  for (const std::string& item : Split(list, by))
    if (item == name) return true;
  return false;
}

std::string FirstLine(const fs::path& file) {
  const std::string text = ReadFile(file);
  return text.substr(0, text.find('\n'));
}

// Where the memory controller of this process lives: its cgroup's folder,
// and whether that is a v1 hierarchy.
struct OwnCgroup {
  fs::path dir;
  bool v1 = false;
};

// From /proc/self/cgroup and /proc/self/mountinfo, as any tool finds its
// cgroup: the mount shows the hierarchy from its root folder down, so the
// process's path is taken relative to that root.
std::optional<OwnCgroup> FindOwnCgroup() {
  std::optional<std::string> v1_path, v2_path;
  for (const std::string& line : Split(ReadFile("/proc/self/cgroup"), '\n')) {
    const auto first = line.find(':'), second = line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    const std::string path = line.substr(second + 1);
    if (line.substr(0, first) == "0" && controllers.empty()) v2_path = path;
    if (Lists(controllers, "memory")) v1_path = path;
  }
  std::optional<OwnCgroup> v2;
  for (const std::string& line : Split(ReadFile("/proc/self/mountinfo"), '\n')) {
    const auto dash = line.find(" - ");
    if (dash == std::string::npos) continue;
    const std::vector<std::string> fields = Split(line.substr(0, dash), ' ');
    const std::vector<std::string> fs_fields = Split(line.substr(dash + 3), ' ');
    if (fields.size() < 5 || fs_fields.size() < 3) continue;
    const std::string &root = fields[3], &mount = fields[4];
    auto under = [&](const std::string& path) -> std::optional<fs::path> {
      if (root == "/") return fs::path(mount) / fs::path(path).relative_path();
      if (path != root && !path.starts_with(root + "/")) return std::nullopt;
      return fs::path(mount) / fs::path(path.substr(root.size())).relative_path();
    };
    if (fs_fields[0] == "cgroup" && v1_path && Lists(fs_fields[2], "memory"))
      if (const auto dir = under(*v1_path)) return OwnCgroup{*dir, true};
    if (fs_fields[0] == "cgroup2" && v2_path && !v2)
      if (const auto dir = under(*v2_path)) v2 = OwnCgroup{*dir, false};
  }
  if (v2 && Lists(FirstLine(v2->dir / "cgroup.controllers"), "memory", ' ')) return v2;
  return std::nullopt;
}

// Writes `value` to a cgroup file: empty when the kernel took it, else why not.
std::string Put(const fs::path& file, const std::string& value) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return file.string() + ": " + std::strerror(errno);
  const bool written =
      ::write(fd, value.data(), value.size()) == static_cast<ssize_t>(value.size());
  const int error = errno;
  ::close(fd);
  return written ? "" : file.string() + ": " + std::strerror(error);
}

// The figure after `key` in a file of "key value ..." lines.
std::optional<unsigned long long> Figure(const fs::path& file, const std::string& key) {
  for (const std::string& line : Split(ReadFile(file), '\n')) {
    std::istringstream in(line);
    std::string name;
    unsigned long long value = 0;
    if (in >> name >> value && name == key) return value;
  }
  return std::nullopt;
}

// A child cgroup of the test's own with a memory limit (and no swap beyond
// it), removed again when done: whatever still runs in it is moved back up.
class LimitedCgroup {
public:
  LimitedCgroup(const OwnCgroup& own, std::uintmax_t limit)
      : own_(own), dir_(own.dir / ("orvalen-test-" + std::to_string(::getpid()))) {
    if (!own.v1) {
      // v2 hands a controller to children only through a parent's
      // subtree_control, which a cgroup holding processes cannot have.
      if (!Lists(FirstLine(own.dir / "cgroup.subtree_control"), "memory", ' ')) {
        if (const std::string error = Put(own.dir / "cgroup.subtree_control", "+memory");
            !error.empty()) {
          why_not_ = "cannot hand the memory controller to a child cgroup: " + error;
          return;
        }
        handed_on_ = true;
      }
    }
    std::error_code ec;
    if (!fs::create_directory(dir_, ec)) {
      why_not_ = "cannot make " + dir_.string() + ": " + ec.message();
      return;
    }
    made_ = true;
    const std::string bytes = std::to_string(limit);
    why_not_ =
        own.v1 ? Put(dir_ / "memory.limit_in_bytes", bytes) : Put(dir_ / "memory.max", bytes);
    // Without swap beyond the limit, where the host has swap accounting.
    if (own.v1 && fs::exists(dir_ / "memory.memsw.limit_in_bytes") && why_not_.empty())
      why_not_ = Put(dir_ / "memory.memsw.limit_in_bytes", bytes);
    if (!own.v1 && fs::exists(dir_ / "memory.swap.max") && why_not_.empty())
      why_not_ = Put(dir_ / "memory.swap.max", "0");
  }
  LimitedCgroup(const LimitedCgroup&) = delete;
  LimitedCgroup& operator=(const LimitedCgroup&) = delete;
  ~LimitedCgroup() {
    if (made_) {
      if (!WaitFor([&] { return Members().empty(); }, 10s))
        for (const std::string& pid : Members()) Put(own_.dir / "cgroup.procs", pid);
      if (!WaitFor([&] { return ::rmdir(dir_.c_str()) == 0 || errno == ENOENT; }, 10s))
        ADD_FAILURE() << "cannot remove " << dir_ << ": " << std::strerror(errno);
    }
    if (handed_on_) Put(own_.dir / "cgroup.subtree_control", "-memory");
  }

  // Empty once the limit is set; else why it could not be.
  const std::string& why_not() const { return why_not_; }
  fs::path procs() const { return dir_ / "cgroup.procs"; }
  std::vector<std::string> Members() const { return Split(ReadFile(procs()), '\n'); }
  // The most the cgroup held at once, and how many times the OOM killer
  // ended one of its processes.
  std::optional<unsigned long long> Peak() const {
    const std::string peak =
        ReadFile(dir_ / (own_.v1 ? "memory.max_usage_in_bytes" : "memory.peak"));
    if (peak.empty()) return std::nullopt;
    return std::stoull(peak);
  }
  std::optional<unsigned long long> OomKills() const {
    return Figure(dir_ / (own_.v1 ? "memory.oom_control" : "memory.events"), "oom_kill");
  }
  std::string Describe() const {
    std::ostringstream out;
    const auto peak = Peak();
    const auto kills = OomKills();
    out << "the cgroup's peak: " << (peak ? std::to_string(*peak / kMiB) + " MiB" : "unknown")
        << ", OOM kills: " << (kills ? std::to_string(*kills) : "unknown");
    return out.str();
  }

private:
  OwnCgroup own_;
  fs::path dir_;
  bool made_ = false, handed_on_ = false;
  std::string why_not_;
};

std::string DescribeStatus(int status) {
  if (WIFEXITED(status)) return "exit code " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status))
    return "signal " + std::to_string(WTERMSIG(status)) + " (status " +
           std::to_string(128 + WTERMSIG(status)) + ")";
  return "wait status " + std::to_string(status);
}

std::uintmax_t MemAvailable() {
  return Figure("/proc/meminfo", "MemAvailable:").value_or(0) * 1024;
}

TEST(MemoryCgroup, AProgramIn300MiBWithA1GBFileShowsItsWindowAndEndsOnEsc) {
  const auto own = FindOwnCgroup();
  if (!own)
    GTEST_SKIP() << "no memory controller here: neither on a v1 hierarchy nor in this "
                    "process's v2 cgroup";
  // The file takes memory too where the temporary folder is in memory.
  const fs::path temp = fs::temp_directory_path();
  struct statfs temp_fs = {};
  const bool in_memory = ::statfs(temp.c_str(), &temp_fs) == 0 && temp_fs.f_type == TMPFS_MAGIC;
  const std::uintmax_t disk = fs::space(temp).available, memory = MemAvailable();
  if (disk < kFileSize + 256 * kMiB)
    GTEST_SKIP() << "too little disk for a 1 GB file: " << disk / kMiB << " MiB free in " << temp;
  if (memory < kLimit + (in_memory ? kFileSize : 0) + 512 * kMiB)
    GTEST_SKIP() << "too little memory: " << memory / kMiB << " MiB available";

  LimitedCgroup cgroup(*own, kLimit);
  if (!cgroup.why_not().empty()) GTEST_SKIP() << cgroup.why_not();
  ProgramOptions options = WithPhrases(std::nullopt);
  // Moved into the cgroup before it is the program: sh execs it, same pid.
  options.wrapper = {"sh", "-c", "echo $$ > '" + cgroup.procs().string() + "' && exec \"$0\""};
  Program program(options);
  {
    std::string block;
    while (block.size() < kMiB) block += kPhrase + "\n";
    std::ofstream file(program.phrase_file(), std::ios::binary);
    for (std::uintmax_t written = 0; written < kFileSize; written += block.size()) file << block;
    ASSERT_TRUE(file) << "cannot write the phrase file";
  }

  program.Start();
  std::optional<WindowId> window;
  WaitFor(
      [&] {
        window = WaitForClientWindow(program.pid(), 0ms, "Form1");
        return window || !program.Running();
      },
      60s);
  if (!window) {
    const auto status = program.WaitExit(0ms);
    FAIL() << (status ? "ended before its window, by " + DescribeStatus(*status)
                      : std::string("no window within 60 s"))
           << "; " << cgroup.Describe() << "; stderr: \"" << program.Stderr() << "\"";
  }
  const auto members = cgroup.Members();
  EXPECT_NE(std::find(members.begin(), members.end(), std::to_string(program.pid())), members.end())
      << "the program is not in the cgroup";
  ASSERT_TRUE(WaitUntilShown(kPhrase)) << DescribeScreen();
  const long resident = StatusField(program.pid(), "VmRSS");
  std::cout << (own->v1 ? "cgroup v1" : "cgroup v2") << ", a limit of " << kLimit / kMiB
            << " MiB, a file of " << fs::file_size(program.phrase_file()) / kMiB
            << " MiB: window shown, the program resident in " << resident / 1024 << " MiB; "
            << cgroup.Describe() << "\n";

  MouseMove(960, 900); // off the slider
  ActivateWindow(*window);
  KeyTap("Escape");
  const auto status = program.WaitExit(10s);
  ASSERT_TRUE(status) << "still running 10 s after Esc";
  EXPECT_EQ(DescribeStatus(*status), "exit code 0");
  EXPECT_EQ(cgroup.OomKills().value_or(0), 0u) << "the OOM killer ended one of its processes";
  EXPECT_EQ(program.Stderr(), "");
}

} // namespace
