// The real main window for in-process tests: made by the application as the
// program makes it, from its definition with its creation handler run, and
// a stand-in player first on PATH unless a test gives its own PATH.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "display/stand_in_player.h"
#include "gui/error_dialogs.h"
#include "platform/widgets/application.h"
#include "support/main_loop.h"
#include "support/scoped.h"
#include "unit1.h"

namespace gui {

struct FormOptions {
  // PATH while the form lives; nullopt: the stand-in player's, then the
  // system directories.
  std::optional<std::string> path;
  // Where the error dialogs of a failing creation go, each answered OK;
  // null: such a dialog fails the test.
  std::vector<SeenDialog>* dialogs = nullptr;
};

class FormTest : public testing::Test {
protected:
  static void SetUpTestSuite() {
    static const bool initialized = [] {
      platform::Application->Initialize();
      return true;
    }();
    (void)initialized;
  }

  void SetUp() override { CreateForm(); }
  void TearDown() override { DestroyForm(); }

  // The application's CreateForm: the window is its main form.
  void CreateForm(FormOptions options = {}) {
    path_.emplace("PATH", options.path.value_or(player_.Path()).c_str());
    {
      DialogAnswerer answerer(GTK_RESPONSE_OK);
      platform::Application->CreateForm(Form1);
      if (options.dialogs)
        *options.dialogs = answerer.seen();
      else
        for (const SeenDialog& dialog : answerer.seen())
          ADD_FAILURE() << "the creation failed: " << dialog.text;
    }
    form_ = Form1;
    ASSERT_NE(form_, nullptr) << "the window was not built";
  }
  // The program's end: once told to end, Run runs no loop and releases the
  // window.
  void DestroyForm() {
    platform::Application->Terminate();
    platform::Application->Run();
    form_ = nullptr;
    Form1 = nullptr;
    SL.reset();
    path_.reset();
  }

  // Runs the application as the program does once the window is made: true
  // when Run returns at once, as closing the window has told the program to
  // end; false when it ran the event loop instead, which is quit from
  // inside. Either way the window is released.
  bool ProgramEnds() {
    bool looped = false;
    const guint probe = g_idle_add(
        [](gpointer flag) -> gboolean {
          *static_cast<bool*>(flag) = true;
          gtk_main_quit();
          return G_SOURCE_REMOVE;
        },
        &looped);
    platform::Application->Run();
    if (!looped) g_source_remove(probe);
    form_ = nullptr;
    Form1 = nullptr;
    return !looped;
  }

  // Shows the window and waits until it is viewable.
  void ShowAndWait() {
    form_->Show();
    ASSERT_TRUE(harness::PumpUntil([&] {
      GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(form_->Window()));
      return window && gdk_window_is_viewable(window);
    }));
  }

  harness::StandInPlayer player_;
  std::optional<harness::ScopedEnv> path_;
  // The application's; null once released.
  TForm1* form_ = nullptr;
};

} // namespace gui
