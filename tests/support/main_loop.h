// Waiting inside a process that runs GLib's main loop: the loop must keep
// running for the awaited state to come about.
#pragma once

#include <glib.h>

#include <chrono>

#include "support/wait.h"

namespace harness {

using namespace std::chrono_literals;

// Runs the default main context until `done` returns true (then true) or
// `timeout` has passed (then false). `done` is checked after every dispatch
// and at least every 10 ms.
template <class Predicate>
bool PumpUntil(Predicate&& done, std::chrono::milliseconds timeout = 5s) {
  const auto keep_waking = [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; };
  const guint wake = g_timeout_add(10, keep_waking, nullptr);
  const bool held = UntilDeadline(done, timeout, [](std::chrono::steady_clock::duration) {
    g_main_context_iteration(nullptr, TRUE);
  });
  g_source_remove(wake);
  return held;
}

// Dispatches what is pending now, without blocking (bounded, in case a
// source is always ready).
inline void RunPending() {
  for (int i = 0; i < 10000 && g_main_context_iteration(nullptr, FALSE); ++i) {
  }
}

} // namespace harness
