#include "platform/toolkit/toolkit.h"

#include "orvalen_resources.h"

namespace platform::toolkit {

GtkWidget* NewErrorDialog(GtkWindow* parent, const std::string& text) {
  GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                             GTK_BUTTONS_OK_CANCEL, "%s", text.c_str());
  // GTK 3 message dialogs show no icon of their own; put the error icon
  // where GTK 2 draws it, before the text. Our own pixels, not the theme's
  // icon: loading that may need an image loader that is missing or cannot
  // start (GTK 3 then aborts), exactly when things fail.
  GtkWidget* text_area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog));
  GtkWidget* row = gtk_widget_get_parent(text_area);
  GList* images = LoadIconPixbufs(kErrorIconName);
  if (GTK_IS_BOX(row) && images) {
    GtkWidget* icon = gtk_image_new_from_pixbuf(GDK_PIXBUF(images->data));
    gtk_widget_set_valign(icon, GTK_ALIGN_START);
    gtk_box_pack_start(GTK_BOX(row), icon, FALSE, FALSE, 0);
    gtk_box_reorder_child(GTK_BOX(row), icon, 0);
    gtk_widget_show(icon);
  }
  if (images) g_list_free_full(images, g_object_unref);
  // GTK 3 stretches the buttons of a message dialog across its width; GTK 2
  // puts them at their width in the bottom-right corner, Cancel left of OK.
  GtkWidget* ok = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  GtkWidget* buttons = ok ? gtk_widget_get_parent(ok) : nullptr;
  if (buttons && GTK_IS_BUTTON_BOX(buttons)) {
    gtk_style_context_remove_class(gtk_widget_get_style_context(dialog), "message-dialog");
    gtk_button_box_set_layout(GTK_BUTTON_BOX(buttons), GTK_BUTTONBOX_END);
    gtk_box_set_spacing(GTK_BOX(buttons), 6);
    gtk_container_set_border_width(GTK_CONTAINER(buttons), 6);
    GList* children = gtk_container_get_children(GTK_CONTAINER(buttons));
    for (GList* child = children; child; child = child->next)
      gtk_widget_set_size_request(GTK_WIDGET(child->data), 85, -1);
    g_list_free(children);
  }
  return dialog;
}

} // namespace platform::toolkit
