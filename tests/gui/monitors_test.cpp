// Moving the window between monitors, in-process, on a screen of two
// monitors that this binary sets up before the toolkit opens its display.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
// After gtest: Xlib defines None, Bool and Screen.
#include <gdk/gdkx.h>

#include "gui/form_fixture.h"
#include "gui/pump.h"
#include "platform/screen.h"
#include "support/harness.h"
#include "support/toolkit.h"
#include "unit1.h"

using namespace platform;
using namespace std::chrono_literals;
using harness::Rect;

namespace {

const Rect kLeft{0, 0, 1920, 1080};
const Rect kRight{1920, 0, 1280, 1024};
// 20 Cyrillic letters, 40 bytes: the font size is the window's width div 20.
const std::string kPhrase = "Двадцатьбуквкириллиц";

// The toolkit keeps the display it was initialised on for the life of the
// process, so the large screen is set up once, before the first test suite
// initialises the toolkit, and stays until every test has run.
class TwoMonitorScreen : public testing::Environment {
public:
  void SetUp() override {
    session_.emplace(harness::XSessionOptions{.width = 3200, .height = 2048});
    session_->SetMonitors({kLeft, kRight});
  }
  void TearDown() override { session_.reset(); }
  static harness::XSession& Session() { return *session_; }

private:
  static std::optional<harness::XSession> session_;
};

std::optional<harness::XSession> TwoMonitorScreen::session_;
testing::Environment* const screen_environment =
    testing::AddGlobalTestEnvironment(new TwoMonitorScreen);

void Xrandr(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"xrandr"};
  argv.insert(argv.end(), args.begin(), args.end());
  harness::Capture(argv);
}

// Answers (OK) every error dialog that opens while it lives, counting them;
// it polls from inside the dialog's own loop, so a dialog cannot hang a test.
class DialogCounter {
public:
  DialogCounter() { source_ = g_timeout_add(20, &DialogCounter::Poll, this); }
  ~DialogCounter() { g_source_remove(source_); }
  int seen() const { return seen_; }

private:
  static gboolean Poll(gpointer self) {
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w; w = w->next)
      if (GTK_IS_MESSAGE_DIALOG(w->data) && gtk_widget_get_mapped(GTK_WIDGET(w->data))) {
        ++static_cast<DialogCounter*>(self)->seen_;
        gtk_dialog_response(GTK_DIALOG(w->data), GTK_RESPONSE_OK);
      }
    g_list_free(windows);
    return G_SOURCE_CONTINUE;
  }
  guint source_ = 0;
  int seen_ = 0;
};

class MonitorsTest : public gui::FormTest {
protected:
  void SetUp() override {
    ASSERT_EQ(harness::ToolkitMonitors(), (std::vector<Rect>{kLeft, kRight}));
    CreateForm();
    // The phrase ticks would change the caption under the test.
    form_->Timer1->SetEnabled(false);
    form_->Label1->SetCaption(kPhrase);
    InitLabel();
    form_->Show();
    ASSERT_TRUE(gui::PumpUntil([&] {
      GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(form_->Window()));
      return window && gdk_window_is_viewable(window);
    }));
    xid_ = GDK_WINDOW_XID(gtk_widget_get_window(GTK_WIDGET(form_->Window())));
    ASSERT_TRUE(AwaitPlaced(kLeft)) << "start-up placement: " << harness::Geometry(xid_);
    g_signal_connect(form_->ClientArea(), "expose-event", G_CALLBACK(&CountEvent), &exposes_);
    g_signal_connect(form_->Window(), "configure-event", G_CALLBACK(&CountEvent), &configures_);
  }
  static gboolean CountEvent(GtkWidget*, GdkEvent*, gpointer counter) {
    ++*static_cast<int*>(counter);
    return FALSE;
  }

  Rect Bounds() const { return {form_->Left(), form_->Top(), form_->Width(), form_->Height()}; }

  static GtkAllocation Allocation(GtkWidget* widget) {
    GtkAllocation box;
    gtk_widget_get_allocation(widget, &box);
    return box;
  }

  // The window manager has the window at `r`, and the label's and the
  // slider's widgets have taken the boxes fitted for it.
  bool AwaitPlaced(const Rect& r) {
    const int size = r.width / static_cast<int>(kPhrase.size() / 2);
    return gui::PumpUntil(
        [&] {
          const GtkAllocation label = Allocation(form_->Label1->Widget());
          const GtkAllocation slider = Allocation(form_->TrackBar1->Widget());
          return harness::Geometry(xid_) == r && label.x == 16 && label.width == r.width &&
                 label.height == 2 * size && label.y == r.height / 2 - size / 2 &&
                 slider.width == r.width;
        },
        10s);
  }

  // Until no redraw or move has come for 300 ms; then the counts start anew.
  bool AwaitQuiet() {
    for (int i = 0; i < 20; ++i) {
      const int seen = exposes_ + configures_;
      gui::PumpFor(300ms);
      if (exposes_ + configures_ == seen) {
        exposes_ = configures_ = 0;
        return true;
      }
    }
    return false;
  }

  // What the program itself reads right after a click: the monitor's left
  // edge, width and height, the top of the X screen, the label fitted.
  void ExpectPlacedAtOnce(const Rect& r) {
    EXPECT_EQ(Bounds(), r);
    const int size = r.width / static_cast<int>(kPhrase.size() / 2);
    EXPECT_EQ(form_->Label1->Font().Size(), size);
    EXPECT_EQ(form_->Label1->Width(), r.width);
    EXPECT_EQ(form_->Label1->Height(), 2 * size);
    EXPECT_EQ(form_->Label1->Top(), r.height / 2 - size / 2);
    EXPECT_EQ(form_->Label1->Left(), 16);
    EXPECT_EQ(form_->TrackBar1->Width(), r.width);
    EXPECT_EQ(form_->BorderStyle(), bsNone);
    EXPECT_EQ(form_->FormStyle(), fsStayOnTop);
  }

  // The item's own GTK activation, as the open menu gives it.
  static void Activate(TMenuItem* item) { gtk_menu_item_activate(GTK_MENU_ITEM(item->Widget())); }

  unsigned long xid_ = 0;
  int exposes_ = 0, configures_ = 0;
};

TEST_F(MonitorsTest, EachItemPlacesTheWindowOnItsMonitorAndRefitsTheLabel) {
  EXPECT_EQ(platform::Screen->MonitorCount(), 2);
  EXPECT_TRUE(form_->MenuItem2->Visible());
  EXPECT_TRUE(form_->MenuItem3->Visible());
  EXPECT_EQ(form_->MenuItem2->Caption(), "Монитор 1");
  EXPECT_EQ(form_->MenuItem3->Caption(), "Монитор 2");
  GdkWindow* const window = gtk_widget_get_window(GTK_WIDGET(form_->Window()));

  struct Step {
    TMenuItem* item;
    Rect expected;
  };
  const Step steps[] = {
      {form_->MenuItem3, kRight}, {form_->MenuItem2, kLeft}, {form_->MenuItem3, kRight}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.item->Caption());
    Activate(step.item);
    ExpectPlacedAtOnce(step.expected);
    EXPECT_TRUE(AwaitPlaced(step.expected)) << "window manager: " << harness::Geometry(xid_);
  }
  const auto state = harness::NetWmState(xid_);
  EXPECT_NE(std::find(state.begin(), state.end(), "_NET_WM_STATE_ABOVE"), state.end());
  EXPECT_EQ(harness::FrameExtents(xid_), (std::array<long, 4>{0, 0, 0, 0}));

  // The monitor the window already covers: neither re-created, nor moved,
  // nor redrawn.
  ASSERT_TRUE(AwaitQuiet());
  Activate(form_->MenuItem3);
  gui::PumpFor(500ms);
  ExpectPlacedAtOnce(kRight);
  EXPECT_EQ(gtk_widget_get_window(GTK_WIDGET(form_->Window())), window);
  EXPECT_EQ(exposes_, 0);
  EXPECT_EQ(configures_, 0);
  EXPECT_EQ(harness::Geometry(xid_), kRight);
}

TEST_F(MonitorsTest, RearrangedMonitorsAreReadAtTheNextClick) {
  auto& session = TwoMonitorScreen::Session();
  const Rect left{0, 0, 1280, 1024}, right{1280, 0, 1920, 1080};
  session.SetMonitors({left, right});
  ASSERT_TRUE(gui::PumpUntil([&] {
    return harness::ToolkitMonitors() == std::vector<Rect>{left, right};
  }));
  EXPECT_EQ(platform::Screen->MonitorCount(), 2);
  Activate(form_->MenuItem3);
  ExpectPlacedAtOnce(right);
  EXPECT_TRUE(AwaitPlaced(right)) << harness::Geometry(xid_);
  Activate(form_->MenuItem2);
  ExpectPlacedAtOnce(left);
  EXPECT_TRUE(AwaitPlaced(left)) << harness::Geometry(xid_);

  session.SetMonitors({kLeft, kRight});
  ASSERT_TRUE(gui::PumpUntil([&] {
    return harness::ToolkitMonitors() == std::vector<Rect>{kLeft, kRight};
  }));
}

using Clock = std::chrono::steady_clock;

// How long after `since` the toolkit lists `count` monitors; nullopt when it
// does not within `timeout`.
std::optional<std::chrono::milliseconds> NoticeMonitorCount(int count, Clock::time_point since,
                                                            std::chrono::milliseconds timeout) {
  if (!gui::PumpUntil([&] { return harness::ToolkitMonitors().size() == std::size_t(count); },
                      timeout))
    return std::nullopt;
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since);
}

void Report(const char* what, std::optional<std::chrono::milliseconds> took) {
  if (took)
    std::printf("[ monitors ] %s: noticed after %lld ms\n", what,
                static_cast<long long>(took->count()));
  else
    std::printf("[ monitors ] %s: not noticed\n", what);
}

TEST_F(MonitorsTest, AClickForADetachedMonitorDoesNothing) {
  EXPECT_EQ(platform::Screen->MonitorCount(), 2);
  // Any RandR event still queued would make the toolkit read the monitors
  // anew and hide what the removal itself does.
  gui::PumpFor(300ms);
  const auto removed = Clock::now();
  Xrandr({"--delmonitor", "M2"});
  auto noticed = NoticeMonitorCount(1, removed, 1s);
  Report("--delmonitor alone", noticed);
  if (!noticed) {
    // The removal alone sends no event the toolkit listens to; a change of
    // the primary output does, and the toolkit then reads the monitors anew.
    const auto told = Clock::now();
    Xrandr({"--noprimary"});
    Xrandr({"--output", "screen", "--primary"});
    noticed = NoticeMonitorCount(1, told, 5s);
    Report("primary output changed (xrandr calls included)", noticed);
    ASSERT_TRUE(noticed) << "the toolkit never saw the monitor go";
  }
  ASSERT_EQ(harness::ToolkitMonitors(), std::vector<Rect>{kLeft});

  {
    DialogCounter dialogs;
    ASSERT_TRUE(AwaitQuiet());
    Activate(form_->MenuItem3);
    gui::PumpFor(500ms);
    EXPECT_EQ(dialogs.seen(), 0);
  }
  // The list taken at start-up keeps its entries; the click changed nothing.
  EXPECT_EQ(platform::Screen->MonitorCount(), 2);
  EXPECT_TRUE(form_->MenuItem3->Visible());
  ExpectPlacedAtOnce(kLeft);
  EXPECT_EQ(harness::Geometry(xid_), kLeft);
  EXPECT_EQ(configures_, 0);
  EXPECT_EQ(exposes_, 0);

  // The same monitor back: the item works again.
  Xrandr({"--setmonitor", "M2", "1280/339x1024/271+1920+0", "none"});
  Xrandr({"--noprimary"});
  Xrandr({"--output", "screen", "--primary"});
  ASSERT_TRUE(gui::PumpUntil([&] {
    return harness::ToolkitMonitors() == std::vector<Rect>{kLeft, kRight};
  }));
  Activate(form_->MenuItem3);
  ExpectPlacedAtOnce(kRight);
  EXPECT_TRUE(AwaitPlaced(kRight)) << harness::Geometry(xid_);
}

} // namespace
