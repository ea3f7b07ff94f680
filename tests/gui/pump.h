// Running this process's own main loop while a test waits on widget state.
#pragma once

#include <chrono>
#include <functional>

#include <gtk/gtk.h>

namespace gui {

// Iterates the main loop until `done` holds or `timeout` passes; returns
// whether it held.
inline bool PumpUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    // Sleeps in the poll until an event or a timer is due, 10 ms at most.
    bool woken = false;
    const guint wake = g_timeout_add(
        10,
        [](gpointer flag) {
          *static_cast<bool*>(flag) = true;
          return gboolean(G_SOURCE_REMOVE);
        },
        &woken);
    g_main_context_iteration(nullptr, TRUE);
    if (!woken) g_source_remove(wake);
  }
  return true;
}

// Iterates the main loop for `duration`.
inline void PumpFor(std::chrono::milliseconds duration) {
  PumpUntil([] { return false; }, duration);
}

} // namespace gui
