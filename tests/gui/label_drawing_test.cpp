// The label draws its caption exactly as the toolkit's own label painting
// (gtk_paint_layout on GTK 2, gtk_render_layout on GTK 3) of the same text would, pixel for pixel:
// invalid UTF-8, accelerator marks, tabs and text wider than the box included.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "display/toolkit.h"
#include "gui/form_fixture.h"
#include "support/main_loop.h"

// Last: Xlib's macros would clash with the test framework's names.
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

using namespace platform;

namespace {

// The reference recipe: every bad byte (NUL too) becomes U+FFFD, "&&" draws
// one "&", the first other "&" underlines the next character; the layout is
// the widget's own with the font applied, laid out as one paragraph.
PangoLayout* ReferenceLayout(GtkWidget* widget, const std::string& caption, TFont& font) {
  std::string valid;
  for (std::size_t i = 0; i < caption.size();) {
    const gchar* end = nullptr;
    g_utf8_validate(caption.data() + i, caption.size() - i, &end);
    const std::size_t good = end - (caption.data() + i);
    valid.append(caption, i, good);
    i += good;
    if (i < caption.size()) {
      valid += "\xEF\xBF\xBD";
      ++i;
    }
  }
  std::string text;
  int underline = -1;
  for (std::size_t i = 0; i < valid.size(); ++i) {
    if (valid[i] != '&') {
      text += valid[i];
    } else if (i + 1 < valid.size() && valid[i + 1] == '&') {
      text += '&';
      ++i;
    } else if (i + 1 < valid.size() && underline < 0) {
      underline = static_cast<int>(text.size());
    }
  }
  PangoLayout* layout = gtk_widget_create_pango_layout(widget, nullptr);
  pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
  pango_layout_set_single_paragraph_mode(layout, TRUE);
  PangoFontDescription* description = harness::WidgetFont(widget);
  font.ApplyTo(description);
  pango_layout_set_font_description(layout, description);
  pango_font_description_free(description);
  if (underline >= 0) {
    PangoAttrList* attributes = pango_attr_list_new();
    PangoAttribute* attribute = pango_attr_underline_new(PANGO_UNDERLINE_LOW);
    attribute->start_index = static_cast<guint>(underline);
    attribute->end_index =
        static_cast<guint>(g_utf8_next_char(text.data() + underline) - text.data());
    pango_attr_list_insert(attributes, attribute);
    pango_layout_set_attributes(layout, attributes);
    pango_attr_list_unref(attributes);
  }
  return layout;
}

class LabelDrawingTest : public gui::FormTest {
protected:
  void SetUp() override {
    gui::FormTest::SetUp();
    form_->Timer1->SetEnabled(false); // the captions stay as the test sets them
    // After the client area's own handler, which has the label draw.
    harness::CountPaints(GTK_WIDGET(form_->ClientArea()), &exposes_);
    form_->Show();
    // Viewable as the X server sees it, the window manager's frame mapped
    // too: until then the window's pixels read back as whatever memory holds.
    ASSERT_TRUE(harness::PumpUntil([&] {
      XWindowAttributes attributes{};
      return exposes_ > 0 &&
             XGetWindowAttributes(GDK_WINDOW_XDISPLAY(Canvas()), GDK_WINDOW_XID(Canvas()),
                                  &attributes) &&
             attributes.map_state == IsViewable;
    }));
  }

  int exposes_ = 0;

  GdkWindow* Canvas() { return gtk_layout_get_bin_window(form_->ClientArea()); }

  // What the window shows in the label's box, repainted now: the pending
  // resize first, then the box exposed and drawn before this returns.
  GdkPixbuf* Shown() {
    TLabel& label = *form_->Label1;
    while (gtk_events_pending()) gtk_main_iteration();
    const GdkRectangle box{label.Left(), label.Top(), label.Width(), label.Height()};
    return harness::RepaintAndRead(label.Widget(), Canvas(), box);
  }
};

bool SamePixels(GdkPixbuf* a, GdkPixbuf* b, int* differing) {
  const int w = gdk_pixbuf_get_width(a), h = gdk_pixbuf_get_height(a);
  if (w != gdk_pixbuf_get_width(b) || h != gdk_pixbuf_get_height(b)) return false;
  const int bytes = w * gdk_pixbuf_get_n_channels(a);
  *differing = 0;
  for (int y = 0; y < h; ++y)
    *differing +=
        std::memcmp(gdk_pixbuf_read_pixels(a) + y * gdk_pixbuf_get_rowstride(a),
                    gdk_pixbuf_read_pixels(b) + y * gdk_pixbuf_get_rowstride(b), bytes) != 0;
  return *differing == 0;
}

TEST_F(LabelDrawingTest, DrawsEveryCaptionAsTheToolkitsLabelPainting) {
  struct Case {
    std::string caption;
    int points, width;
  };
  const std::vector<Case> cases = {
      {"none", 60, 600},
      {"Двадцать букв кириллицы", 30, 900},
      {"bad\xFF bytes\xC3 and a cut \xD0", 30, 900},
      {std::string("nul\0inside", 10), 40, 600},
      {"&File, Tom && Jerry, end&", 30, 900},
      {"tab\tstops\tbetween", 30, 900},
      {"wider than its box, cut at both edges", 60, 500},
      {"gy", 120, 300},
  };
  TLabel& label = *form_->Label1;
  GtkWidget* widget = label.Widget();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.caption));
    label.SetCaption("");
    label.SetBounds({16, 100, c.width, c.points * 2});
    label.Font().SetSize(c.points);
    GdkPixbuf* background = Shown(); // an empty caption draws nothing
    label.SetCaption(c.caption);
    GdkPixbuf* shown = Shown();

    PangoLayout* layout = ReferenceLayout(widget, c.caption, label.Font());
    int text_width = 0, text_height = 0;
    pango_layout_get_pixel_size(layout, &text_width, &text_height);
    const int x = static_cast<int>(std::floor((label.Width() - text_width) / 2.0));
    GdkPixbuf* expected = harness::ToolkitLabelPainting(widget, background, layout, x, 0);
    int differing = 0;
    EXPECT_TRUE(SamePixels(shown, expected, &differing)) << differing << " rows differ";
    // Something was drawn at all, or the comparison proves nothing.
    EXPECT_FALSE(SamePixels(shown, background, &differing));

    g_object_unref(expected);
    g_object_unref(layout);
    g_object_unref(shown);
    g_object_unref(background);
  }
}

} // namespace
