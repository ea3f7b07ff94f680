// A main-loop timer that keeps absolute deadlines.
#pragma once

#include <cstdint>

#include <glib.h>

#include "platform/core/component.h"
#include "platform/core/events.h"

namespace platform {

// Ticks fall on start + k * Interval: the handler's own running time does not
// stretch the period, and deadlines missed meanwhile are skipped, not fired
// in a burst. A tick served late (NextDeadline) starts the count again.
class TTimer : public TComponent {
public:
  explicit TTimer(TComponent* owner);
  ~TTimer() override;

  std::uint32_t Interval() const { return interval_; }
  // The same value does nothing; another one restarts the countdown at once.
  void SetInterval(std::uint32_t milliseconds);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);

  TNotifyEvent OnTimer;

private:
  struct Source;
  static GSourceFuncs funcs_;
  static gboolean Dispatch(GSource* source, GSourceFunc, gpointer);

  void Restart();
  void Stop();
  void Tick();

  std::uint32_t interval_ = 1000;
  bool enabled_ = true;
  GSource* source_ = nullptr;
  gint64 deadline_ = 0; // monotonic microseconds
};

// The deadline that follows a tick due at `deadline` and served at `now`
// (microseconds). Served on time, or late by less than a second and less
// than a period, the next keeps to the grid of whole periods. Later than
// that the program was held (stopped and continued, or its loop busy): the
// missed ticks have come as this one, and the next is a whole period after
// it rather than at the next step of the old grid, which may be a moment away.
std::int64_t NextDeadline(std::int64_t deadline, std::int64_t now, std::int64_t period);

} // namespace platform
