// The error dialog, shown for real while the main loop runs on.
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gui/error_dialogs.h"
#include "gui/form_fixture.h"
#include "orvalen_resources.h"
#include "platform/widgets/application.h"
#include "support/load_text.h"
#include "support/main_loop.h"
#include "support/oracles.h"
#include "support/temp_dir.h"
#include "unit1.h"

using namespace platform;
using namespace std::chrono_literals;

namespace {

// No image loader at all, before the toolkit starts: what a system without
// its SVG loader, or whose loader cannot run (a sandbox helper missing from
// PATH, a process limit), gives the error dialog.
const bool kNoImageLoaders = setenv("GDK_PIXBUF_MODULE_FILE", "/dev/null", 1) == 0;

// What the window manager holds of the window: GDK does not follow a change
// of the keep-above state once the window is mapped.
bool KeptAbove(GtkWindow* window) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  if (!gdk) return false;
  GdkAtom type;
  gint format = 0, length = 0;
  guchar* data = nullptr;
  if (!gdk_property_get(gdk, gdk_atom_intern_static_string("_NET_WM_STATE"),
                        gdk_atom_intern_static_string("ATOM"), 0, 64, FALSE, &type, &format,
                        &length, &data))
    return false;
  const GdkAtom above = gdk_atom_intern_static_string("_NET_WM_STATE_ABOVE");
  const auto* atoms = reinterpret_cast<const GdkAtom*>(data);
  const bool found =
      std::find(atoms, atoms + length / sizeof(GdkAtom), above) != atoms + length / sizeof(GdkAtom);
  g_free(data);
  return found;
}

// What the test saw while the dialog was open.
struct DialogVisit {
  bool form_kept_above = true;
  int ticks_while_open = 0;
  int failing_timer_ticks_while_open = 0; // the timer whose handler opened the dialog
  std::string second_failure_stderr;
};

// The dialog lifts the application's main form, the window.
class ErrorDialogTest : public gui::FormTest {
protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(CreateForm());
    form = form_;
    harness::LoadText(*SL, "a\nb\nc\n");
    form->Show();
    ASSERT_TRUE(harness::PumpUntil([&] { return KeptAbove(form->Window()); }));
  }

  TForm1* form = nullptr;
};

TEST_F(ErrorDialogTest, AFailingHandlerShowsTheDialogAndOkRunsOn) {
  DialogVisit visit;
  int ticks = 0;
  auto tick = form->Timer1->OnTimer;
  form->Timer1->OnTimer = [&](TObject* sender) {
    ++ticks;
    tick(sender);
  };
  bool fail = true;
  int failing_timer_ticks = 0;
  form->Timer2->OnTimer = [&](TObject*) {
    ++failing_timer_ticks;
    if (!fail) return;
    fail = false;
    throw std::runtime_error("Executable not found: \"mpg123\"");
  };
  form->Timer2->SetInterval(50);

  gui::DialogAnswerer answerer(GTK_RESPONSE_OK, [&](GtkMessageDialog* dialog) {
    const int before = ticks;
    const int failing_before = failing_timer_ticks;
    // Both timers tick on while the dialog is open; a second failure
    // meanwhile is written down, and the open dialog stays.
    harness::PumpUntil(
        [&] { return ticks - before >= 1 && failing_timer_ticks - failing_before >= 3; }, 10s);
    visit.ticks_while_open = ticks - before;
    visit.failing_timer_ticks_while_open = failing_timer_ticks - failing_before;
    visit.form_kept_above = KeptAbove(form->Window());
    testing::internal::CaptureStderr();
    ReportException(std::make_exception_ptr(std::runtime_error("second")));
    visit.second_failure_stderr = testing::internal::GetCapturedStderr();
    EXPECT_EQ(gui::OpenDialog(), dialog);
  });
  ASSERT_TRUE(
      harness::PumpUntil([&] { return !answerer.seen().empty() && !gui::OpenDialog(); }, 10s));

  ASSERT_EQ(answerer.seen().size(), 1u);
  const gui::SeenDialog& seen = answerer.seen()[0];
  EXPECT_EQ(seen.title, Application->Title());
  EXPECT_EQ(seen.title, "gui_error_dialog_test");
  EXPECT_EQ(seen.text, harness::kPlayerNotFoundText);
  EXPECT_EQ(seen.type, GTK_MESSAGE_ERROR);
  EXPECT_FALSE(visit.form_kept_above) << "the window stayed above the dialog";
  EXPECT_GE(visit.ticks_while_open, 1);
  EXPECT_GE(visit.failing_timer_ticks_while_open, 3) << "the failing timer stopped ticking";
  EXPECT_NE(visit.second_failure_stderr.find("second"), std::string::npos);
  // OK: the program runs on, the window is kept above again, ticks go on.
  EXPECT_TRUE(harness::PumpUntil([&] { return KeptAbove(form->Window()); }));
  const int after = ticks;
  EXPECT_TRUE(harness::PumpUntil([&] { return ticks > after; }));
}

// The widest image the dialog shows, in pixels; 0 when it shows none.
int WidestImageShown(GtkWidget* widget) {
  int widest = 0;
  if (GTK_IS_IMAGE(widget) && gtk_widget_get_mapped(widget)) {
    GtkAllocation box;
    gtk_widget_get_allocation(widget, &box);
    widest = box.width;
  }
  if (GTK_IS_CONTAINER(widget)) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* c = children; c; c = c->next)
      widest = std::max(widest, WidestImageShown(GTK_WIDGET(c->data)));
    g_list_free(children);
  }
  return widest;
}

// The mapped images in the dialog, beside those of its buttons.
void ImagesShown(GtkWidget* widget, std::vector<GtkImage*>& images) {
  if (GTK_IS_IMAGE(widget) && gtk_widget_get_mapped(widget)) images.push_back(GTK_IMAGE(widget));
  if (GTK_IS_CONTAINER(widget) && !GTK_IS_BUTTON(widget)) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* c = children; c; c = c->next) ImagesShown(GTK_WIDGET(c->data), images);
    g_list_free(children);
  }
}

// The icon is the program's own pixels, shown with no loader: never a
// themed icon, whose lookup needs one (GTK 3 aborts when even its
// missing-image fallback cannot load).
TEST_F(ErrorDialogTest, TheErrorIconIsTheProgramsOwnPixels) {
  ASSERT_TRUE(kNoImageLoaders);
  int images = -1;
  GtkImageType type = GTK_IMAGE_EMPTY;
  bool same_pixels = false;
  gui::DialogAnswerer answerer(GTK_RESPONSE_OK, [&](GtkMessageDialog* dialog) {
    std::vector<GtkImage*> shown;
    ImagesShown(GTK_WIDGET(dialog), shown);
    images = static_cast<int>(shown.size());
    if (shown.size() != 1) return;
    type = gtk_image_get_storage_type(shown[0]);
    if (type != GTK_IMAGE_PIXBUF) return;
    GdkPixbuf* pixbuf = gtk_image_get_pixbuf(shown[0]);
    GList* ours = LoadIconPixbufs(kErrorIconName);
    ASSERT_TRUE(ours);
    GdkPixbuf* expected = GDK_PIXBUF(ours->data);
    same_pixels =
        gdk_pixbuf_get_width(pixbuf) == 48 && gdk_pixbuf_get_height(pixbuf) == 48 &&
        gdk_pixbuf_get_rowstride(pixbuf) == gdk_pixbuf_get_rowstride(expected) &&
        std::equal(gdk_pixbuf_get_pixels(pixbuf), gdk_pixbuf_get_pixels(pixbuf) + 48 * 48 * 4,
                   gdk_pixbuf_get_pixels(expected));
    g_list_free_full(ours, g_object_unref);
  });
  Application->ShowException("Executable not found: \"mpg123\"");
  ASSERT_EQ(answerer.seen().size(), 1u);
  EXPECT_EQ(images, 1);
  EXPECT_EQ(type, GTK_IMAGE_PIXBUF) << "a themed icon, looked up through the image loaders";
  EXPECT_TRUE(same_pixels) << "not the program's error icon";
}

TEST_F(ErrorDialogTest, OnlyOkAndCancelAreOfferedBesideTheErrorIconAndOkIsTheDefault) {
  std::vector<int> responses;
  bool ok_has_focus = false;
  int icon_width = 0;
  gui::DialogAnswerer answerer(GTK_RESPONSE_OK, [&](GtkMessageDialog* dialog) {
    // GTK 3 draws no icon in a message dialog unless it is given one.
    icon_width = WidestImageShown(GTK_WIDGET(dialog));
    GList* buttons = gtk_container_get_children(GTK_CONTAINER(gtk_widget_get_parent(
        gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK))));
    for (GList* b = buttons; b; b = b->next)
      responses.push_back(
          gtk_dialog_get_response_for_widget(GTK_DIALOG(dialog), GTK_WIDGET(b->data)));
    g_list_free(buttons);
    // Return answers OK: it holds the focus.
    ok_has_focus = gtk_window_get_focus(GTK_WINDOW(dialog)) ==
                   gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  });
  Application->ShowException("Failed to Fork process"); // returns once answered OK
  EXPECT_EQ(answerer.seen().size(), 1u);
  std::sort(responses.begin(), responses.end());
  std::vector<int> expected{GTK_RESPONSE_OK, GTK_RESPONSE_CANCEL};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(responses, expected);
  EXPECT_GE(icon_width, 32) << "no error icon shown";
  EXPECT_TRUE(ok_has_focus);
}

} // namespace
