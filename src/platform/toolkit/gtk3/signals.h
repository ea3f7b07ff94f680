// The signals that only GTK 3's side of the seam connects to: its drawing
// and restyling, its motion controller, and the scale's wheel.
#pragma once

#include "platform/toolkit/signals.h"

namespace platform::sig {
using Draw = Signal<"draw", gboolean(GtkWidget*, cairo_t*)>;
using StyleUpdated = Signal<"style-updated", void(GtkWidget*)>;
using Motion = Signal<"motion", void(GtkEventController*, double, double)>;
using ScrollEvent = Signal<"scroll-event", gboolean(GtkWidget*, GdkEventScroll*)>;
} // namespace platform::sig
