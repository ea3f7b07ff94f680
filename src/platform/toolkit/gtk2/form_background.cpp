#include "platform/toolkit/toolkit.h"

namespace platform::toolkit {

// GTK 2 gives the X window the style's background itself.
void FillBeforeFirstFrame(GtkWidget*) {}

} // namespace platform::toolkit
