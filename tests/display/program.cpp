#include "display/program.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <system_error>

#include "display/x_window.h"
#include "support/wait.h"

#ifndef ORVALEN_EXE
#error "ORVALEN_EXE must name the built program"
#endif
#ifndef ORVALEN_SOURCE_DIR
#error "ORVALEN_SOURCE_DIR must name the source tree"
#endif

namespace harness {

std::filesystem::path BuiltProgram() {
  const char* other = std::getenv("ORVALEN_PROGRAM");
  return other && *other ? other : ORVALEN_EXE;
}
std::filesystem::path SourceDir() { return ORVALEN_SOURCE_DIR; }

// It links the library by name.
bool ProgramSpeaksLayerShell() {
  static const bool speaks =
      ReadFile(BuiltProgram()).find("libgtk-layer-shell.so") != std::string::npos;
  return speaks;
}

// Sanitizer suppression files may lie where `nobody` cannot read them (a
// checkout in a private home); the run gets copies of its own.
void Program::ShareSuppressions(std::vector<std::string>& env) const {
  for (auto& entry : env) {
    if (entry.rfind("LSAN_OPTIONS=", 0) != 0 && entry.rfind("ASAN_OPTIONS=", 0) != 0 &&
        entry.rfind("UBSAN_OPTIONS=", 0) != 0)
      continue;
    auto at = entry.find("suppressions=");
    if (at == std::string::npos) continue;
    at += std::string("suppressions=").size();
    auto end = entry.find(':', at);
    std::string file = entry.substr(at, end == std::string::npos ? end : end - at);
    std::string name = entry.substr(0, entry.find('_')) + ".supp";
    auto copy = root_.Write(name, ReadFile(file));
    entry.replace(at, file.size(), copy.string());
  }
}

Program::Program(ProgramOptions options) : options_(std::move(options)), player_(options_.player) {
  // Everything readable by others, so that the `nobody` case sees the same tree.
  root_.Share();
  app_ = root_.MakeDir("app");
  work_ = root_.MakeDir("work");
  std::error_code ec;
  std::filesystem::create_hard_link(BuiltProgram(), executable(), ec);
  if (ec) {
    std::filesystem::copy_file(BuiltProgram(), executable(), ec);
    if (ec) throw std::system_error(ec, "Program: copying " + BuiltProgram().string());
  }
  std::filesystem::permissions(executable(), std::filesystem::perms(0755));
  if (options_.phrases) root_.Write("app/ToRead.txt", *options_.phrases);
  if (options_.through_symlink) {
    root_.MakeDir("link");
    std::filesystem::create_symlink(executable(), link());
  }
}

Program::~Program() {
  Kill();
  std::string log = SanitizerLog();
  if (log.find("ERROR: ") != std::string::npos)
    ADD_FAILURE() << "the sanitizers reported on the program:\n" << log;
}

void Program::RouteSanitizerOutput(std::vector<std::string>& env) const {
  // Written by the program's user, who may be nobody.
  std::string log = root_.MakeDir("sanitizer", 0777) / "log";
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
    std::string prefix = std::string(name) + "=";
    auto it = std::find_if(env.begin(), env.end(),
                           [&](const std::string& e) { return e.rfind(prefix, 0) == 0; });
    if (it == env.end())
      env.push_back(prefix + "log_path=" + log);
    else
      *it += (it->size() > prefix.size() ? ":log_path=" : "log_path=") + log;
  }
}

std::string Program::SanitizerLog() const {
  std::string text;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(root_ / "sanitizer", ec))
    text += ReadFile(entry.path());
  return text;
}

void Program::Start() {
  if (child_) throw std::logic_error("Program: started twice");
  SpawnOptions launch;
  launch.exe = (options_.through_symlink ? link() : executable()).string();
  launch.argv = {options_.argv0.empty() ? launch.exe : options_.argv0};
  if (!options_.wrapper.empty()) {
    launch.argv = options_.wrapper;
    launch.argv.push_back(launch.exe);
    launch.exe = FindProgram(options_.wrapper.front());
  }
  std::vector<std::string> env = options_.env;
  env.push_back("PATH=" + options_.path.value_or(player_.Path()));
  launch.env = EnvironmentWith(env);
  if (options_.as_nobody) ShareSuppressions(*launch.env);
  RouteSanitizerOutput(*launch.env);
  launch.cwd = options_.cwd.empty() ? work_ : options_.cwd;
  launch.stdout_path = root_ / "stdout.txt";
  launch.stderr_path = root_ / "stderr.txt";
  launch.own_process_group = true;
  launch.as_nobody = options_.as_nobody;
  launch.limits = options_.limits;
  launch.ignored_signals = options_.ignored_signals;
  child_.emplace(launch);
}

pid_t Program::pid() const {
  if (!child_) throw std::logic_error("Program: not started");
  return child_->pid();
}

bool Program::Running() { return child_ && child_->Running(); }

std::optional<int> Program::WaitExit(std::chrono::milliseconds timeout) {
  if (!child_) throw std::logic_error("Program: not started");
  return child_->Wait(timeout);
}

std::optional<int> Program::WaitExitCode(std::chrono::milliseconds timeout) {
  auto status = WaitExit(timeout);
  if (!status || !WIFEXITED(*status)) return std::nullopt;
  return WEXITSTATUS(*status);
}

void Program::Kill() {
  if (!child_) return;
  const pid_t pid = child_->pid();
  child_->Kill();
  // The X server drops a killed client's windows only when it next reads
  // from its connection, later on a loaded machine: until then they stay on
  // the screen, and the next test's shots would see them.
  try {
    if (!WaitFor([&] { return ClientWindows(pid).empty(); }, 20s))
      ADD_FAILURE() << "the killed program's window is still on the screen";
  } catch (const std::exception&) {
    // No display to ask (a test took its server away): no screen to clear.
  }
}

} // namespace harness
