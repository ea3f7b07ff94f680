// The display the window is shown on, behind one interface: the monitors,
// the window's place, its frame and whether it stays above, the places of
// a dialog and of the menu, and the toolkit's start on that display. One
// implementation per display protocol, in a folder of its own (x11/,
// wayland/), chosen once, before the toolkit opens a display.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include "platform/core/component.h"
#include "platform/core/geometry.h"

namespace platform::display {

// A top-level window as the display shows it: made before the window is
// realised, gone before the window is destroyed.
class Toplevel : public TObject {
public:
  // Puts the window on `rect`, in toolkit pixels; the answer is not waited
  // for. How changes to a shown window reach the display is the backend's.
  virtual void Place(const Bounds& rect) = 0;
  // Whether the shown window lies elsewhere than it was put: putting it on
  // the same rectangle again is then no repetition.
  virtual bool Displaced() const = 0;
  virtual void SetKeepAbove(bool above) = 0;
  // Framed: decorated, and resizable by the user; unframed: neither.
  virtual void SetFramed(bool framed) = 0;
};

class Backend : public TObject {
public:
  // Initialises the toolkit on this display (no command-line arguments are
  // handed to it); false when the display cannot be opened.
  virtual bool Start() = 0;
  // Why Start failed, in one line for a terminal.
  virtual std::string NoDisplayText() const = 0;

  // The monitors' rectangles in screen pixels, read afresh at every call,
  // in the order the program numbers them; none before the display opens.
  virtual std::vector<Bounds> Monitors() const = 0;
  // Screen pixels per toolkit pixel: what the bounds of the form and its
  // controls are divided by before they reach the toolkit.
  virtual int Scale() const = 0;

  // The display's side of a new top-level window, before it is realised.
  virtual std::unique_ptr<Toplevel> Adopt(GtkWindow* window) = 0;
  // The display's side of a dialog over `parent` (which may be null), its
  // title set, before it is realised.
  virtual void AdoptDialog(GtkWindow* dialog, GtkWindow* parent) = 0;
  // Opens `menu` at the pointer; `trigger` may be null.
  virtual void PopupMenu(GtkMenu* menu, const GdkEvent* trigger) = 0;
};

// The order the program numbers monitors in, on every display: leftmost,
// then topmost first; of two at one place, the taller, then the wider.
bool NumberedBefore(const Bounds& a, const Bounds& b);

// This run's backend: chosen the first time it is asked for, which the
// application does before it opens a display, and kept for the run.
Backend& Chosen();

} // namespace platform::display
