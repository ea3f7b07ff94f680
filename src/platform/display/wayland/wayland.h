// The display backend for a Wayland compositor that offers layer-shell:
// the window is a layer surface of the overlay layer, on the output it is
// put on, sized by its anchors; the monitors are GDK's outputs.
#pragma once

#include "platform/display/backend.h"

namespace platform::display::wayland {

Backend& Instance();

} // namespace platform::display::wayland
