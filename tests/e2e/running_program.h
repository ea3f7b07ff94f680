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

// Processes of process group `group` that still run (zombies left out).
inline std::vector<pid_t> LiveGroupMembers(pid_t group) {
  std::vector<pid_t> live;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(name));
    const auto state = harness::ProcessState(pid);
    if (state && *state != 'Z' && harness::ProcessGroup(pid) == group) live.push_back(pid);
  }
  return live;
}

} // namespace e2e
