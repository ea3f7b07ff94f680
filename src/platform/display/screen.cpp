/*
 * Answers questions of size and resolution from the chosen display backend. A TMonitor holds only
 * an index into the backend's current list, while TScreen makes its TMonitor objects once, so
 * their count stays fixed even when outputs come and go.
 */
#include "platform/display/screen.h"

#include <cmath>
#include <stdexcept>
#include <string>

#include "platform/display/backend.h"

namespace platform {

namespace {

TScreen screen_instance;

} // namespace

TScreen* const Screen = &screen_instance;

bool TMonitor::Exists() const {
  return index_ >= 0 && index_ < static_cast<int>(display::Chosen().Monitors().size());
}

Bounds TMonitor::Geometry() const {
  // One snapshot serves both the range check and the lookup.
  const std::vector<Bounds> monitors = display::Chosen().Monitors();
  if (index_ < 0 || index_ >= static_cast<int>(monitors.size())) return {0, 0, 0, 0};
  return monitors[static_cast<std::size_t>(index_)];
}

// Read afresh, without taking the monitor list: that happens later, once.
int TScreen::Width() const { return TMonitor(0).Width(); }

int TScreen::Height() const { return TMonitor(0).Height(); }

double ToolkitPixelsPerInch() {
  const double dpi = gdk_screen_get_resolution(gdk_screen_get_default());
  // GDK reports -1 where no resolution is set.
  return dpi > 0 ? dpi : 96;
}

int TScreen::PixelsPerInch() const {
  // 96 dpi at scale 2 gives 192.
  return static_cast<int>(std::lround(ToolkitPixelsPerInch() * display::Chosen().Scale()));
}

void TScreen::TakeMonitors() {
  if (taken_) return;
  // An empty list counts as taken too, so the display must be open before the first call.
  taken_ = true;
  const auto count = display::Chosen().Monitors().size();
  for (std::size_t i = 0; i < count; ++i)
    monitors_.push_back(std::make_unique<TMonitor>(static_cast<int>(i)));
}

int TScreen::MonitorCount() {
  TakeMonitors();
  return static_cast<int>(monitors_.size());
}

TMonitor& TScreen::Monitors(int index) {
  TakeMonitors();
  if (index < 0 || index >= static_cast<int>(monitors_.size()))
    throw std::out_of_range("Monitor index (" + std::to_string(index) + ") out of bounds");
  return *monitors_[static_cast<std::size_t>(index)];
}

} // namespace platform
