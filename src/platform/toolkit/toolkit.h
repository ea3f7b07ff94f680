// What differs between GTK 2 and GTK 3, as free functions (the display
// backend's own differences are in its folder, display/x11/). Each has one
// definition per toolkit, in gtk2/ and gtk3/ (the build takes one folder),
// where signals.h lists the signals that toolkit alone is connected by.
// Handlers that outlive a call are owned by the `owner` given and connected
// through its `signals`, so that they outlive their connections.
#pragma once

#include <functional>
#include <string>

#include <gtk/gtk.h>

#include "platform/core/component.h"
#include "platform/core/geometry.h"
#include "platform/toolkit/signals.h"

namespace platform::toolkit {

// error_dialog.cpp: the error dialog, an error icon beside the text.
GtkWidget* NewErrorDialog(GtkWindow* parent, const std::string& text);

// style.cpp: the theme's font for `widget`, a copy for the caller to free.
PangoFontDescription* StyleFont(GtkWidget* widget);
// style.cpp: the colour the theme draws `widget`'s text in, in its state;
// each channel from 0 to 1.
struct Colour {
  double red, green, blue;
};
Colour TextColour(GtkWidget* widget);

// drawing.cpp: a windowless widget drawn by its owner, and told when its
// style changes.
struct Drawing {
  // The widget's bounds in toolkit pixels: it is drawn at their size, and
  // not at all while they have no width or height (nothing to draw).
  std::function<Bounds()> bounds;
  // Draws what lies in `box`, cut off at `clip`, in `cr`'s coordinates.
  std::function<void(cairo_t* cr, const Bounds& box, const Bounds& clip)> draw;
  // Another font or Pango context may have come with the new style.
  std::function<void()> restyled;
};
void ConnectDrawing(TComponent& owner, Signals& signals, GtkWidget* widget, Drawing drawing);

// scale.cpp: a horizontal scale on `adjustment` that fits a strip 38 pixels
// high with its number; a click on the track moves the thumb by a page.
GtkWidget* NewHorizontalScale(GtkAdjustment* adjustment);
// scale.cpp: a window of its own holding `scale`, drawn over the controls
// below it and filled with the theme's background.
GtkWidget* NewStrip(GtkWidget* scale);
// scale.cpp: the scale's number drawn `pixels` to the em.
void SetValueFontPixels(GtkWidget* scale, double pixels);
// scale.cpp: `moved` sees every pointer motion over `scale` before the scale
// reacts to it, in the coordinates of the event's window; the wheel moves the
// thumb as GTK 2 moves it.
void ConnectScale(TComponent& owner, Signals& signals, GtkWidget* scale,
                  std::function<void(const GdkEventMotion* event)> moved);

} // namespace platform::toolkit
