#include "display/wayland/fake_input.h"

#include <linux/input-event-codes.h>
#include <wayland-client.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "fake-input-client.h"

namespace harness {
namespace {

constexpr uint32_t kVersion = 4; // keyboard_key

struct Bound {
  org_kde_kwin_fake_input* input = nullptr;
  uint32_t version = 0;
};

void Global(void* data, wl_registry* registry, uint32_t name, const char* interface,
            uint32_t version) {
  auto* bound = static_cast<Bound*>(data);
  if (std::strcmp(interface, org_kde_kwin_fake_input_interface.name) != 0 || bound->input) return;
  bound->version = version;
  if (version >= kVersion)
    bound->input = static_cast<org_kde_kwin_fake_input*>(
        wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, kVersion));
}
void GlobalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kRegistry = {Global, GlobalRemove};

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
  static const uint32_t kLetters[26] = {
      KEY_A, KEY_B, KEY_C, KEY_D, KEY_E, KEY_F, KEY_G, KEY_H, KEY_I, KEY_J, KEY_K, KEY_L, KEY_M,
      KEY_N, KEY_O, KEY_P, KEY_Q, KEY_R, KEY_S, KEY_T, KEY_U, KEY_V, KEY_W, KEY_X, KEY_Y, KEY_Z};
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (const auto found = kNamed.find(name); found != kNamed.end()) return found->second;
  if (name.size() == 1 && name[0] >= 'a' && name[0] <= 'z') return kLetters[name[0] - 'a'];
  throw std::invalid_argument("FakeInput: no key named " + name);
}

} // namespace

FakeInput::FakeInput(const std::string& socket) {
  display_ = wl_display_connect(socket.c_str());
  if (!display_) throw std::runtime_error("FakeInput: cannot connect to " + socket);
  Bound bound;
  registry_ = wl_display_get_registry(display_);
  wl_registry_add_listener(registry_, &kRegistry, &bound);
  wl_display_roundtrip(display_);
  input_ = bound.input;
  if (!input_) {
    const uint32_t version = bound.version;
    Release();
    throw std::runtime_error(version ? "FakeInput: fake input of version " +
                                           std::to_string(version) + ", without keys"
                                     : "FakeInput: the compositor offers no fake input");
  }
  org_kde_kwin_fake_input_authenticate(input_, "orvalen tests", "input as a user gives it");
  Sync();
}

FakeInput::~FakeInput() { Release(); }

void FakeInput::Release() {
  // The protocol has no destructor request: the connection's end removes
  // the device.
  if (input_) wl_proxy_destroy(reinterpret_cast<wl_proxy*>(input_));
  if (registry_) wl_registry_destroy(registry_);
  if (display_) wl_display_disconnect(display_);
  input_ = nullptr;
  registry_ = nullptr;
  display_ = nullptr;
}

void FakeInput::Sync() {
  if (wl_display_roundtrip(display_) < 0)
    throw std::runtime_error("FakeInput: the compositor went away");
}

void FakeInput::MoveTo(int x, int y) {
  org_kde_kwin_fake_input_pointer_motion_absolute(input_, wl_fixed_from_int(x),
                                                  wl_fixed_from_int(y));
  Sync();
}

void FakeInput::Click(int button) {
  const uint32_t code = button == 3 ? BTN_RIGHT : button == 2 ? BTN_MIDDLE : BTN_LEFT;
  org_kde_kwin_fake_input_button(input_, code, WL_POINTER_BUTTON_STATE_PRESSED);
  Sync();
  org_kde_kwin_fake_input_button(input_, code, WL_POINTER_BUTTON_STATE_RELEASED);
  Sync();
}

void FakeInput::KeyTap(const std::string& keys) {
  std::vector<uint32_t> codes;
  std::stringstream in(keys);
  for (std::string part; std::getline(in, part, '+');) codes.push_back(KeyCode(part));
  // Pressed in order, released the other way round, each handled before
  // the next, as a hand would.
  for (const uint32_t code : codes) {
    org_kde_kwin_fake_input_keyboard_key(input_, code, WL_KEYBOARD_KEY_STATE_PRESSED);
    Sync();
  }
  for (auto code = codes.rbegin(); code != codes.rend(); ++code) {
    org_kde_kwin_fake_input_keyboard_key(input_, *code, WL_KEYBOARD_KEY_STATE_RELEASED);
    Sync();
  }
}

} // namespace harness
