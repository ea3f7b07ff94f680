// Key codes and shortcuts, and their translation from and to GDK's keys and
// modifiers.
#pragma once

#include <cstdint>

#include <gdk/gdk.h>

#include "platform/core/events.h"

namespace platform {

// The key codes that key events and shortcuts carry: the one key the
// program looks at. Every other key has the code 0.
enum : std::uint16_t { VK_ESCAPE = 27 };

// A shortcut is a key code, pressed with no modifier.
using TShortCut = std::uint16_t;

// Key code of a GDK key value, 0 for keys without one.
std::uint16_t KeyvalToVK(guint keyval);
// GDK key value of a key code, 0 when there is none.
guint VKToKeyval(std::uint16_t key);
TShiftState ShiftStateOf(guint gdk_modifiers);

} // namespace platform
