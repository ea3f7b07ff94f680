// No player along PATH: the start fails out of the creation handler's last
// step and out of every audio tick, and the failure reaches the error dialog.
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gui/error_dialogs.h"
#include "gui/form_fixture.h"
#include "platform/core/runtime.h"
#include "platform/display/screen.h"
#include "platform/process/process.h"
#include "platform/widgets/application.h"
#include "support/main_loop.h"
#include "support/oracles.h"
#include "support/temp_dir.h"
#include "unit1.h"

using namespace platform;
using namespace std::chrono_literals;

namespace {

const std::string kNotFound = "Executable not found: \"mpg123\"";

class AudioFailureTest : public gui::FormTest {
protected:
  void SetUp() override {} // the tests build the window without a player

  // A directory without mpg123 is all there is to search.
  harness::TempDir no_player_{"orvalen-no-player"};
};

// Runs `fn`, which must fail to start the player; returns the message.
template <class F> std::string StartFailure(F&& fn) {
  try {
    fn();
  } catch (const EProcess& e) {
    return e.what();
  }
  return "(started)";
}

TEST_F(AudioFailureTest, CreationHandlerFailsOnlyAtItsLastStepAndTicksFailAlike) {
  std::vector<gui::SeenDialog> dialogs;
  ASSERT_NO_FATAL_FAILURE(CreateForm({.path = no_player_.path().string(), .dialogs = &dialogs}));
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].text, harness::kPlayerNotFoundText);
  TForm1& form = *form_;

  // Every earlier step was done: the list loaded, the placement, the fitting.
  ASSERT_NE(SL, nullptr);
  TStringList beside;
  try {
    beside.LoadFromFile(FileDir(ParamStr0()) + "ToRead.txt");
  } catch (const EFOpenError&) {
  }
  EXPECT_EQ(SL->Count(), beside.Count());
  EXPECT_EQ(form.BorderStyle(), bsNone);
  EXPECT_EQ(form.FormStyle(), fsStayOnTop);
  EXPECT_EQ(form.Left(), 0);
  EXPECT_EQ(form.Top(), 0);
  EXPECT_EQ(form.Width(), Screen->Width());
  EXPECT_EQ(form.Height(), Screen->Height());
  const harness::LabelFit fit =
      harness::FittedLabel(4, Screen->Width(), Screen->Height()); // "none"
  EXPECT_EQ(form.Label1->Width(), fit.width);
  EXPECT_EQ(form.Label1->Font().Size(), fit.size);
  EXPECT_EQ(form.Label1->Top(), fit.top);

  EXPECT_EQ(StartFailure([&] { form.Timer2Timer(&form); }), kNotFound);
  EXPECT_EQ(StartFailure([&] { form.Timer2Timer(nullptr); }), kNotFound);
}

TEST_F(AudioFailureTest, ReportedAtStartUpBeforeTheWindowIsShownAndAgainAtEveryTick) {
  harness::ScopedEnv path("PATH", no_player_.path().c_str());
  gui::DialogAnswerer answerer(GTK_RESPONSE_OK);
  Application->CreateForm(Form1); // returns once the dialog is answered
  ASSERT_NE(Form1, nullptr) << "the window was not built";
  ASSERT_EQ(answerer.seen().size(), 1u);
  const gui::SeenDialog& first = answerer.seen()[0];
  EXPECT_EQ(first.text, harness::kPlayerNotFoundText);
  EXPECT_EQ(first.title, Application->Title());
  EXPECT_EQ(first.title, "gui_audio_failure_test");
  EXPECT_EQ(first.type, GTK_MESSAGE_ERROR);
  EXPECT_FALSE(first.form_mapped) << "the window was shown before the failure was reported";

  // The running program: every audio tick fails again and is reported again.
  Form1->Show();
  ASSERT_TRUE(
      harness::PumpUntil([] { return gtk_widget_get_mapped(GTK_WIDGET(Form1->Window())); }));
  Form1->Timer2->SetInterval(100);
  EXPECT_TRUE(harness::PumpUntil([&] { return answerer.seen().size() >= 3; }, 10s));
  Form1->Timer1->SetEnabled(false);
  Form1->Timer2->SetEnabled(false);
  for (std::size_t i = 1; i < answerer.seen().size(); ++i) {
    SCOPED_TRACE("tick dialog " + std::to_string(i));
    const gui::SeenDialog& tick = answerer.seen()[i];
    EXPECT_EQ(tick.text, harness::kPlayerNotFoundText);
    EXPECT_EQ(tick.title, "gui_audio_failure_test");
    EXPECT_EQ(tick.transient, Form1->Window());
  }
  // The window is the main one all the same: closing it ends the program.
  Form1->Close();
  EXPECT_TRUE(ProgramEnds()) << "closing the window did not end the program";
}

} // namespace
