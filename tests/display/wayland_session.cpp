#include "display/wayland_session.h"

#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>

#include "display/wayland_observer.h"
#include "support/wait.h"

namespace harness {
namespace {

// The unprivileged user a compositor that refuses root runs as, created
// (with no home and no login) the first time a session needs it. Rows run
// side by side: a user another row created meanwhile is as good.
std::string EnsureUser(const std::string& name) {
  if (::getpwnam(name.c_str())) return name;
  const CommandResult made = RunCommand({"useradd", "--system", "--no-create-home", "--user-group",
                                         "--shell", "/usr/sbin/nologin", name});
  if (!::getpwnam(name.c_str()))
    throw WaylandSession::SkipReason("cannot create the user " + name + ": " + made.Describe());
  return name;
}

std::string Number(int n) { return std::to_string(n); }

} // namespace

WaylandSession::WaylandSession(WaylandSessionOptions options)
    : options_(std::move(options)), desktop_(DesktopNamed(options_.desktop)) {
  if (desktop_.kind == DesktopKind::kX11WindowManager)
    throw std::invalid_argument("WaylandSession: " + desktop_.name + " is no compositor");
  try {
    Start();
  } catch (...) {
    Shutdown();
    throw;
  }
}

WaylandSession::~WaylandSession() { Shutdown(); }

std::vector<std::string> WaylandSession::CompositorEnv() const {
  std::vector<std::string> env = {"HOME=" + (dir_ / "home").string(),
                                  "XDG_CONFIG_HOME=" + (dir_ / "config").string(),
                                  "XDG_CACHE_HOME=" + (dir_ / "cache").string(),
                                  "XDG_DATA_HOME=" + (dir_ / "data").string(),
                                  "XDG_RUNTIME_DIR=" + runtime_.string(),
                                  "WAYLAND_DISPLAY",
                                  "WAYLAND_SOCKET",
                                  "DISPLAY",
                                  "XAUTHORITY",
                                  "SWAYSOCK",
                                  "DBUS_SESSION_BUS_ADDRESS=disabled:",
                                  "XDG_SESSION_TYPE=wayland"};
  env.insert(env.end(), desktop_.env.begin(), desktop_.env.end());
  env.push_back("WLR_HEADLESS_OUTPUTS=" + Number(static_cast<int>(options_.outputs.size())));
  return EnvironmentWith(env);
}

void WaylandSession::Start() {
  if (::geteuid() == 0) {
    if (desktop_.user.empty())
      throw std::invalid_argument("WaylandSession: " + desktop_.name + " names no user for root");
    user_ = EnsureUser(desktop_.user);
  }
  const passwd* pw = user_.empty() ? ::getpwuid(::geteuid()) : ::getpwnam(user_.c_str());
  if (!pw) throw SkipReason("no passwd entry for the compositor's user");
  const uid_t uid = pw->pw_uid;
  const gid_t gid = pw->pw_gid;

  // The user enters the session's folder and owns its homes; nothing else of
  // it is theirs.
  dir_.Share();
  for (const char* home : {"home", "config", "cache", "data"}) {
    const auto made = dir_.MakeDir(home, 0700);
    if (::chown(made.c_str(), uid, gid) != 0)
      throw std::runtime_error("WaylandSession: cannot hand " + made.string() + " over");
  }
  dir_.MakeDir("client-runtime", 0700);
  runtime_ = dir_.MakeDir("runtime", 0700);
  if (::chown(runtime_.c_str(), uid, gid) != 0)
    throw std::runtime_error("WaylandSession: cannot hand the runtime folder over");

  // The outputs in the layout, then the row's own lines; with XWayland, its
  // display written down by a child of the compositor, which has it in its
  // environment from the start. XWayland runs from the start and for the
  // whole session: started on demand, sway 1.10 ends it once its clients
  // have gone a while, and a new one has lost the resolution and the
  // access the session gave the old one.
  const bool xwayland = desktop_.kind == DesktopKind::kXWaylandCompositor;
  std::string config;
  for (size_t i = 0; i < options_.outputs.size(); ++i) {
    const Rect& o = options_.outputs[i];
    config += "output HEADLESS-" + Number(static_cast<int>(i + 1)) + " mode --custom " +
              Number(o.width) + "x" + Number(o.height) + " position " + Number(o.x) + " " +
              Number(o.y) + "\n";
  }
  config += desktop_.config_text;
  const auto display_file = runtime_ / "x-display";
  config += xwayland ? "xwayland force\nexec printenv DISPLAY > " + display_file.string() + "\n"
                     : "xwayland disable\n";
  const auto config_path = dir_.Write("compositor.config", config);

  SpawnOptions compositor;
  compositor.argv = desktop_.command;
  compositor.argv.insert(compositor.argv.end(), {desktop_.config_option, config_path.string()});
  compositor.env = CompositorEnv();
  compositor.as_user = user_;
  compositor.cwd = dir_ / "home";
  compositor.stdout_path = dir_ / "compositor.log";
  compositor.stderr_path = dir_ / "compositor.log";
  compositor.own_process_group = true; // XWayland and the config's children go with it
  compositor.death_signal = SIGTERM;
  compositor_.emplace(compositor);

  // Its sockets in the runtime folder, then the outputs on its IPC.
  const bool sockets = WaitFor(
      [&] {
        if (!compositor_->Running()) return true;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(runtime_, ec)) {
          const std::string name = entry.path().filename().string();
          if (!entry.is_socket()) continue;
          if (name.starts_with("wayland-")) socket_ = entry.path().string();
          if (name.starts_with("sway-ipc.")) ipc_socket_ = entry.path().string();
        }
        return !socket_.empty() && !ipc_socket_.empty();
      },
      20s, 10ms);
  if (!sockets || !compositor_->Running())
    throw std::runtime_error("WaylandSession: " + desktop_.name + " did not start: " + Log());
  const bool placed = WaitFor(
      [&] {
        try {
          const std::vector<Output> outputs = Outputs();
          if (outputs.size() != options_.outputs.size()) return false;
          for (size_t i = 0; i < outputs.size(); ++i)
            if (outputs[i].rect != options_.outputs[i]) return false;
          return true;
        } catch (const std::runtime_error&) {
          return false;
        }
      },
      20s, 10ms);
  if (!placed)
    throw std::runtime_error("WaylandSession: " + desktop_.name +
                             " did not lay out its outputs: " + Log());

  if (xwayland) {
    const bool named = WaitFor(
        [&] {
          display_ = ReadFile(display_file);
          if (const auto end = display_.find('\n'); end != std::string::npos) display_.resize(end);
          return !compositor_->Running() || display_.starts_with(":");
        },
        20s, 10ms);
    if (!named || !compositor_->Running())
      throw std::runtime_error("WaylandSession: no XWayland display: " + Log());
    // Root is another user there: the compositor's user lets it in, once
    // XWayland has started for this very client.
    const bool open = WaitFor(
        [&] {
          return user_.empty() || RunAsCompositorUser({"xhost", "+si:localuser:root"}).ok() ||
                 !compositor_->Running();
        },
        20s, 50ms);
    if (!open || !compositor_->Running())
      throw std::runtime_error("WaylandSession: XWayland did not let root in: " + Log());
  }
  observer_ = std::make_unique<WaylandObserver>(*this);
}

void WaylandSession::Shutdown() {
  observer_.reset();
  if (compositor_) compositor_->Stop(SIGTERM, 5s);
  compositor_.reset();
}

// A user's clients have a runtime folder of their own too (root's here, not
// the compositor's user's).
std::vector<std::string> WaylandSession::ClientEnv() const {
  return {"WAYLAND_DISPLAY=" + socket_, display_.empty() ? "DISPLAY" : "DISPLAY=" + display_,
          "XAUTHORITY", "XDG_RUNTIME_DIR=" + (dir_ / "client-runtime").string(),
          "XDG_SESSION_TYPE=wayland"};
}

CommandResult WaylandSession::RunAsCompositorUser(const std::vector<std::string>& argv) const {
  std::vector<std::string> command;
  if (!user_.empty())
    command = {"setpriv", "--reuid=" + user_, "--regid=" + user_, "--clear-groups", "--"};
  command.insert(command.end(), argv.begin(), argv.end());
  CommandOptions options;
  options.timeout = 10s;
  options.env = {"WAYLAND_DISPLAY=" + socket_, "XDG_RUNTIME_DIR=" + runtime_.string(),
                 "DISPLAY=" + display_, "HOME=" + (dir_ / "home").string()};
  return RunCommand(command, options);
}

Json WaylandSession::Ipc(const std::string& type, const std::vector<std::string>& args) const {
  std::vector<std::string> command = {"swaymsg", "--raw", "-s", ipc_socket_, "-t", type};
  command.insert(command.end(), args.begin(), args.end());
  CommandOptions options;
  options.timeout = 10s;
  return ParseJson(Capture(command, options));
}

std::vector<Output> WaylandSession::Outputs() const {
  std::vector<Output> outputs;
  for (const Json& o : Ipc("get_outputs").items) {
    if (!o["active"].boolean) continue;
    const Json& r = o["rect"];
    outputs.push_back({o["name"].text,
                       {static_cast<int>(r["x"].Int()), static_cast<int>(r["y"].Int()),
                        static_cast<int>(r["width"].Int()), static_cast<int>(r["height"].Int())}});
  }
  return InLayoutOrder(std::move(outputs));
}

// sway opens a window on the output it has in focus, which is not the
// first one at start on every version (1.10 focuses its last).
void WaylandSession::SendNewWindowsTo(const Rect& output) {
  for (const Output& o : Outputs())
    if (o.rect == output) {
      Ipc("command", {"focus", "output", o.name});
      return;
    }
  std::ostringstream what;
  what << "WaylandSession: no output at " << output;
  throw std::runtime_error(what.str());
}

std::string WaylandSession::Log() const {
  const std::string text = ReadFile(dir_ / "compositor.log");
  return "[" + desktop_.name + "] " +
         (text.size() > 4000 ? "..." + text.substr(text.size() - 4000) : text);
}

} // namespace harness
