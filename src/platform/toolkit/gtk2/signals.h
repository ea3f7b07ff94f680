// The signals that only GTK 2's side of the seam connects to: GTK 2 draws on
// expose and restyles on style-set, and the scale's motion is its event.
#pragma once

#include "platform/toolkit/signals.h"

namespace platform::sig {
using ExposeEvent = Signal<"expose-event", gboolean(GtkWidget*, GdkEventExpose*)>;
using StyleSet = Signal<"style-set", void(GtkWidget*, GtkStyle*)>;
using MotionNotifyEvent = Signal<"motion-notify-event", gboolean(GtkWidget*, GdkEventMotion*)>;
} // namespace platform::sig
