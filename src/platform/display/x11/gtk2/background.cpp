#include "platform/display/x11/x11.h"

namespace platform::display::x11 {

// GTK 2 gives the X window the style's background itself.
void FillBeforeFirstFrame(GtkWidget*) {}

} // namespace platform::display::x11
