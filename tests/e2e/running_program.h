// Small checks on the built program as it runs, shared by the start-up,
// phrase file and closing tests.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "display/harness.h"

#if defined(__SANITIZE_ADDRESS__)
#define E2E_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define E2E_SANITIZED 1
#endif
#endif

namespace e2e {

// Built with the sanitizers, as the program then is: it runs slower, and
// the leak check at its exit adds a few hundred milliseconds.
#ifdef E2E_SANITIZED
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

inline long long Ms(Clock::duration d) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

inline harness::ProgramOptions WithPhrases(std::optional<std::string> phrases) {
  harness::ProgramOptions options;
  options.phrases = std::move(phrases);
  return options;
}

// Starts `program` and waits for its window; the time it took is in `took`.
inline std::optional<harness::WindowId> StartAndWait(harness::Program& program,
                                                     Clock::duration* took = nullptr,
                                                     std::chrono::milliseconds timeout = 20s) {
  const auto start = Clock::now();
  program.Start();
  auto window = harness::WaitForClientWindow(program.pid(), timeout, "Form1");
  if (took) *took = Clock::now() - start;
  return window;
}

// A program started by hand, for layouts the harness does not lay out: the
// file `exe` (empty: argv[0], along PATH) in `cwd`, with `env` set over the
// test's environment, leading a process group of its own, its output kept.
class ByHand {
public:
  ByHand(std::vector<std::string> argv, const std::filesystem::path& cwd,
         std::vector<std::string> env, const std::filesystem::path& exe = {})
      : child_(LaunchOptions(std::move(argv), cwd, std::move(env), exe, logs_)) {}
  pid_t pid() const { return child_.pid(); }
  bool Running() { return child_.Running(); }
  std::string Stderr() const { return harness::ReadFile(logs_ / "stderr.txt"); }

private:
  static harness::SpawnOptions LaunchOptions(std::vector<std::string> argv,
                                             const std::filesystem::path& cwd,
                                             std::vector<std::string> env,
                                             const std::filesystem::path& exe,
                                             const harness::TempDir& logs) {
    harness::SpawnOptions launch;
    launch.exe = exe.string();
    launch.argv = std::move(argv);
    launch.env = harness::EnvironmentWith(env);
    launch.cwd = cwd;
    launch.stdout_path = logs / "stdout.txt";
    launch.stderr_path = logs / "stderr.txt";
    launch.own_process_group = true;
    return launch;
  }

  harness::TempDir logs_{"orvalen-byhand"};
  harness::Child child_;
};

// The program runs on with its one window and has said nothing: no error
// dialog (a second window of the same process), nothing on stderr, which
// is where toolkit warnings would go.
template <class Running> void ExpectRunningQuietly(Running& program, harness::WindowId window) {
  EXPECT_TRUE(program.Running());
  EXPECT_TRUE(harness::Viewable(window));
  EXPECT_EQ(harness::ClientWindows(program.pid()), std::vector<harness::WindowId>{window})
      << "another window: an error dialog?";
  EXPECT_EQ(program.Stderr(), "");
}

} // namespace e2e
