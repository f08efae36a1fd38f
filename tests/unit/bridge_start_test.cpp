// The bridge's start and stop inside this process, on the stand-in: an optional
// part that cannot start leaves the rest running, and the stop of a bridge that
// is unloaded while the game runs ends every thread of ours.
#include "core/bridge.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/bridge_root.hpp"
#include "platform/standin.hpp"
#include "platform/threads.hpp"
#include "support/fake_service.hpp"
#include "support/logger.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace std::chrono_literals;
namespace standin = platform::standin;

bool ThreadsEnd() {
  auto deadline = std::chrono::steady_clock::now() + 5s;
  while (platform::LiveThreads() != 0) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

class BridgeStartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    standin::SetModulePath(dir.str() + "/morvane_sb_tcp.so");
    standin::SetExecutablePath(dir.str() + "/morvane-testbed");
    support::Logger::open(&token);
    // A port of our own: no other test's service hears this bridge.
    bridge.state.linkPort = service.Port().c_str();
  }
  void TearDown() override {
    support::Logger::close();
    standin::Reset();
  }
  std::string Log() const { return testing_support::ReadFile(dir.path() / "morvane_sb_tcp.log"); }

  testing_support::TempDir dir;
  testing_support::FakeService service;
  int token = 0;
  core::BridgeRoot bridge;  // its threads have all ended when the test ends
};

TEST_F(BridgeStartTest, WithoutItsOverlayThreadTheBridgeRunsOnAndItsStopEndsEveryThread) {
  ASSERT_TRUE(ThreadsEnd()) << "threads of earlier tests";
  standin::RefuseThread("sb-overlay");
  core::StartBridge(bridge);
  EXPECT_TRUE(service.Accept(10s)) << "the worker runs and links up: " << Log();

  core::DetachBridge(bridge, false);
  EXPECT_EQ(platform::LiveThreads(), 0);
  EXPECT_TRUE(service.WaitPeerClosed());
  EXPECT_EQ(bridge.state.connector.load(), nullptr);

  const std::string log = Log();
  EXPECT_NE(log.find("[ERROR] could not start the overlay thread: "), std::string::npos) << log;
  EXPECT_NE(log.find("; running without the overlay"), std::string::npos) << log;
  EXPECT_NE(log.find("Morvane Stormbell bridge ready on port"), std::string::npos) << log;
  EXPECT_NE(log.find("Worker thread exiting"), std::string::npos) << log;
  EXPECT_NE(log.find("Morvane Stormbell bridge shutting down"), std::string::npos) << log;
  EXPECT_EQ(log.find("unload: "), std::string::npos) << log;
}

}  // namespace
