// The monitors, as the display lists them.
#pragma once

#include <memory>
#include <vector>

#include <gdk/gdk.h>

#include "platform/core/component.h"
#include "platform/core/geometry.h"

namespace platform {

// Every edge or size is read from the display afresh, so a rearranged
// monitor reports its new place and a removed one is gone.
class TMonitor : public TObject {
public:
  explicit TMonitor(int index) : index_(index) {}

  // False once the display no longer lists this monitor.
  bool Exists() const;
  int Left() const { return Geometry().left; }
  int Width() const { return Geometry().width; }
  int Height() const { return Geometry().height; }

private:
  Bounds Geometry() const;
  int index_;
};

class TScreen : public TObject {
public:
  // Those of the first monitor.
  int Width() const;
  int Height() const;
  // The screen's resolution in dots per inch (96 where none is set).
  int PixelsPerInch() const;
  // The list is taken once, the first time it is asked for.
  int MonitorCount();
  TMonitor& Monitors(int index);

private:
  void TakeMonitors();
  bool taken_ = false;
  std::vector<std::unique_ptr<TMonitor>> monitors_;
};

extern TScreen* const Screen;

// The screen's resolution, the one place it is read: dots per inch of the
// toolkit's pixels, what fonts are sized in (96 where none is set). Times
// the window scale, it is per X pixel, what the bounds are in.
double ToolkitPixelsPerInch();

} // namespace platform
