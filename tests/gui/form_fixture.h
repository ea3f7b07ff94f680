// The real main window for in-process tests: built from its definition with
// its creation handler run, as the application builds it, and a stand-in
// player first on PATH unless a test gives its own PATH.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "display/stand_in_player.h"
#include "platform/application.h"
#include "support/main_loop.h"
#include "support/scoped.h"
#include "unit1.h"

namespace gui {

struct FormOptions {
  // PATH while the form lives; nullopt: the stand-in player's, then the
  // system directories.
  std::optional<std::string> path;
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

  // Builds the window and runs its creation handler, whose failure reaches
  // the caller with the form already in place.
  void CreateForm(FormOptions options = {}) {
    path_.emplace("PATH", options.path.value_or(player_.Path()).c_str());
    form_ = std::make_unique<TForm1>(nullptr);
    Form1 = form_.get();
    form_->DoCreate();
  }
  void DestroyForm() {
    form_.reset();
    Form1 = nullptr;
    SL.reset();
    path_.reset();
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
  std::unique_ptr<TForm1> form_;
};

} // namespace gui
