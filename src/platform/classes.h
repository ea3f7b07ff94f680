// Base classes, event types and the failures of the component layer.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform {

// Every failure of the layer and of the program is an Exception (or any
// std::exception); the application's error dialog shows its message.
class Exception : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

class EFOpenError : public Exception {
public:
  using Exception::Exception;
};

class TObject {
public:
  TObject() = default;
  TObject(const TObject&) = delete;
  TObject& operator=(const TObject&) = delete;
  virtual ~TObject() = default;
};

// A component may own others, made through Make; owned components die with
// their owner, in reverse order of creation. `owner` names who made the
// component; nothing needs to find the owner from the component.
class TComponent : public TObject {
public:
  explicit TComponent(TComponent* owner);
  ~TComponent() override;

  const std::string& Name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }

  // Creates a component owned by this one.
  template <class T, class... Args> T* Make(Args&&... args) {
    auto owned = std::make_unique<T>(this, std::forward<Args>(args)...);
    T* raw = owned.get();
    owned_.push_back(std::move(owned));
    return raw;
  }

protected:
  // Destroys the owned components now, newest first.
  void DestroyComponents();

private:
  std::string name_;
  std::vector<std::unique_ptr<TComponent>> owned_;
};

// Modifier keys and mouse buttons held during an input event.
enum TShiftStateEnum : std::uint32_t {
  ssShift = 1u << 0,
  ssAlt = 1u << 1,
  ssCtrl = 1u << 2,
  ssLeft = 1u << 3,
  ssRight = 1u << 4,
  ssMiddle = 1u << 5,
  ssSuper = 1u << 6,
};
using TShiftState = std::uint32_t;

enum TCloseAction { caHide, caFree };

using TNotifyEvent = std::function<void(TObject* sender)>;
using TCloseEvent = std::function<void(TObject* sender, TCloseAction& action)>;
using TKeyEvent = std::function<void(TObject* sender, std::uint16_t& key, TShiftState shift)>;
using TMouseMoveEvent = std::function<void(TObject* sender, TShiftState shift, int x, int y)>;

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

} // namespace platform
