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

#include "display/harness.h"
#include "display/toolkit.h"
#include "gui/error_dialogs.h"
#include "gui/form_fixture.h"
#include "platform/display/screen.h"
#include "support/main_loop.h"
#include "support/oracles.h"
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

class MonitorsTest : public gui::FormTest {
protected:
  void SetUp() override {
    ASSERT_EQ(harness::ToolkitMonitors(), harness::ToolkitView({kLeft, kRight}));
    CreateForm();
    // The phrase ticks would change the caption under the test.
    form_->Timer1->SetEnabled(false);
    form_->Label1->SetCaption(kPhrase);
    InitLabel();
    ASSERT_NO_FATAL_FAILURE(ShowAndWait());
    xid_ = GDK_WINDOW_XID(gtk_widget_get_window(GTK_WIDGET(form_->Window())));
    ASSERT_TRUE(AwaitPlaced(kLeft)) << "start-up placement: " << harness::Geometry(xid_);
    harness::CountPaints(GTK_WIDGET(form_->ClientArea()), &exposes_);
    g_signal_connect(form_->Window(), "configure-event", G_CALLBACK(&CountEvent), &configures_);
    g_signal_connect(form_->Window(), "map-event", G_CALLBACK(&CountEvent), &maps_);
    g_signal_connect(form_->Window(), "unmap-event", G_CALLBACK(&CountEvent), &maps_);
    gdk_window_add_filter(nullptr, &CountServerExposes, this);
  }
  void TearDown() override {
    gdk_window_remove_filter(nullptr, &CountServerExposes, this);
    FormTest::TearDown();
  }
  // The X server asks for a repaint for reasons of its own (another window
  // gone from above ours, its own screen changes): each series of exposes
  // of the window, or of a window inside it, is one.
  static GdkFilterReturn CountServerExposes(GdkXEvent* raw, GdkEvent*, gpointer data) {
    const XEvent* e = static_cast<XEvent*>(raw);
    auto* self = static_cast<MonitorsTest*>(data);
    if (e->type != Expose || e->xexpose.count != 0) return GDK_FILTER_CONTINUE;
    GdkWindow* window =
        gdk_x11_window_lookup_for_display(gdk_display_get_default(), e->xany.window);
    if (window && self->form_ &&
        gdk_window_get_toplevel(window) == gtk_widget_get_window(GTK_WIDGET(self->form_->Window())))
      ++self->server_exposes_;
    return GDK_FILTER_CONTINUE;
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
    const harness::LabelFit fit = harness::FittedLabel(kPhrase.size(), r.width, r.height);
    return harness::PumpUntil(
        [&] {
          const GtkAllocation label = Allocation(form_->Label1->Widget());
          const GtkAllocation slider = Allocation(form_->TrackBar1->Widget());
          return harness::Geometry(xid_) == r && label.x == fit.left && label.width == fit.width &&
                 label.height == fit.height && label.y == fit.top && slider.width == r.width;
        },
        10s);
  }

  // Every request made so far has been handled, by the window manager too,
  // and every event it caused dispatched here. The window manager answers a
  // request for the state the window already has (kept above) by setting
  // the state property anew, after the requests that came before; X
  // delivers that change after the events they caused.
  bool Settle() {
    // The toolkit's own resize and redraw run from idle sources: their
    // requests go out before the question.
    harness::RunPending();
    GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(form_->Window()));
    Display* display = GDK_WINDOW_XDISPLAY(window);
    struct Wait {
      Atom state;
      bool answered = false;
    } wait{XInternAtom(display, "_NET_WM_STATE", False)};
    GdkFilterFunc filter = [](GdkXEvent* raw, GdkEvent*, gpointer data) {
      const XEvent* e = static_cast<XEvent*>(raw);
      auto* w = static_cast<Wait*>(data);
      if (e->type == PropertyNotify && e->xproperty.atom == w->state) w->answered = true;
      return GDK_FILTER_CONTINUE;
    };
    gdk_window_set_events(window,
                          GdkEventMask(gdk_window_get_events(window) | GDK_PROPERTY_CHANGE_MASK));
    gdk_window_add_filter(window, filter, &wait);
    XEvent request{};
    request.xclient.type = ClientMessage;
    request.xclient.window = xid_;
    request.xclient.message_type = wait.state;
    request.xclient.format = 32;
    request.xclient.data.l[0] = 1; // add
    request.xclient.data.l[1] =
        static_cast<long>(XInternAtom(display, "_NET_WM_STATE_ABOVE", False));
    request.xclient.data.l[3] = 1; // from an application
    XSendEvent(display, DefaultRootWindow(display), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &request);
    const bool answered = harness::PumpUntil([&] { return wait.answered; });
    gdk_window_remove_filter(window, filter, &wait);
    harness::RunPending();
    // What the events asked to be repainted (the state change itself does)
    // waits for the toolkit's next frame, which would come after the counts
    // start anew.
    harness::DrawPending(GTK_WIDGET(form_->Window()));
    harness::RunPending();
    return answered;
  }

  // Settled; then the counts start anew.
  bool AwaitQuiet() {
    if (!Settle()) return false;
    exposes_ = configures_ = maps_ = server_exposes_ = 0;
    return true;
  }

  // Since AwaitQuiet, the window was neither moved, nor resized, nor mapped
  // anew, nor repainted but where the X server asked for it.
  void ExpectUntouched(const Rect& r) {
    EXPECT_EQ(configures_, 0);
    EXPECT_LE(exposes_, server_exposes_) << "repainted without the X server asking";
    EXPECT_EQ(harness::Geometry(xid_), r);
    EXPECT_EQ(maps_, 0);
  }

  // What the program itself reads right after a click: the monitor's left
  // edge, width and height, the top of the X screen, the label fitted.
  void ExpectPlacedAtOnce(const Rect& r) {
    EXPECT_EQ(Bounds(), r);
    const harness::LabelFit fit = harness::FittedLabel(kPhrase.size(), r.width, r.height);
    EXPECT_EQ(form_->Label1->Font().Size(), fit.size);
    EXPECT_EQ(form_->Label1->Width(), fit.width);
    EXPECT_EQ(form_->Label1->Height(), fit.height);
    EXPECT_EQ(form_->Label1->Top(), fit.top);
    EXPECT_EQ(form_->Label1->Left(), fit.left);
    EXPECT_EQ(form_->TrackBar1->Width(), r.width);
    EXPECT_EQ(form_->BorderStyle(), bsNone);
    EXPECT_EQ(form_->FormStyle(), fsStayOnTop);
  }

  // The item's own GTK activation, as the open menu gives it.
  static void Activate(TMenuItem* item) { gtk_menu_item_activate(GTK_MENU_ITEM(item->Widget())); }

  unsigned long xid_ = 0;
  int exposes_ = 0, configures_ = 0, maps_ = 0, server_exposes_ = 0;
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
  ASSERT_TRUE(Settle());
  ExpectPlacedAtOnce(kRight);
  EXPECT_EQ(gtk_widget_get_window(GTK_WIDGET(form_->Window())), window);
  ExpectUntouched(kRight);
}

TEST_F(MonitorsTest, RearrangedMonitorsAreReadAtTheNextClick) {
  auto& session = TwoMonitorScreen::Session();
  const Rect left{0, 0, 1280, 1024}, right{1280, 0, 1920, 1080};
  session.SetMonitors({left, right});
  const auto rearranged = [&] {
    return harness::ToolkitMonitors() == harness::ToolkitView({left, right});
  };
  ASSERT_TRUE(harness::PumpUntil(rearranged));
  EXPECT_EQ(platform::Screen->MonitorCount(), 2);
  Activate(form_->MenuItem3);
  ExpectPlacedAtOnce(right);
  EXPECT_TRUE(AwaitPlaced(right)) << harness::Geometry(xid_);
  Activate(form_->MenuItem2);
  ExpectPlacedAtOnce(left);
  EXPECT_TRUE(AwaitPlaced(left)) << harness::Geometry(xid_);

  session.SetMonitors({kLeft, kRight});
  const auto restored = [] {
    return harness::ToolkitMonitors() == harness::ToolkitView({kLeft, kRight});
  };
  ASSERT_TRUE(harness::PumpUntil(restored));
}

using Clock = std::chrono::steady_clock;

// How long after `since` the toolkit lists what it lists of `set`; nullopt
// when it does not within `timeout`.
std::optional<std::chrono::milliseconds> NoticeMonitors(const std::vector<Rect>& set,
                                                        Clock::time_point since,
                                                        std::chrono::milliseconds timeout) {
  if (!harness::PumpUntil([&] { return harness::ToolkitMonitors() == harness::ToolkitView(set); },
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
  ASSERT_TRUE(Settle());
  const auto removed = Clock::now();
  Xrandr({"--delmonitor", "M2"});
  // Whatever the removal sent has been dispatched once the round trip after
  // it has answered.
  ASSERT_TRUE(Settle());
  auto noticed = NoticeMonitors({kLeft}, removed, 0ms);
  Report("--delmonitor alone", noticed);
  if (!noticed) {
    // The removal alone sends no event the toolkit listens to; a change of
    // the primary output does, and the toolkit then reads the monitors anew.
    const auto told = Clock::now();
    Xrandr({"--noprimary"});
    Xrandr({"--output", "screen", "--primary"});
    noticed = NoticeMonitors({kLeft}, told, 5s);
    Report("primary output changed (xrandr calls included)", noticed);
    ASSERT_TRUE(noticed) << "the toolkit never saw the monitor go";
  }
  ASSERT_EQ(harness::ToolkitMonitors(), harness::ToolkitView({kLeft}));

  {
    gui::DialogAnswerer dialogs;
    ASSERT_TRUE(AwaitQuiet());
    Activate(form_->MenuItem3);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(dialogs.seen().size(), 0u);
  }
  // The list taken at start-up keeps its entries; the click changed nothing.
  EXPECT_EQ(platform::Screen->MonitorCount(), 2);
  EXPECT_TRUE(form_->MenuItem3->Visible());
  ExpectPlacedAtOnce(kLeft);
  ExpectUntouched(kLeft);

  // The same monitor back: the item works again.
  Xrandr({"--setmonitor", "M2", "1280/339x1024/271+1920+0", "none"});
  Xrandr({"--noprimary"});
  Xrandr({"--output", "screen", "--primary"});
  const auto seen = [] {
    return harness::ToolkitMonitors() == harness::ToolkitView({kLeft, kRight});
  };
  ASSERT_TRUE(harness::PumpUntil(seen));
  Activate(form_->MenuItem3);
  ExpectPlacedAtOnce(kRight);
  EXPECT_TRUE(AwaitPlaced(kRight)) << harness::Geometry(xid_);
}

} // namespace
