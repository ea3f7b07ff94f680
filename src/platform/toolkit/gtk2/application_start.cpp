/*
 * Starts GTK 2 and leaves a failure to the caller.
 */
#include "platform/toolkit/toolkit.h"

namespace platform::toolkit {

// gtk_init would end the program instead; the nulls pass no command line.
bool Start() { return gtk_init_check(nullptr, nullptr); }

} // namespace platform::toolkit
