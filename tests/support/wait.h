// Waiting on observable state: poll a predicate until it holds or a timeout
// passes. The timeout is a fallback for a broken program, not the
// synchronisation itself.
#pragma once

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>
#include <utility>

namespace harness {

using namespace std::chrono_literals;

// The one deadline loop: checks `done`, and while it does not hold and
// `timeout` has not passed, lets `step(time left)` wait a little. `done` is
// checked at least once and once more at the deadline.
template <class Predicate, class Step>
bool UntilDeadline(Predicate&& done, std::chrono::milliseconds timeout, Step&& step) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (done()) return true;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    step(deadline - now);
  }
}

// Polls `done` every `every` until it returns true (then true) or `timeout`
// has passed (then false).
template <class Predicate>
bool WaitFor(Predicate&& done, std::chrono::milliseconds timeout,
             std::chrono::milliseconds every = 20ms) {
  return UntilDeadline(done, timeout, [every](std::chrono::steady_clock::duration left) {
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(every, left));
  });
}

// Like WaitFor for a probe returning std::optional<T>: the first value it
// gives, or nullopt after `timeout`.
template <class Probe>
auto WaitForValue(Probe&& probe, std::chrono::milliseconds timeout,
                  std::chrono::milliseconds every = 20ms) -> decltype(probe()) {
  decltype(probe()) value;
  WaitFor([&] { return (value = probe()).has_value(); }, timeout, every);
  return value;
}

} // namespace harness
