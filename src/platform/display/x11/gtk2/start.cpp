/*
 * Initialises GTK 2, returning false on failure instead of ending the process.
 */
#include "platform/display/x11/x11.h"

namespace platform::display::x11 {

bool StartToolkit() { return gtk_init_check(nullptr, nullptr); }

} // namespace platform::display::x11
