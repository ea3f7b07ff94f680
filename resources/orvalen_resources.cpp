#include "orvalen_resources.h"

#include <gio/gio.h>

#include <cstring>

// kIconImages: every size of the application icon, largest first, drawn at
// build time.
#include "icon_pixels.inc"
// kErrorIconPixels48, kErrorIconSize: the error dialog's icon.
#include "error_icon_pixels.inc"

namespace {

GdkPixbuf* PixbufOf(const unsigned char* rgba, int size) {
  // The pixels stay in the program's read-only data: nothing to copy or free.
  return gdk_pixbuf_new_from_data(rgba, GDK_COLORSPACE_RGB, TRUE, 8, size, size, size * 4, nullptr,
                                  nullptr);
}

} // namespace

GList* LoadIconPixbufs(const char* name, GError** error) {
  g_return_val_if_fail(name != nullptr, nullptr);
  if (std::strcmp(name, kErrorIconName) == 0)
    return g_list_prepend(nullptr, PixbufOf(kErrorIconPixels48, kErrorIconSize));
  if (std::strcmp(name, kMainIconName) != 0) {
    g_set_error(error, G_RESOURCE_ERROR, G_RESOURCE_ERROR_NOT_FOUND,
                "The icon \"%s\" is not embedded in the program", name);
    return nullptr;
  }
  GList* images = nullptr;
  for (const auto& image : kIconImages)
    images = g_list_prepend(images, PixbufOf(image.rgba, image.size));
  return g_list_reverse(images);
}

GList* LoadMainIconPixbufs(GError** error) { return LoadIconPixbufs(kMainIconName, error); }
