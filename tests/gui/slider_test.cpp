// The pace slider driven with real input (XTEST through xdotool) while this
// process runs its own main loop: what the pointer, the keys and the wheel
// do to the slider, to Timer1's interval and to the rhythm of the ticks.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/wait.h>
// After gtest: Xlib's macros clash with its names.
#include <gdk/gdkx.h>
#undef None
#undef Bool
#undef Status

#include "display/toolkit.h"
#include "display/x_window.h"
#include "gui/form_fixture.h"
#include "platform/widgets/application.h"
#include "support/load_text.h"
#include "support/main_loop.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "unit1.h"

using namespace platform;
using namespace std::chrono_literals;

namespace {

// How late a tick may come on a loaded machine. The faults looked for shift
// a tick by a quarter of a 500 ms period or more, or stop the ticks.
constexpr gint64 kLateUs = 200'000;
// A tick is never dispatched before its deadline; this only absorbs rounding.
constexpr gint64 kEarlyUs = 1'000;

gint64 Now() { return g_get_monotonic_time(); }
double Ms(gint64 us) { return static_cast<double>(us) / 1000.0; }

// Runs xdotool without blocking: the main loop of this process keeps
// dispatching while the input arrives. Returns once xdotool has exited and
// every event it caused has been dispatched here.
bool Xdo(std::vector<std::string> args, std::chrono::milliseconds timeout = 15s) {
  args.insert(args.begin(), "xdotool");
  harness::SpawnOptions launch;
  launch.argv = std::move(args);
  harness::Child child(launch);
  if (!harness::PumpUntil([&] { return !child.Running(); }, timeout)) return false;
  const std::optional<int> status = child.Wait(0ms);
  // A round trip to the server puts the events it generated into our queue.
  gdk_display_sync(gdk_display_get_default());
  harness::DispatchInput();
  return status && (*status == -1 || (WIFEXITED(*status) && WEXITSTATUS(*status) == 0));
}

// Everything the input so far caused has been handled: X delivers in order,
// so once a round trip made now has answered, every event generated before
// has reached this process; DispatchInput then dispatches them (GTK 3
// holds motion back for a frame) and whatever they queued in turn.
void Settle() {
  gdk_display_sync(gdk_display_get_default());
  harness::DispatchInput();
}

bool MoveTo(int x, int y) { return Xdo({"mousemove", std::to_string(x), std::to_string(y)}); }
bool Key(const std::string& key) { return Xdo({"key", key}); }

struct Point {
  int x = 0, y = 0;
};

// What the handlers saw, in order.
struct Motion {
  gint64 at = 0, done = 0;
  int position = 0;                    // TrackBar1's position when the handler began
  std::uint32_t before = 0, after = 0; // Timer1's interval around the handler
  TShiftState shift = 0;
};

struct Log {
  gint64 built_from = 0, built_to = 0; // Timer1's first countdown began in here
  std::vector<gint64> ticks;
  std::vector<Motion> motions;
  int changes = 0, slider_key_ups = 0, form_key_ups = 0;
};

// Checks the ticks against the countdowns the interval changes must have
// started: each change seen by the mouse-move handler begins a countdown of
// the new length at once; nothing else does. Within a countdown ticks fall
// on its start + k * interval (late by at most kLateUs), and none is missing.
std::vector<std::string> ScheduleViolations(const Log& log, gint64 until) {
  struct Countdown {
    gint64 from, to; // the start lies in [from, to]
    gint64 period;
  };
  std::vector<Countdown> countdowns{{log.built_from, log.built_to, 500'000}};
  for (const Motion& m : log.motions)
    if (m.after != m.before) countdowns.push_back({m.at, m.done, gint64{m.after} * 1000});
  std::vector<std::string> problems;
  auto report = [&](const std::string& what, gint64 at) {
    problems.push_back(what + " at " + std::to_string(Ms(at - log.built_from)) + " ms");
  };
  for (std::size_t c = 0; c < countdowns.size(); ++c) {
    const Countdown& cd = countdowns[c];
    const gint64 end = c + 1 < countdowns.size() ? countdowns[c + 1].from : until;
    std::vector<gint64> ticks;
    for (gint64 t : log.ticks)
      if (t > cd.from && t <= end) ticks.push_back(t);
    gint64 previous = cd.to;
    for (gint64 t : ticks) {
      if (t < cd.from + cd.period - kEarlyUs) report("tick before a full interval", t);
      // In phase with the countdown's start (checkable only for periods
      // well above the lateness allowed).
      if (cd.period > 2 * (kLateUs + (cd.to - cd.from))) {
        const gint64 into = (t - cd.from + kEarlyUs) % cd.period;
        if (into > kLateUs + (cd.to - cd.from) + kEarlyUs) report("tick out of phase", t);
      }
      if (t - previous > cd.period + kLateUs) report("tick missing before", t);
      previous = t;
    }
    if (end - previous > cd.period + kLateUs) report("ticks stopped after", previous);
  }
  return problems;
}

std::string Describe(const std::vector<std::string>& problems) {
  std::string text;
  for (const std::string& p : problems) text += "\n  " + p;
  return text;
}

class SliderTest : public gui::FormTest {
protected:
  void SetUp() override {
    // Park the pointer off the strip, so that nothing reaches the slider
    // before the test moves it there.
    ASSERT_TRUE(MoveTo(960, 700));
    log_.built_from = Now();
    CreateForm();
    log_.built_to = Now();
    harness::LoadText(*SL, "the first phrase, long enough to stay small\n"
                           "the second phrase, long enough to stay small\n");
    Watch();
  }

  void TearDown() override {
    DestroyForm();
    harness::RunPending();
  }

  // Records the ticks and the handlers' calls; the program's own handlers
  // still run.
  void Watch() {
    TTrackBar& bar = *form_->TrackBar1;
    ASSERT_TRUE(form_->Timer1->OnTimer && bar.OnMouseMove && bar.OnChange && bar.OnKeyUp &&
                form_->OnKeyUp)
        << "a handler is not bound";
    auto tick = form_->Timer1->OnTimer;
    form_->Timer1->OnTimer = [this, tick](TObject* sender) {
      log_.ticks.push_back(Now());
      tick(sender);
    };
    auto move = form_->TrackBar1->OnMouseMove;
    form_->TrackBar1->OnMouseMove = [this, move](TObject* sender, TShiftState shift, int x, int y) {
      Motion m{.at = Now(),
               .position = form_->TrackBar1->Position(),
               .before = form_->Timer1->Interval(),
               .shift = shift};
      move(sender, shift, x, y);
      m.after = form_->Timer1->Interval();
      m.done = Now();
      log_.motions.push_back(m);
    };
    auto change = bar.OnChange;
    bar.OnChange = [this, change](TObject* sender) {
      ++log_.changes;
      change(sender);
    };
    auto slider_key_up = form_->TrackBar1->OnKeyUp;
    form_->TrackBar1->OnKeyUp = [this, slider_key_up](TObject* sender, std::uint16_t& key,
                                                      TShiftState shift) {
      ++log_.slider_key_ups;
      slider_key_up(sender, key, shift);
    };
    auto form_key_up = form_->OnKeyUp;
    form_->OnKeyUp = [this, form_key_up](TObject* sender, std::uint16_t& key, TShiftState shift) {
      ++log_.form_key_ups;
      form_key_up(sender, key, shift);
    };
  }

  GtkWidget* Scale() const { return GTK_WIDGET(form_->TrackBar1->Range()); }

  // Shows the window and waits until it is on screen with the keyboard
  // focus in the slider, as a user sees it.
  void ShowAndFocus() {
    ASSERT_NO_FATAL_FAILURE(ShowAndWait());
    if (!harness::PumpUntil([&] { return gtk_widget_has_focus(Scale()); }, 2s)) {
      ASSERT_TRUE(Xdo({"windowactivate", std::to_string(XWindow())}));
    }
    ASSERT_TRUE(harness::PumpUntil([&] { return gtk_widget_has_focus(Scale()); }))
        << "the slider never got the keyboard focus";
    harness::DrawPending(Scale());
  }

  unsigned long XWindow() const {
    return GDK_WINDOW_XID(gtk_widget_get_window(GTK_WIDGET(form_->Window())));
  }

  // Root coordinates of a point given in the scale's own coordinates.
  Point OnScale(int x, int y) const {
    GtkAllocation a;
    gtk_widget_get_allocation(Scale(), &a);
    int ox = 0, oy = 0;
    gdk_window_get_origin(gtk_widget_get_window(Scale()), &ox, &oy);
    return {ox + a.x + x, oy + a.y + y};
  }

  // Middle of the thumb, in root coordinates.
  Point Thumb() const {
    int start = 0, end = 0;
    gtk_range_get_slider_range(form_->TrackBar1->Range(), &start, &end);
    GdkRectangle rect;
    gtk_range_get_range_rect(form_->TrackBar1->Range(), &rect);
    return OnScale((start + end) / 2, rect.y + rect.height / 2);
  }

  // A point of the trough, left of the thumb and clear of it.
  Point TroughLeft() const {
    GdkRectangle rect;
    gtk_range_get_range_rect(form_->TrackBar1->Range(), &rect);
    return OnScale(rect.x + 60, rect.y + rect.height / 2);
  }

  // The number the scale draws, as text and as pixels on the screen.
  std::string ValueText() const {
    std::string text = pango_layout_get_text(gtk_scale_get_layout(GTK_SCALE(Scale())));
    // GTK marks the number as left-to-right text.
    const std::string lrm = "\u200E";
    if (text.starts_with(lrm)) text.erase(0, lrm.size());
    return text;
  }
  harness::Rect ValueBox() const {
    int x = 0, y = 0;
    gtk_scale_get_layout_offsets(GTK_SCALE(Scale()), &x, &y);
    PangoRectangle ink;
    pango_layout_get_pixel_extents(gtk_scale_get_layout(GTK_SCALE(Scale())), &ink, nullptr);
    int ox = 0, oy = 0;
    gdk_window_get_origin(gtk_widget_get_window(Scale()), &ox, &oy);
    return {ox + x + ink.x, oy + y + ink.y, ink.width, ink.height};
  }
  // Whether the screen shows the number where the scale draws it, as a
  // fresh drawing of the whole scale shows it.
  testing::AssertionResult NumberOnScreenIsCurrent() const {
    const harness::Rect box = ValueBox();
    harness::DrawPending(Scale());
    const harness::Image shown = harness::Screenshot(box);
    gtk_widget_queue_draw(Scale());
    harness::DrawPending(Scale());
    const harness::Image fresh = harness::Screenshot(box);
    const harness::Rect all{0, 0, box.width, box.height};
    if (fresh.CountDiffering(all, fresh.At(0, 0)) < 20)
      return testing::AssertionFailure() << "no number drawn at " << box;
    if (shown.rgb != fresh.rgb)
      return testing::AssertionFailure() << "the screen showed a stale number at " << box;
    return testing::AssertionSuccess();
  }

  // Checks the ticks recorded so far.
  void ExpectTicksOnSchedule() {
    const auto problems = ScheduleViolations(log_, Now());
    EXPECT_TRUE(problems.empty()) << Describe(problems);
  }

  int MotionsSince(std::size_t first) const {
    return static_cast<int>(log_.motions.size() - first);
  }

  Log log_;
};

TEST_F(SliderTest, StripAlongTheTopEdgeAsWideAsTheWindowWithTheFocusAndTheNumberAboveTheThumb) {
  ASSERT_NO_FATAL_FAILURE(ShowAndFocus());
  TTrackBar& bar = *form_->TrackBar1;
  EXPECT_EQ(bar.Min(), 5);
  EXPECT_EQ(bar.Max(), 1000);
  EXPECT_EQ(bar.Position(), 500);
  // An arrow key steps by 1, Page Up and Down by 2.
  GtkAdjustment* adjustment = gtk_range_get_adjustment(bar.Range());
  EXPECT_EQ(gtk_adjustment_get_step_increment(adjustment), 1);
  EXPECT_EQ(gtk_adjustment_get_page_increment(adjustment), 2);
  EXPECT_EQ(ValueText(), "500");

  auto strip = [&] {
    GtkAllocation a;
    gtk_widget_get_allocation(bar.Widget(), &a);
    return harness::Rect{a.x, a.y, a.width, a.height};
  };
  auto scale = [&] {
    GtkAllocation a;
    gtk_widget_get_allocation(Scale(), &a);
    return harness::Rect{a.x, a.y, a.width, a.height};
  };
  const auto laid_out = [&] { return strip() == harness::Rect{0, 0, 1920, 38}; };
  ASSERT_TRUE(harness::PumpUntil(laid_out)) << strip();
  EXPECT_EQ(scale().width, 1920);
  EXPECT_EQ(scale().height, 38);
  // Its own window, a child of the one the windowless label draws in, so
  // the strip is drawn over the label where they overlap.
  ASSERT_TRUE(gtk_widget_get_has_window(bar.Widget()));
  EXPECT_EQ(gdk_window_get_parent(gtk_widget_get_window(bar.Widget())),
            gtk_layout_get_bin_window(form_->ClientArea()));
  EXPECT_FALSE(gtk_widget_get_has_window(form_->Label1->Widget()));

  // The window's only focusable control.
  std::vector<GtkWidget*> focusable;
  std::function<void(GtkWidget*)> walk = [&](GtkWidget* w) {
    if (gtk_widget_get_can_focus(w)) focusable.push_back(w);
    if (GTK_IS_CONTAINER(w)) {
      GList* children = gtk_container_get_children(GTK_CONTAINER(w));
      for (GList* c = children; c; c = c->next) walk(GTK_WIDGET(c->data));
      g_list_free(children);
    }
  };
  walk(GTK_WIDGET(form_->Window()));
  EXPECT_EQ(focusable, std::vector<GtkWidget*>{Scale()});

  // The number is drawn above the thumb, and nowhere else along the strip.
  const harness::Rect box = ValueBox();
  const Point thumb = Thumb();
  EXPECT_NEAR(box.x + box.width / 2, thumb.x, 3);
  EXPECT_LT(box.y + box.height, thumb.y);
  const harness::Image shot = harness::Screenshot(harness::Rect{0, 0, 1920, 38});
  const auto background = shot.At(2, box.y + box.height / 2);
  EXPECT_GT(shot.CountDiffering(box, background), 20u) << "no number drawn above the thumb";
  EXPECT_EQ(shot.CountDiffering({box.x - 400, box.y, box.width, box.height}, background), 0u);

  // Still as wide as the window after it is resized.
  form_->SetBounds({0, 0, 1200, 700});
  EXPECT_EQ(bar.Width(), 1200);
  EXPECT_EQ(bar.Height(), 38);
  const auto narrowed = [&] { return strip() == harness::Rect{0, 0, 1200, 38}; };
  EXPECT_TRUE(harness::PumpUntil(narrowed)) << strip();
}

TEST_F(SliderTest, TheFocusComesBackToTheSliderWhenTheWindowIsActivated) {
  ASSERT_NO_FATAL_FAILURE(ShowAndFocus());
  GtkWidget* other = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(other), 200, 100);
  gtk_widget_show(other);
  ASSERT_TRUE(harness::PumpUntil([&] { return gtk_widget_get_mapped(other); }));
  ASSERT_TRUE(Xdo(
      {"windowactivate", "--sync", std::to_string(GDK_WINDOW_XID(gtk_widget_get_window(other)))}));
  ASSERT_TRUE(harness::PumpUntil([&] { return gtk_window_is_active(GTK_WINDOW(other)); }));
  // No control is the active one any more.
  gtk_window_set_focus(form_->Window(), nullptr);
  ASSERT_TRUE(Xdo({"windowactivate", "--sync", std::to_string(XWindow())}));
  EXPECT_TRUE(harness::PumpUntil([&] { return gtk_widget_has_focus(Scale()); }));
  gtk_widget_destroy(other);
}

TEST_F(SliderTest, AnArrowStepReachesTheTimerWithTheNextPointerMotionAndRestartsTheCountdown) {
  ASSERT_NO_FATAL_FAILURE(ShowAndFocus());
  ASSERT_TRUE(harness::PumpUntil([&] { return !log_.ticks.empty(); }));
  ASSERT_TRUE(Key("Right"));
  EXPECT_EQ(form_->TrackBar1->Position(), 501);
  EXPECT_EQ(ValueText(), "501");
  EXPECT_EQ(form_->Timer1->Interval(), 500u);
  EXPECT_TRUE(log_.motions.empty());

  // The phrases still change every 500 ms.
  const std::size_t before_motion = log_.ticks.size();
  ASSERT_TRUE(harness::PumpUntil([&] { return log_.ticks.size() >= before_motion + 2; }, 3s));
  ASSERT_EQ(form_->Timer1->Interval(), 500u);
  const gint64 gap = log_.ticks.back() - log_.ticks[log_.ticks.size() - 2];
  EXPECT_NEAR(Ms(gap), 500, Ms(kLateUs));

  // A quarter of the way into a countdown, the pointer comes over the strip
  // (entering it is not yet a motion over it) and moves there.
  const gint64 last_tick = log_.ticks.back();
  harness::PumpUntil([&] { return Now() >= last_tick + 125'000; }, 1s);
  const Point spot = TroughLeft();
  ASSERT_TRUE(MoveTo(spot.x, spot.y));
  if (log_.motions.empty()) {
    ASSERT_TRUE(MoveTo(spot.x + 1, spot.y));
  }
  ASSERT_FALSE(log_.motions.empty());
  const Motion change = log_.motions.front();
  EXPECT_EQ(change.before, 500u);
  EXPECT_EQ(change.after, 501u);
  EXPECT_EQ(form_->Timer1->Interval(), 501u);

  auto ticks_after = [&](gint64 t) {
    std::vector<gint64> later;
    for (gint64 tick : log_.ticks)
      if (tick > t) later.push_back(tick);
    return later;
  };
  ASSERT_TRUE(harness::PumpUntil([&] { return ticks_after(change.at).size() >= 2; }, 3s));
  const std::vector<gint64> after = ticks_after(change.at);
  const gint64 first = after[0] - change.at;
  const gint64 second = after[1] - after[0];
  std::printf("motion %.1f ms into the countdown; next tick %.1f ms after it, then %.1f ms\n",
              Ms(change.at - last_tick), Ms(first), Ms(second));
  EXPECT_GE(first, 501'000 - kEarlyUs) << "the old countdown ran on";
  EXPECT_LE(first, 501'000 + kLateUs);
  ExpectTicksOnSchedule();
}

TEST_F(SliderTest, PointerMotionWithoutAChangeOfPositionLeavesTheTicksInTheirRhythm) {
  ASSERT_NO_FATAL_FAILURE(ShowAndFocus());
  ASSERT_TRUE(harness::PumpUntil([&] { return !log_.ticks.empty(); }));
  // About 1.6 s of motion all over the strip, a step every 40 ms: its ends,
  // its top and bottom rows, the drawn number and the thumb itself.
  const Point thumb = Thumb();
  const harness::Rect number = ValueBox();
  const Point path[] = {{0, 20},
                        {1, 20},
                        {1919, 20},
                        {1918, 5},
                        {960, 0},
                        {700, 37},
                        {701, 37},
                        {thumb.x, thumb.y},
                        {thumb.x + 3, thumb.y},
                        {number.x + 2, number.y + 2},
                        {number.x + 4, number.y + 3}};
  std::vector<std::string> args;
  for (int round = 0; round < 4; ++round)
    for (const Point& p : path) {
      args.insert(args.end(),
                  {"mousemove", std::to_string(p.x + round), std::to_string(p.y), "sleep", "0.04"});
    }
  const std::size_t ticks_before = log_.ticks.size();
  ASSERT_TRUE(Xdo(args));
  std::printf("%zu motions reported over %zu ticks\n", log_.motions.size(),
              log_.ticks.size() - ticks_before);
  // Motions came all the time, closer together than the interval: a
  // countdown restarted by each of them would never have run out.
  ASSERT_GE(log_.motions.size(), 10u) << "the motions did not reach the slider";
  gint64 widest = 0;
  for (std::size_t i = 1; i < log_.motions.size(); ++i)
    widest = std::max(widest, log_.motions[i].at - log_.motions[i - 1].at);
  EXPECT_LT(widest, 400'000);
  EXPECT_GT(log_.motions.back().at - log_.motions.front().at, 1'200'000);
  for (const Motion& m : log_.motions) {
    EXPECT_EQ(m.position, 500);
    EXPECT_EQ(m.after, 500u);
  }
  EXPECT_EQ(form_->TrackBar1->Position(), 500);
  EXPECT_GE(log_.ticks.size() - ticks_before, 2u) << "the countdown was restarted by the motion";
  ExpectTicksOnSchedule();
}

TEST_F(SliderTest, ADragHandsTheTimerThePositionBeforeEachMotionAndTheLastOneWithTheNextMotion) {
  ASSERT_NO_FATAL_FAILURE(ShowAndFocus());
  struct ReleaseButton {
    ~ReleaseButton() { Xdo({"mouseup", "1"}); }
  };
  const Point thumb = Thumb();
  ASSERT_TRUE(MoveTo(thumb.x, thumb.y));
  ASSERT_TRUE(MoveTo(thumb.x + 1, thumb.y));
  ASSERT_EQ(form_->TrackBar1->Position(), 500) << "hovering moved the thumb";
  ReleaseButton release;
  ASSERT_TRUE(Xdo({"mousedown", "1"}));
  ASSERT_TRUE(harness::PumpUntil([&] { return gtk_grab_get_current() == Scale(); }))
      << "the press did not start a drag";
  ASSERT_EQ(form_->TrackBar1->Position(), 500);

  // Rightwards along the strip, out of it with the button still held, on
  // below it, then in one motion beyond the left end. The motion that
  // crosses out of the strip reaches GTK as a crossing, not as a motion: the
  // thumb stays where it is until the next one.
  const Point steps[] = {{thumb.x + 41, thumb.y}, {thumb.x + 81, thumb.y}, {thumb.x + 121, thumb.y},
                         {thumb.x + 161, 400},    {thumb.x + 201, 420},    {0, 600}};
  int shown = form_->TrackBar1->Position();
  int outside = 0;
  for (const Point& step : steps) {
    SCOPED_TRACE("drag to " + std::to_string(step.x) + "," + std::to_string(step.y));
    const std::size_t first = log_.motions.size();
    ASSERT_TRUE(MoveTo(step.x, step.y));
    if (MotionsSince(first) == 0) {
      EXPECT_EQ(form_->TrackBar1->Position(), shown) << "the thumb moved unseen by the handler";
      continue;
    }
    const Motion& m = log_.motions[first];
    EXPECT_EQ(m.position, shown) << "the handler ran after the slider moved";
    EXPECT_TRUE(m.shift & ssLeft);
    EXPECT_NE(form_->TrackBar1->Position(), shown) << "the thumb did not follow";
    EXPECT_EQ(form_->Timer1->Interval(), static_cast<std::uint32_t>(shown));
    shown = form_->TrackBar1->Position();
    EXPECT_EQ(ValueText(), std::to_string(shown));
    std::printf("drag motion: interval %u, thumb now %d\n", form_->Timer1->Interval(), shown);
    if (step.y > 38) ++outside;
  }
  EXPECT_GE(outside, 2) << "no motion reached the slider outside the strip";
  EXPECT_EQ(shown, 5);
  const std::uint32_t trailing = form_->Timer1->Interval();
  EXPECT_GT(trailing, 500u);

  ASSERT_TRUE(Xdo({"mouseup", "1"}));
  EXPECT_EQ(form_->TrackBar1->Position(), 5);
  // The last position has not reached the timer; it runs on at the trailing
  // interval until the pointer next moves over the slider.
  Settle();
  EXPECT_EQ(form_->Timer1->Interval(), trailing);
  const Point left_end = OnScale(3, 20);
  ASSERT_TRUE(MoveTo(left_end.x, left_end.y));
  ASSERT_TRUE(MoveTo(left_end.x + 1, left_end.y));
  EXPECT_EQ(form_->Timer1->Interval(), 5u);
  const std::size_t ticks = log_.ticks.size();
  EXPECT_TRUE(harness::PumpUntil([&] { return log_.ticks.size() >= ticks + 20; }, 2s));
  ExpectTicksOnSchedule();
}

// Ways of moving the thumb without moving the pointer: xdotool's arguments
// and the position they lead to.
struct StillChange {
  const char* name;
  std::vector<std::string> input;
  int expected;
};

TEST_F(SliderTest, KeysWheelAndTrackClicksMoveThumbAndNumberButNotThePace) {
  ASSERT_NO_FATAL_FAILURE(ShowAndFocus());
  const StillChange cases[] = {
      {"Right", {"key", "Right"}, 501},
      {"Left", {"key", "Left"}, 500},
      {"Left", {"key", "Left"}, 499},
      {"Page_Down", {"key", "Page_Down"}, 501},
      {"Page_Up", {"key", "Page_Up"}, 499},
      {"End", {"key", "End"}, 1000},
      {"wheel up", {"click", "4"}, 998},
      {"wheel down", {"click", "5"}, 1000},
      {"wheel up", {"click", "4"}, 998},
      {"track click", {"click", "1"}, 996}, // a page towards the pointer
      {"Home", {"key", "Home"}, 5},
  };
  int spot_shift = 0;
  for (const StillChange& c : cases) {
    SCOPED_TRACE(c.name);
    // The pointer rests over the trough, left of the thumb.
    const Point spot = TroughLeft();
    ASSERT_TRUE(MoveTo(spot.x + spot_shift, spot.y));
    ASSERT_TRUE(MoveTo(spot.x + spot_shift + 1, spot.y));
    spot_shift = 2 - spot_shift;
    const int before = form_->TrackBar1->Position();
    ASSERT_EQ(form_->Timer1->Interval(), static_cast<std::uint32_t>(before));
    const std::size_t motions = log_.motions.size();
    const int changes = log_.changes;

    ASSERT_TRUE(Xdo(c.input));
    const int after = form_->TrackBar1->Position();
    EXPECT_EQ(after, c.expected);
    EXPECT_EQ(ValueText(), std::to_string(after));
    EXPECT_TRUE(NumberOnScreenIsCurrent());
    EXPECT_EQ(MotionsSince(motions), 0);
    EXPECT_GT(log_.changes, changes) << "no change event";
    EXPECT_EQ(form_->Timer1->Interval(), static_cast<std::uint32_t>(before));
    std::printf("%-12s %4d -> %4d, interval stays %u\n", c.name, before, after,
                form_->Timer1->Interval());
    // The pace stays until the pointer moves over the slider.
    Settle();
    EXPECT_EQ(form_->Timer1->Interval(), static_cast<std::uint32_t>(before));
  }
  ExpectTicksOnSchedule();
  EXPECT_EQ(log_.form_key_ups, 0);
}

TEST_F(SliderTest, KeysReleasedOnTheSliderDoNothingAndEscClosesOnItsPress) {
  ASSERT_NO_FATAL_FAILURE(ShowAndFocus());
  const char* keys[] = {"a",      "Return", "space",   "BackSpace", "Delete",
                        "Insert", "F1",     "shift+a", "ctrl+x"};
  for (const char* key : keys) {
    SCOPED_TRACE(key);
    const int ups = log_.slider_key_ups;
    ASSERT_TRUE(Key(key));
    EXPECT_GT(log_.slider_key_ups, ups) << "the release did not reach the slider";
    EXPECT_EQ(form_->TrackBar1->Position(), 500);
    EXPECT_EQ(form_->Timer1->Interval(), 500u);
    EXPECT_TRUE(form_->Visible());
    EXPECT_TRUE(gtk_widget_has_focus(Scale()));
  }
  EXPECT_EQ(log_.form_key_ups, 0) << "the window saw keys while the slider had the focus";
  ASSERT_TRUE(SL);
  ExpectTicksOnSchedule();

  // The menu's shortcut closes on the press, before any release.
  struct ReleaseEsc {
    ~ReleaseEsc() { Xdo({"keyup", "Escape"}); }
  } release;
  ASSERT_TRUE(Xdo({"keydown", "Escape"}));
  EXPECT_TRUE(harness::PumpUntil([&] { return SL == nullptr; })) << "the close handler did not run";
  EXPECT_FALSE(form_->Timer1->Enabled());
  EXPECT_TRUE(ProgramEnds()) << "Esc did not end the program";
}

// With a button held on the slider, the slider sees keys before its window
// and would take Esc for itself: on the thumb to cancel the drag, on the
// trough to throw the thumb to its start. Esc closes the window instead, and
// the slider stays where the button put it.
class EscWithAButtonHeld : public SliderTest {
protected:
  void SetUp() override {
    SliderTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(ShowAndFocus());
  }

  void PressAndEsc(Point press, std::optional<Point> drag_to) {
    struct Release {
      ~Release() {
        Xdo({"keyup", "Escape"});
        Xdo({"mouseup", "1"});
      }
    } release;
    ASSERT_TRUE(MoveTo(press.x, press.y));
    ASSERT_TRUE(MoveTo(press.x + 1, press.y));
    ASSERT_TRUE(Xdo({"mousedown", "1"}));
    ASSERT_TRUE(harness::PumpUntil([&] { return gtk_grab_get_current() == Scale(); }))
        << "the press did not reach the slider";
    if (drag_to) {
      ASSERT_TRUE(MoveTo(drag_to->x, drag_to->y));
      ASSERT_NE(form_->TrackBar1->Position(), 500) << "the thumb did not follow";
    }
    const int held = form_->TrackBar1->Position();
    const std::uint32_t interval = form_->Timer1->Interval();
    ASSERT_TRUE(Xdo({"keydown", "Escape"}));
    EXPECT_TRUE(harness::PumpUntil([&] { return SL == nullptr; }, 2s))
        << "the close handler did not run";
    EXPECT_EQ(form_->TrackBar1->Position(), held) << "the slider took the Esc";
    EXPECT_EQ(form_->Timer1->Interval(), interval);
    EXPECT_TRUE(ProgramEnds()) << "Esc did not end the program";
  }
};

TEST_F(EscWithAButtonHeld, OnTheThumbDuringADrag) {
  const Point thumb = Thumb();
  PressAndEsc(thumb, Point{thumb.x + 41, thumb.y});
}

TEST_F(EscWithAButtonHeld, OnTheTrough) { PressAndEsc(TroughLeft(), std::nullopt); }

} // namespace
