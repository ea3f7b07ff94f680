#include "platform/widgets/keys.h"

#include <gdk/gdkkeysyms.h>

namespace platform {

namespace {

struct Key {
  guint keyval;
  std::uint16_t vk;
};
// Read both ways: a key's code, and the key of a shortcut's code.
constexpr Key kKeys[] = {{GDK_KEY_Escape, VK_ESCAPE}};

} // namespace

std::uint16_t KeyvalToVK(guint keyval) {
  for (const Key& key : kKeys)
    if (key.keyval == keyval) return key.vk;
  return 0;
}

guint VKToKeyval(std::uint16_t vk) {
  for (const Key& key : kKeys)
    if (key.vk == vk) return key.keyval;
  return 0;
}

TShiftState ShiftStateOf(guint m) {
  TShiftState shift = 0;
  if (m & GDK_SHIFT_MASK) shift |= ssShift;
  if (m & GDK_CONTROL_MASK) shift |= ssCtrl;
  if (m & GDK_MOD1_MASK) shift |= ssAlt;
  if (m & GDK_BUTTON1_MASK) shift |= ssLeft;
  return shift;
}

} // namespace platform
