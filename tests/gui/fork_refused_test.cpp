// The system refuses the player's process: the audio tick's failure crosses
// the timer into the error dialog. The refusal is real: this process runs as
// an unprivileged user whose process limit is used up, for one test only.
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include "gui/error_dialogs.h"
#include "gui/form_fixture.h"
#include "platform/widgets/application.h"
#include "support/main_loop.h"
#include "support/oracles.h"
#include "support/temp_dir.h"
#include "unit1.h"

using namespace platform;
using namespace std::chrono_literals;

namespace {

// No new process for this one while it lives. The kernel does not hold root
// to RLIMIT_NPROC, so root steps aside to `nobody` (keeping its saved uid,
// to come back); the hard limit stays, so the soft one can be put back.
class NoProcessesLeft {
public:
  NoProcessesLeft() {
    if (getrlimit(RLIMIT_NPROC, &saved_) != 0) return;
    if (geteuid() == 0) {
      if (setresuid(kNobody, kNobody, 0) != 0) return;
      dropped_ = true;
    }
    const rlimit none = {0, saved_.rlim_max};
    limited_ = setrlimit(RLIMIT_NPROC, &none) == 0;
  }
  ~NoProcessesLeft() {
    if (limited_) setrlimit(RLIMIT_NPROC, &saved_);
    if (dropped_ && setresuid(0, 0, 0) != 0) std::abort(); // the X server could not be stopped
  }
  NoProcessesLeft(const NoProcessesLeft&) = delete;
  NoProcessesLeft& operator=(const NoProcessesLeft&) = delete;

  bool active() const { return limited_; }

private:
  static constexpr uid_t kNobody = 65534;
  rlimit saved_{};
  bool dropped_ = false;
  bool limited_ = false;
};

using ForkRefused = gui::FormTest;

// The stand-in player lies where `nobody` finds it; the one started at
// creation ends at once.
TEST_F(ForkRefused, AudioTickReportsFailedToForkThroughTheTimer) {
  TForm1& form = *form_;
  // Pango matches each new font in a thread of its own, and threads count as
  // processes: nothing new is drawn while the limit holds. The phrase tick
  // stops, and one dialog beforehand leaves the dialog's fonts matched.
  form.Timer1->SetEnabled(false);
  gui::DialogAnswerer answerer(GTK_RESPONSE_OK);
  Application->ShowException("Before the limit");
  ASSERT_EQ(answerer.seen().size(), 1u);
  {
    NoProcessesLeft limit;
    ASSERT_TRUE(limit.active()) << "cannot limit the processes";
    form.Timer2->SetInterval(50);
    EXPECT_TRUE(harness::PumpUntil([&] { return answerer.seen().size() >= 2; }, 10s));
    form.Timer2->SetEnabled(false);
  }
  ASSERT_GE(answerer.seen().size(), 2u) << "no dialog";
  EXPECT_EQ(answerer.seen()[1].text, harness::kForkFailedText);
  EXPECT_EQ(answerer.seen()[1].title, "gui_fork_refused_test");
  EXPECT_EQ(answerer.seen()[1].type, GTK_MESSAGE_ERROR);
}

} // namespace
