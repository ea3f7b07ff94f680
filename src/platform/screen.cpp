#include "platform/screen.h"

#include <stdexcept>
#include <string>

#include "platform/toolkit.h"

namespace platform {

namespace {

TScreen screen_instance;

} // namespace

TScreen* const Screen = &screen_instance;

bool TMonitor::Exists() const { return index_ >= 0 && index_ < toolkit::MonitorCount(); }

Bounds TMonitor::Geometry() const {
  const GdkRectangle rect = toolkit::MonitorGeometry(index_);
  return {rect.x, rect.y, rect.width, rect.height};
}

// Read afresh, without taking the monitor list: that happens later, once.
int TScreen::Width() const { return TMonitor(0).Width(); }

int TScreen::Height() const { return TMonitor(0).Height(); }

void TScreen::TakeMonitors() {
  if (taken_) return;
  taken_ = true;
  const int count = toolkit::MonitorCount();
  for (int i = 0; i < count; ++i) monitors_.push_back(std::make_unique<TMonitor>(i));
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
