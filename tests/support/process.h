// Child processes for the tests: spawning with no leaks, running a command to
// completion, and reading another process's state from /proc.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace harness {

using namespace std::chrono_literals;

// What a child gets. The child is spawned with fork+exec so that it can take
// a parent-death signal: when the test binary dies, however it dies, the
// kernel signals every child it spawned directly.
struct SpawnOptions {
  std::vector<std::string> argv;
  std::string exe; // the file to run; empty: argv[0], searched along PATH without a slash
  std::optional<std::vector<std::string>> env; // "NAME=value"; nullopt: the current environment
  std::filesystem::path cwd;                   // empty: the current directory
  std::filesystem::path stdin_path = "/dev/null";
  std::filesystem::path stdout_path;    // empty: shared with the test binary
  std::filesystem::path stderr_path;    // empty: shared with the test binary
  std::vector<std::pair<int, int>> fds; // (descriptor here, number in the child); all others close
  bool own_process_group = false;       // the child leads a new group; teardown kills the group
  bool as_nobody = false;               // drop to the unprivileged user `nobody`
  std::string as_user;                  // or to this one, by name
  int death_signal = SIGKILL;           // SIGTERM for children that should clean up (Xvfb)
  std::vector<std::pair<int, rlim_t>> limits; // (RLIMIT_..., value) set as both soft and hard limit
  // Ignored in the child, as nohup ignores SIGHUP; every other signal is at its default.
  std::vector<int> ignored_signals;
};

// One spawned child. Not copyable; movable. The destructor kills it (its
// whole group when it leads one) and reaps it, so nothing outlives the test.
class Child {
public:
  explicit Child(const SpawnOptions& launch);
  Child(Child&& other) noexcept;
  Child& operator=(Child&& other) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child();

  pid_t pid() const { return pid_; }
  // True until the child has been reaped.
  bool Running();
  // Raw wait status once the child has ended within `timeout`.
  std::optional<int> Wait(std::chrono::milliseconds timeout);
  // Sends `sig` to the child (to its group when it leads one).
  void Signal(int sig);
  // SIGKILL, then reap. Also reaps orphans of the group (see main.cpp).
  void Kill();
  // Ask nicely with `sig`, wait `grace`, then Kill().
  void Stop(int sig, std::chrono::milliseconds grace);

private:
  void Reset();

  pid_t pid_ = -1;
  bool group_ = false;
  std::optional<int> status_;
};

struct CommandResult {
  int status = -1; // raw wait status; -1 when it had to be killed on timeout
  std::string out;
  std::string err;
  bool ok() const;              // exited with code 0
  int exit_code() const;        // -1 unless it exited normally
  std::string Describe() const; // for failure messages
};

struct CommandOptions {
  std::string input; // fed to stdin
  std::chrono::milliseconds timeout = 20s;
  std::vector<std::string> env; // "NAME=value" set over the current environment
};

// Runs argv to completion, no shell involved, capturing both streams.
CommandResult RunCommand(const std::vector<std::string>& argv, const CommandOptions& options = {});
// Stdout of a command that must succeed; throws std::runtime_error otherwise.
std::string Capture(const std::vector<std::string>& argv, const CommandOptions& options = {});

// The current environment with `overrides` applied: "NAME=value" sets,
// a bare "NAME" removes.
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& overrides);

// The first PATH entry holding an executable `name`; throws when none does.
std::string FindProgram(const std::string& name);

// The file this process was started from, as /proc/self/exe named it the
// first time this was asked. A mount namespace made later in a chroot shows
// the path from the machine's root instead, so whoever makes one asks first.
const std::filesystem::path& OwnExecutable();

// A number field of /proc/PID/status ("VmRSS", "VmHWM", "VmSize" in kB,
// "Threads"); -1 when missing or the pid is gone. Pid 0 is this process.
long StatusField(pid_t pid, std::string_view key);
// State letter of /proc/PID/stat ('R', 'S', 'Z', ...); nullopt once the pid is gone.
std::optional<char> ProcessState(pid_t pid);
// Direct children of `pid` (all its threads), from /proc.
std::vector<pid_t> ChildPids(pid_t pid);
// Processes running the file `exe` (as /proc/PID/exe names it).
std::vector<pid_t> ProcessesOf(const std::filesystem::path& exe);
// Process group of `pid`; -1 when gone.
pid_t ProcessGroup(pid_t pid);
// Processes of process group `group` that still run (zombies left out).
std::vector<pid_t> LiveGroupMembers(pid_t group);
// What the scheduler counts of the main thread of `pid` (/proc/PID/schedstat):
// time run and time waited to run, in ns, and how many times it was put on
// a processor; all 0 once the pid is gone.
struct SchedStat {
  long long run_ns = 0, wait_ns = 0, slices = 0;
};
SchedStat SchedStatOf(pid_t pid);
// Start time of `pid` in clock ticks since boot (tells a pid from its reuse); 0 when gone.
unsigned long long ProcessStartTime(pid_t pid);

} // namespace harness
