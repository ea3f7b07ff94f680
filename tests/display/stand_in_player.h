// A stand-in for the outside audio player: an executable `mpg123` in a bin
// directory of its own (put it first on PATH) that appends one record per
// start to a log and plays nothing.
//
// It is not a shell script but this test binary itself, hard-linked (or
// copied) under the name mpg123: for a script the kernel replaces argv[0]
// with the script's path, and a shell opens descriptors of its own before it
// can list them; the binary records argv[0] and its inherited descriptors
// exactly. main() calls RunAsStandInPlayer() before anything else: the role
// is told by the name the player was started under (argv[0], or the file's),
// which no removal of its folder can change, and its settings by a config
// file beside the link.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace harness {

using namespace std::chrono_literals;

struct StandInOptions {
  int sleep_seconds = 0; // stay alive this long, like a player playing a file
  int exit_status = 0;
  // Note every signal that can be caught, for the player's whole life, and
  // play on; a playing player also answers Barrier().
  bool note_signals = false;
};

// One start of the stand-in, as it saw itself.
struct PlayerStart {
  pid_t pid = 0, ppid = 0, pgid = 0;
  uid_t uid = 0;
  std::vector<std::string> argv; // exactly as passed, argv[0] included
  std::string exe;               // the file it was started from (/proc/self/exe)
  std::filesystem::path cwd;
  std::map<int, std::string> fds;       // inherited open descriptors -> readlink target
  std::int64_t started_ns = 0;          // CLOCK_MONOTONIC, comparable with steady_clock
  std::optional<std::int64_t> ended_ns; // set once it has ended after sleeping
  // The signals it started with ignored and blocked, bit N-1 for signal N
  // (SigIgn and SigBlk of /proc/self/status).
  std::uint64_t ignored_signals = 0, blocked_signals = 0;
};

class StandInPlayer {
public:
  explicit StandInPlayer(StandInOptions options = {});
  // Waits until every player still running from executable() has recorded
  // its start, so that none loses its settings with the folder.
  ~StandInPlayer();
  StandInPlayer(const StandInPlayer&) = delete;
  StandInPlayer& operator=(const StandInPlayer&) = delete;

  const std::filesystem::path& bin_dir() const { return bin_; }
  std::filesystem::path executable() const { return bin_ / "mpg123"; }
  // bin_dir() first, then the system directories.
  std::string Path() const;
  const std::filesystem::path& log() const { return log_; }

  std::vector<PlayerStart> Starts() const;
  // True once at least `n` starts are recorded.
  bool WaitForStarts(std::size_t n, std::chrono::milliseconds timeout) const;

  // The signals the players were sent, a line "signal N" each (note_signals).
  std::string Signals() const;
  // Asks the players `pids` to answer, and returns true once every one that
  // still plays has: a player answers from its main loop, after the handlers
  // of every signal sent to it before have run (note_signals).
  bool Barrier(const std::vector<pid_t>& pids, std::chrono::milliseconds timeout) const;

private:
  TempDir dir_{"orvalen-player"};
  std::filesystem::path bin_;
  std::filesystem::path log_;
  std::filesystem::path signals_;
};

// When this process was started as a stand-in player, records the start,
// acts the player and returns the exit status (127, having recorded nothing,
// when its config is gone); otherwise nullopt, having opened nothing.
std::optional<int> RunAsStandInPlayer(int argc, char** argv);

// Parses a stand-in log (exposed for the harness's own tests).
std::vector<PlayerStart> ParsePlayerLog(const std::string& text);

} // namespace harness
