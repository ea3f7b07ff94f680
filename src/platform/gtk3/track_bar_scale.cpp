#include "platform/toolkit.h"

namespace platform::toolkit {

GtkWidget* NewHorizontalScale(GtkAdjustment* adjustment) {
  return gtk_scale_new(GTK_ORIENTATION_HORIZONTAL, adjustment);
}

} // namespace platform::toolkit
