#include "platform/display/x11/x11.h"

namespace platform::display::x11 {

void PopupAtPointer(GtkMenu* menu, const GdkEvent* trigger) {
  // No position function: GTK 2 opens the menu at the pointer.
  const guint button = trigger && trigger->type == GDK_BUTTON_PRESS ? trigger->button.button : 0;
  const guint32 time = trigger ? gdk_event_get_time(trigger) : gtk_get_current_event_time();
  gtk_menu_popup(menu, nullptr, nullptr, nullptr, nullptr, button, time);
}

} // namespace platform::display::x11
