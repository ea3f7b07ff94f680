#include "platform/timer.h"

#include "platform/failure.h"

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

void TTimer::Tick() {
  GSource* const source = source_;
  const gint64 period = gint64{interval_} * 1000;
  deadline_ += period;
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
