// A keyboard device of the harness's own on a wlroots compositor, through
// zwp_virtual_keyboard_v1. It uploads xkbcommon's standard keymap (evdev
// rules, pc105, us) and sends the evdev codes of that keymap's keys: with
// another keymap (wtype's, made of the keysyms it types) GTK's key bindings
// in menus and dialogs do not fire.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "display/wayland/connection.h"

struct wl_seat;
struct xkb_keymap;
struct zwp_virtual_keyboard_manager_v1;
struct zwp_virtual_keyboard_v1;

namespace harness {

class VirtualKeyboard {
public:
  // Connects to the compositor at `socket` (an absolute path) and returns
  // once it has taken the keymap. Throws when it offers no virtual keyboard.
  explicit VirtualKeyboard(const std::string& socket);
  VirtualKeyboard(const VirtualKeyboard&) = delete;
  VirtualKeyboard& operator=(const VirtualKeyboard&) = delete;
  ~VirtualKeyboard();

  // xdotool's form: "Escape", "Down", "ctrl+q" (the modifiers held around
  // the last key). Returns once the compositor has handled every press and
  // release. Throws on a name the keymap has no key for.
  void Tap(const std::string& keys);

private:
  // The evdev code of the key that gives keysym `name` on the keymap's
  // first level, as a user's keyboard does.
  unsigned CodeOf(const std::string& name) const;
  void Send(unsigned code, bool pressed);

  WaylandConnection connection_;
  Proxy<wl_seat> seat_;
  Proxy<zwp_virtual_keyboard_manager_v1> manager_;
  Proxy<zwp_virtual_keyboard_v1> keyboard_; // its destroy request sent on the way out
  std::unique_ptr<xkb_keymap, void (*)(xkb_keymap*)> keymap_;
};

} // namespace harness
