#include "platform/widgets/timer.h"

#include <algorithm>

#include "platform/core/failure.h"

namespace platform {

struct TTimer::Source {
  GSource base;
  TTimer* timer;
};

GSourceFuncs TTimer::funcs_ = {nullptr, nullptr, &TTimer::Dispatch, nullptr, nullptr, nullptr};

TTimer::TTimer(TComponent* owner) : TComponent(owner) { Restart(); }

TTimer::~TTimer() { Stop(); }

void TTimer::SetInterval(std::uint32_t milliseconds) {
  if (milliseconds == interval_) return;
  interval_ = milliseconds;
  Restart();
}

void TTimer::SetEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  Restart();
}

void TTimer::Stop() {
  if (!source_) return;
  g_source_destroy(source_);
  g_source_unref(source_);
  source_ = nullptr;
}

void TTimer::Restart() {
  Stop();
  if (!enabled_ || interval_ == 0) return;
  GSource* source = g_source_new(&funcs_, sizeof(Source));
  reinterpret_cast<Source*>(source)->timer = this;
  deadline_ = g_get_monotonic_time() + gint64{interval_} * 1000;
  g_source_set_ready_time(source, deadline_);
  // A handler that opens a dialog runs a nested loop; the timer ticks on there.
  g_source_set_can_recurse(source, TRUE);
  g_source_attach(source, nullptr);
  source_ = source;
}

gboolean TTimer::Dispatch(GSource* source, GSourceFunc, gpointer) {
  reinterpret_cast<Source*>(source)->timer->Tick();
  return G_SOURCE_CONTINUE;
}

std::int64_t NextDeadline(std::int64_t deadline, std::int64_t now, std::int64_t period) {
  // A loop that runs serves its ticks within milliseconds, far below this.
  constexpr std::int64_t kHeld = 1'000'000;
  if (now - deadline >= std::min(period, kHeld)) return now + period;
  return deadline + period; // ahead of now, as it was served less than a period late
}

void TTimer::Tick() {
  GSource* const source = source_;
  const gint64 period = gint64{interval_} * 1000;
  // Set before the handler runs: a nested loop in it must not see this one due.
  deadline_ = NextDeadline(deadline_, g_get_monotonic_time(), period);
  g_source_set_ready_time(source, deadline_);
  g_source_ref(source); // the handler may stop or restart this timer
  Guarded([&] {
    if (OnTimer) OnTimer(this);
  });
  if (source_ == source) {
    const gint64 now = g_get_monotonic_time();
    if (deadline_ <= now) { // missed while the handler ran: skip to the next one ahead
      deadline_ += ((now - deadline_) / period + 1) * period;
      g_source_set_ready_time(source, deadline_);
    }
  }
  g_source_unref(source);
}

} // namespace platform
