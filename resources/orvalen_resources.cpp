#include "orvalen_resources.h"

#include <gio/gio.h>

#include <string>

// Defined by the source that glib-compile-resources generates from
// icons.gresource.xml.
GResource* orvalen_icons_get_resource();
void orvalen_icons_register_resource();

namespace {

GResource* Bundle() {
  // The generated getter answers null until the bundle has been registered.
  static GResource* const bundle = [] {
    orvalen_icons_register_resource();
    return orvalen_icons_get_resource();
  }();
  return bundle;
}

gint LargerFirst(gconstpointer a, gconstpointer b) {
  return gdk_pixbuf_get_width(GDK_PIXBUF(b)) - gdk_pixbuf_get_width(GDK_PIXBUF(a));
}

} // namespace

GList* LoadIconPixbufs(const char* name, GError** error) {
  g_return_val_if_fail(name != nullptr, nullptr);
  const std::string dir = std::string("/orvalen/") + name + "/";
  char** files =
      g_resource_enumerate_children(Bundle(), dir.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, error);
  if (files == nullptr) return nullptr;

  GList* images = nullptr;
  for (char** file = files; *file != nullptr; ++file) {
    const std::string path = dir + *file;
    GInputStream* stream =
        g_resource_open_stream(Bundle(), path.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, error);
    GdkPixbuf* image = stream ? gdk_pixbuf_new_from_stream(stream, nullptr, error) : nullptr;
    if (stream) g_object_unref(stream);
    if (image == nullptr) {
      g_list_free_full(images, g_object_unref);
      images = nullptr;
      break;
    }
    images = g_list_prepend(images, image);
  }
  g_strfreev(files);
  return g_list_sort(images, LargerFirst);
}

GList* LoadMainIconPixbufs(GError** error) { return LoadIconPixbufs(kMainIconName, error); }
