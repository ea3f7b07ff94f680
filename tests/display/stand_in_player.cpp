#include "display/stand_in_player.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "support/process.h"
#include "support/wait.h"

namespace harness {
namespace {

constexpr const char* kSystemPath = "/usr/local/bin:/usr/bin:/bin";

std::int64_t MonotonicNs() {
  timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  // Widened before the multiplication, so the product is computed in 64 bits: 3 s and 500 ns give
  // 3000000500.
  return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Keeps a value on one line of the log, which is read line by line. The backslash is doubled as
// well; otherwise a literal backslash followed by n would come back from Unescape as a newline.
std::string Escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '\n')
      out += "\\n";
    else
      out += c;
  }
  return out;
}

std::string Unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // A lone backslash at the very end has no partner, so it is kept as it is instead of reading
    // past the string.
    if (s[i] == '\\' && i + 1 < s.size()) {
      out += s[i + 1] == 'n' ? '\n' : s[i + 1];
      ++i;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::string ReadLink(const std::string& path) {
  char buf[PATH_MAX];
  ssize_t n = ::readlink(path.c_str(), buf, sizeof buf);
  // readlink does not terminate the buffer, so the length comes from n. Failure gives an empty
  // string, which callers have to tell from a path.
  return n < 0 ? std::string() : std::string(buf, static_cast<size_t>(n));
}

// The program starts its player under the name mpg123, and the kernel keeps
// that name (argv[0]) whatever happens to the file; the file's own name can
// read "mpg123 (deleted)" once a fixture has removed the folder.
bool IsPlayerName(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  return name == "mpg123" || name == "mpg123 (deleted)";
}

bool StartedAsPlayer(const char* argv0, const std::string& exe) {
  return (argv0 && IsPlayerName(argv0)) || IsPlayerName(exe);
}

// argv[0] before main(), for the static initializer below.
std::string OwnArgv0() {
  // The kernel separates the arguments with NUL bytes, so argv[0] is what precedes the first one.
  const std::string cmdline = ReadFile("/proc/self/cmdline");
  return cmdline.substr(0, cmdline.find('\0'));
}

// The config is a hidden sibling of the executable: /t/bin/mpg123 gives /t/bin/.mpg123.standin.
// The constructor and the player both derive the name here, so they agree on it.
std::filesystem::path ConfigFor(const std::string& exe) {
  std::filesystem::path p(exe);
  return p.parent_path() / ("." + p.filename().string() + ".standin");
}

void AppendRecord(const std::string& log, const std::string& record) {
  // Without O_CREAT a log that has been removed stays removed, and the record is dropped.
  int fd = ::open(log.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) return;
  // One write: records of players running side by side do not interleave.
  ssize_t ignored = ::write(fd, record.data(), record.size());
  (void)ignored;
  ::close(fd);
}

// The signal state a player was started with, read by a static initializer
// before the notes below replace its dispositions; empty when this process is
// no player.
struct StartSignals {
  std::string ignored, blocked; // hexadecimal, as /proc/self/status has them
};

StartSignals ReadStartSignals() {
  if (!StartedAsPlayer(OwnArgv0().c_str(), ReadLink("/proc/self/exe"))) return {};
  StartSignals start;
  std::istringstream status(ReadFile("/proc/self/status"));
  for (std::string line; std::getline(status, line);) {
    const std::size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    if (line.rfind("SigIgn:", 0) == 0) start.ignored = line.substr(tab + 1);
    if (line.rfind("SigBlk:", 0) == 0) start.blocked = line.substr(tab + 1);
  }
  return start;
}

const StartSignals start_signals = ReadStartSignals();

// -- Noting signals ------------------------------------------------------------
//
// Set up by a static initializer, before main() runs, so that a player notes
// whatever it is sent for its whole life. Only what is safe in a signal
// handler runs there.

char signal_log[PATH_MAX];

// Formats the line by hand in stack buffers, since stdio and allocation are not allowed in a
// signal handler. The line carries the signal number but not the pid of the player that got it.
void NoteSignal(int sig, siginfo_t* info, void*) {
  // A child of this process (the sanitizers' run time starts some) reports
  // its own end; only what another process sends is the program's doing.
  if (sig == SIGCHLD && info && info->si_code != SI_USER && info->si_code != SI_QUEUE &&
      info->si_code != SI_TKILL)
    return;
  char line[32] = "signal ";
  std::size_t n = std::strlen(line);
  char digits[12];
  int d = 0;
  do {
    // Digits come out lowest first and are copied back in reverse: 15 is stored as 5, 1 and
    // written as 15.
    digits[d++] = static_cast<char>('0' + sig % 10);
    sig /= 10;
  } while (sig > 0);
  while (d > 0) line[n++] = digits[--d];
  line[n++] = '\n';
  const int fd = ::open(signal_log, O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) return;
  [[maybe_unused]] const ssize_t written = ::write(fd, line, n);
  ::close(fd);
}

bool InstallSignalNotes() {
  const std::string exe = ReadLink("/proc/self/exe");
  if (!StartedAsPlayer(OwnArgv0().c_str(), exe)) return false;
  const std::string config = ReadFile(ConfigFor(exe));
  const std::string key = "\nsignals ";
  // The newline put in front lets the key match on the first line too, and only at the start of a
  // line.
  const std::size_t at = ("\n" + config).find(key);
  if (at == std::string::npos) return false;
  // `at` counts in the string with the extra newline, hence the minus one. For a config of "log
  // /a", newline, "signals /b", the key is found at 7, and 7 + 9 - 1 = 15 is where /b starts in
  // config.
  const std::size_t from = at + key.size() - 1;
  const std::string path = config.substr(from, config.find('\n', from) - from);
  // A path as long as the buffer is refused: copy() adds no terminator, so the last byte must stay
  // the zero that static storage starts with.
  if (path.empty() || path.size() >= sizeof signal_log) return false;
  path.copy(signal_log, path.size());
  struct sigaction note = {};
  note.sa_sigaction = NoteSignal;
  note.sa_flags = SA_RESTART | SA_SIGINFO;
  // Nothing more is blocked, so one handler may interrupt another; each call has its own buffers
  // and appends its line in one write.
  sigemptyset(&note.sa_mask);
  for (int sig = 1; sig < NSIG; ++sig) {
    // Faults would come back at once; KILL and STOP cannot be caught.
    if (sig == SIGKILL || sig == SIGSTOP || sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE ||
        sig == SIGILL || sig == SIGTRAP || sig == SIGSYS || sig == SIGABRT)
      continue;
    // The result is not checked: a signal number the system refuses is skipped and the loop goes
    // on.
    sigaction(sig, &note, nullptr);
  }
  return true;
}

[[maybe_unused]] const bool signal_notes_installed = InstallSignalNotes();

std::filesystem::path PingFor(const std::filesystem::path& signals) {
  return signals.string() + ".ping";
}

} // namespace

StandInPlayer::StandInPlayer(StandInOptions options) {
  dir_.Share();
  bin_ = dir_.MakeDir("bin");
  log_ = dir_.Write("starts.log", "", 0666); // writable also by a program run as nobody
  if (options.note_signals) signals_ = dir_.Write("signals.log", "", 0666);
  // The path recorded before any namespace of the row's: one made since in a
  // chroot would name this file by the machine's path.
  const std::string self = OwnExecutable().string();
  std::error_code ec;
  std::filesystem::create_hard_link(self, executable(), ec);
  if (ec) { // another file system
    std::filesystem::copy_file(self, executable(), ec);
    if (ec) throw std::system_error(ec, "StandInPlayer: copying " + self);
    ::chmod(executable().c_str(), 0755);
  }
  std::ostringstream config;
  config << "log " << log_.string() << "\n"
         << "sleep " << options.sleep_seconds << "\n"
         << "status " << options.exit_status << "\n"
         << "watch " << ::getpid() << " " << ProcessStartTime(::getpid()) << "\n";
  if (options.note_signals) config << "signals " << signals_.string() << "\n";
  dir_.Write(std::filesystem::path("bin") / ConfigFor(executable().string()).filename(),
             config.str());
}

StandInPlayer::~StandInPlayer() {
  // A player removed from under its feet before it has read its settings
  // cannot record its start; let every one started from here do so first.
  const bool recorded = WaitFor(
      [&] {
        const auto starts = Starts();
        for (pid_t pid : ProcessesOf(executable())) {
          const auto state = ProcessState(pid);
          // A process that is gone or a zombie will not record any more, so waiting for it would
          // only use up the timeout.
          if (!state || *state == 'Z') continue;
          if (std::none_of(starts.begin(), starts.end(),
                           [&](const PlayerStart& s) { return s.pid == pid; }))
            return false;
        }
        return true;
      },
      10s);
  if (!recorded) std::fprintf(stderr, "stand-in player: a start went unrecorded\n");
}

std::string StandInPlayer::Path() const { return bin_.string() + ":" + kSystemPath; }

std::vector<PlayerStart> StandInPlayer::Starts() const { return ParsePlayerLog(ReadFile(log_)); }

// Counts from the construction of this object, not from the call: after two starts, pass 3 to wait
// for the next one.
bool StandInPlayer::WaitForStarts(std::size_t n, std::chrono::milliseconds timeout) const {
  return WaitFor([&] { return Starts().size() >= n; }, timeout);
}

std::string StandInPlayer::Signals() const {
  std::istringstream in(ReadFile(signals_));
  std::string line, signals;
  while (std::getline(in, line))
    if (line.rfind("signal ", 0) == 0) signals += line + "\n";
  return signals;
}

// Writes a new request number to the ping file and polls the signal log for each player's answer.
// Returns false on timeout, and true at once for an empty `pids`.
bool StandInPlayer::Barrier(const std::vector<pid_t>& pids,
                            std::chrono::milliseconds timeout) const {
  if (signals_.empty()) throw std::logic_error("StandInPlayer: Barrier needs note_signals");
  const std::string ping = ReadFile(PingFor(signals_));
  // Requests count up from 1, so answers to an earlier Barrier, still in the log, do not satisfy
  // this one.
  const long request = (ping.empty() ? 0 : std::stol(ping)) + 1;
  dir_.Write(PingFor(signals_).filename(), std::to_string(request), 0666);
  return WaitFor(
      [&] {
        const std::string log = ReadFile(signals_);
        for (pid_t pid : pids) {
          const auto state = ProcessState(pid);
          if (!state || *state == 'Z') continue; // gone: nothing more to note
          const std::string answer = "pong " + std::to_string(pid) + " " + std::to_string(request);
          if (log.find(answer + "\n") == std::string::npos) return false;
        }
        return true;
      },
      timeout);
}

std::optional<int> RunAsStandInPlayer(int argc, char** argv) {
  const std::string exe = ReadLink("/proc/self/exe");
  if (!StartedAsPlayer(argc > 0 ? argv[0] : nullptr, exe)) return std::nullopt;
  // From here on a player, whatever is missing: never the test suite in a
  // player's place.
  struct stat st;
  const std::filesystem::path config_path = ConfigFor(exe);
  if (exe.empty() || ::stat(config_path.c_str(), &st) != 0) {
    std::fprintf(stderr, "stand-in player: no %s\n", config_path.c_str());
    return 127;
  }

  // The descriptors first, before this process opens anything itself; the
  // directory stream's own descriptor is left out.
  std::map<int, std::string> fds;
  if (DIR* d = ::opendir("/proc/self/fd")) {
    int own = ::dirfd(d);
    while (dirent* e = ::readdir(d)) {
      if (e->d_name[0] == '.') continue;
      int fd = std::atoi(e->d_name);
      if (fd != own) fds[fd] = ReadLink(std::string("/proc/self/fd/") + e->d_name);
    }
    ::closedir(d);
  }
  std::int64_t started = MonotonicNs();

  std::string log, signals;
  int sleep_seconds = 0, status = 0;
  pid_t watch = 0;
  unsigned long long watch_start = 0;
  {
    std::ifstream config(config_path);
    std::string key;
    while (config >> key) {
      if (key == "log") {
        config >> std::ws;
        std::getline(config, log);
      } else if (key == "sleep")
        config >> sleep_seconds;
      else if (key == "status")
        config >> status;
      else if (key == "watch")
        config >> watch >> watch_start;
      else if (key == "signals") {
        config >> std::ws;
        std::getline(config, signals);
      }
    }
  }

  char cwd[PATH_MAX];
  std::ostringstream rec;
  rec << "start " << ::getpid() << "\n"
      << "ppid " << ::getppid() << "\n"
      << "pgid " << ::getpgrp() << "\n"
      << "uid " << ::getuid() << "\n"
      << "time " << started << "\n"
      << "exe " << Escape(exe) << "\n"
      << "cwd " << Escape(::getcwd(cwd, sizeof cwd) ? cwd : "") << "\n"
      << "argc " << argc << "\n";
  for (int i = 0; i < argc; ++i) rec << "arg " << Escape(argv[i]) << "\n";
  for (const auto& [fd, target] : fds) rec << "fd " << fd << " " << Escape(target) << "\n";
  rec << "sigign " << start_signals.ignored << "\n"
      << "sigblk " << start_signals.blocked << "\n";
  rec << ".\n";
  AppendRecord(log, rec.str());

  if (sleep_seconds > 0) {
    // Playing: but never outlive the test binary that made us.
    auto end = MonotonicNs() + static_cast<std::int64_t>(sleep_seconds) * 1000000000;
    long answered = 0;
    while (MonotonicNs() < end) {
      if (!signals.empty()) { // answered here, never inside a handler
        const std::string ping = ReadFile(PingFor(signals));
        const long request = ping.empty() ? 0 : std::atol(ping.c_str());
        if (request > answered) {
          answered = request;
          AppendRecord(signals,
                       "pong " + std::to_string(::getpid()) + " " + std::to_string(request) + "\n");
        }
      }
      if (watch > 0) { // a dead test binary may linger as a zombie
        auto state = ProcessState(watch);
        if (!state || *state == 'Z' || ProcessStartTime(watch) != watch_start) return status;
      }
      ::usleep(50000);
    }
    std::ostringstream done;
    done << "end " << ::getpid() << "\n"
         << "time " << MonotonicNs() << "\n"
         << ".\n";
    AppendRecord(log, done.str());
  }
  return status;
}

std::vector<PlayerStart> ParsePlayerLog(const std::string& text) {
  std::vector<PlayerStart> starts;
  std::istringstream in(text);
  std::string line;
  PlayerStart cur;
  bool in_start = false, in_end = false;
  pid_t end_pid = 0;
  std::int64_t end_time = 0;
  while (std::getline(in, line)) {
    std::string key = line.substr(0, line.find(' '));
    std::string value = line.size() > key.size() ? line.substr(key.size() + 1) : "";
    if (key == ".") {
      if (in_start) starts.push_back(cur);
      if (in_end)
        for (auto& s : starts)
          if (s.pid == end_pid) s.ended_ns = end_time;
      cur = PlayerStart{};
      in_start = in_end = false;
    } else if (key == "start") {
      in_start = true;
      cur.pid = std::stoi(value);
    } else if (key == "end") {
      in_end = true;
      end_pid = std::stoi(value);
    } else if (key == "time") {
      (in_end ? end_time : cur.started_ns) = std::stoll(value);
    } else if (key == "ppid") {
      cur.ppid = std::stoi(value);
    } else if (key == "pgid") {
      cur.pgid = std::stoi(value);
    } else if (key == "uid") {
      cur.uid = static_cast<uid_t>(std::stoul(value));
    } else if (key == "exe") {
      cur.exe = Unescape(value);
    } else if (key == "cwd") {
      cur.cwd = Unescape(value);
    } else if (key == "arg") {
      cur.argv.push_back(Unescape(value));
    } else if (key == "sigign" && !value.empty()) {
      cur.ignored_signals = std::stoull(value, nullptr, 16);
    } else if (key == "sigblk" && !value.empty()) {
      cur.blocked_signals = std::stoull(value, nullptr, 16);
    } else if (key == "fd") {
      auto space = value.find(' ');
      cur.fds[std::stoi(value.substr(0, space))] =
          space == std::string::npos ? "" : Unescape(value.substr(space + 1));
    }
  }
  return starts;
}

} // namespace harness
