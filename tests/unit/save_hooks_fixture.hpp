#pragma once
// A test of the save hooks: the stand-in's module and game in a fresh folder,
// the log open there, and the hooks' process-wide state reset before and after.
#include <gtest/gtest.h>

#include <string>

#include "game/save_redirect.hpp"
#include "platform/standin.hpp"
#include "support/logger.hpp"
#include "support/temp_dir.hpp"

namespace testing_support {

class SaveHooksFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::standin::SetModulePath(dir.str() + "/morvane_sb_tcp.so");
    platform::standin::SetExecutablePath(dir.str() + "/morvane-testbed");
    support::Logger::open(&token);
    game::SaveRedirect().Reset();
  }
  void TearDown() override {
    support::Logger::close();
    game::SaveRedirect().Reset();
    platform::standin::Reset();
  }
  std::string Log() const { return ReadFile(dir.path() / "morvane_sb_tcp.log"); }

  TempDir dir;
  int token = 0;
};

}  // namespace testing_support
