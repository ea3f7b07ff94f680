// Ending the built program as a user does: the context menu's "Закрыть" and
// the Esc key, from every state of the window; no other key ends it.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <functional>
#include <iostream>

#include "display/harness.h"
#include "e2e/label_picture.h"
#include "e2e/running_program.h"

using namespace harness;
using namespace e2e;

namespace {

const std::string kPhrase(10, 'H');

// A close takes tens of milliseconds; a second leaves room for a loaded
// machine, and three for a sanitized build's exit-time leak check.
constexpr auto kPromptly = kSanitized ? 3s : 1s;

// Real input (given from `input` on), then the program gone promptly: exit
// code 0, its window destroyed, no menu left open, nothing of its process
// group still running.
void ExpectEndedPromptly(Program& program, WindowId window, Clock::time_point input,
                         const char* how) {
  const pid_t pid = program.pid();
  const auto status = program.WaitExit(5s);
  const auto took = Clock::now() - input;
  ASSERT_TRUE(status) << "still running 5 s after " << how;
  std::cout << how << " to exit: " << Ms(took) << " ms\n";
  EXPECT_LT(took, kPromptly);
  ASSERT_TRUE(WIFEXITED(*status)) << "killed by signal " << WTERMSIG(*status);
  EXPECT_EQ(WEXITSTATUS(*status), 0);
  EXPECT_FALSE(Exists(window));
  EXPECT_EQ(ClientWindows(pid), std::vector<WindowId>{});
  EXPECT_EQ(PopupWindows().size(), 0u);
  EXPECT_EQ(LiveGroupMembers(pid), std::vector<pid_t>{});
  EXPECT_EQ(program.Stderr(), "");
}

// Pixels of the slider strip: they change when the slider moves.
std::vector<std::uint8_t> SliderPixels() {
  return Screenshot(Rect{0, 0, kScreenWidth, kSliderHeight}).rgb;
}

// The middle of the thumb at 500, and a point of the trough well left of it.
constexpr int kThumbX = 954, kTroughX = 200, kTroughY = 28;

class Closing : public testing::Test {
protected:
  void SetUp() override {
    window_ = StartAndWait(program_);
    ASSERT_TRUE(window_) << program_.Stderr();
    ASSERT_TRUE(WaitUntilShown(kPhrase)) << DescribeScreen();
    // The pointer off the slider, so that nothing under it lights up.
    MouseMove(960, 900);
    ActivateWindow(*window_);
  }
  void TearDown() override {
    for (const char* key : {"Escape", "shift", "ctrl", "alt"}) KeyUp(key); // none stays held
    ButtonUp(1);
  }

  Program program_{WithPhrases(kPhrase + "\n")};
  std::optional<WindowId> window_;
};

TEST_F(Closing, CloseInTheContextMenuEndsTheProgram) {
  MouseMove(960, 700); // over the phrase
  Click(3);
  const auto menu = WaitForPopupMenu(5s);
  ASSERT_TRUE(menu) << "no context menu";
  EXPECT_NEAR(menu->geometry.x, 960, 4) << "not at the pointer";
  EXPECT_NEAR(menu->geometry.y, 700, 4) << "not at the pointer";
  // One monitor: "Закрыть" is the menu's only item.
  MouseMove(menu->geometry.x + menu->geometry.width / 2,
            menu->geometry.y + menu->geometry.height / 2);
  const auto input = Clock::now();
  Click(1);
  ExpectEndedPromptly(program_, *window_, input, "click on the menu item");
}

// The slider holds the focus (the arrow keys move it); Esc ends the program
// on its press, before any release.
TEST_F(Closing, EscPressedWhileTheSliderHasTheFocusEndsTheProgram) {
  const auto before = SliderPixels();
  KeyTap("Right");
  ASSERT_TRUE(WaitFor([&] { return SliderPixels() != before; }, 5s))
      << "the slider did not take the arrow key: not focused?";
  const auto input = Clock::now();
  KeyDown("Escape");
  ExpectEndedPromptly(program_, *window_, input, "Esc press");
}

// Other keys are no shortcut of the menu item, and the slider that holds the
// focus does nothing with them either; the window's own key-up handler never
// sees them while the slider has the focus.
TEST_F(Closing, OtherKeysLeaveTheProgramRunning) {
  for (const char* key : {"Return", "q", "space", "Right"}) {
    SCOPED_TRACE(key);
    const auto before = SliderPixels();
    KeyTap(key);
    // The program handles its input in order, and a close ends it before
    // the next event: once the slider shows a Right that came after the key,
    // the key has been handled. No key here moves the slider back.
    KeyTap("Right");
    EXPECT_TRUE(WaitFor([&] { return SliderPixels() != before; }, 5s))
        << "the key after it was not handled";
    ASSERT_TRUE(program_.Running());
    EXPECT_TRUE(Viewable(*window_));
  }
  EXPECT_EQ(ClientWindows(program_.pid()), std::vector<WindowId>{*window_});
  EXPECT_EQ(program_.Stderr(), "");
  // The keys did reach it: a plain Esc still ends it.
  const auto input = Clock::now();
  KeyTap("Escape");
  ExpectEndedPromptly(program_, *window_, input, "Esc tap");
}

} // namespace

namespace {

// A state of the window, entered with real input, and the Esc given in it.
struct EscCase {
  const char* name;
  std::function<void()> enter;
  const char* esc;
};

void PrintTo(const EscCase& c, std::ostream* os) { *os << c.name; }

void Hold(int x, int y) {
  MouseMove(x, y);
  ButtonDown(1);
}

// The button held on the thumb, dragged until the thumb follows.
void Drag() {
  const auto before = SliderPixels();
  Hold(kThumbX, kTroughY);
  MouseMove(kThumbX + 40, kTroughY);
  ASSERT_TRUE(WaitFor([&] { return SliderPixels() != before; }, 5s)) << "the thumb did not follow";
}

// The button held on the trough: the thumb pages towards the pointer.
void PressTrack() {
  const auto before = SliderPixels();
  Hold(kTroughX, kTroughY);
  ASSERT_TRUE(WaitFor([&] { return SliderPixels() != before; }, 5s)) << "the press moved nothing";
}

class EscCloses : public Closing, public testing::WithParamInterface<EscCase> {};

// Whatever the slider is in the middle of, and whichever modifiers are held
// (Alt alone is the window manager's: openbox lowers the window on Alt+Esc),
// a tap of Esc ends the program. A tap, not a held key: the key's repeat
// would give the slider a second Esc after it had dropped the first.
TEST_P(EscCloses, EndsTheProgram) {
  const EscCase& c = GetParam();
  if (c.enter) {
    ASSERT_NO_FATAL_FAILURE(c.enter());
  }
  const auto input = Clock::now();
  KeyTap(c.esc);
  ExpectEndedPromptly(program_, *window_, input, c.name);
}

INSTANTIATE_TEST_SUITE_P(States, EscCloses,
                         testing::Values(EscCase{"shift", nullptr, "shift+Escape"},
                                         EscCase{"ctrl", nullptr, "ctrl+Escape"},
                                         EscCase{"ctrl_alt", nullptr, "ctrl+alt+Escape"},
                                         EscCase{"shift_ctrl", nullptr, "shift+ctrl+Escape"},
                                         EscCase{"dragging_the_thumb", Drag, "Escape"},
                                         EscCase{"dragging_with_shift", Drag, "shift+Escape"},
                                         EscCase{"pressing_the_track", PressTrack, "Escape"}),
                         [](const auto& info) { return std::string(info.param.name); });

// An open context menu takes the first Esc, as menus do; the program runs on,
// and the next Esc ends it.
TEST_F(Closing, EscClosesTheOpenMenuFirst) {
  MouseMove(960, 700);
  Click(3);
  ASSERT_TRUE(WaitForPopupMenu(5s)) << "no context menu";
  KeyTap("Escape");
  ASSERT_TRUE(WaitFor([] { return PopupWindows().empty(); }, 5s)) << "the menu stayed open";
  // A Right that shows on the slider was handled after that Esc.
  const auto before = SliderPixels();
  KeyTap("Right");
  EXPECT_TRUE(WaitFor([&] { return SliderPixels() != before; }, 5s))
      << "the key after the Esc was not handled";
  ASSERT_TRUE(program_.Running()) << "the Esc that closed the menu ended the program";
  ExpectRunningQuietly(program_, *window_);
  const auto input = Clock::now();
  KeyDown("Escape");
  ExpectEndedPromptly(program_, *window_, input, "second Esc");
}

} // namespace
