#include "platform/process/process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <algorithm>
#include <cstdint>
#include <vector>

#include <glib-unix.h>
#include <glib.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool IsQuote(char c) { return c == '"' || c == '\''; }

// What a search along PATH takes: anything that exists but a directory, which
// would only hide a program of the same name further on. A file that cannot
// be run is still taken; the child reports it.
bool IsProgramCandidate(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// The signal state the program was started with: children get it back, as a
// shell's children get what the shell was given, so that a player started
// under nohup ignores the hang-up too. Read by a static initializer, before
// main(): the earliest point of ours, before GLib or GTK have set anything
// (their own initializers set no signal), and no static initializer starts a
// process.
struct StartSignals {
  sigset_t ignored;
  sigset_t blocked;
};

StartSignals ReadStartSignals() noexcept {
  StartSignals start;
  sigemptyset(&start.ignored);
  for (int sig = 1; sig < NSIG; ++sig) {
    struct sigaction action;
    if (::sigaction(sig, nullptr, &action) == 0 && action.sa_handler == SIG_IGN)
      sigaddset(&start.ignored, sig);
  }
  pthread_sigmask(SIG_SETMASK, nullptr, &start.blocked);
  return start;
}

const StartSignals start_signals = ReadStartSignals();

// posix_spawn's attribute and action objects, destroyed on every way out.
class SpawnSettings {
public:
  SpawnSettings() {
    if (posix_spawnattr_init(&attr_) != 0) throw EProcess("Failed to Fork process");
    if (posix_spawn_file_actions_init(&actions_) != 0) {
      posix_spawnattr_destroy(&attr_);
      throw EProcess("Failed to Fork process");
    }
  }
  ~SpawnSettings() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attr_);
  }
  SpawnSettings(const SpawnSettings&) = delete;
  SpawnSettings& operator=(const SpawnSettings&) = delete;

  posix_spawnattr_t attr_;
  posix_spawn_file_actions_t actions_;
};

// One reaper for every child the launcher starts. A child watch per pid
// would hold a descriptor per running child; here a SIGCHLD handler wakes the
// main loop through one eventfd, and the loop reaps, without waiting, only
// the pids it started: other children of the process are left to their owners.
class Reaper {
public:
  // Set up before the first child, so that no child's end can go unnoticed.
  static Reaper& Get() {
    static Reaper* reaper = new Reaper; // lives as long as the process
    return *reaper;
  }

  void Adopt(pid_t pid) { pids_.push_back(pid); }

private:
  Reaper() {
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_ < 0) throw EProcess("Failed to Fork process");
    const guint source = g_unix_fd_add(wake_, G_IO_IN, &Reaper::OnWake, this);
    // The handler may run as soon as it is installed: it reads only these two.
    struct sigaction action = {};
    action.sa_sigaction = &Reaper::OnChildEnded;
    action.sa_flags = SA_SIGINFO | SA_RESTART | SA_NOCLDSTOP;
    sigemptyset(&action.sa_mask);
    if (::sigaction(SIGCHLD, &action, &previous_) != 0) {
      // Without the handler no child would ever be reaped: start none.
      g_source_remove(source);
      ::close(wake_);
      wake_ = -1;
      throw EProcess("Failed to Fork process");
    }
  }

  static void OnChildEnded(int sig, siginfo_t* info, void* context) {
    const int saved = errno;
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake_, &one, sizeof one);
    errno = saved;
    // Whoever handled SIGCHLD before us still hears of it.
    const struct sigaction& previous = previous_;
    if (previous.sa_flags & SA_SIGINFO) {
      if (previous.sa_sigaction) previous.sa_sigaction(sig, info, context);
    } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
      previous.sa_handler(sig);
    }
  }

  static gboolean OnWake(gint fd, GIOCondition, gpointer data) {
    std::uint64_t count;
    while (::read(fd, &count, sizeof count) > 0) {
    }
    static_cast<Reaper*>(data)->ReapFinished();
    return G_SOURCE_CONTINUE;
  }

  void ReapFinished() {
    std::erase_if(pids_, [](pid_t pid) {
      int status;
      const pid_t rc = ::waitpid(pid, &status, WNOHANG);
      return rc == pid || (rc < 0 && errno == ECHILD);
    });
  }

  static inline int wake_ = -1;
  static inline struct sigaction previous_ = {};
  std::vector<pid_t> pids_;
};

} // namespace

TProcess::TProcess(TComponent* owner) : TComponent(owner) {}

std::vector<std::string> SplitCommandLine(std::string_view command_line) {
  std::vector<std::string> words;
  std::string word;
  char open_quote = 0;
  auto finish_word = [&] {
    if (word.size() >= 2 && IsQuote(word.front()) && word.back() == word.front())
      word = word.substr(1, word.size() - 2);
    if (!word.empty()) words.push_back(std::move(word));
    word.clear();
  };
  for (char c : command_line) {
    if (open_quote != 0) {
      if (c == open_quote) open_quote = 0;
      word += c;
    } else if (IsBlank(c)) {
      finish_word();
    } else {
      if (IsQuote(c)) open_quote = c;
      word += c;
    }
  }
  finish_word();
  return words;
}

std::optional<std::string> FindInPath(std::string_view name, std::string_view path_list) {
  if (name.empty()) return std::nullopt; // "entry/" would find the directory itself
  while (true) {
    const auto colon = path_list.find(':');
    const std::string_view entry = path_list.substr(0, colon);
    if (!entry.empty()) {
      std::string candidate(entry);
      if (candidate.back() != '/') candidate += '/';
      candidate += name;
      if (IsProgramCandidate(candidate)) return candidate;
    }
    if (colon == std::string_view::npos) break;
    path_list.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

void TProcess::Execute() {
  std::vector<std::string> args = SplitCommandLine(command_line_);
  const std::string name = args.empty() ? std::string() : args.front();
  // Without PATH there is nowhere to look: no built-in default directories.
  const char* path_list = std::getenv("PATH");
  const std::optional<std::string> program = FindInPath(name, path_list ? path_list : "");
  if (!program) throw EProcess("Executable not found: \"" + name + "\"");

  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  Reaper& reaper = Reaper::Get();
  SpawnSettings settings;
  // GLib, GTK and we block, ignore and handle signals of our own: the child
  // gets the mask and the ignored set the program started with, and every
  // other signal at its default. A handler would be reset by exec anyway; a
  // signal ignored at start that a handler of ours has taken over since
  // (SIGCHLD, by the reaper) goes to its default too, as posix_spawn can set
  // no signal to ignored. Descriptors of ours, whether close-on-exec or not,
  // stay here. The set is filled by hand: sigfillset leaves out glibc's two
  // internal signals, which posix_spawn would then hand on as ignored.
  sigset_t to_default;
  std::memset(&to_default, 0xff, sizeof to_default);
  for (int sig = 1; sig < NSIG; ++sig)
    if (sigismember(&start_signals.ignored, sig) == 1) sigdelset(&to_default, sig);
  if (posix_spawnattr_setsigdefault(&settings.attr_, &to_default) != 0 ||
      posix_spawnattr_setsigmask(&settings.attr_, &start_signals.blocked) != 0 ||
      posix_spawnattr_setflags(&settings.attr_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK) !=
          0 ||
      posix_spawn_file_actions_addclosefrom_np(&settings.actions_, 3) != 0)
    throw EProcess("Failed to Fork process");

  // glibc creates the child with CLONE_VM | CLONE_VFORK: no page tables are
  // copied, so this costs the same however large we are.
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, program->c_str(), &settings.actions_, &settings.attr_,
                             argv.data(), environ);
  if (rc == EAGAIN || rc == ENOMEM) throw EProcess("Failed to Fork process");
  // Any other error is the child's: it could not run the file, ended with
  // status 127 and has already been reaped by posix_spawn. Nobody is told.
  if (rc != 0) return;

  reaper.Adopt(pid);
}

} // namespace platform
