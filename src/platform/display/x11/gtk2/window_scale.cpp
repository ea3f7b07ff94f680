#include "platform/display/x11/x11.h"

namespace platform::display::x11 {

// GTK 2 draws and places in X pixels.
int WindowScale() { return 1; }

} // namespace platform::display::x11
