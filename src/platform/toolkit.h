// What differs between GTK 2 and GTK 3, by component. Each function has one
// definition per toolkit, in gtk2/ and gtk3/; the build takes one folder.
// The label's drawing is TLabel::Painter, defined in label_paint.cpp; the
// scale's handlers are TTrackBar::ScaleHandlers, in track_bar_scale.cpp.
#pragma once

#include <string>

#include <gtk/gtk.h>

namespace platform::toolkit {

// application_start.cpp: initialises the toolkit on the X display; false
// when it cannot be opened.
bool Start();
// error_dialog.cpp: the error dialog, an error icon beside the text.
GtkWidget* NewErrorDialog(GtkWindow* parent, const std::string& text);

// form_background.cpp: the window shows the theme's background from the
// moment it is mapped, before its first frame is drawn.
void FillBeforeFirstFrame(GtkWidget* window);

// window_scale.cpp: X pixels per toolkit pixel (GTK 3's window scale, as
// GDK_SCALE or the desktop's settings set it; 1 on GTK 2).
int WindowScale();

// label_paint.cpp: the theme's font for `widget`, a copy for the caller to
// free; with TLabel::Painter, the label's drawing and style handlers, and
// TLabel::ConnectPainter, which makes them.
PangoFontDescription* StyleFont(GtkWidget* widget);

// track_bar_scale.cpp, with TTrackBar::ScaleHandlers, the scale's own
// handlers, and TTrackBar::ConnectScale, which makes them.
GtkWidget* NewHorizontalScale(GtkAdjustment* adjustment);
// track_bar_scale.cpp: a window of its own holding `scale`, drawn over the
// controls below it and filled with the theme's background.
GtkWidget* NewStrip(GtkWidget* scale);
// track_bar_scale.cpp: the scale's number drawn `pixels` to the em.
void SetValueFontPixels(GtkWidget* scale, double pixels);

// menu_popup.cpp: opens `menu` at the pointer; `trigger` may be null.
void PopupAtPointer(GtkMenu* menu, const GdkEvent* trigger);

} // namespace platform::toolkit
