#include "platform/toolkit/toolkit.h"

#include "orvalen_resources.h"

namespace platform::toolkit {

GtkWidget* NewErrorDialog(GtkWindow* parent, const std::string& text) {
  GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                             GTK_BUTTONS_OK_CANCEL, "%s", text.c_str());
  // Our own pixels, not the theme's icon: loading that may need an image
  // loader that is missing or cannot start, exactly when things fail.
  // The stock image is swapped in place: setting another widget would make
  // the dialog's type "other".
  GtkWidget* icon = GTK_MESSAGE_DIALOG(dialog)->image;
  GList* images = LoadIconPixbufs(kErrorIconName);
  if (GTK_IS_IMAGE(icon) && images)
    gtk_image_set_from_pixbuf(GTK_IMAGE(icon), GDK_PIXBUF(images->data));
  if (images) g_list_free_full(images, g_object_unref);
  return dialog;
}

} // namespace platform::toolkit
