#include "platform/timer.h"

#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

using platform::TTimer;
using Clock = std::chrono::steady_clock;

namespace {

// Runs the default main context for `duration`, recording when `timer` ticks.
std::vector<Clock::time_point> RunFor(TTimer& timer, std::chrono::milliseconds duration,
                                      const std::function<void(int)>& work = {}) {
  std::vector<Clock::time_point> ticks;
  timer.OnTimer = [&](platform::TObject*) {
    ticks.push_back(Clock::now());
    if (work) work(static_cast<int>(ticks.size()));
  };
  const auto end = Clock::now() + duration;
  while (Clock::now() < end) g_main_context_iteration(nullptr, FALSE), std::this_thread::yield();
  timer.OnTimer = nullptr;
  return ticks;
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

TEST(TimerTest, TheHandlersRunningTimeDoesNotStretchThePeriod) {
  TTimer timer(nullptr);
  timer.SetInterval(40);
  // 25 ms of work per 40 ms tick: a timer that counts from the end of each
  // handler would tick every 65 ms, 20 times in 1.3 s instead of 32.
  const auto ticks = RunFor(timer, std::chrono::milliseconds(1300), [](int) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  });
  // Generous for a loaded machine, and still far from the 20 of a drifting timer.
  EXPECT_GE(ticks.size(), 25u);
  EXPECT_LE(ticks.size(), 33u);
}

TEST(TimerTest, MissedDeadlinesAreSkippedNotFiredInABurst) {
  TTimer timer(nullptr);
  timer.SetInterval(40);
  const auto ticks = RunFor(timer, std::chrono::milliseconds(800), [](int n) {
    if (n == 3) std::this_thread::sleep_for(std::chrono::milliseconds(150));
  });
  // Ticks fall on 40, 80, 120 ms; the third holds the loop until 270 ms, so
  // the deadlines of 160, 200 and 240 ms pass unserved. Skipped, they leave
  // at most 17 ticks in 800 ms; fired late, in a burst, they make 19 or 20.
  // A loaded machine can only delay ticks and so skip more, never add any:
  // the bound holds however slow the machine, unlike the gaps between ticks.
  ASSERT_GE(ticks.size(), 6u);
  EXPECT_LE(ticks.size(), 17u) << "the missed deadlines were fired late";
}

TEST(TimerTest, SettingTheSameIntervalKeepsTheCountdown) {
  TTimer timer(nullptr);
  timer.SetInterval(200);
  const auto start = Clock::now();
  std::vector<Clock::time_point> ticks;
  timer.OnTimer = [&](platform::TObject*) { ticks.push_back(Clock::now()); };
  while (ticks.empty()) {
    timer.SetInterval(200); // again and again, as pointer motion does
    g_main_context_iteration(nullptr, FALSE);
  }
  EXPECT_LT(Ms(ticks[0] - start), 260.0);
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
  EXPECT_TRUE(RunFor(timer, std::chrono::milliseconds(100)).empty());
  timer.SetEnabled(true);
  EXPECT_FALSE(RunFor(timer, std::chrono::milliseconds(100)).empty());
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
  const auto end = Clock::now() + std::chrono::milliseconds(400);
  while (Clock::now() < end && calls < 3) g_main_context_iteration(nullptr, FALSE);
  EXPECT_GE(calls, 3);
}

} // namespace
