/*
 * Checks the icon loaders through the GLib lists of pixbufs they return: the shape and order of
 * the images, their pixels against PNG files on disk, and the lookup by name. Each test hands its
 * list to an IconList at once, so the images are released even when a failed ASSERT returns early.
 * A failed lookup is expected to give a null list and a GError in the resource domain.
 */
#include "orvalen_resources.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Owns the list and one reference to each pixbuf in it; a copy would release both twice. A null
// list is GLib's empty list, so failed lookups need no check here.
struct IconList {
  GList* list;
  ~IconList() { g_list_free_full(list, g_object_unref); }
};

// Alpha of the pixel at (x, y) of an RGBA pixbuf.
guchar AlphaAt(GdkPixbuf* image, int x, int y) {
  const guchar* pixels = gdk_pixbuf_read_pixels(image);
  // Rows lie a rowstride apart, which may exceed width * channels. With 4 channels and a rowstride
  // of 64, pixel (15, 15) has its alpha at 15 * 64 + 15 * 4 + 3 = 1023.
  return pixels[y * gdk_pixbuf_get_rowstride(image) + x * gdk_pixbuf_get_n_channels(image) + 3];
}

TEST(ResourcesTest, MainIconHasSixSquareRgbaImagesLargestFirst) {
  GError* error = nullptr;
  IconList icons{LoadMainIconPixbufs(&error)};
  ASSERT_NE(icons.list, nullptr) << (error ? error->message : "no error set");
  EXPECT_EQ(error, nullptr);

  std::vector<int> sizes;
  for (GList* item = icons.list; item != nullptr; item = item->next) {
    ASSERT_TRUE(GDK_IS_PIXBUF(item->data));
    GdkPixbuf* image = GDK_PIXBUF(item->data);
    const int size = gdk_pixbuf_get_width(image);
    SCOPED_TRACE(size);
    sizes.push_back(size);
    EXPECT_EQ(gdk_pixbuf_get_height(image), size);
    EXPECT_EQ(gdk_pixbuf_get_colorspace(image), GDK_COLORSPACE_RGB);
    EXPECT_TRUE(gdk_pixbuf_get_has_alpha(image));
    // Fatal, because AlphaAt reads the fourth byte of a pixel.
    ASSERT_EQ(gdk_pixbuf_get_n_channels(image), 4);
    EXPECT_EQ(gdk_pixbuf_get_bits_per_sample(image), 8);
    // The rounded tile leaves the corners clear and covers the middle.
    EXPECT_EQ(AlphaAt(image, 0, 0), 0);
    EXPECT_EQ(AlphaAt(image, size - 1, size - 1), 0);
    EXPECT_EQ(AlphaAt(image, size / 2, size / 2), 255);
  }
  EXPECT_EQ(sizes, (std::vector<int>{256, 128, 64, 48, 32, 16}));
}

// The window's icon and the themed icons installed from the PNGs are one
// picture.
TEST(ResourcesTest, EmbeddedPixelsMatchTheWrittenPngs) {
  IconList icons{LoadMainIconPixbufs()};
  for (GList* item = icons.list; item != nullptr; item = item->next) {
    GdkPixbuf* image = GDK_PIXBUF(item->data);
    const int size = gdk_pixbuf_get_width(image);
    SCOPED_TRACE(size);
    const std::string path = std::string(ORVALEN_ICON_DIR) + "/" + std::to_string(size) + ".png";
    GError* error = nullptr;
    GdkPixbuf* png = gdk_pixbuf_new_from_file(path.c_str(), &error);
    ASSERT_NE(png, nullptr) << error->message;
    ASSERT_EQ(gdk_pixbuf_get_width(png), size);
    ASSERT_EQ(gdk_pixbuf_get_n_channels(png), 4);
    int differing_rows = 0;
    // Compared row by row over size * 4 bytes, since the two rowstrides may differ and padding
    // bytes hold no pixels.
    for (int y = 0; y < size; ++y)
      differing_rows +=
          std::memcmp(gdk_pixbuf_read_pixels(png) + y * gdk_pixbuf_get_rowstride(png),
                      gdk_pixbuf_read_pixels(image) + y * gdk_pixbuf_get_rowstride(image),
                      std::size_t(size) * 4) != 0;
    EXPECT_EQ(differing_rows, 0);
    g_object_unref(png);
  }
}

TEST(ResourcesTest, LooksIconUpByName) {
  IconList main{LoadIconPixbufs(kMainIconName)};
  EXPECT_EQ(g_list_length(main.list), 6u);

  // Wrong case, an empty name, a path below the icon's name and an unknown name must all fail
  // alike.
  for (const char* name : {"mainicon", "", "MAINICON/256.png", "NOSUCHICON"}) {
    SCOPED_TRACE(name);
    GError* error = nullptr;
    IconList none{LoadIconPixbufs(name, &error)};
    EXPECT_EQ(none.list, nullptr);
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(g_error_matches(error, G_RESOURCE_ERROR, G_RESOURCE_ERROR_NOT_FOUND))
        << error->message;
    g_error_free(error);
  }
}

} // namespace
