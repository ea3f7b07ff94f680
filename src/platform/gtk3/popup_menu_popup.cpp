/*
 * Leaves placing the menu at the pointer to GTK 3 itself.
 */
#include "platform/toolkit.h"

namespace platform::toolkit {

void PopupAtPointer(GtkMenu* menu, const GdkEvent* trigger) {
  gtk_menu_popup_at_pointer(menu, trigger);
}

} // namespace platform::toolkit
