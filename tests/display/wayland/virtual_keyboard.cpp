#include "display/wayland/virtual_keyboard.h"

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <stdexcept>

#include "virtual-keyboard-client.h"

namespace harness {
namespace {

struct Globals {
  wl_seat* seat = nullptr;
  zwp_virtual_keyboard_manager_v1* manager = nullptr;
};

void Global(void* data, wl_registry* registry, uint32_t name, const char* interface,
            uint32_t /*version*/) {
  auto* globals = static_cast<Globals*>(data);
  if (std::strcmp(interface, wl_seat_interface.name) == 0 && !globals->seat)
    globals->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
  if (std::strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0)
    globals->manager = static_cast<zwp_virtual_keyboard_manager_v1*>(
        wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
}
void GlobalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kRegistry = {Global, GlobalRemove};

uint32_t Now() {
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

// xdotool's short names of the modifiers, as the left-hand keys.
const std::map<std::string, std::string> kModifiers = {
    {"ctrl", "Control_L"}, {"shift", "Shift_L"}, {"alt", "Alt_L"}, {"super", "Super_L"}};

// evdev's codes are XKB's less 8.
constexpr unsigned kEvdevOffset = 8;

} // namespace

VirtualKeyboard::VirtualKeyboard(const std::string& socket) {
  display_ = wl_display_connect(socket.c_str());
  if (!display_) throw std::runtime_error("VirtualKeyboard: cannot connect to " + socket);
  Globals globals;
  registry_ = wl_display_get_registry(display_);
  wl_registry_add_listener(registry_, &kRegistry, &globals);
  const bool listed = wl_display_roundtrip(display_) >= 0;
  seat_ = globals.seat;
  manager_ = globals.manager;
  if (!listed || !seat_ || !manager_) {
    Release();
    throw std::runtime_error("VirtualKeyboard: the compositor offers no virtual keyboard");
  }
  keyboard_ = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(manager_, seat_);

  // The defaults of xkbcommon itself, whatever the test's environment sets.
  context_ = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
  if (context_) keymap_ = xkb_keymap_new_from_names(context_, nullptr, XKB_KEYMAP_COMPILE_NO_FLAGS);
  char* text = keymap_ ? xkb_keymap_get_as_string(keymap_, XKB_KEYMAP_FORMAT_TEXT_V1) : nullptr;
  if (!text) {
    Release();
    throw std::runtime_error("VirtualKeyboard: xkbcommon made no keymap");
  }
  // The compositor maps the text with its final NUL.
  const size_t size = std::strlen(text) + 1;
  const int fd = memfd_create("orvalen-test-keymap", MFD_CLOEXEC);
  bool written = fd >= 0;
  for (size_t done = 0; written && done < size;) {
    const ssize_t n = write(fd, text + done, size - done);
    written = n > 0;
    if (written) done += static_cast<size_t>(n);
  }
  std::free(text);
  if (!written) {
    if (fd >= 0) close(fd);
    Release();
    throw std::runtime_error("VirtualKeyboard: cannot write the keymap");
  }
  zwp_virtual_keyboard_v1_keymap(keyboard_, XKB_KEYMAP_FORMAT_TEXT_V1, fd,
                                 static_cast<uint32_t>(size));
  close(fd); // sent: the compositor holds its own copy
  // Requests are handled in order: once this returns, the device has its
  // keymap and a key sent next is read through it.
  try {
    Sync();
  } catch (...) {
    Release();
    throw;
  }
}

VirtualKeyboard::~VirtualKeyboard() { Release(); }

void VirtualKeyboard::Release() {
  if (keyboard_) {
    zwp_virtual_keyboard_v1_destroy(keyboard_);
    wl_display_flush(display_);
  }
  if (manager_) wl_proxy_destroy(reinterpret_cast<wl_proxy*>(manager_));
  if (seat_) wl_seat_destroy(seat_);
  if (registry_) wl_registry_destroy(registry_);
  if (display_) wl_display_disconnect(display_);
  if (keymap_) xkb_keymap_unref(keymap_);
  if (context_) xkb_context_unref(context_);
  keyboard_ = nullptr;
  manager_ = nullptr;
  seat_ = nullptr;
  registry_ = nullptr;
  display_ = nullptr;
  keymap_ = nullptr;
  context_ = nullptr;
}

void VirtualKeyboard::Sync() {
  if (wl_display_roundtrip(display_) < 0)
    throw std::runtime_error("VirtualKeyboard: the compositor went away");
}

unsigned VirtualKeyboard::CodeOf(const std::string& name) const {
  const auto modifier = kModifiers.find(name);
  const std::string keysym_name = modifier == kModifiers.end() ? name : modifier->second;
  const xkb_keysym_t wanted = xkb_keysym_from_name(keysym_name.c_str(), XKB_KEYSYM_NO_FLAGS);
  if (wanted == XKB_KEY_NoSymbol) throw std::runtime_error("VirtualKeyboard: no keysym " + name);
  for (xkb_keycode_t code = xkb_keymap_min_keycode(keymap_);
       code <= xkb_keymap_max_keycode(keymap_); ++code) {
    const xkb_keysym_t* syms = nullptr;
    const int count = xkb_keymap_key_get_syms_by_level(keymap_, code, 0, 0, &syms);
    for (int i = 0; i < count; ++i)
      if (syms[i] == wanted && code >= kEvdevOffset) return code - kEvdevOffset;
  }
  throw std::runtime_error("VirtualKeyboard: the keymap has no key for " + name);
}

void VirtualKeyboard::Send(unsigned code, bool pressed) {
  zwp_virtual_keyboard_v1_key(keyboard_, Now(), code,
                              pressed ? WL_KEYBOARD_KEY_STATE_PRESSED
                                      : WL_KEYBOARD_KEY_STATE_RELEASED);
  Sync();
}

void VirtualKeyboard::Tap(const std::string& keys) {
  std::vector<unsigned> codes;
  std::stringstream in(keys);
  for (std::string part; std::getline(in, part, '+');) codes.push_back(CodeOf(part));
  if (codes.empty()) throw std::runtime_error("VirtualKeyboard: no key in \"" + keys + "\"");
  for (unsigned code : codes) Send(code, true);
  for (auto code = codes.rbegin(); code != codes.rend(); ++code) Send(*code, false);
}

} // namespace harness
