// The bridge from GTK's callbacks: the compiler refuses a handler of the wrong
// shape, and a handler's failure stops at the bridge.
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "platform/toolkit/signals.h"

namespace {

using platform::kHandles;
namespace sig = platform::sig;

// Signals of one toolkit's side: GTK 2's motion, and a signal of one
// argument with no result, as no signal both sides connect to has.
using MotionNotifyEvent =
    platform::Signal<"motion-notify-event", gboolean(GtkWidget*, GdkEventMotion*)>;
using StyleSet = platform::Signal<"style-set", void(GtkWidget*, GtkStyle*)>;

struct Handlers {
  gboolean OnKey(GdkEventKey*) { return TRUE; }
  gboolean OnMotion(GdkEventMotion*) { return TRUE; }
  void OnKeyWithoutResult(GdkEventKey*) {}
  gboolean OnKeyAndInstance(GtkWidget*, GdkEventKey*) { return TRUE; }
  gboolean OnNothing() { return TRUE; }
  void OnShow() {}
  void OnStyle(GtkStyle*) {}
};

// A key handler connected to motion events would read a GdkEventMotion as a
// GdkEventKey: that is what the check is for.
static_assert(kHandles<sig::KeyReleaseEvent, &Handlers::OnKey>);
static_assert(kHandles<MotionNotifyEvent, &Handlers::OnMotion>);
static_assert(!kHandles<sig::KeyReleaseEvent, &Handlers::OnMotion>);
static_assert(!kHandles<MotionNotifyEvent, &Handlers::OnKey>);
static_assert(!kHandles<sig::KeyReleaseEvent, &Handlers::OnKeyWithoutResult>);
static_assert(!kHandles<sig::KeyReleaseEvent, &Handlers::OnKeyAndInstance>);
static_assert(!kHandles<sig::KeyReleaseEvent, &Handlers::OnNothing>);
static_assert(kHandles<sig::Show, &Handlers::OnShow>);
static_assert(!kHandles<sig::Show, &Handlers::OnStyle>);
static_assert(kHandles<StyleSet, &Handlers::OnStyle>);
static_assert(!kHandles<StyleSet, &Handlers::OnShow>);

struct Counter {
  int calls = 0;
  bool fail = false;
  void OnValueChanged() {
    ++calls;
    if (fail) throw std::runtime_error("handler failed");
  }
};

TEST(SignalsTest, AFailingHandlerIsReportedAndTheConnectionOutlivesItUntilDisconnected) {
  GtkAdjustment* adjustment =
      GTK_ADJUSTMENT(g_object_ref_sink(gtk_adjustment_new(0, 0, 10, 1, 2, 0)));
  Counter counter;
  {
    platform::Signals signals;
    signals.Connect<sig::ValueChanged, &Counter::OnValueChanged>(adjustment, &counter);
    g_signal_emit_by_name(adjustment, "value-changed");
    EXPECT_EQ(counter.calls, 1);

    counter.fail = true;
    testing::internal::CaptureStderr();
    g_signal_emit_by_name(adjustment, "value-changed"); // no display: the failure is written down
    EXPECT_NE(testing::internal::GetCapturedStderr().find("handler failed"), std::string::npos);
    EXPECT_EQ(counter.calls, 2);

    counter.fail = false;
    g_signal_emit_by_name(adjustment, "value-changed");
    EXPECT_EQ(counter.calls, 3);
  }
  g_signal_emit_by_name(adjustment, "value-changed");
  EXPECT_EQ(counter.calls, 3) << "a handler ran after its connections were undone";
  g_object_unref(adjustment);
}

} // namespace
