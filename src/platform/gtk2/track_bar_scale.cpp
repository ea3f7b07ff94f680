#include "platform/toolkit.h"
#include "platform/track_bar.h"

namespace platform {

GtkWidget* toolkit::NewHorizontalScale(GtkAdjustment* adjustment) {
  return gtk_hscale_new(adjustment);
}

void TTrackBar::ConnectScale() {
  // Handlers connected to the signal run before the scale's own.
  signals_.Connect<sig::MotionNotifyEvent, &TTrackBar::OnMotion>(scale_, this);
}

gboolean TTrackBar::OnMotion(GdkEventMotion* event) {
  PointerMoved(event);
  return FALSE; // the slider itself still handles the motion
}

} // namespace platform
