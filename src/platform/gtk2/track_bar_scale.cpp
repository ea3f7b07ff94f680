#include "platform/toolkit.h"

namespace platform::toolkit {

GtkWidget* NewHorizontalScale(GtkAdjustment* adjustment) { return gtk_hscale_new(adjustment); }

} // namespace platform::toolkit
