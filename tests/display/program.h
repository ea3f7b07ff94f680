// The built program, started the way a user starts it: its own folder with
// the executable and (optionally) ToRead.txt, a working directory of its
// choosing, a stand-in mpg123 first on PATH, and the X display of $DISPLAY.
//
//   Program p({.phrases = "a\nb\nc\n"});
//   p.Start();
//   auto w = WaitForClientWindow(p.pid(), 10s, "Form1");
//   ... p.player().WaitForStarts(1, 5s) ...
//
// The program leads a process group of its own; teardown kills the group,
// so players it left running go with it, and reaps everything.
//
// With a sanitized build the program inherits the sanitizer options of the
// test; their reports go to SanitizerLog(), not to Stderr().
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "display/stand_in_player.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace harness {

using namespace std::chrono_literals;

struct ProgramOptions {
  // Content of ToRead.txt beside the executable; nullopt: no such file.
  std::optional<std::string> phrases;
  // Environment over the inherited one: "NAME=value" sets, "NAME" removes.
  std::vector<std::string> env;
  // PATH as given; nullopt: the stand-in player's bin, then the system dirs.
  std::optional<std::string> path;
  // The working directory; empty: work_dir(), a folder of its own.
  std::filesystem::path cwd;
  // Start through a symlink in another folder rather than the file itself.
  bool through_symlink = false;
  // Run as the unprivileged user nobody (root reads every file).
  bool as_nobody = false;
  // argv[0]; empty: the path it is started by.
  std::string argv0;
  // Run under this command (valgrind ...), the program's path appended;
  // argv0 is then unused.
  std::vector<std::string> wrapper;
  // The executable's file name in app_dir().
  std::string exe_name = "orvalen";
  // Resource limits it starts with: (RLIMIT_..., value).
  std::vector<std::pair<int, rlim_t>> limits;
  // Signals it starts with ignored, as under nohup; all others default.
  std::vector<int> ignored_signals;
  StandInOptions player;
};

class Program {
public:
  // Lays out the folders; starts nothing, so a test can still change them.
  explicit Program(ProgramOptions options = {});
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;
  ~Program();

  const std::filesystem::path& app_dir() const { return app_; } // executable, ToRead.txt
  std::filesystem::path executable() const { return app_ / options_.exe_name; }
  std::filesystem::path phrase_file() const { return app_ / "ToRead.txt"; }
  const std::filesystem::path& work_dir() const { return work_; }
  std::filesystem::path link() const { return root_ / "link" / "orvalen"; }
  const TempDir& root() const { return root_; }
  StandInPlayer& player() { return player_; }

  void Start();
  pid_t pid() const;
  bool Running();
  // Raw wait status once it has ended within `timeout`.
  std::optional<int> WaitExit(std::chrono::milliseconds timeout);
  // Exit code once it has exited normally within `timeout`; nullopt on
  // timeout or death by a signal.
  std::optional<int> WaitExitCode(std::chrono::milliseconds timeout);
  // Kills the program and its process group, reaps them, and waits until
  // its windows have left the screen.
  void Kill();

  std::string Stdout() const { return ReadFile(root_ / "stdout.txt"); }
  std::string Stderr() const { return ReadFile(root_ / "stderr.txt"); }
  // What the sanitizers of a sanitized build had to say, kept apart from
  // Stderr(): warnings land here only; an error report here fails the test
  // when the Program goes away, whatever the test itself checked.
  std::string SanitizerLog() const;

private:
  void ShareSuppressions(std::vector<std::string>& env) const;
  void RouteSanitizerOutput(std::vector<std::string>& env) const;

  ProgramOptions options_;
  TempDir root_{"orvalen-run"};
  std::filesystem::path app_, work_;
  StandInPlayer player_;
  std::optional<Child> child_;
};

// The program this test binary was built with, unless ORVALEN_PROGRAM names
// another build of it (the release check drives its GTK 3 package's program
// so), and the source tree.
std::filesystem::path BuiltProgram();
std::filesystem::path SourceDir();
// Whether BuiltProgram() can be a layer-shell client on Wayland (a GTK 3
// build with it), whichever toolkit this test binary has.
bool ProgramSpeaksLayerShell();

} // namespace harness
