/*
 * Starts GTK 2 and builds modal error dialogs, returned unshown.
 */
#include "platform/toolkit.h"

namespace platform::toolkit {

bool Start() { return gtk_init_check(nullptr, nullptr); }

GtkWidget* NewErrorDialog(GtkWindow* parent, const std::string& text) {
  // The "%s" format keeps a percent sign in the text literal.
  return gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK_CANCEL,
                                "%s", text.c_str());
}

} // namespace platform::toolkit
