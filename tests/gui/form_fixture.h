// The real main window for in-process tests, with a silent player on PATH.
#pragma once

#include <cstdlib>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "platform/application.h"
#include "support/temp_dir.h"
#include "unit1.h"

namespace gui {

class FormTest : public testing::Test {
protected:
  static void SetUpTestSuite() {
    // Once per process: the toolkit, and the stand-in that the creation
    // handler starts as its player.
    static const harness::TempDir* const bin = [] {
      platform::Application->Initialize();
      auto* dir = new harness::TempDir("orvalen-gui-bin");
      dir->Write("mpg123", "#!/bin/sh\nexit 0\n", 0755);
      setenv("PATH", (dir->path().string() + ":" + std::getenv("PATH")).c_str(), 1);
      return dir;
    }();
    (void)bin;
  }

  void SetUp() override { CreateForm(); }
  void TearDown() override { DestroyForm(); }

  // Builds the window from its definition and runs its creation handler.
  void CreateForm() {
    form_ = std::make_unique<TForm1>(nullptr);
    Form1 = form_.get();
    form_->DoCreate();
  }
  void DestroyForm() {
    form_.reset();
    Form1 = nullptr;
    SL.reset();
  }

  std::unique_ptr<TForm1> form_;
};

} // namespace gui
