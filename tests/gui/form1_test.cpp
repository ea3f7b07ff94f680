// The main window with real widgets on a real display.
#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "gui/form_fixture.h"
#include "platform/core/runtime.h"
#include "platform/display/screen.h"
#include "platform/widgets/application.h"
#include "support/load_text.h"
#include "support/main_loop.h"
#include "support/oracles.h"
#include "support/temp_dir.h"
#include "unit1.h"

using namespace platform;
using namespace std::chrono_literals;

namespace {

class Form1Test : public gui::FormTest {
protected:
  // Reads the box GTK gave the widget, which follows the label's own Left, Top, Width and Height
  // only once the main loop has laid the window out. Tests that need it show the window first.
  GtkAllocation LabelAllocation() {
    GtkAllocation allocation;
    gtk_widget_get_allocation(form_->Label1->Widget(), &allocation);
    return allocation;
  }
};

TEST_F(Form1Test, CreationMakesABorderlessStayOnTopWindowOverTheFirstMonitor) {
  EXPECT_EQ(form_->BorderStyle(), bsNone);
  EXPECT_EQ(form_->FormStyle(), fsStayOnTop);
  EXPECT_FALSE(gtk_window_get_decorated(form_->Window()));
  EXPECT_FALSE(gtk_window_get_resizable(form_->Window()));
  EXPECT_EQ(form_->Left(), 0);
  EXPECT_EQ(form_->Top(), 0);
  EXPECT_EQ(form_->Width(), Screen->Width());
  EXPECT_EQ(form_->Height(), Screen->Height());
  EXPECT_STREQ(gtk_window_get_title(form_->Window()), "Form1");
  // One monitor: only "Закрыть" is offered.
  EXPECT_FALSE(form_->MenuItem2->Visible());
  EXPECT_FALSE(form_->MenuItem3->Visible());
  EXPECT_TRUE(form_->MenuItem1->Visible());
  EXPECT_EQ(form_->MenuItem1->Caption(), "Закрыть");
  // The slider stays along the top edge, as wide as the window.
  EXPECT_EQ(form_->TrackBar1->Width(), Screen->Width());
  EXPECT_EQ(form_->TrackBar1->Height(), 38);
  EXPECT_EQ(form_->TrackBar1->Position(), 500);
  EXPECT_EQ(form_->Timer1->Interval(), 500u);
  EXPECT_EQ(form_->Timer2->Interval(), 30000u);
  // Each component is stored in its field under its own name.
  const std::pair<const TComponent*, const char*> named[] = {
      {form_, "Form1"},
      {form_->Label1, "Label1"},
      {form_->TrackBar1, "TrackBar1"},
      {form_->PopupMenu1, "PopupMenu1"},
      {form_->MenuItem1, "MenuItem1"},
      {form_->MenuItem2, "MenuItem2"},
      {form_->MenuItem3, "MenuItem3"},
      {form_->Timer1, "Timer1"},
      {form_->Timer2, "Timer2"},
  };
  for (const auto& [component, name] : named) EXPECT_EQ(component->Name(), name);
}

TEST_F(Form1Test, ShownWindowGivesTheSliderTheFocusAndShowsNoneUntilTheFirstTick) {
  ASSERT_EQ(Screen->Width(), 1920);
  ASSERT_EQ(Screen->Height(), 1080);
  int ticks = 0;
  auto tick = form_->Timer1->OnTimer;
  form_->Timer1->OnTimer = [&](TObject* sender) {
    ++ticks;
    tick(sender);
  };
  harness::LoadText(*SL, "phrase\n");
  // Held until the window is checked, however slowly it comes up: the
  // picture before the first tick is what is looked at.
  form_->Timer1->SetEnabled(false);
  ShowAndWait();
  EXPECT_EQ(gtk_window_get_focus(form_->Window()), form_->TrackBar1->FocusWidget());
  EXPECT_EQ(form_->Label1->Caption(), "none");
  EXPECT_EQ(form_->Label1->Font().Size(), 960);
  const GtkAllocation box = LabelAllocation();
  EXPECT_EQ(box.x, 16);
  EXPECT_EQ(box.y, 60);
  EXPECT_EQ(box.width, 1920);
  EXPECT_EQ(box.height, 1920);
  EXPECT_EQ(ticks, 0);
  form_->Timer1->SetEnabled(true);
  ASSERT_TRUE(harness::PumpUntil([&] { return ticks > 0; }));
  EXPECT_EQ(form_->Label1->Caption(), "phrase");
}

// The expected fit of one caption. Left and width are not listed because they are 16 and 1920 in
// every case; top goes negative when the box is taller than the window.
struct FitCase {
  std::string caption;
  int size, height, top;
};

// The expected size is the width divided by half the byte count, with whole-number division and a
// divisor of at least 1. Hence "abc" fits like "ab" (3 / 2 = 1), 3841 bytes give 1920 / 1920 = 1,
// and 3842 give 1920 / 1921 = 0.
TEST_F(Form1Test, FittingSizesTheFontAndTheBoxFromTheWindowAndTheCaptionsBytes) {
  ShowAndWait();
  const FitCase cases[] = {
      {"Двадцатьбуквкириллиц", 96, 192, 492}, // 20 letters, 40 bytes
      {"none", 960, 1920, 60},
      {"ab", 1920, 3840, 540 - 960},
      {"abc", 1920, 3840, 540 - 960},
      {"a", 1920, 3840, 540 - 960}, // shorter than two bytes: fitted like two
      {"", 1920, 3840, 540 - 960},  // shown as one blank
      {std::string(2 * 1920 + 2, 'x'), 0, 0, 540},
      {std::string(2 * 1920 + 1, 'x'), 1, 2, 540},
  };
  // Guards the case that tells bytes from letters: 40 bytes give 1920 / 20 = 96, whereas counting
  // 20 letters would give 192.
  ASSERT_EQ(cases[0].caption.size(), 40u);
  for (const FitCase& c : cases) {
    SCOPED_TRACE("caption of " + std::to_string(c.caption.size()) + " bytes");
    form_->Label1->SetCaption(c.caption);
    InitLabel();
    // The rule the other tests fit by gives the same numbers.
    EXPECT_EQ(harness::FittedLabel(c.caption.size(), 1920, 1080),
              (harness::LabelFit{c.size, 16, c.top, 1920, c.height}));
    EXPECT_EQ(form_->Label1->Font().Size(), c.size);
    EXPECT_EQ(form_->Label1->Height(), c.height);
    EXPECT_EQ(form_->Label1->Top(), c.top);
    EXPECT_EQ(form_->Label1->Width(), 1920);
    EXPECT_EQ(form_->Label1->Left(), 16);
    // GTK allocates from the main loop, so the widget takes the new box some time after InitLabel
    // returns.
    ASSERT_TRUE(harness::PumpUntil([&] {
      const GtkAllocation box = LabelAllocation();
      // The toolkit allocates at least one pixel even to a box of height 0.
      return box.y == c.top && box.height == std::max(c.height, 1) && box.width == 1920 &&
             box.x == 16;
    })) << "the widget did not take the fitted box";
  }
  // The last case's caption is still set here; a font size of 1 must not shorten the text.
  EXPECT_EQ(form_->Label1->Caption(), std::string(2 * 1920 + 1, 'x'));
  form_->Label1->SetCaption("");
  InitLabel();
  EXPECT_EQ(form_->Label1->Caption(), " ");
}

// Calls the tick handler directly, without the main loop, so exactly `ticks` choices are counted.
std::map<std::string, int> CountCaptions(TForm1& form, int ticks) {
  std::map<std::string, int> seen;
  for (int i = 0; i < ticks; ++i) {
    form.Timer1Timer(nullptr);
    ++seen[std::string(form.Label1->Caption())];
  }
  return seen;
}

TEST_F(Form1Test, TicksShowEveryLineAboutEquallyOften) {
  SetRandSeed(20261220);
  harness::LoadText(*SL, "a\nb\nc\n");
  const auto seen = CountCaptions(*form_, 3000);
  ASSERT_EQ(seen.size(), 3u);
  for (const auto& [caption, count] : seen) EXPECT_NEAR(count, 1000, 150) << caption;

  harness::LoadText(*SL, "first\nsecond\n");
  EXPECT_EQ(CountCaptions(*form_, 200).size(), 2u);
  harness::LoadText(*SL, "only\n");
  EXPECT_EQ(CountCaptions(*form_, 20), (std::map<std::string, int>{{"only", 20}}));
}

TEST_F(Form1Test, EveryCaptionIsDrawnInOneLine) {
  // The form feed literal is split in two because "feed" consists of hex digits, which the \x
  // escape would otherwise swallow.
  for (const char* caption :
       {"line\xE2\x80\xA8separator", "paragraph\xE2\x80\xA9separator", "vertical\x0Btab",
        "form\x0C"
        "feed",
        "tab\tstop"}) {
    SCOPED_TRACE(caption);
    form_->Label1->SetCaption(caption);
    EXPECT_EQ(pango_layout_get_line_count(form_->Label1->TextLayout()), 1);
  }
}

TEST_F(Form1Test, TickWithAnEmptyListKeepsTheDesignCaption) {
  harness::LoadText(*SL, "");
  form_->Timer1Timer(nullptr);
  EXPECT_EQ(form_->Label1->Caption(), "none");
  EXPECT_EQ(form_->Label1->Font().Size(),
            harness::FittedLabel(4, form_->Width(), form_->Height()).size);
}

TEST_F(Form1Test, NoTickRunsAfterTheCloseHandlerReleasedTheList) {
  harness::LoadText(*SL, "a\nb\n");
  ShowAndWait();
  form_->TrackBar1->SetPosition(5);
  form_->TrackBar1MouseMove(form_->TrackBar1, 0, 1, 1);
  ASSERT_EQ(form_->Timer1->Interval(), 5u);
  int ticks = 0;
  bool closed = false;
  auto tick = form_->Timer1->OnTimer;
  form_->Timer1->OnTimer = [&](TObject* sender) {
    ++ticks;
    EXPECT_FALSE(closed) << "a tick ran after the close handler";
    tick(sender);
  };
  int close_handlers = 0;
  auto close = form_->OnClose;
  form_->OnClose = [&](TObject* sender, TCloseAction& action) {
    ++close_handlers;
    close(sender, action);
  };
  ASSERT_TRUE(harness::PumpUntil([&] { return ticks >= 5; }));
  form_->MenuItem1Click(nullptr);
  closed = true;
  EXPECT_EQ(SL, nullptr);
  form_->Close(); // a second request, while the program ends, releases nothing twice
  EXPECT_EQ(close_handlers, 1) << "the close handler ran again";
  // A tick due by now would be dispatched no later than a source that comes
  // due two intervals after the close.
  bool probed = false;
  g_timeout_add(
      10,
      [](gpointer flag) {
        *static_cast<bool*>(flag) = true;
        return gboolean(G_SOURCE_REMOVE);
      },
      &probed);
  EXPECT_TRUE(harness::PumpUntil([&] { return probed; }));
  EXPECT_TRUE(ProgramEnds()) << "the close did not end the program";
}

} // namespace
