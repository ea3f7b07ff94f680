// A main-loop timer that keeps absolute deadlines.
#pragma once

#include <cstdint>

#include <glib.h>

#include "platform/component.h"
#include "platform/events.h"

namespace platform {

// Ticks fall on start + k * Interval: the handler's own running time does not
// stretch the period, and deadlines missed meanwhile are skipped, not fired
// in a burst.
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

} // namespace platform
