// SPDX-License-Identifier: MIT
#pragma once
// The main window on a core with fakes (offscreen), started as the program starts it.
#include <memory>

#include "JukeboxFixture.h"
#include "QtApp.h"
#include "app/MainForm.h"

namespace tovela::fakes {

struct MainWindowFixture : JukeboxFixture {
  std::unique_ptr<TMainForm> form;

  void SetUp() override {
    JukeboxFixture::SetUp();
    TestApp();
    form = std::make_unique<TMainForm>(jb);
    form->StartUp({}, false);
  }
  void TearDown() override { form.reset(); }
};

}  // namespace tovela::fakes
