// Waiting inside a process that runs GTK: the main loop must keep running
// for the awaited state to come about.
#pragma once

#include <glib.h>

#include <chrono>

namespace harness {

using namespace std::chrono_literals;

// Runs the default GLib main context until `done` returns true (then true)
// or `timeout` has passed (then false); `done` is checked at least every 20 ms.
template <class Predicate> bool RunLoopUntil(Predicate&& done, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  guint wake = g_timeout_add(
      20, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  bool ok = false;
  for (;;) {
    if (done()) {
      ok = true;
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
    g_main_context_iteration(nullptr, TRUE);
  }
  g_source_remove(wake);
  return ok;
}

// Dispatches what is pending now, without blocking (bounded, in case a
// source is always ready).
inline void RunPending() {
  for (int i = 0; i < 10000 && g_main_context_iteration(nullptr, FALSE); ++i) {
  }
}

} // namespace harness
