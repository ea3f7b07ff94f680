/*
 * Turns pointer moves, clicks and key names into requests of kwin's fake input protocol. The
 * constructor binds the device and authenticates; the later calls send through that one proxy and
 * follow each request with a Sync, so a press has been handled before its release is sent. KeyCode
 * resolves names to evdev codes without a keymap: a letter stands for a key's position, and what
 * it types is up to the compositor's layout. A lost connection surfaces as the exception Sync
 * throws.
 */
#include "display/wayland/fake_input.h"

#include <linux/input-event-codes.h>
#include <wayland-client.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "fake-input-client.h"

namespace harness {
namespace {

constexpr uint32_t kVersion = 4; // keyboard_key

// evdev's codes of the keys the tests press, by xdotool's names.
uint32_t KeyCode(std::string name) {
  static const std::map<std::string, uint32_t> kNamed = {{"escape", KEY_ESC},
                                                         {"return", KEY_ENTER},
                                                         {"tab", KEY_TAB},
                                                         {"space", KEY_SPACE},
                                                         {"backspace", KEY_BACKSPACE},
                                                         {"up", KEY_UP},
                                                         {"down", KEY_DOWN},
                                                         {"left", KEY_LEFT},
                                                         {"right", KEY_RIGHT},
                                                         {"home", KEY_HOME},
                                                         {"end", KEY_END},
                                                         {"ctrl", KEY_LEFTCTRL},
                                                         {"control", KEY_LEFTCTRL},
                                                         {"alt", KEY_LEFTALT},
                                                         {"shift", KEY_LEFTSHIFT},
                                                         {"super", KEY_LEFTMETA},
                                                         {"f10", KEY_F10},
                                                         {"menu", KEY_COMPOSE}};
  // Spelled out because evdev numbers keys by their place on the board, not by the alphabet: KEY_A
  // is 30, KEY_B 48, KEY_Q 16.
  static const uint32_t kLetters[26] = {
      KEY_A, KEY_B, KEY_C, KEY_D, KEY_E, KEY_F, KEY_G, KEY_H, KEY_I, KEY_J, KEY_K, KEY_L, KEY_M,
      KEY_N, KEY_O, KEY_P, KEY_Q, KEY_R, KEY_S, KEY_T, KEY_U, KEY_V, KEY_W, KEY_X, KEY_Y, KEY_Z};
  // Lowercasing makes "Escape" and "escape" one name. The parameter is unsigned char because
  // tolower is undefined for negative values other than EOF.
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (const auto found = kNamed.find(name); found != kNamed.end()) return found->second;
  if (name.size() == 1 && name[0] >= 'a' && name[0] <= 'z') return kLetters[name[0] - 'a'];
  throw std::invalid_argument("FakeInput: no key named " + name);
}

} // namespace

FakeInput::FakeInput(const std::string& socket)
    : connection_(socket, "FakeInput"), input_(connection_.Bind<org_kde_kwin_fake_input>(
                                            org_kde_kwin_fake_input_interface, kVersion)) {
  if (!input_) {
    // Bind gives null both for a missing global and for one that is too old; Offered tells them
    // apart, with 0 for missing or, say, 3 for one that predates keys.
    const uint32_t version = connection_.Offered(org_kde_kwin_fake_input_interface);
    throw std::runtime_error(version ? "FakeInput: fake input of version " +
                                           std::to_string(version) + ", without keys"
                                     : "FakeInput: the compositor offers no fake input");
  }
  org_kde_kwin_fake_input_authenticate(input_.get(), "orvalen tests", "input as a user gives it");
  connection_.Sync();
}

void FakeInput::MoveTo(int x, int y) {
  // The protocol takes 24.8 fixed point: x = 100 is sent as 25600.
  org_kde_kwin_fake_input_pointer_motion_absolute(input_.get(), wl_fixed_from_int(x),
                                                  wl_fixed_from_int(y));
  connection_.Sync();
}

void FakeInput::Click(int button) {
  // Any number but 2 and 3 becomes the left button.
  const uint32_t code = button == 3 ? BTN_RIGHT : button == 2 ? BTN_MIDDLE : BTN_LEFT;
  org_kde_kwin_fake_input_button(input_.get(), code, WL_POINTER_BUTTON_STATE_PRESSED);
  connection_.Sync();
  org_kde_kwin_fake_input_button(input_.get(), code, WL_POINTER_BUTTON_STATE_RELEASED);
  connection_.Sync();
}

void FakeInput::KeyTap(const std::string& keys) {
  std::vector<uint32_t> codes;
  std::stringstream in(keys);
  // Every name is resolved before the first press, so an unknown one throws with no key held down.
  // "ctrl+q" gives 29 and 16; an empty string gives no codes and sends nothing; an empty part, as
  // in "ctrl++q", throws.
  for (std::string part; std::getline(in, part, '+');) codes.push_back(KeyCode(part));
  // Pressed in order, released the other way round, each handled before
  // the next, as a hand would.
  for (const uint32_t code : codes) {
    org_kde_kwin_fake_input_keyboard_key(input_.get(), code, WL_KEYBOARD_KEY_STATE_PRESSED);
    connection_.Sync();
  }
  for (auto code = codes.rbegin(); code != codes.rend(); ++code) {
    org_kde_kwin_fake_input_keyboard_key(input_.get(), *code, WL_KEYBOARD_KEY_STATE_RELEASED);
    connection_.Sync();
  }
}

} // namespace harness
