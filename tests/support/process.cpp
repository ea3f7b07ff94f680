/*
 * Starts programs as child processes with chosen descriptors, environment, user and limits,
 * follows them to their end, and reads facts about processes from /proc. The Child constructor
 * prepares everything in the parent, forks, and waits on a close-on-exec pipe: end of file means
 * the exec succeeded, an errno means a step failed and is thrown. After that the stored wait
 * status decides what is still allowed, because a pid may be reused once it is reaped; Running,
 * Signal and Kill all consult it. RunCommand builds on Child to feed input and collect output
 * under one deadline, and Capture turns its failures into exceptions.
 */
#include "support/process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <utility>

extern char** environ;

namespace harness {
namespace {

// Reads errno on entry, so it has to be called straight after the failing call, before anything
// else can overwrite it.
[[noreturn]] void ThrowErrno(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// A descriptor closed on scope exit.
class Fd {
public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  // The source is left at -1, so exactly one of the two objects closes the descriptor.
  Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      Close();
      fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
  }
  ~Fd() { Close(); }
  int get() const { return fd_; }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

private:
  int fd_ = -1;
};

// The mode 0644 matters only when the flags include O_CREAT. Close-on-exec keeps the descriptor
// out of started programs; a child gets it only through a dup2, which clears that flag on the
// copy.
Fd OpenOrThrow(const std::filesystem::path& path, int flags) {
  int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
  if (fd < 0) ThrowErrno("open " + path.string());
  return Fd(fd);
}

// A name with a slash is returned as it stands, without a check that it exists. Otherwise the
// first directory with an executable entry wins: "sh" along "/opt/x:/bin" tries /opt/x/sh, then
// /bin/sh. Empty entries are skipped, a null list means /usr/bin:/bin, and an empty result means
// not found.
std::string LookupPath(const std::string& name, const char* path_list) {
  if (name.find('/') != std::string::npos) return name;
  std::stringstream entries(path_list ? path_list : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(entries, dir, ':')) {
    if (dir.empty()) continue;
    std::string candidate = dir + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

// The result points into a string of `env` and is valid only while that vector is unchanged.
// Matching at position 0 keeps a name such as MYPATH from being taken for PATH.
const char* PathOf(const std::vector<std::string>& env) {
  for (const auto& e : env)
    if (e.rfind("PATH=", 0) == 0) return e.c_str() + 5;
  return nullptr;
}

// Everything between fork and exec must be async-signal-safe: the child only
// uses what the parent prepared here.
struct Prepared {
  std::string exe;
  // argv and envp below point into these strings, so neither vector may be changed or moved once
  // the pointers are taken.
  std::vector<std::string> argv_store, env_store;
  std::vector<char*> argv, envp;
  std::vector<std::pair<int, int>> moves; // parent fd -> child fd
  std::vector<int> keep;                  // sorted child fds that stay open
  int high_base = 3;                      // temporaries go at or above this
  std::string cwd;
  uid_t uid = 0;
  gid_t gid = 0;
  bool drop = false;
};

// Runs in the forked child and does not come back: it ends in the exec or in _exit. The order of
// the steps matters, since later ones rely on descriptors and rights that earlier ones set up.
void ChildSide(const Prepared& p, const SpawnOptions& launch, pid_t parent, int report) {
  // Hands the errno to the parent, whose constructor is blocked reading the other end, and leaves
  // by _exit so that the parent's exit handlers and stdio buffers are not run twice.
  auto fail = [report](int err) {
    ssize_t ignored = ::write(report, &err, sizeof err);
    (void)ignored;
    ::_exit(127);
  };
  if (launch.own_process_group && ::setpgid(0, 0) != 0) fail(errno);
  if (p.drop) {
    // The user id goes last: once it is given up, the process may no longer change its groups.
    if (::setgroups(0, nullptr) != 0 || ::setgid(p.gid) != 0 || ::setuid(p.uid) != 0) fail(errno);
  }
  // After any credential change: the kernel clears the death signal on one.
  if (::prctl(PR_SET_PDEATHSIG, launch.death_signal) != 0) fail(errno);
  if (::getppid() != parent) ::_exit(127); // the test binary died before we armed the signal

  // The test binary may ignore or block signals; a user's shell does not.
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int sig = 1; sig < NSIG; ++sig)
    if (sig != SIGKILL && sig != SIGSTOP) ::signal(sig, SIG_DFL);
  // Comes after the reset to defaults, which would undo it. Ignored signals stay ignored across
  // the exec.
  for (int sig : launch.ignored_signals) ::signal(sig, SIG_IGN);

  // Two steps so that one move cannot overwrite the source of another.
  int temps[64];
  size_t n = std::min<size_t>(p.moves.size(), 64);
  // With the moves 3->4 and 4->3, a direct dup2 of 3 onto 4 would lose the old 4. Copying both to
  // high numbers first keeps each source alive until its target is written.
  for (size_t i = 0; i < n; ++i) {
    temps[i] = ::fcntl(p.moves[i].first, F_DUPFD, p.high_base);
    if (temps[i] < 0) fail(errno);
  }
  // Moves are applied in order, so for a repeated target the last one wins; this lets an entry of
  // launch.fds replace the default for 0, 1 or 2.
  for (size_t i = 0; i < n; ++i)
    if (::dup2(temps[i], p.moves[i].second) < 0) fail(errno);
  // Close everything above 2 that is not kept (the temporaries included).
  unsigned int from = 3;
  // Closes the gaps between kept descriptors, which must be sorted. With 5 and 9 kept: 3 to 4 are
  // closed, then 6 to 8, then everything from 10 up. A repeated number falls below `from` and
  // changes nothing.
  for (int k : p.keep) {
    if (static_cast<unsigned int>(k) > from)
      ::syscall(SYS_close_range, from, static_cast<unsigned int>(k) - 1, 0);
    if (static_cast<unsigned int>(k) >= from) from = static_cast<unsigned int>(k) + 1;
  }
  ::syscall(SYS_close_range, from, ~0U, 0);

  // Set after the descriptor moves, as a low limit on open files would make the duplications above
  // fail.
  for (const auto& [resource, value] : launch.limits) {
    const rlimit limit{value, value};
    if (::setrlimit(resource, &limit) != 0) fail(errno);
  }
  // A relative executable path is resolved from this directory, because the exec comes after the
  // change.
  if (!p.cwd.empty() && ::chdir(p.cwd.c_str()) != 0) fail(errno);
  ::execve(p.exe.c_str(), p.argv.data(), p.envp.data());
  // Reached only when execve failed, as it does not return on success.
  fail(errno);
}

} // namespace

// Returns once the program has been exec'd, or throws. When it throws after the fork, the child
// has already been killed and reaped, since no destructor runs for a half-built object.
Child::Child(const SpawnOptions& launch) {
  if (launch.argv.empty()) throw std::invalid_argument("Child: empty argv");
  Prepared p;
  p.argv_store = launch.argv;
  p.env_store = launch.env ? *launch.env : EnvironmentWith({});
  // A caller's own environment is searched by its own PATH, or the built-in default if it has
  // none; without one, this process's PATH is used.
  p.exe = !launch.exe.empty()
              ? launch.exe
              : LookupPath(launch.argv[0], launch.env ? PathOf(p.env_store) : ::getenv("PATH"));
  if (p.exe.empty()) throw std::runtime_error("Child: " + launch.argv[0] + " not found along PATH");
  for (auto& a : p.argv_store) p.argv.push_back(a.data());
  p.argv.push_back(nullptr);
  for (auto& e : p.env_store) p.envp.push_back(e.data());
  p.envp.push_back(nullptr);
  p.cwd = launch.cwd.string();
  if (launch.as_nobody || !launch.as_user.empty()) {
    const std::string user = launch.as_nobody ? "nobody" : launch.as_user;
    struct passwd* pw = ::getpwnam(user.c_str());
    if (!pw) throw std::runtime_error("Child: no user " + user);
    p.uid = pw->pw_uid;
    p.gid = pw->pw_gid;
    p.drop = true;
  }

  Fd in = OpenOrThrow(launch.stdin_path, O_RDONLY);
  Fd out, err;
  p.moves.emplace_back(in.get(), 0);
  if (!launch.stdout_path.empty()) {
    out = OpenOrThrow(launch.stdout_path, O_WRONLY | O_CREAT | O_TRUNC);
    p.moves.emplace_back(out.get(), 1);
  } else {
    // Even an unchanged stream is listed as a move, so that it passes through the same duplication
    // and cannot be lost if another move targets its number.
    p.moves.emplace_back(1, 1);
  }
  if (!launch.stderr_path.empty()) {
    err = OpenOrThrow(launch.stderr_path, O_WRONLY | O_CREAT | O_TRUNC);
    p.moves.emplace_back(err.get(), 2);
  } else {
    p.moves.emplace_back(2, 2);
  }
  // Tracks the highest target so that helper descriptors can be placed above it. With a target of
  // 7, the report end is at least 8 and the temporaries start above that.
  int highest = 2;
  for (const auto& m : launch.fds) {
    p.moves.push_back(m);
    highest = std::max(highest, m.second);
  }
  // The child holds the temporaries in a fixed array of 64, since it must not allocate memory.
  if (p.moves.size() > 64) throw std::invalid_argument("Child: too many descriptors");

  int pipefd[2];
  if (::pipe2(pipefd, O_CLOEXEC) != 0) ThrowErrno("pipe2");
  Fd report_read(pipefd[0]);
  // The report end must sit above every target so no move lands on it.
  Fd report_write(::fcntl(pipefd[1], F_DUPFD_CLOEXEC, highest + 1));
  ::close(pipefd[1]);
  if (report_write.get() < 0) ThrowErrno("fcntl");
  for (const auto& m : p.moves)
    if (m.second > 2) p.keep.push_back(m.second);
  // The report end stays open through the closing of descriptors, so later failures can still be
  // reported; its close-on-exec flag then closes it on a successful exec.
  p.keep.push_back(report_write.get());
  std::sort(p.keep.begin(), p.keep.end());
  p.high_base = report_write.get() + 1;

  pid_t parent = ::getpid();
  pid_t pid = ::fork();
  if (pid < 0) ThrowErrno("fork");
  if (pid == 0) ChildSide(p, launch, parent, report_write.get());

  pid_ = pid;
  group_ = launch.own_process_group;
  if (group_) ::setpgid(pid, pid); // either side may win the race; both set the same group
  // The parent's own copy must go first, or the read below would never see end of file.
  report_write.Close();
  int child_errno = 0;
  ssize_t got;
  do {
    got = ::read(report_read.get(), &child_errno, sizeof child_errno);
  } while (got < 0 && errno == EINTR);
  // A full int arrives only from a failed step; a successful exec gives a read of 0 bytes. Kill
  // may change errno, so the child's value is put back after it.
  if (got == sizeof child_errno) {
    Kill();
    errno = child_errno;
    ThrowErrno("Child: starting " + p.exe);
  }
}

// The source's pid becomes -1, which makes its destructor and its signalling do nothing.
Child::Child(Child&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), group_(other.group_), status_(other.status_) {}

Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
    Reset();
    pid_ = std::exchange(other.pid_, -1);
    group_ = other.group_;
    status_ = other.status_;
  }
  return *this;
}

Child::~Child() { Reset(); }

// Ends a process still owned, so dropping or overwriting a Child never leaves its program running.
void Child::Reset() {
  if (pid_ > 0) Kill();
  pid_ = -1;
}

// Reaps the process when it has ended and stores the raw wait status. Later calls answer from that
// status and do not wait on the pid again.
bool Child::Running() {
  if (status_ || pid_ <= 0) return false;
  int st = 0;
  pid_t r = ::waitpid(pid_, &st, WNOHANG);
  if (r == pid_) {
    status_ = st;
    return false;
  }
  if (r < 0 && errno == ECHILD) {
    status_ = -1; // reaped behind our back
    return false;
  }
  return true;
}

// Polls every 5 ms and checks at least once, so a zero timeout still notices a process that has
// already ended. The value is a raw wait status, not an exit code, and is empty on timeout.
std::optional<int> Child::Wait(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (Running()) {
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    ::usleep(5000);
  }
  return status_;
}

void Child::Signal(int sig) {
  if (pid_ <= 0) return;
  if (group_) {
    // Once the leader is reaped its pid may be reused, but not while the
    // group still has members; only signal a group that has some of ours.
    siginfo_t info{};
    if (!status_ ||
        ::waitid(P_PGID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0)
      ::kill(-pid_, sig);
  } else if (!status_) {
    ::kill(pid_, sig);
  }
}

// Blocks until the process is reaped. With its own group it goes on even when the leader has
// already ended, to catch members that outlived it.
void Child::Kill() {
  if (pid_ <= 0) return;
  Signal(SIGKILL);
  if (!status_) {
    int st = 0;
    while (::waitpid(pid_, &st, 0) < 0 && errno == EINTR) {
    }
    status_ = st;
  }
  if (group_) {
    // Members orphaned by the leader were handed to us (we are a subreaper);
    // reap them too, so that no zombie stays behind.
    while (::waitpid(-pid_, nullptr, 0) > 0 || errno == EINTR) {
    }
  }
}

// Kill follows even when the process ended within the grace time, because other members of its
// group may still be running.
void Child::Stop(int sig, std::chrono::milliseconds grace) {
  if (pid_ <= 0) return;
  Signal(sig);
  Wait(grace);
  Kill();
}

bool CommandResult::ok() const { return exit_code() == 0; }

// Gives -1 for a timeout and for death by a signal, so neither can be mistaken for a real exit
// code, which lies in 0 to 255.
int CommandResult::exit_code() const {
  return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string CommandResult::Describe() const {
  std::ostringstream s;
  if (status < 0)
    s << "timed out";
  else if (WIFEXITED(status))
    s << "exit " << WEXITSTATUS(status);
  else if (WIFSIGNALED(status))
    s << "signal " << WTERMSIG(status);
  s << "; stdout: [" << out << "] stderr: [" << err << "]";
  return s.str();
}

// Serves all three pipes from one poll loop, so a program that fills one output while input is
// still being written cannot block both sides. On timeout the status is -1 and the output read so
// far is kept.
CommandResult RunCommand(const std::vector<std::string>& argv, const CommandOptions& options) {
  int in[2], out[2], err[2];
  if (::pipe2(in, O_CLOEXEC) != 0) ThrowErrno("pipe2");
  Fd in_r(in[0]), in_w(in[1]);
  if (::pipe2(out, O_CLOEXEC) != 0) ThrowErrno("pipe2");
  Fd out_r(out[0]), out_w(out[1]);
  if (::pipe2(err, O_CLOEXEC) != 0) ThrowErrno("pipe2");
  Fd err_r(err[0]), err_w(err[1]);

  SpawnOptions launch;
  launch.argv = argv;
  launch.env = EnvironmentWith(options.env);
  launch.fds = {{in_r.get(), 0}, {out_w.get(), 1}, {err_w.get(), 2}};
  Child child(launch);
  // The child has its own copies of these ends. Keeping the write ends open here would stop the
  // outputs from ever reaching end of file.
  in_r.Close();
  out_w.Close();
  err_w.Close();

  CommandResult result;
  size_t written = 0;
  if (options.input.empty())
    in_w.Close();
  else
    ::fcntl(in_w.get(), F_SETFL, O_NONBLOCK);
  auto deadline = std::chrono::steady_clock::now() + options.timeout;
  // Runs until both outputs are closed, not until the program exits: a background process that
  // inherited them keeps the loop going up to the deadline.
  while (out_r.get() >= 0 || err_r.get() >= 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      child.Kill();
      result.status = -1;
      return result;
    }
    // Closed ends are -1, which poll skips. The zeroed results mean an interrupted poll finds
    // nothing ready and goes round again with the remaining time.
    pollfd fds[3] = {{out_r.get(), POLLIN, 0}, {err_r.get(), POLLIN, 0}, {in_w.get(), POLLOUT, 0}};
    int r = ::poll(fds, 3, static_cast<int>(left.count()));
    if (r < 0 && errno != EINTR) ThrowErrno("poll");
    char buf[8192];
    Fd* readers[2] = {&out_r, &err_r};
    std::string* sinks[2] = {&result.out, &result.err};
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP | POLLERR))) {
        ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
        if (n > 0)
          sinks[i]->append(buf, static_cast<size_t>(n));
        else if (n == 0 || errno != EINTR)
          readers[i]->Close();
      }
    }
    if (fds[2].fd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t n =
          ::write(in_w.get(), options.input.data() + written, options.input.size() - written);
      if (n > 0) written += static_cast<size_t>(n);
      // Closing the pipe tells the program that its input is complete. A full pipe (EAGAIN) only
      // postpones the rest to the next round.
      if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == options.input.size())
        in_w.Close();
    }
  }
  in_w.Close();
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  auto status = child.Wait(std::max(left, std::chrono::milliseconds(0)));
  if (!status) {
    child.Kill();
    result.status = -1;
  } else {
    result.status = *status;
  }
  return result;
}

std::string Capture(const std::vector<std::string>& argv, const CommandOptions& options) {
  CommandResult r = RunCommand(argv, options);
  if (!r.ok()) {
    std::string cmd;
    for (const auto& a : argv) cmd += (cmd.empty() ? "" : " ") + a;
    throw std::runtime_error(cmd + ": " + r.Describe());
  }
  return r.out;
}

// "NAME=value" replaces the inherited variable, and a bare "NAME" removes it. Overrides apply in
// order, so the last one for a name counts.
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& overrides) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) env.emplace_back(*e);
  for (const auto& o : overrides) {
    std::string name = o.substr(0, o.find('='));
    std::erase_if(env, [&](const std::string& e) { return e.rfind(name + "=", 0) == 0; });
    if (o.find('=') != std::string::npos) env.push_back(o);
  }
  return env;
}

// Resolved once, at the first call, and kept for the life of the process. The path is empty if the
// link cannot be read.
const std::filesystem::path& OwnExecutable() {
  static const std::filesystem::path own = [] {
    std::error_code ec;
    return std::filesystem::read_symlink("/proc/self/exe", ec);
  }();
  return own;
}

std::string FindProgram(const std::string& name) {
  std::string found = LookupPath(name, ::getenv("PATH"));
  if (found.empty()) throw std::runtime_error(name + " not found along PATH");
  return found;
}

namespace {
// Fields of /proc/PID/stat after the command name, field 3 (state) first.
std::vector<std::string> StatFields(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(f, line)) return {};
  // The command name may itself contain spaces and parentheses, so the last one marks its end.
  // Field N of the file is then at index N - 3.
  auto close = line.rfind(')');
  if (close == std::string::npos) return {};
  std::istringstream rest(line.substr(close + 1));
  std::vector<std::string> fields;
  std::string field;
  while (rest >> field) fields.push_back(field);
  return fields;
}
} // namespace

// A pid of 0 means this process. The colon check stops "Vm" from matching "VmRSS:", and atol drops
// the unit: "VmRSS:  1234 kB" gives 1234. A missing process or key gives -1.
long StatusField(pid_t pid, std::string_view key) {
  std::ifstream status(pid == 0 ? std::string("/proc/self/status")
                                : "/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.size() > key.size() && line.starts_with(key) && line[key.size()] == ':')
      return std::atol(line.c_str() + key.size() + 1);
  return -1;
}

std::optional<char> ProcessState(pid_t pid) {
  auto f = StatFields(pid);
  if (f.empty()) return std::nullopt;
  return f[0][0];
}

// Paths are compared as text, so `exe` has to be the resolved absolute path, as OwnExecutable
// returns it.
std::vector<pid_t> ProcessesOf(const std::filesystem::path& exe) {
  std::vector<pid_t> found;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code gone; // it may end while we look
    if (std::filesystem::read_symlink(entry.path() / "exe", gone) == exe)
      found.push_back(static_cast<pid_t>(std::stol(name)));
  }
  return found;
}

// The group is field 5, hence index 2; -1 if the process is gone.
pid_t ProcessGroup(pid_t pid) {
  auto f = StatFields(pid);
  return f.size() > 2 ? static_cast<pid_t>(std::stol(f[2])) : -1;
}

// Zombies are left out, as they only wait to be reaped. A process that ends between the two reads
// gets group -1 and drops out too.
std::vector<pid_t> LiveGroupMembers(pid_t group) {
  std::vector<pid_t> live;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(name));
    const auto state = ProcessState(pid);
    if (state && *state != 'Z' && ProcessGroup(pid) == group) live.push_back(pid);
  }
  return live;
}

// If the file cannot be opened nothing is read, and the fields keep their initial values.
SchedStat SchedStatOf(pid_t pid) {
  SchedStat stat;
  std::ifstream("/proc/" + std::to_string(pid) + "/schedstat") >> stat.run_ns >> stat.wait_ns >>
      stat.slices;
  return stat;
}

// Field 22, hence index 19, in clock ticks since boot. Together with the pid it tells a process
// from a later one that reuses the number.
unsigned long long ProcessStartTime(pid_t pid) {
  auto f = StatFields(pid);
  return f.size() > 19 ? std::stoull(f[19]) : 0;
}

// The kernel lists children per thread, so the lists of all threads are joined. The result is
// sorted and free of repeats, and empty if the process is gone.
std::vector<pid_t> ChildPids(pid_t pid) {
  std::vector<pid_t> kids;
  std::error_code ec;
  for (const auto& task :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream f(task.path() / "children");
    pid_t k;
    while (f >> k) kids.push_back(k);
  }
  std::sort(kids.begin(), kids.end());
  kids.erase(std::unique(kids.begin(), kids.end()), kids.end());
  return kids;
}

} // namespace harness
