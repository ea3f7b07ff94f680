#include "platform/widgets/timer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/main_loop.h"

using platform::TTimer;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A slow or loaded machine can only make ticks late, never early, and so
// never add one: each test bounds what it sees from that side, and where it
// needs a tick to have come it waits for it rather than for a time.
namespace {

// When a tick's handler began and ended.
struct Tick {
  Clock::time_point began, ended;
};

// Runs the default main context until `done(ticks)` holds or `timeout`
// passes, recording every tick of `timer`; `work(n)` runs inside the n-th.
std::vector<Tick> RunUntil(TTimer& timer, const std::function<bool(const std::vector<Tick>&)>& done,
                           std::chrono::milliseconds timeout,
                           const std::function<void(int)>& work = {}) {
  std::vector<Tick> ticks;
  timer.OnTimer = [&](platform::TObject*) {
    const auto began = Clock::now();
    if (work) work(static_cast<int>(ticks.size()) + 1);
    ticks.push_back({began, Clock::now()});
  };
  harness::PumpUntil([&] { return done(ticks); }, timeout);
  timer.OnTimer = nullptr;
  return ticks;
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Ticks that began within `span` of `from` (from excluded).
std::size_t TicksWithin(const std::vector<Tick>& ticks, Clock::time_point from,
                        Clock::duration span) {
  return std::count_if(ticks.begin(), ticks.end(),
                       [&](const Tick& t) { return t.began > from && t.began <= from + span; });
}

struct DeadlineCase {
  const char* what;
  double deadline_s, now_s, period_s; // the tick due, when it is served, the interval
  double next_s;
};

TEST(NextDeadline, Table) {
  const DeadlineCase cases[] = {
      {"on time", 100, 100, 30, 130},
      {"late by a busy loop: the grid keeps", 100, 100.002, 30, 130},
      {"late by just under a second", 100, 100.999, 30, 130},
      {"served before it was due", 100, 99.5, 30, 130},
      {"late by a second", 100, 101, 30, 131},
      // Stopped at 0 for 70 s: 10.9 s or 25.6 s before a deadline, two
      // more fall into the stop, and the old grid's next is 0.9 s or 15.6 s
      // after the program goes on.
      {"stopped 70 s, 10.9 s before a deadline", 10.9, 70, 30, 100},
      {"stopped 70 s, 25.6 s before a deadline", 25.6, 70, 30, 100},
      // One deadline in the stop, its grid's next 5 s after it goes on.
      {"stopped 35 s, 10 s before a deadline", 10, 35, 30, 65},
      {"late by a whole period", 100, 130, 30, 160},
      // The phrase timer's paces: a period is less than a second.
      {"500 ms, on time", 100, 100.002, 0.5, 100.5},
      {"500 ms, late by more than its period", 100, 100.6, 0.5, 101.1},
      {"500 ms, stopped 70 s", 100, 170, 0.5, 170.5},
      {"5 ms, late by 3 ms", 100, 100.003, 0.005, 100.005},
      {"5 ms, late by its period", 100, 100.005, 0.005, 100.010},
  };
  const auto us = [](double s) { return static_cast<std::int64_t>(std::llround(s * 1e6)); };
  for (const DeadlineCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(platform::NextDeadline(us(c.deadline_s), us(c.now_s), us(c.period_s)), us(c.next_s));
  }
}

TEST(TimerTest, TheHandlersRunningTimeDoesNotStretchThePeriod) {
  TTimer timer(nullptr);
  const auto start = Clock::now(); // no later than the countdown's start
  timer.SetInterval(40);
  // 25 ms of work per 40 ms tick. A timer that counts from the end of each
  // handler ticks at the earliest 40 ms after it; one that keeps to its
  // deadlines has the next one due 15 ms after it, and however late a slow
  // machine serves a deadline, the next is never more than 40 ms ahead.
  auto prompt = [](const std::vector<Tick>& ticks) {
    int n = 0;
    for (std::size_t i = 1; i < ticks.size(); ++i) n += ticks[i].began - ticks[i - 1].ended < 35ms;
    return n;
  };
  const auto ticks = RunUntil(
      timer, [&](const std::vector<Tick>& t) { return prompt(t) >= 3 && t.size() >= 33; }, 30s,
      [](int) { std::this_thread::sleep_for(25ms); });
  EXPECT_GE(prompt(ticks), 3) << "every tick came a whole interval after the handler before it";
  // No more ticks than deadlines: at most 32 fall due in the first 1.3 s.
  EXPECT_LE(TicksWithin(ticks, start, 1300ms), 32u);
}

TEST(TimerTest, MissedDeadlinesAreSkippedNotFiredInABurst) {
  TTimer timer(nullptr);
  timer.SetInterval(40);
  // The third tick holds the loop for 150 ms, past three or four deadlines.
  // Skipped, they leave the ticks after it one per deadline still ahead:
  // at most 1 + (T - end) / 40 ms of them by any time T. Fired late, in a
  // burst, they come all at once just after it. A slow machine only delays
  // ticks, so it can only make fewer.
  const auto ticks = RunUntil(
      timer, [](const std::vector<Tick>& t) { return t.size() >= 3 + 8; }, 30s,
      [](int n) {
        if (n == 3) std::this_thread::sleep_for(150ms);
      });
  ASSERT_GE(ticks.size(), 3u + 8) << "the timer stopped ticking";
  const auto held_until = ticks[2].ended;
  for (std::size_t i = 3; i < ticks.size(); ++i) {
    const auto since = ticks[i].began - held_until;
    const std::size_t allowed = 1 + static_cast<std::size_t>(since / 40ms);
    EXPECT_LE(i - 2, allowed) << "tick " << i + 1 << ", " << Ms(since)
                              << " ms after the long one: the missed deadlines were fired late";
  }
}

TEST(TimerTest, SettingTheSameIntervalKeepsTheCountdown) {
  // Set again and again, as pointer motion does. A timer that restarted
  // each time would tick only a whole interval after a setting, so a tick
  // while no two settings (nor the last one and the tick) lay an interval
  // apart proves the countdown kept. A host that stalls the loop for an
  // interval proves nothing either way: that trial is made again.
  for (int trial = 0; trial < 10; ++trial) {
    TTimer timer(nullptr);
    const auto start = Clock::now();
    timer.SetInterval(200);
    std::vector<Clock::time_point> ticks;
    timer.OnTimer = [&](platform::TObject*) { ticks.push_back(Clock::now()); };
    Clock::time_point last_set = start;
    Clock::duration widest_gap{};
    for (const auto give_up = start + 10s; ticks.empty() && Clock::now() < give_up;) {
      const auto now = Clock::now();
      widest_gap = std::max(widest_gap, now - last_set);
      last_set = now;
      timer.SetInterval(200);
      g_main_context_iteration(nullptr, FALSE);
    }
    timer.OnTimer = nullptr;
    ASSERT_FALSE(ticks.empty()) << "no tick in 10 s: the countdown restarted at each setting";
    EXPECT_GE(Ms(ticks[0] - start), 200.0) << "the tick came early";
    widest_gap = std::max(widest_gap, ticks[0] - last_set);
    if (widest_gap < 200ms) return;
    std::printf("trial %d: the loop stalled %.0f ms; again\n", trial + 1, Ms(widest_gap));
  }
  FAIL() << "every trial stalled for a whole interval";
}

TEST(TimerTest, AnotherIntervalRestartsTheCountdownAtOnce) {
  TTimer timer(nullptr);
  timer.SetInterval(100);
  std::vector<Clock::time_point> ticks;
  timer.OnTimer = [&](platform::TObject*) { ticks.push_back(Clock::now()); };
  const auto start = Clock::now();
  while (Clock::now() - start < std::chrono::milliseconds(80))
    g_main_context_iteration(nullptr, FALSE);
  // Held up past the old deadline on a loaded machine, the loop may have
  // seen the old interval's tick; only ticks after the change count.
  ticks.clear();
  const auto changed = Clock::now();
  timer.SetInterval(150);
  while (ticks.empty()) g_main_context_iteration(nullptr, TRUE);
  EXPECT_GE(Ms(ticks[0] - changed), 148.0); // one full new interval, not the rest of the old one
  EXPECT_EQ(timer.Interval(), 150u);
}

TEST(TimerTest, ADisabledTimerDoesNotTick) {
  TTimer timer(nullptr);
  timer.SetInterval(10);
  timer.SetEnabled(false);
  const auto none = [](const std::vector<Tick>&) { return false; };
  EXPECT_TRUE(RunUntil(timer, none, 100ms).empty());
  timer.SetEnabled(true);
  const auto some = [](const std::vector<Tick>& t) { return !t.empty(); };
  EXPECT_FALSE(RunUntil(timer, some, 30s).empty());
}

TEST(TimerTest, AFailingHandlerKeepsTheTimerRunning) {
  // Without an application loop the failure is only written down, and the
  // timer must tick on.
  TTimer timer(nullptr);
  timer.SetInterval(10);
  int calls = 0;
  timer.OnTimer = [&](platform::TObject*) {
    ++calls;
    throw std::runtime_error("tick failed");
  };
  harness::PumpUntil([&] { return calls >= 3; }, 30s);
  timer.OnTimer = nullptr;
  EXPECT_GE(calls, 3);
}

} // namespace
