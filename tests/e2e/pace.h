// Setting the fastest pace as a user does, and telling from the screen or
// from the program's waits that it is set.
#pragma once

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "display/harness.h"
#include "e2e/label_picture.h"
#include "e2e/running_program.h"

namespace e2e {

// What the slider strip shows: the trough's top edge (the first row drawn
// nearly across the strip) and the columns of the number drawn above it.
struct SliderPicture {
  int trough_top = 0;
  int number_left = 0, number_right = 0;
  int NumberCentre() const { return (number_left + number_right) / 2; }
};

// Read against the strip's own background rather than as dark pixels, so
// that any theme's trough and number count: GTK 3's default theme draws
// them in light colours and its round thumb reaches above the trough.
inline std::optional<SliderPicture> ReadSlider() {
  const harness::Image strip =
      harness::Screenshot(harness::Rect{0, 0, kScreenWidth, kSliderHeight});
  const auto background = strip.At(strip.width - 1, 0);
  auto drawn = [&](int x, int y) {
    const auto c = strip.At(x, y);
    int distance = 0;
    for (int i = 0; i < 3; ++i) distance += std::abs(int(c[i]) - int(background[i]));
    return distance > 60;
  };
  SliderPicture p;
  for (p.trough_top = 0; p.trough_top < strip.height; ++p.trough_top) {
    int count = 0;
    for (int x = 0; x < strip.width; ++x) count += drawn(x, p.trough_top);
    if (count > strip.width / 4) break;
  }
  // The number: the first band of rows with anything drawn, down to the
  // first empty row (the thumb may follow below it).
  p.number_left = strip.width;
  p.number_right = -1;
  for (int y = 0; y < p.trough_top; ++y) {
    bool any = false;
    for (int x = 0; x < strip.width; ++x)
      if (drawn(x, y)) {
        any = true;
        p.number_left = std::min(p.number_left, x);
        p.number_right = std::max(p.number_right, x);
      }
    if (!any && p.number_right >= 0) break;
  }
  if (p.trough_top == strip.height || p.number_right < 0) return std::nullopt;
  return p;
}

// Whether the phrases change faster than the 500 ms pace can make them: shots
// of a strip down the middle of the phrase area, until more of them differ
// from the shot before than ticks 500 ms apart could have made since the
// first one (phrases of different lengths ink different rows). The timer
// never ticks early nor in bursts, so however slow the shots on a loaded
// host, that many changes prove a faster pace; a slow host only makes the
// proof take longer, up to `longest`.
inline bool ChangesFasterThan500ms(Clock::duration longest) {
  const harness::Rect strip{kScreenWidth / 2 - 100, kSliderHeight, 200,
                            kScreenHeight - kSliderHeight};
  int changes = 0;
  std::vector<std::uint8_t> last = harness::Screenshot(strip).rgb;
  for (const auto from = Clock::now();;) {
    std::vector<std::uint8_t> shot = harness::Screenshot(strip).rgb;
    changes += shot != last;
    last = std::move(shot);
    const auto elapsed = Clock::now() - from;
    const bool proven = changes > elapsed / 500ms + 2;
    if (proven || elapsed > longest) {
      std::printf("picture changes in %lld ms: %d\n",
                  static_cast<long long>(
                      std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()),
                  changes);
      return proven;
    }
  }
}

struct ReleaseButton {
  ~ReleaseButton() { harness::ButtonUp(1); }
};

// Drags the thumb to the left end with real input, then moves the pointer
// once more over the slider, which hands the timer the position 5. Unless
// `longest` is 0, the phrases must then be seen changing faster than the
// 500 ms pace allows within that time.
inline void SetFastestPace(std::chrono::milliseconds longest = 30000ms) {
  const auto before = harness::WaitForValue([] { return ReadSlider(); }, 30s);
  ASSERT_TRUE(before) << "no slider on the screen";
  const int y = (before->trough_top + kSliderHeight) / 2; // the thumb's middle row
  const int x = before->NumberCentre();                   // the number is drawn above the thumb
  harness::MouseMove(x, y);
  {
    ReleaseButton release;
    harness::ButtonDown(1);
    for (int to = x - 100; to > 0; to -= 100) harness::MouseMove(to, y);
    harness::MouseMove(0, y);
  }
  harness::MouseMove(kScreenWidth / 4, y);

  // The drawn number is one digit at the left end, and the phrases flash
  // faster than the 500 ms pace allows.
  std::optional<SliderPicture> after;
  ASSERT_TRUE(harness::WaitFor(
      [&] {
        after = ReadSlider();
        return after && after->number_right < 60;
      },
      30s))
      << "the thumb is not at the left end";
  EXPECT_LT(after->number_right - after->number_left, 12) << "the number is not one digit";
  if (longest == 0ms) return; // the caller observes the ticks its own way
  // A program slowed down by a loaded host may not be sent the one motion
  // after the drag (the scale takes motion hints): the pointer then moves
  // over the slider again, as a user's would.
  bool fast = ChangesFasterThan500ms(longest / 3);
  for (int nudge = 1; nudge < 3 && !fast; ++nudge) {
    std::printf("the pointer moves over the slider again\n");
    harness::MouseMove(kScreenWidth / 4 + 20 * nudge, y);
    fast = ChangesFasterThan500ms(longest / 3);
  }
  ASSERT_TRUE(fast) << "the pace is not the fastest";
}

// The waits of GLib's loop the main thread of `pid` was seen sleeping in
// over `span`, and the longest timeout among them. The loop never sleeps
// past its next due source, so at a pace of N ms no wait is longer than
// N ms; read from the kernel's record of the call, that holds on any host,
// where how much the program runs or waits to run depends on what else the
// host runs. `seen` counts each wait once; `longest` is 0 when none was
// seen, and `unreadable` says why the reading failed.
struct LoopWaits {
  int seen = 0;
  std::chrono::nanoseconds longest{0};
  std::string unreadable;
};

namespace detail {

// Closes the descriptor it holds.
struct OwnedFd {
  int fd = -1;
  explicit OwnedFd(int f) : fd(f) {}
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  ~OwnedFd() {
    if (fd >= 0) ::close(fd);
  }
};

// The timeout of the wait in the loop's poll the thread sleeps in, read
// from /proc/PID/syscall ("running" while it runs, else the call's number,
// its six arguments, the stack and the instruction pointer, in hex). GLib
// up to 2.74 sleeps in poll(), its timeout an int of ms; later ones in
// ppoll(), its timeout a struct timespec in the program's memory (`mem`),
// read through /proc/PID/mem. No timeout is a wait for ever. Xlib waits for
// a reply in a poll() on its one connection; GLib's loop polls its own
// wakeup as well, so a call on one descriptor is no wait of the loop.
inline std::optional<std::chrono::nanoseconds> LoopTimeout(pid_t pid, int mem) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/syscall");
  long number = -1;
  std::string args[3];
  if (!(file >> number >> args[0] >> args[1] >> args[2])) return std::nullopt;
  if ((number != SYS_poll && number != SYS_ppoll) || std::stoull(args[1], nullptr, 16) < 2)
    return std::nullopt;
  const unsigned long long timeout = std::stoull(args[2], nullptr, 16);
  constexpr auto kForEver = std::chrono::nanoseconds::max();
  if (number == SYS_poll) {
    // The registers are shown 64 bits wide; the timeout is an int.
    const int ms = static_cast<int>(static_cast<std::uint32_t>(timeout));
    if (ms < 0) return kForEver;
    return std::chrono::milliseconds(ms);
  }
  if (timeout == 0) return kForEver;
  timespec ts{};
  if (::pread(mem, &ts, sizeof ts, static_cast<off_t>(timeout)) != sizeof ts) return std::nullopt;
  return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

} // namespace detail

inline LoopWaits LoopWaitsOf(pid_t pid, Clock::duration span) {
  LoopWaits waits;
  // The test is the program's ancestor: the kernel lets it read the
  // program's memory, also where Yama restricts tracing to ancestors.
  const detail::OwnedFd mem(::open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY));
  if (mem.fd < 0) {
    waits.unreadable = "/proc/" + std::to_string(pid) + "/mem: " + std::strerror(errno);
    return waits;
  }
  long long last_slice = -1;
  for (const auto until = Clock::now() + span; Clock::now() < until;) {
    // The call and its timeout are read one after the other. They belong
    // to one wait only if the thread was not put on a processor meanwhile:
    // a wait that ended could leave other data where its timeout was.
    const long long slice = harness::SchedStatOf(pid).slices;
    const auto timeout = detail::LoopTimeout(pid, mem.fd);
    if (timeout && harness::SchedStatOf(pid).slices == slice) {
      waits.seen += slice != last_slice;
      last_slice = slice;
      waits.longest = std::max(waits.longest, *timeout);
    }
    std::this_thread::sleep_for(2ms);
  }
  return waits;
}

} // namespace e2e
