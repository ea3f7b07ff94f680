// Access to the images embedded in the program, as ready pixel data.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

// The name of the application icon.
inline constexpr const char* kMainIconName = "MAINICON";
// The error dialog's icon, one 48 x 48 image.
inline constexpr const char* kErrorIconName = "ERRORICON";

// Loads every image of the embedded icon `name`, largest first, as RGBA
// pixbufs: a ready argument for gtk_window_set_default_icon_list. The caller
// owns the list and its pixbufs (g_list_free_full(list, g_object_unref)).
// An unknown name gives nullptr and, when `error` is not null, sets it
// (G_RESOURCE_ERROR_NOT_FOUND).
GList* LoadIconPixbufs(const char* name, GError** error = nullptr);

// The application icon: LoadIconPixbufs(kMainIconName, error).
GList* LoadMainIconPixbufs(GError** error = nullptr);
