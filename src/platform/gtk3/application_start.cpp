#include "platform/toolkit.h"

namespace platform::toolkit {

void Start() {
  // An X11 program: keep-above, exact placement and the monitor rectangles
  // all rest on X; under Wayland it runs through XWayland.
  gdk_set_allowed_backends("x11");
  gtk_init(nullptr, nullptr);
}

GtkWidget* NewErrorDialog(GtkWindow* parent, const std::string& text) {
  GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                             GTK_BUTTONS_OK_CANCEL, "%s", text.c_str());
  // GTK 3 message dialogs show no icon of their own; put the error icon
  // where GTK 2 draws it, before the text.
  GtkWidget* text_area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog));
  GtkWidget* row = gtk_widget_get_parent(text_area);
  if (GTK_IS_BOX(row)) {
    GtkWidget* icon = gtk_image_new_from_icon_name("dialog-error", GTK_ICON_SIZE_DIALOG);
    gtk_widget_set_valign(icon, GTK_ALIGN_START);
    gtk_box_pack_start(GTK_BOX(row), icon, FALSE, FALSE, 0);
    gtk_box_reorder_child(GTK_BOX(row), icon, 0);
    gtk_widget_show(icon);
  }
  return dialog;
}

} // namespace platform::toolkit
