// Key codes and shortcuts, and their translation from and to GDK's keys and
// modifiers.
#pragma once

#include <cstdint>

#include <gdk/gdk.h>

#include "platform/events.h"

namespace platform {

// Virtual key codes used by key events and shortcuts.
enum : std::uint16_t {
  VK_BACK = 8,
  VK_TAB = 9,
  VK_RETURN = 13,
  VK_SHIFT = 16,
  VK_CONTROL = 17,
  VK_MENU = 18,
  VK_ESCAPE = 27,
  VK_SPACE = 32,
  VK_PRIOR = 33,
  VK_NEXT = 34,
  VK_END = 35,
  VK_HOME = 36,
  VK_LEFT = 37,
  VK_UP = 38,
  VK_RIGHT = 39,
  VK_DOWN = 40,
  VK_INSERT = 45,
  VK_DELETE = 46,
  VK_F1 = 112,
};

// A shortcut is a key code, optionally combined with these modifier bits.
using TShortCut = std::uint16_t;
enum : TShortCut { scShift = 0x2000, scCtrl = 0x4000, scAlt = 0x8000 };
// The key code of a shortcut, without its modifiers.
constexpr std::uint16_t ShortCutKey(TShortCut short_cut) {
  return short_cut & ~(scShift | scCtrl | scAlt);
}

// Key code of a GDK key value, 0 for keys without one.
std::uint16_t KeyvalToVK(guint keyval);
// GDK key value of a key code, 0 when there is none.
guint VKToKeyval(std::uint16_t key);
TShiftState ShiftStateOf(guint gdk_modifiers);

} // namespace platform
