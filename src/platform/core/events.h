// The handler slots of components, and the state an input event carries.
#pragma once

#include <cstdint>
#include <functional>

namespace platform {

class TObject;

// Modifier keys and mouse buttons held during an input event.
enum TShiftStateEnum : std::uint32_t {
  ssShift = 1u << 0,
  ssAlt = 1u << 1,
  ssCtrl = 1u << 2,
  ssLeft = 1u << 3,
};
using TShiftState = std::uint32_t;

// What closing a form does to it: the program's one form, the main form, is
// freed, and its close ends the program.
enum TCloseAction { caFree };

using TNotifyEvent = std::function<void(TObject* sender)>;
using TCloseEvent = std::function<void(TObject* sender, TCloseAction& action)>;
using TKeyEvent = std::function<void(TObject* sender, std::uint16_t& key, TShiftState shift)>;
using TMouseMoveEvent = std::function<void(TObject* sender, TShiftState shift, int x, int y)>;

} // namespace platform
