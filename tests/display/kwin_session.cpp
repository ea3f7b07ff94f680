#include "display/kwin_session.h"

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "support/wait.h"

namespace harness {
namespace {

// A value of `name` in an environment dumped by env(1); empty when unset.
std::string ValueIn(const std::string& dump, const std::string& name) {
  std::istringstream in(dump);
  for (std::string line; std::getline(in, line);)
    if (line.starts_with(name + "=")) return line.substr(name.size() + 1);
  return {};
}

} // namespace

KWinSession::KWinSession(KWinSessionOptions options)
    : options_(std::move(options)), desktop_(DesktopNamed(options_.desktop)) {
  try {
    Start();
  } catch (...) {
    Shutdown();
    throw;
  }
}

KWinSession::~KWinSession() { Shutdown(); }

void KWinSession::Start() {
  if (options_.outputs.empty()) throw std::invalid_argument("KWinSession: no outputs");
  const Rect& first = options_.outputs.front();

  // Its file capability (cap_sys_resource) makes exec fail where the
  // process may not gain it, as in a container; a plain copy has none and
  // runs alike.
  const std::filesystem::path binary = dir_ / "bin" / desktop_.command.front();
  std::filesystem::create_directories(binary.parent_path());
  std::filesystem::copy_file(FindProgram(desktop_.command.front()), binary);
  std::filesystem::permissions(binary, std::filesystem::perms(0755));

  // ScreenShot2 answers a process whose executable a desktop file names
  // with its key; kwin finds the file in its data folder.
  std::error_code ec;
  const auto self = std::filesystem::canonical("/proc/self/exe", ec);
  const auto data = dir_.MakeDir("data");
  dir_.Write("data/applications/orvalen-tests.desktop", ScreenshotDesktopEntry(self));

  const std::string socket_name = "orvalen-kwin-" + std::to_string(::getpid());
  const auto runtime = dir_.MakeDir("runtime", 0700);
  socket_ = (runtime / socket_name).string();

  // The one client kwin starts itself, once its servers are up: it leaves
  // the session's environment behind for the tests.
  const auto ready = dir_ / "ready.env";
  const std::string dump = "/bin/sh -c \"env > '" + (dir_ / "ready.tmp").string() + "' && mv '" +
                           (dir_ / "ready.tmp").string() + "' '" + ready.string() + "'\"";

  SpawnOptions kwin;
  kwin.argv = {"dbus-run-session", "--", binary.string()};
  kwin.argv.insert(kwin.argv.end(), desktop_.command.begin() + 1, desktop_.command.end());
  kwin.argv.insert(kwin.argv.end(),
                   {"--width", std::to_string(first.width), "--height",
                    std::to_string(first.height), "--output-count",
                    std::to_string(options_.outputs.size()), "--socket", socket_name, dump});
  std::vector<std::string> env = {"HOME=" + dir_.MakeDir("home").string(),
                                  "XDG_CONFIG_HOME=" + dir_.MakeDir("config").string(),
                                  "XDG_CACHE_HOME=" + dir_.MakeDir("cache").string(),
                                  "XDG_DATA_HOME=" + data.string(),
                                  "XDG_RUNTIME_DIR=" + runtime.string(),
                                  "XDG_SESSION_TYPE=wayland",
                                  "WAYLAND_DISPLAY",
                                  "DISPLAY",
                                  "XAUTHORITY",
                                  "DBUS_SESSION_BUS_ADDRESS",
                                  "QT_QPA_PLATFORM"};
  // What the observer needs of it: the fake input of any client, and what
  // its scripts print in its log.
  env.insert(env.end(),
             {"KWIN_WAYLAND_NO_PERMISSION_CHECKS=1", "QT_LOGGING_RULES=kwin_scripting.debug=true"});
  kwin.env = EnvironmentWith(env);
  kwin.stdout_path = dir_ / "kwin.log";
  kwin.stderr_path = dir_ / "kwin.log";
  kwin.own_process_group = true; // its bus and XWayland go with it
  kwin.death_signal = SIGTERM;
  compositor_.emplace(kwin);

  const bool up =
      WaitFor([&] { return !compositor_->Running() || std::filesystem::exists(ready); }, 30s, 10ms);
  if (!up || !compositor_->Running())
    throw std::runtime_error("KWinSession: " + desktop_.name + " did not start: " + Log());
  const std::string started = ReadFile(ready);
  bus_ = ValueIn(started, "DBUS_SESSION_BUS_ADDRESS");
  display_ = ValueIn(started, "DISPLAY");
  if (bus_.empty()) throw std::runtime_error("KWinSession: no session bus: " + Log());
  observer_.emplace(KWinEndpoints{
      .socket = socket_, .bus = bus_, .log = dir_ / "kwin.log", .folder = dir_.MakeDir("scripts")});
  if (const std::string reason = observer_->NoPictures(); !reason.empty())
    throw SkipReason(desktop_.name + ": " + reason);
  observer_->MakeInputDevice();
  // Read once: nothing in a test adds or removes one.
  outputs_ = observer_->Outputs();
  if (outputs_.size() != options_.outputs.size())
    throw std::runtime_error("KWinSession: " + std::to_string(outputs_.size()) +
                             " outputs: " + Log());
}

void KWinSession::Shutdown() {
  observer_.reset();
  if (compositor_) compositor_->Stop(SIGTERM, 5s);
  compositor_.reset();
}

std::vector<std::string> KWinSession::ClientEnv() const {
  // GDK's Wayland backend opens no display without a runtime folder, even
  // with the socket's absolute path.
  std::vector<std::string> env = {"WAYLAND_DISPLAY=" + socket_,
                                  "XDG_RUNTIME_DIR=" + (dir_ / "runtime").string(),
                                  "XDG_SESSION_TYPE=wayland", "XAUTHORITY"};
  env.push_back(display_.empty() ? "DISPLAY" : "DISPLAY=" + display_);
  return env;
}

std::string KWinSession::Log() const {
  std::string text;
  std::istringstream in(ReadFile(dir_ / "kwin.log"));
  for (std::string line; std::getline(in, line);)
    if (line.find(kObserverScript) == std::string::npos) text += line + "\n";
  return "[kwin] " + (text.size() > 4000 ? "..." + text.substr(text.size() - 4000) : text);
}

} // namespace harness
