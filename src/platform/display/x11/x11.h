// The display backend for an X server: the monitors from XRandR, the window
// placed and kept above through the window manager. What it does
// differently on GTK 2 and GTK 3 has one definition per toolkit, in gtk2/
// and gtk3/ (the build takes one folder).
#pragma once

#include <gtk/gtk.h>

#include "platform/display/backend.h"

namespace platform::display::x11 {

Backend& Instance();

// start.cpp: initialises the toolkit on the X display; false when it cannot
// be opened.
bool StartToolkit();

// window_scale.cpp: X pixels per toolkit pixel (GTK 3's window scale, as
// GDK_SCALE or the desktop's settings set it; 1 on GTK 2).
int WindowScale();

// background.cpp: the window shows the theme's background from the moment
// it is mapped, before its first frame is drawn.
void FillBeforeFirstFrame(GtkWidget* window);

// menu_popup.cpp: opens `menu` at the pointer; `trigger` may be null.
void PopupAtPointer(GtkMenu* menu, const GdkEvent* trigger);

} // namespace platform::display::x11
