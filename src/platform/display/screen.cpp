#include "platform/display/screen.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include <X11/extensions/Xrandr.h>
#include <gdk/gdkx.h>

#include "platform/toolkit/toolkit.h"

namespace platform {

namespace {

TScreen screen_instance;

bool HasMonitorList(Display* x) {
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  return XRRQueryExtension(x, &event_base, &error_base) && XRRQueryVersion(x, &major, &minor) &&
         (major > 1 || (major == 1 && minor >= 5));
}

// Read from the X server at every call, on both toolkits: GDK 2 keeps the
// list it took until the primary output changes, so a monitor removed or
// moved meanwhile would still be offered where it was; GDK 3 lists only
// monitors that own an output of their own, in the server's order. The
// order is GDK 2's: leftmost, then topmost first; of two at one place, the
// taller, then the wider.
std::vector<Bounds> ServerMonitors() {
  std::vector<Bounds> monitors;
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return monitors;
  Display* x = gdk_x11_display_get_xdisplay(display);
  static const bool has_list = HasMonitorList(x);
  int count = 0;
  XRRMonitorInfo* info = has_list ? XRRGetMonitors(x, DefaultRootWindow(x), True, &count) : nullptr;
  for (int i = 0; i < count; ++i)
    monitors.push_back({info[i].x, info[i].y, info[i].width, info[i].height});
  if (info) XRRFreeMonitors(info);
  if (monitors.empty()) // no list from the server: the whole screen is one monitor
    monitors.push_back(
        {0, 0, DisplayWidth(x, DefaultScreen(x)), DisplayHeight(x, DefaultScreen(x))});
  std::stable_sort(monitors.begin(), monitors.end(), [](const Bounds& a, const Bounds& b) {
    if (a.left != b.left) return a.left < b.left;
    if (a.top != b.top) return a.top < b.top;
    if (a.height != b.height) return a.height > b.height;
    return a.width > b.width;
  });
  return monitors;
}

} // namespace

TScreen* const Screen = &screen_instance;

bool TMonitor::Exists() const {
  return index_ >= 0 && index_ < static_cast<int>(ServerMonitors().size());
}

Bounds TMonitor::Geometry() const {
  const std::vector<Bounds> monitors = ServerMonitors();
  if (index_ < 0 || index_ >= static_cast<int>(monitors.size())) return {0, 0, 0, 0};
  return monitors[static_cast<std::size_t>(index_)];
}

// Read afresh, without taking the monitor list: that happens later, once.
int TScreen::Width() const { return TMonitor(0).Width(); }

int TScreen::Height() const { return TMonitor(0).Height(); }

double ToolkitPixelsPerInch() {
  const double dpi = gdk_screen_get_resolution(gdk_screen_get_default());
  return dpi > 0 ? dpi : 96;
}

int TScreen::PixelsPerInch() const {
  return static_cast<int>(std::lround(ToolkitPixelsPerInch() * toolkit::WindowScale()));
}

void TScreen::TakeMonitors() {
  if (taken_) return;
  taken_ = true;
  const auto count = ServerMonitors().size();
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
