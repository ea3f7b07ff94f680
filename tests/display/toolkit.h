// What the tests read from or do to the toolkit where GTK 2 and GTK 3
// differ; one definition of each per toolkit, in gtk2/ and gtk3/.
#pragma once

#include <gtk/gtk.h>

#include <vector>

#include "display/x_window.h"

namespace harness {

// The monitors as GDK itself lists them, in its order: a barrier for a
// test that waits until the toolkit has noticed a change it made.
std::vector<Rect> ToolkitMonitors(GdkScreen* screen = gdk_screen_get_default());
// What ToolkitMonitors lists once the toolkit has noticed `set`, the
// monitors a test set up (XSession::SetMonitors): GDK 2 lists them all, GDK 3
// only those with an output of their own, the first.
std::vector<Rect> ToolkitView(const std::vector<Rect>& set);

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

// Label painting, to compare the layer's label with the toolkit's own:
// counts each time `widget` is painted (after its own handlers).
void CountPaints(GtkWidget* widget, int* count);
// Repaints `box` of `window` (which `widget` draws in) now and reads back
// its pixels.
GdkPixbuf* RepaintAndRead(GtkWidget* widget, GdkWindow* window, const GdkRectangle& box);
// The theme's font of `widget`, a copy for the caller to free.
PangoFontDescription* WidgetFont(GtkWidget* widget);
// `layout` painted at `x`, `y` over `background` the way the toolkit paints
// a label of `widget`'s style.
GdkPixbuf* ToolkitLabelPainting(GtkWidget* widget, GdkPixbuf* background, PangoLayout* layout,
                                int x, int y);

} // namespace harness
