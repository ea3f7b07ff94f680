// Captions that share the phrase list's bytes: long lines on real widgets.
#include <algorithm>
#include <ctime>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "gui/form_fixture.h"
#include "support/load_text.h"
#include "support/process.h"
#include "unit1.h"

namespace {

class LongLineTest : public gui::FormTest {};

// This thread's CPU time for `work`, in seconds: what other processes and
// threads do does not count.
template <class Work> double CpuSeconds(Work&& work) {
  timespec from{}, to{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &from);
  work();
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &to);
  return double(to.tv_sec - from.tv_sec) + double(to.tv_nsec - from.tv_nsec) * 1e-9;
}

// The label shows the list's own bytes, and they outlive the list: the
// close releases it while the label may still be painted.
TEST_F(LongLineTest, CaptionIsTheListsBytesAndOutlivesTheList) {
  harness::LoadText(*SL, "first phrase\nsecond phrase");
  ShowAndWait();
  form_->Timer1Timer(nullptr);
  const std::string_view shown = form_->Label1->Caption();
  EXPECT_TRUE(shown.data() == SL->Strings(0).data() || shown.data() == SL->Strings(1).data())
      << "the caption is a copy";
  const std::string expected(shown);
  // Released as the close releases it, its timers stopped first: a tick
  // after the list is gone would read nothing.
  platform::TCloseAction action = platform::caFree;
  form_->FormClose(nullptr, action);
  ASSERT_EQ(SL, nullptr);
  // The text the next paint lays out is read from the caption's bytes now.
  EXPECT_EQ(pango_layout_get_text(form_->Label1->TextLayout()), expected);
  gtk_widget_queue_draw(form_->Label1->Widget());
  harness::RunPending();
  EXPECT_EQ(std::string(form_->Label1->Caption()), expected);
}

// Two lines of 64 MB: a hundred ticks cost less CPU than one copy of a
// line, and the caption takes no memory of its own. Comparing or copying
// the line at each tick costs a hundred times that.
TEST_F(LongLineTest, TicksCostNothingMoreForLongLines) {
  constexpr std::size_t kLine = 64u << 20;
  {
    std::string text(2 * kLine + 2, 'a');
    text[kLine] = '\n';
    std::fill(text.begin() + kLine + 1, text.end() - 1, 'b');
    text.back() = '\n';
    harness::LoadText(*SL, text);
  }
  ShowAndWait();
  const double one_copy = CpuSeconds([&] {
    const std::string copy(SL->Strings(0));
    EXPECT_EQ(copy.back(), 'a');
  });
  const long before = harness::StatusField(0, "VmRSS");
  form_->Timer1Timer(nullptr); // the first tick lays out the label afresh
  harness::RunPending();
  const double ticks = CpuSeconds([&] {
    for (int i = 0; i < 100; ++i) form_->Timer1Timer(nullptr);
  });
  const long grown = harness::StatusField(0, "VmRSS") - before;
  EXPECT_LT(ticks, one_copy) << "100 ticks took " << ticks << " s, one copy " << one_copy << " s";
  EXPECT_LT(grown, long(kLine / 1024 / 4)) << "kB";
  EXPECT_EQ(form_->Label1->Caption().size(), kLine);
}

} // namespace
