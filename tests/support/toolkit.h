// What the tests read from or do to the toolkit where GTK 2 and GTK 3
// differ; one definition of each per toolkit, in gtk2/ and gtk3/.
#pragma once

#include <gtk/gtk.h>

#include <vector>

#include "support/x_window.h"

namespace harness {

// The monitors as GDK lists them, in its order, for comparing with what a
// test configured.
std::vector<Rect> ToolkitMonitors(GdkScreen* screen = gdk_screen_get_default());

// Paints whatever the window of `widget` has waiting to be drawn, and
// returns once the X server holds the result (so a screenshot shows it).
void DrawPending(GtkWidget* widget);

// Dispatches the input events that have reached this process. GTK 3 holds
// pointer motion back until the next frame of the window it is for.
void DispatchInput();

// Fills the window's background with one colour (components 0 to 1).
void SetBackground(GtkWidget* window, double red, double green, double blue);

// Opens `menu` at the pointer, as a right click would.
void PopupAtPointer(GtkMenu* menu);

} // namespace harness
