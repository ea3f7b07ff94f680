/*
 * Translates GDK key values and modifier masks into the program's key codes and shift flags, and
 * key codes back into key values. The way back tries its candidates through KeyvalToVK, so one
 * table serves both directions. Several key values share a code, so a round trip may change them:
 * KP_Enter comes back as Return.
 */
#include "platform/keys.h"

#include <gdk/gdkkeysyms.h>

namespace platform {

std::uint16_t KeyvalToVK(guint keyval) {
  struct Pair {
    guint keyval;
    std::uint16_t vk;
  };
  static constexpr Pair kKeys[] = {
      {GDK_KEY_BackSpace, VK_BACK},
      {GDK_KEY_Tab, VK_TAB},
      {GDK_KEY_ISO_Left_Tab, VK_TAB},
      {GDK_KEY_Return, VK_RETURN},
      {GDK_KEY_KP_Enter, VK_RETURN},
      {GDK_KEY_Shift_L, VK_SHIFT},
      {GDK_KEY_Shift_R, VK_SHIFT},
      {GDK_KEY_Control_L, VK_CONTROL},
      {GDK_KEY_Control_R, VK_CONTROL},
      {GDK_KEY_Alt_L, VK_MENU},
      {GDK_KEY_Alt_R, VK_MENU},
      {GDK_KEY_Escape, VK_ESCAPE},
      {GDK_KEY_space, VK_SPACE},
      {GDK_KEY_Page_Up, VK_PRIOR},
      {GDK_KEY_Page_Down, VK_NEXT},
      {GDK_KEY_End, VK_END},
      {GDK_KEY_Home, VK_HOME},
      {GDK_KEY_Left, VK_LEFT},
      {GDK_KEY_Up, VK_UP},
      {GDK_KEY_Right, VK_RIGHT},
      {GDK_KEY_Down, VK_DOWN},
      {GDK_KEY_Insert, VK_INSERT},
      {GDK_KEY_Delete, VK_DELETE},
  };
  for (const Pair& pair : kKeys)
    if (pair.keyval == keyval) return pair.vk;
  // Both cases of a letter give the capital's code: 'a' and 'A' are 65.
  if (keyval >= GDK_KEY_a && keyval <= GDK_KEY_z)
    return static_cast<std::uint16_t>('A' + (keyval - GDK_KEY_a));
  if (keyval >= GDK_KEY_A && keyval <= GDK_KEY_Z) return static_cast<std::uint16_t>(keyval);
  if (keyval >= GDK_KEY_0 && keyval <= GDK_KEY_9) return static_cast<std::uint16_t>(keyval);
  if (keyval >= GDK_KEY_F1 && keyval <= GDK_KEY_F24)
    return static_cast<std::uint16_t>(VK_F1 + (keyval - GDK_KEY_F1));
  return 0;
}

// Expects a bare key code: Ctrl+A as a shortcut, 0x4041, gives 0 unless ShortCutKey strips it
// first.
guint VKToKeyval(std::uint16_t key) {
  // Shift, Control and Alt are not candidates, so VK_SHIFT, VK_CONTROL and VK_MENU give 0.
  for (guint keyval :
       {GDK_KEY_BackSpace, GDK_KEY_Tab, GDK_KEY_Return, GDK_KEY_Escape, GDK_KEY_space,
        GDK_KEY_Page_Up, GDK_KEY_Page_Down, GDK_KEY_End, GDK_KEY_Home, GDK_KEY_Left, GDK_KEY_Up,
        GDK_KEY_Right, GDK_KEY_Down, GDK_KEY_Insert, GDK_KEY_Delete})
    if (KeyvalToVK(keyval) == key) return keyval;
  if (key >= 'A' && key <= 'Z') return GDK_KEY_a + (key - 'A');
  if (key >= '0' && key <= '9') return key;
  // Codes 112 to 135 are F1 to F24; 136 gives 0.
  if (key >= VK_F1 && key < VK_F1 + 24) return GDK_KEY_F1 + (key - VK_F1);
  return 0;
}

// Mask bits not tested here, such as Caps Lock's, are dropped.
TShiftState ShiftStateOf(guint m) {
  TShiftState shift = 0;
  if (m & GDK_SHIFT_MASK) shift |= ssShift;
  if (m & GDK_CONTROL_MASK) shift |= ssCtrl;
  if (m & GDK_MOD1_MASK) shift |= ssAlt;
  if (m & GDK_SUPER_MASK) shift |= ssSuper;
  if (m & GDK_BUTTON1_MASK) shift |= ssLeft;
  if (m & GDK_BUTTON2_MASK) shift |= ssMiddle;
  if (m & GDK_BUTTON3_MASK) shift |= ssRight;
  return shift;
}

} // namespace platform
