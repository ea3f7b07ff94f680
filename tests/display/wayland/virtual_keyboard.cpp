/*
 * Types keys through a virtual keyboard that brings its own keymap. The constructor compiles the
 * keymap with xkbcommon, passes its text to the compositor in a memory file and keeps the compiled
 * form; CodeOf searches that same keymap, so a code means the same key on both sides. Tap resolves
 * names with CodeOf and hands the codes to Send, which waits for the compositor after each one.
 */
#include "display/wayland/virtual_keyboard.h"

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <stdexcept>

#include "virtual-keyboard-client.h"

namespace harness {
namespace {

// xdotool's short names of the modifiers, as the left-hand keys.
const std::map<std::string, std::string> kModifiers = {
    {"ctrl", "Control_L"}, {"shift", "Shift_L"}, {"alt", "Alt_L"}, {"super", "Super_L"}};

// evdev's codes are XKB's less 8.
constexpr unsigned kEvdevOffset = 8;

} // namespace

VirtualKeyboard::VirtualKeyboard(const std::string& socket)
    : connection_(socket, "VirtualKeyboard"),
      seat_(connection_.Bind<wl_seat>(wl_seat_interface, 1)),
      manager_(connection_.Bind<zwp_virtual_keyboard_manager_v1>(
          zwp_virtual_keyboard_manager_v1_interface, 1)),
      keymap_(nullptr, xkb_keymap_unref) {
  if (!seat_ || !manager_)
    throw std::runtime_error("VirtualKeyboard: the compositor offers no virtual keyboard");
  keyboard_.reset(
      zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(manager_.get(), seat_.get()));

  // The defaults of xkbcommon itself, whatever the test's environment sets.
  const std::unique_ptr<xkb_context, void (*)(xkb_context*)> context(
      xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES), xkb_context_unref);
  // A failed context leaves keymap_ empty, which in turn leaves text null, so the single check
  // below covers all three failures.
  if (context)
    keymap_.reset(xkb_keymap_new_from_names(context.get(), nullptr, XKB_KEYMAP_COMPILE_NO_FLAGS));
  const std::unique_ptr<char, void (*)(void*)> text(
      keymap_ ? xkb_keymap_get_as_string(keymap_.get(), XKB_KEYMAP_FORMAT_TEXT_V1) : nullptr,
      std::free);
  if (!text) throw std::runtime_error("VirtualKeyboard: xkbcommon made no keymap");
  // The compositor maps the text with its final NUL.
  const size_t size = std::strlen(text.get()) + 1;
  const int fd = memfd_create("orvalen-test-keymap", MFD_CLOEXEC);
  bool written = fd >= 0;
  // write may take fewer bytes than asked, so the loop goes on from where it stopped; a failed
  // memfd_create skips it altogether.
  for (size_t done = 0; written && done < size;) {
    const ssize_t n = write(fd, text.get() + done, size - done);
    written = n > 0;
    if (written) done += static_cast<size_t>(n);
  }
  if (!written) {
    if (fd >= 0) close(fd);
    throw std::runtime_error("VirtualKeyboard: cannot write the keymap");
  }
  // libwayland duplicates the descriptor when it queues the request, so this one can be closed
  // before anything has gone out.
  zwp_virtual_keyboard_v1_keymap(keyboard_.get(), XKB_KEYMAP_FORMAT_TEXT_V1, fd,
                                 static_cast<uint32_t>(size));
  close(fd); // sent: the compositor holds its own copy
  // Requests are handled in order: once this returns, the device has its
  // keymap and a key sent next is read through it.
  connection_.Sync();
}

VirtualKeyboard::~VirtualKeyboard() {
  // The destroy request also frees the proxy, so the smart pointer gives it up first; otherwise it
  // would be freed twice. The request is only queued, hence the flush.
  zwp_virtual_keyboard_v1_destroy(keyboard_.release());
  connection_.Flush();
}

unsigned VirtualKeyboard::CodeOf(const std::string& name) const {
  const auto modifier = kModifiers.find(name);
  const std::string keysym_name = modifier == kModifiers.end() ? name : modifier->second;
  const xkb_keysym_t wanted = xkb_keysym_from_name(keysym_name.c_str(), XKB_KEYSYM_NO_FLAGS);
  if (wanted == XKB_KEY_NoSymbol) throw std::runtime_error("VirtualKeyboard: no keysym " + name);
  // Only the first layout's unshifted level is searched: "a" is found, "A" is not and ends in the
  // throw. The lowest matching keycode wins; Escape at XKB 9 becomes 1. Codes below 8 are passed
  // over, as the subtraction would wrap.
  for (xkb_keycode_t code = xkb_keymap_min_keycode(keymap_.get());
       code <= xkb_keymap_max_keycode(keymap_.get()); ++code) {
    const xkb_keysym_t* syms = nullptr;
    const int count = xkb_keymap_key_get_syms_by_level(keymap_.get(), code, 0, 0, &syms);
    for (int i = 0; i < count; ++i)
      if (syms[i] == wanted && code >= kEvdevOffset) return code - kEvdevOffset;
  }
  throw std::runtime_error("VirtualKeyboard: the keymap has no key for " + name);
}

void VirtualKeyboard::Send(unsigned code, bool pressed) {
  zwp_virtual_keyboard_v1_key(keyboard_.get(), InputTime(), code,
                              pressed ? WL_KEYBOARD_KEY_STATE_PRESSED
                                      : WL_KEYBOARD_KEY_STATE_RELEASED);
  connection_.Sync();
}

void VirtualKeyboard::Tap(const std::string& keys) {
  std::vector<unsigned> codes;
  std::stringstream in(keys);
  // Resolving every name first means an unknown one throws before any key is down. "ctrl+q"
  // becomes presses of 29 and 16, then releases of 16 and 29.
  for (std::string part; std::getline(in, part, '+');) codes.push_back(CodeOf(part));
  if (codes.empty()) throw std::runtime_error("VirtualKeyboard: no key in \"" + keys + "\"");
  for (unsigned code : codes) Send(code, true);
  for (auto code = codes.rbegin(); code != codes.rend(); ++code) Send(*code, false);
}

} // namespace harness
