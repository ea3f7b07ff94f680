#include "platform/toolkit/toolkit.h"

namespace platform::toolkit {

// GTK 2 draws and places in X pixels.
int WindowScale() { return 1; }

} // namespace platform::toolkit
